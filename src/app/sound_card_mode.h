// Sound-card mode on the program's side: the device chosen by the settings, the status line, and the
// end of a windowless run (about two seconds after the song, or at Ctrl-C / SIGTERM).
#pragma once

#include "front/program.h"

// Opens the sound device the settings name and makes it the program's output; a failure names the API,
// the device and the reason on one line, then "Can't initialize the soundcard." ends the program.
void sound_card_open(Program& p);
// Once per turn of every host loop: a device that stopped playing (its server gone) says so in one
// line and is opened again every second; a windowless run ends with the fatal report when it cannot
// be within 30 s.
void sound_card_watch(Program& p);
// Start-up's step: the engine becomes the sound card's render routine.
void sound_card_install(Program& p);
// One turn of the host loop: waits for the display tick, refreshes the status line, and sets
// p.closing when the run is over.
void sound_card_step(Program& p);
// The song given or chosen last has ended, its tail played (or it could not be played whole).
bool sound_card_song_over(Program& p);
// Closes the status line and the device.
void sound_card_close(Program& p);
