/*
 * Switches between console screens through a table of handlers that each receive the kind of
 * request. info_screen_send is the way in: opening a screen closes the current one first, and
 * closing remembers it in last. The open and close helpers for live screens move
 * cpu_measuring_level by opposite steps, so each open needs its close.
 */
#include "ui/info_screens.h"

#include <cstdarg>
#include <cstdio>

namespace {

const int TITLE_ATTR = 48;
const int TITLE_MAX = 84;

void clear_text_area(InfoScreens& s) {
    con_fill(*s.con, 1, 1, CON_COLS, s.con->con_filas, 7, ' ');
}

int screen_blank(InfoScreens& s, int type) {
    if (type == SCREEN_OPEN) clear_text_area(s);
    return 0;
}

int screen_none(InfoScreens&, int) {
    return 0;
}

int screen_live_blank(InfoScreens& s, int type) {
    if (type == SCREEN_OPEN) info_screen_open_live(s);
    if (type == SCREEN_CLOSE) info_screen_close_live(s);
    return 0;
}

// Screen 6 has no display; the reverb presets it once built are built with the effects at start-up.
int screen_reverb_presets(InfoScreens& s, int type) {
    return screen_live_blank(s, type);
}

int screen_title_0(InfoScreens& s, int type) {
    return screen_moving_title(s, type, 0);
}
int screen_title_1(InfoScreens& s, int type) {
    return screen_moving_title(s, type, 1);
}

using ScreenHandler = int (*)(InfoScreens&, int);

// Indexed by screen number, so the order is fixed. screen_none leaves the display untouched, where
// screen_blank clears it on opening.
const ScreenHandler screen_table[NUM_INFO_SCREENS] = {
    screen_blank,   screen_voices,         screen_blank,       screen_none, screen_none,
    screen_tracks,  screen_reverb_presets, screen_instruments, screen_midi, screen_title_0,
    screen_title_1, screen_lyrics,         screen_drums,
};

}  // namespace

int info_screen_send(InfoScreens& s, int type, int screen) {
    if (screen < 0 || screen >= NUM_INFO_SCREENS || type > SCREEN_INIT) return 0;
    if (type == SCREEN_OPEN) {
        // Reopening the current screen closes it first too, which keeps the handlers' open and
        // close calls paired.
        if (s.current >= 0) screen_table[s.current](s, SCREEN_CLOSE);
        s.current = screen;
        return screen_table[screen](s, SCREEN_OPEN);
    }
    if (type == SCREEN_CLOSE) {
        if (s.current >= 0) screen_table[s.current](s, SCREEN_CLOSE);
        // Closing twice in a row leaves -1 here, as current is already -1 the second time.
        s.last = s.current;
        s.current = -1;
        return 0;
    }
    // Other requests go to the screen named by the caller, which need not be the current one.
    return screen_table[screen](s, type);
}

void screen_title(InfoScreens& s, const char* fmt, ...) {
    char own[TITLE_MAX + 1];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(own, sizeof own, fmt, args);
    va_end(args);
    char left[TITLE_MAX + 64];
    std::snprintf(left, sizeof left, " KOBLA v%s%s", s.src.version, own);
    // The two fields are padded and cut to 50 and 30 characters, exactly one row, so nothing runs
    // on into row 2.
    con_print_attr(*s.con, 1, 1, TITLE_ATTR, "%-50.50s%30.30s", left, "  F1 = Help   ESC = exit ");
}

void info_screen_open_live(InfoScreens& s, bool with_meter) {
    clear_text_area(s);
    // grabar must have the same value at the matching close, or the level does not return to where
    // it was.
    if (!s.src.grabar) --s.cpu_measuring_level;
    if (with_meter) level_meter_open(s.meter, s.src.now_ms);
}

void info_screen_close_live(InfoScreens& s) {
    level_meter_close(s.meter);
    if (!s.src.grabar) ++s.cpu_measuring_level;
}
