// The console's information screens: a table of 13 screens, one current at a time, that open, close and
// draw on the text console from the engine's read-outs (never from the engine's live state).
//
// Threads: the main (display) thread only.
#pragma once

#include "config/program_names.h"
#include "player/readouts.h"
#include "ui/console.h"

const int NUM_INFO_SCREENS = 13;

enum : int { SCREEN_OPEN = 0, SCREEN_CLOSE = 1, SCREEN_DRAW = 2, SCREEN_INIT = 5 };

// What the screens draw from; the host points it at the newest read-outs before each draw.
struct ScreenSources {
    const Readouts* readouts = nullptr;
    const ProgramNames* names = nullptr;
    const char* version = "";
    int echo_on = 0;
    int mixing_rate = 44100;
    int tam_blq = 64;
    int grabar = 0;              // record mode: no CPU measuring changes
    const char* file_name = "";  // the current song's
};

// Where the moving title (screens 9 and 10) stands and when it moved.
struct MovingTitle {
    int col = 0, row = 0, width = 0;  // col 0: not drawn yet
    int moved_at = 0, drawn_at = 0;   // block counters
    uint32_t random = 1;              // the generator of its positions
};

struct InfoScreens {
    ConsoleScreen* con = nullptr;
    ScreenSources src;
    int current = -1;
    int last = -1;
    // Lowered by one while a screen with live figures is open (the CPU read-out measures finer then).
    int cpu_measuring_level = 0;
    MovingTitle title;
};

int info_screen_send(InfoScreens& s, int type, int screen);

// Open and close of the screens with live figures: the screen is cleared, the CPU measuring level
// lowered while it is open.
void info_screen_open_live(InfoScreens& s);
void info_screen_close_live(InfoScreens& s);

// The title line on row 1: the program's name and version, the screen's own title, the help keys.
void screen_title(InfoScreens& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Screen 8, MIDI channels.
int screen_midi(InfoScreens& s, int type);
// Screens 9 and 10, the song's name moving over the screen (variant 0 every 5 s, variant 1 faster with
// more voices sounding).
int screen_moving_title(InfoScreens& s, int type, int variant);
