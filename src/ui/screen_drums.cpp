// Screen 12, the drum parameters: per channel, the keys whose pitch, pan, reverb or chorus an NRPN set,
// four pages in turn from the page shown.
#include "ui/info_screens.h"

namespace {

const int NORMAL = 7, DIM = 8;
// Entries start at columns 8, 18 and so on up to 68: seven to a row of 80 columns.
const int FIRST_ROW = 3, ENTRY_COL = 8, ENTRY_WIDTH = 10;

struct DrumPage {
    const char* name;
    const char* explanation;
};
const DrumPage PAGES[DRUM_PARAMS] = {
    {"NRPN 18rrH", "(pitch coarse of drum instrument)"},
    {"NRPN 1CrrH", "(pan of drum instrument)"},
    {"NRPN 1DrrH", "(reverb send level of drum instrument)"},
    {"NRPN 1ErrH", "(chorus send level of drum instrument)"},
};

// The value shown for a key, or -1000 when the parameter is not set there.
int shown_value(int param, uint8_t stored) {
    // Pitch is stored around 64, so 70 shows as 6 and 64 itself means not set. The other
    // parameters are stored one higher, so 1 shows as 0 and 0 means not set. No byte can yield
    // -1000.
    if (param == DRUM_PITCH) return stored != 64 ? stored - 64 : -1000;
    return stored != 0 ? stored - 1 : -1000;
}

struct Cursor {
    int col = 1, row = FIRST_ROW, last_row = 0, entries = 0;
    bool full = false;
};

// One channel's entries; false once the screen is full.
bool draw_channel(InfoScreens& s, const Readouts& r, Cursor& at, int param, int n) {
    ConsoleScreen& con = *s.con;
    const uint8_t* values = r.drum_param[n][param];
    bool any = false;
    // The channel's row is cleared and numbered only at its first set key, so a channel without
    // entries takes no row. Each new row is blanked before use, because the previous drawing may
    // have left text there.
    for (int key = 0; key < 128; ++key) {
        const int value = shown_value(param, values[key]);
        if (value == -1000) continue;
        if (!any) {
            con_fill(con, 1, at.row, CON_COLS, 1, NORMAL, ' ');
            con_print_attr(con, 1, at.row, NORMAL, "%2d", n + 1);
            at.col = ENTRY_COL;
            any = true;
        } else if (at.col + ENTRY_WIDTH > CON_COLS + 1) {
            if (++at.row > at.last_row) return false;
            con_fill(con, 1, at.row, CON_COLS, 1, NORMAL, ' ');
            at.col = ENTRY_COL;
        }
        con_print_attr(con, at.col, at.row, NORMAL, "%3d %3d   ", key, value);
        at.col += ENTRY_WIDTH;
        ++at.entries;
    }
    if (any) ++at.row;
    return at.row <= at.last_row;
}

bool draw_page(InfoScreens& s, const Readouts& r, Cursor& at, int param) {
    ConsoleScreen& con = *s.con;
    con_fill(con, 1, at.row, CON_COLS, 1, NORMAL, ' ');
    con_print_attr(con, 1, at.row, NORMAL, "%s ", PAGES[param].name);
    con_print_attr(con, con.con_pos.col, at.row, DIM, "%s", PAGES[param].explanation);
    if (++at.row > at.last_row) return false;
    for (int n = 0; n < NUM_CHANNELS; ++n)
        if (!draw_channel(s, r, at, param, n)) return false;
    return true;
}

}  // namespace

int screen_drums(InfoScreens& s, int type) {
    if (type == SCREEN_OPEN) {
        info_screen_open_live(s);
        // No count equals -1, so the first drawing always differs and clears the rows below its
        // entries if there is room.
        s.drum_entries_shown = -1;
        screen_title(s, " - MIDI info. (2) page %d", 1 + s.drum_page);
    } else if (type == SCREEN_CLOSE) {
        info_screen_close_live(s);
    }
    return 0;
}

void screen_drums_draw(InfoScreens& s, const Readouts& r) {
    Cursor at;
    at.last_row = s.con->con_filas - 4;  // the level meter starts below
    bool room = true;
    // Starts at the chosen page and wraps: from page index 2 the order is 2, 3, 0, 1. It stops at
    // the first page that runs out of rows.
    for (int p = 0; p < DRUM_PARAMS && room; ++p) room = draw_page(s, r, at, (s.drum_page + p) % DRUM_PARAMS);
    if (!room) con_print_attr(*s.con, 1, at.last_row, NORMAL, "...");
    // Fewer entries than last time would leave old rows below, so the rest is blanked when the
    // count changes. While room holds, at.row is at most last_row, so the height is at least 1;
    // without room no free rows remain.
    if (at.entries != s.drum_entries_shown && room)
        con_fill(*s.con, 1, at.row, CON_COLS, at.last_row - at.row + 1, NORMAL, ' ');
    s.drum_entries_shown = at.entries;
    draw_meters(s, r, true);
}
