// Remote control on the program's side: the hand-over of -r to a running instance, the server polled
// by the host loop, and the --remote command-line client.
#pragma once

#include "front/program.h"

// "--remote" among the arguments: the program is a client of a running instance.
bool remote_client_requested(int argc, char** argv);
// The client: sends the command after "--remote", prints the reply. 0, or 1 with a message when no
// instance runs or the command is not understood.
int remote_client_main(int argc, char** argv);

// -r FILE with an instance running: the file (made absolute here, where it was named) goes to it.
// True when it was handed over and this process is to end with 0.
bool remote_hand_over(const char* file);

// Starts listening for remote control (nothing when another instance listens already, nor for a render
// to a file without a window and without -r). After the window is made.
void remote_serve_start(Program& p);
// Control thread, once per turn of the host loop: acts on every waiting message.
void remote_pump(Program& p);

// After an open and play that remote control or the window started: the run ends (the program marked
// failed) on a song whose samples could not be loaded, as at start-up; a song that cannot be read
// leaves it without one.
void program_song_opened(Program& p, SongResult result);
