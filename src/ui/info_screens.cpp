/*
 * Runs the information screens through the table INFO_SCREENS: info_screen_send opens and closes
 * them, and info_screen_draw repaints the current one. Both look the screen up by number and call
 * the entry's function pointers. What lasts between calls is in InfoScreens, where `current` is -1
 * while no screen is open. Opens and closes of live screens must pair up, since they move one
 * shared CPU measuring level down and up.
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

// A table entry's draw pointer carries no variant, so one wrapper per screen fixes it: 0 for
// screen 9, 1 for screen 10.
void screen_title_draw(InfoScreens& s, const Readouts& r) {
    screen_moving_title_draw(s, r, 0);
}
void screen_title_fast_draw(InfoScreens& s, const Readouts& r) {
    screen_moving_title_draw(s, r, 1);
}

}  // namespace

// The keys and buttons "1".."6" in their order; the screens nothing opens after them.
const InfoScreenEntry INFO_SCREENS[NUM_INFO_SCREENS] = {
    {SCREEN_TRACKS, screen_tracks, screen_tracks_draw, "1", "tracks", 1, true, false},
    {SCREEN_MIDI, screen_midi, screen_midi_draw, "2", "MIDI channels", 2, true, false},
    {SCREEN_VOICES, screen_voices, screen_voices_draw, "3", "synthesis voices", 3, true, false},
    {SCREEN_INSTRUMENTS, screen_instruments, screen_instruments_draw, "4", "instruments", 4, true, false},
    {SCREEN_DRUMS, screen_drums, screen_drums_draw, "5", "drum parameters", 5, true, false},
    {SCREEN_LYRICS, screen_lyrics, screen_lyrics_draw, "6", "lyrics", 6, true, true},
    {SCREEN_BLANK, screen_blank, nullptr, nullptr, nullptr, 0, true, false},
    {SCREEN_BLANK_2, screen_blank, nullptr, nullptr, nullptr, 0, true, false},
    {SCREEN_UNUSED_3, screen_none, nullptr, nullptr, nullptr, 0, true, false},
    {SCREEN_UNUSED_4, screen_none, nullptr, nullptr, nullptr, 0, true, false},
    {SCREEN_REVERB_PRESETS, screen_reverb_presets, nullptr, nullptr, nullptr, 0, true, false},
    {SCREEN_TITLE, screen_moving_title, screen_title_draw, nullptr, nullptr, 0, false, false},
    {SCREEN_TITLE_FAST, screen_moving_title, screen_title_fast_draw, nullptr, nullptr, 0, false, false},
};

const InfoScreenEntry* info_screen_entry(int screen) {
    // Searched, not indexed, because the table stands in key order: screen 5 is entry 0 and screen
    // 1 is entry 2.
    for (const InfoScreenEntry& entry : INFO_SCREENS)
        if (entry.id == screen) return &entry;
    return nullptr;
}

int info_screen_send(InfoScreens& s, int type, int screen) {
    const InfoScreenEntry* entry = info_screen_entry(screen);
    if (!entry || type > SCREEN_INIT) return 0;
    if (type == SCREEN_OPEN) {
        // The old screen closes first, even when the same one is opened again, so its changes are
        // undone before the new ones apply. `current` must be -1 or a number in the table, as the
        // result is used unchecked.
        if (s.current >= 0) info_screen_entry(s.current)->handler(s, SCREEN_CLOSE);
        s.current = screen;
        return entry->handler(s, SCREEN_OPEN);
    }
    // This closes the current screen whatever `screen` names, but a number outside the table has
    // already returned above.
    if (type == SCREEN_CLOSE) {
        if (s.current >= 0) info_screen_entry(s.current)->handler(s, SCREEN_CLOSE);
        s.last = s.current;
        s.current = -1;
        return 0;
    }
    return entry->handler(s, type);
}

void info_screen_draw(InfoScreens& s, const Readouts& r) {
    const InfoScreenEntry* entry = info_screen_entry(s.current);
    if (entry && entry->draw) entry->draw(s, r);
}

void screen_title(InfoScreens& s, const char* fmt, ...) {
    char own[TITLE_MAX + 1];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(own, sizeof own, fmt, args);
    va_end(args);
    char left[TITLE_MAX + 64];
    std::snprintf(left, sizeof left, " KOBLA v%s%s", s.src.version, own);
    // 50 + 30 characters fill the 80 columns, so nothing of an earlier title stays. With version
    // "1.2" the prefix takes 11 characters and leaves 39 for `own`.
    con_print_attr(*s.con, 1, 1, TITLE_ATTR, "%-50.50s%30.30s", left, "  F1 = Help   ESC = exit ");
}

void info_screen_open_live(InfoScreens& s, bool with_meter) {
    clear_text_area(s);
    // The close tests the same flag, so `grabar` must stay as it is while the screen is open, or
    // the level ends one off.
    if (!s.src.grabar) --s.cpu_measuring_level;
    if (with_meter) level_meter_open(s.meter, s.src.now_ms);
}

void info_screen_close_live(InfoScreens& s) {
    level_meter_close(s.meter);
    if (!s.src.grabar) ++s.cpu_measuring_level;
}
