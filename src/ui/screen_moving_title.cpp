// Screens 9 and 10: the current file's name, with a dotted line under it, jumping to a random place of
// the screen every period.
#include <cstring>

#include "core/cp850.h"
#include "ui/info_screens.h"

namespace {

const int NAME_ATTR = 9;
const int MIN_WIDTH = 9, MAX_WIDTH = 31;
const char DOTS[] = ".........";
const int DOTS_LEN = sizeof DOTS - 1;

// A position from 1 to range.
int random_upto(MovingTitle& t, int range) {
    t.random = t.random * 1103515245u + 12345u;
    // The result comes from the upper half of the state, since the low bits of a generator that
    // wraps at a power of two repeat after short cycles. The range must be at least 1.
    return static_cast<int>((t.random >> 16) % static_cast<uint32_t>(range)) + 1;
}

// The width serves as both minimum and maximum, so an empty name blanks exactly the cells a name
// took.
void put_title(InfoScreens& s, const char* name, const char* dots, int attr) {
    MovingTitle& t = s.title;
    con_print_attr(*s.con, t.col, t.row, attr, "%-*.*s", t.width, t.width, name);
    con_print_attr(*s.con, t.col + (t.width - DOTS_LEN) / 2, t.row + 2, attr, "%s", dots);
}

void move_title(InfoScreens& s) {
    MovingTitle& t = s.title;
    // This has to come before width, col and row change, because put_title reads the old place
    // from them.
    if (t.col > 0) put_title(s, "", "         ", 7);  // blank the previous place
    const std::string shown =
        s.src.file_name ? song_text_to_cp850(s.src.file_name, std::strlen(s.src.file_name)) : "";
    const char* name = shown.c_str();
    int len = static_cast<int>(shown.size());
    t.width = len < MIN_WIDTH ? MIN_WIDTH : len > MAX_WIDTH ? MAX_WIDTH : len;
    // A width of 31 allows columns 1 to 50, so the name ends at column 80 at the latest. The row's
    // range stops two short of the last for the dotted line.
    t.col = random_upto(t, 81 - t.width);
    t.row = random_upto(t, s.con->con_filas - 2);
    put_title(s, name, DOTS, NAME_ATTR);
}

// Blocks between two moves.
int move_period(const InfoScreens& s, const Readouts& r, int variant) {
    const ScreenSources& src = s.src;
    if (variant == 0) return src.mixing_rate * 5 / src.tam_blq;
    int sounding = r.voices_sounding;
    // The ten seconds shrink as more voices sound: with 8 sounding the divisor is 3, about 3.3
    // seconds.
    return src.mixing_rate * 10 / (src.tam_blq * (sounding / 4 + 1));
}

}  // namespace

int screen_moving_title(InfoScreens& s, int type) {
    if (type == SCREEN_OPEN) {
        con_fill(*s.con, 1, 1, CON_COLS, s.con->con_filas, 7, ' ');
        // Column 0 means no title is on the screen: the next draw places one at once and has
        // nothing to blank.
        s.title.col = 0;
    }
    return 0;
}

void screen_moving_title_draw(InfoScreens& s, const Readouts& r, int variant) {
    MovingTitle& t = s.title;
    int now = r.block_counter;
    // Variant 1 does its work at most about 25 times a second; the test on col lets the first draw
    // after opening through.
    if (variant == 1 && t.col > 0 && now - t.drawn_at < s.src.mixing_rate / (s.src.tam_blq * 25)) return;
    t.drawn_at = now;
    if (t.col == 0 || now - t.moved_at >= move_period(s, r, variant)) {
        move_title(s);
        t.moved_at = now;
    }
}
