// The console's information screens: a table of 13 screens, one current at a time, that open, close and
// draw on the text console from the engine's read-outs (never from the engine's live state). The table
// also says which key and which main-window button show each screen, for the console's key handler,
// its help screen and the main window.
//
// Threads: the control thread only.
#pragma once

#include "analysis/console_meters.h"
#include "analysis/peak_hold.h"
#include "config/program_names.h"
#include "instruments/banks.h"
#include "instruments/tables.h"
#include "midi/sequencer.h"
#include "player/readouts.h"
#include "ui/console.h"

// The screens by their numbers.
enum InfoScreenId : int {
    SCREEN_BLANK = 0,
    SCREEN_VOICES = 1,
    SCREEN_BLANK_2 = 2,
    SCREEN_UNUSED_3 = 3,
    SCREEN_UNUSED_4 = 4,
    SCREEN_TRACKS = 5,
    SCREEN_REVERB_PRESETS = 6,
    SCREEN_INSTRUMENTS = 7,
    SCREEN_MIDI = 8,
    SCREEN_TITLE = 9,
    SCREEN_TITLE_FAST = 10,
    SCREEN_LYRICS = 11,
    SCREEN_DRUMS = 12,
};
const int NUM_INFO_SCREENS = 13;

// What info_screen_send hands a screen; drawing is info_screen_draw.
enum : int { SCREEN_OPEN = 0, SCREEN_CLOSE = 1, SCREEN_INIT = 5 };

// What the screens draw from besides the read-outs, which each draw receives for its refresh alone.
struct ScreenSources {
    const ProgramNames* names = nullptr;
    const char* version = "";
    int echo_on = 0;
    int mixing_rate = 44100;
    int tam_blq = 64;
    int grabar = 0;                // record mode: no CPU measuring changes
    const char* file_name = "";    // the current song's
    int samples_per_buffer = 256;  // the CPU line's buffer
    int64_t now_ms = 0;            // the display's clock, for the level meter's decay and hold
    PeakPair peaks;                // the output peaks since the last refresh (the level meter's)
    // The instrument tables, for sample names and the instruments screen; they never change once
    // compiled, and the control thread is the one that loads samples.
    const InstrumentTables* tables = nullptr;
    int instr_info = 0;  // the program the voices and instruments screens show
    const BankSet* juego = nullptr;
    int key_scaling = 8;
    // The song's lyric events (inside its file image, which only this thread replaces).
    const LyricEntry* lyrics = nullptr;
    int num_lyrics = 0;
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
    LevelMeter meter;
    int selected_sample = 0;     // the sample line's: zone 0's of the instrument on screen 7
    int lyric_page = 0;          // screen 11's first syllable
    int track_scroll = 0;        // screen 5's first track
    int drum_page = 0;           // screen 12's first page
    int voice_page = 0;          // screen 1's page of voices (counted on; the draw wraps it)
    int drum_entries_shown = 0;  // screen 12's entries at the last draw
};

using ScreenHandler = int (*)(InfoScreens& s, int type);         // open and close
using ScreenDraw = void (*)(InfoScreens& s, const Readouts& r);  // one refresh's picture

struct InfoScreenEntry {
    InfoScreenId id;
    ScreenHandler handler;
    ScreenDraw draw;    // null: nothing to draw
    const char* key;    // the console's key for it (one character), also its name on the help screen
    const char* help;   // the key's line on the help screen
    int button;         // the main window's screen button (labelled "1".."6", left to right); 0: none
    bool live;          // the status line shows over it (the moving title has the console to itself)
    bool needs_lyrics;  // its window button waits for a song with lyrics
};

// Every screen once: those with keys first, in their keys' order.
extern const InfoScreenEntry INFO_SCREENS[NUM_INFO_SCREENS];
// The screen's entry; null for a number that is no screen.
const InfoScreenEntry* info_screen_entry(int screen);

int info_screen_send(InfoScreens& s, int type, int screen);
// The current screen (nothing without one) drawn from `r`, the read-outs of this refresh.
void info_screen_draw(InfoScreens& s, const Readouts& r);

// Open and close of the screens with live figures: the screen is cleared, the CPU measuring level
// lowered while it is open, and the level meter prepared (`with_meter`).
void info_screen_open_live(InfoScreens& s, bool with_meter = true);
void info_screen_close_live(InfoScreens& s);

// The processor-load line at `row` and `row` + 1 (load, its bar, the voices), and the level meter from
// `row` to `row` + 3 (from ScreenSources::peaks); neither in record mode.
void cpu_line(InfoScreens& s, const Readouts& r, int row);
void level_meter(InfoScreens& s, int row);
// Both where the screens with live figures keep them: the CPU line on the second-last row, the level
// meter from the fourth-last (`with_meter`).
void draw_meters(InfoScreens& s, const Readouts& r, bool with_meter);
// The screens keep their 50-row layout on a screen of 50 rows; a shorter one (down to 24 rows) has
// them packed under the status line, the CPU line and the level meter still at the bottom.
inline bool full_height(const ConsoleScreen& con) {
    return con.con_filas >= CON_MAX_ROWS;
}
// The whole pool in number order, or (`in_use_first`) the voices in use first, by number, then the
// free ones; the count.
int voices_in_order(const Readouts& r, int* voices, bool in_use_first);
// The voice grid shows 64 voices at most: the whole pool when it is no larger, else (pools of up to 256
// are ours) the voices in use first. The voices screen shows as many as its rows hold, the same way, in
// pages.
const int GRID_VOICES = 64;
int shown_voices(const Readouts& r, int* voices, int limit = GRID_VOICES);
// One cell per voice, 16 a line from right to left, each further 16 `step` rows up from (col, row):
// " %2d" ending at col + 47 while the numbers have two digits, else "%4d" ending at the last column.
void voice_grid(InfoScreens& s, const Readouts& r, int col, int row, int step = 2);
// A voice's colour: dim when free, red in error, grey from its release on, else blue (light red on a
// drum channel; with `green`, green once it is no longer held by its key).
int voice_attr(const Readouts& r, const VoiceReadout& v, bool green);
// The selected sample's figures on `row` and `row` + 1.
void sample_line(InfoScreens& s, int sample, int row);

// The title line on row 1: the program's name and version, the screen's own title, the help keys.
void screen_title(InfoScreens& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Each screen's open and close (`type`), and its draw.
// Screen 1, the synthesis voices.
int screen_voices(InfoScreens& s, int type);
void screen_voices_draw(InfoScreens& s, const Readouts& r);
// The voices screen shown, on its next page of voices when it was shown already.
void screen_voices_next_page(InfoScreens& s);
// Screen 5, the tracks.
int screen_tracks(InfoScreens& s, int type);
void screen_tracks_draw(InfoScreens& s, const Readouts& r);
// Screen 7, the instruments: the zones of the program shown.
int screen_instruments(InfoScreens& s, int type);
void screen_instruments_draw(InfoScreens& s, const Readouts& r);
// Screen 11, the lyrics.
int screen_lyrics(InfoScreens& s, int type);
void screen_lyrics_draw(InfoScreens& s, const Readouts& r);
// Screen 12, the drum parameters set by NRPN.
int screen_drums(InfoScreens& s, int type);
void screen_drums_draw(InfoScreens& s, const Readouts& r);
// Screen 8, MIDI channels.
int screen_midi(InfoScreens& s, int type);
void screen_midi_draw(InfoScreens& s, const Readouts& r);
// Screens 9 and 10, the song's name moving over the screen (variant 0 every 5 s, variant 1 faster with
// more voices sounding).
int screen_moving_title(InfoScreens& s, int type);
void screen_moving_title_draw(InfoScreens& s, const Readouts& r, int variant);
