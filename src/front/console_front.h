// The text console as the program's front end on a terminal: while the program plays on the sound card
// from a terminal, the console's information screens are the display and its keys drive the transport.
// The terminal is given back however the program ends; reports made meanwhile are repeated on the
// normal screen afterwards. With the main window up the same screens and keys run on a console window
// of their own instead (console_front_open_window).
//
// Threads: the control thread.
#pragma once

#include <memory>

#include "front/program.h"
#include "ui/console.h"

struct ConsoleFront;

// What a key does; `help` is its line on the help screen.
using ConsoleKeyAction = void (*)(Program& p);

// The console takes over: the program plays on the sound card without a main window, standard input
// and output are a terminal, and --no-console was not given.
bool console_front_wanted(const Program& p);
// Brings the console up on the terminal (before the start song is opened, so its messages show there).
void console_front_open(Program& p);
// With the main window: the same screens and keys on a console window of its own (`window`), which
// stays off until console_front_show turns it on. The host loop is then the toolkit's: each
// console_front_step takes the keys that are there and redraws at the display tick, never waiting.
void console_front_open_window(Program& p, std::unique_ptr<ConsoleSurface> window);
// The window's console on or off (the main window's check box); the terminal's is always on.
void console_front_show(Program& p, bool on);
bool console_front_shown(const Program& p);
// The main window's screen buttons: the screen becomes current (drawn when the console is on).
void console_front_open_screen(Program& p, int screen);
// The screen start-up shows (the MIDI channels).
void console_front_start(Program& p);
bool console_front_active(const Program& p);
// One turn of the host loop: keys for up to one display tick, then the current screen redrawn from
// the newest read-outs (on a window: the keys that are there, and the redraw once a display tick). Sets
// p.closing on 'q', Escape, Ctrl-C or SIGTERM.
void console_front_step(Program& p);
// Gives the terminal back and repeats the reports made while the console was up.
void console_front_close(Program& p);

// Something else drew over the console (the file selector): the current screen drawn again.
void console_front_redraw(Program& p);
// The console's screen, for whatever else draws on it (null while the console is not up).
ConsoleScreen* console_front_console(Program& p);
// Adds a key to the table (or changes what it does); `name` and `help` make its line on the help
// screen. Other front-end features (the file selector's keys) come in through here.
void console_front_bind(Program& p, int key, const char* name, const char* help, ConsoleKeyAction action);
