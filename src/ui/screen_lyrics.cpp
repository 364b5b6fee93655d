// Screen 11, the lyrics: the song's lyric events one after the other, the ones already sung bright.
// A page that is full once the singing has passed its end starts again from there.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/cp850.h"
#include "player/display.h"
#include "ui/info_screens.h"
#include "ui/info_texts.h"

namespace {

const int NORMAL = 7, DIM = 8, BLUE = 9;
const int FIRST_ROW = 3, NAME_COL = 13;

struct Pen {
    int col = 1, row = FIRST_ROW;
    bool written = false;     // a page starts at its first row whatever its first syllable says
    bool line_ended = false;  // the syllable before ended its line
};

// Writes one syllable; false when it no longer fits on the screen.
bool write_syllable(InfoScreens& s, Pen& pen, const LyricEntry& l, bool sung) {
    ConsoleScreen& con = *s.con;
    LyricSyllable syllable = lyric_syllable(l, pen.line_ended);
    pen.line_ended = syllable.ends_line;
    const char* text = syllable.text.c_str();
    int len = int(syllable.text.size());
    int attr = sung ? NORMAL : DIM;
    if (syllable.mark == LyricMark::Info) {  // an information line: at sign and letter hidden
        const int skip = len > 0 ? 1 : 0;
        text += skip;
        len -= skip;
        if (pen.col > 1) ++pen.row;
        pen.col = 1;
        attr = BLUE;
    } else if (syllable.mark != LyricMark::None) {
        if (pen.written) pen.row += syllable.mark == LyricMark::Paragraph ? 2 : 1;
        pen.col = 3;
    }
    const std::string shown = song_text_to_cp850(text, size_t(std::max(len, 0)));
    const int width = int(shown.size());
    if (pen.col + width > CON_COLS + 1) {
        ++pen.row;
        pen.col = 1;
    }
    if (pen.row > con.con_filas) return false;
    con_print_attr(con, pen.col, pen.row, attr, "%s", shown.c_str());
    pen.col += width;
    pen.written = true;
    if (attr == BLUE) {
        ++pen.row;
        pen.col = 1;
    }
    return true;
}

void draw_lyrics(InfoScreens& s, const Readouts& r) {
    ConsoleScreen& con = *s.con;
    char position[16];
    time_text(position, sizeof position, r.song_pos);
    con_print_attr(con, 1, 1, DIM, "%s", position);
    const char* name = s.src.file_name ? s.src.file_name : "";
    con_print_attr(con, NAME_COL, 1, NORMAL, "%-68.68s", song_text_to_cp850(name, std::strlen(name)).c_str());
    if (r.lyric_count < s.lyric_page) s.lyric_page = 0;  // the song started again
    con_fill(con, 1, FIRST_ROW, CON_COLS, con.con_filas - FIRST_ROW + 1, NORMAL, ' ');
    Pen pen;
    for (int i = s.lyric_page; i < s.src.num_lyrics; ++i) {
        if (write_syllable(s, pen, s.src.lyrics[i], i < r.lyric_count)) continue;
        // The page is full: once the singing is past it, the next draw starts a page here.
        if (r.lyric_count >= i) s.lyric_page = i;
        return;
    }
}

}  // namespace

int screen_lyrics(InfoScreens& s, int type) {
    if (type == SCREEN_OPEN) {
        con_fill(*s.con, 1, 1, CON_COLS, s.con->con_filas, NORMAL, ' ');
        s.lyric_page = 0;
    }
    return 0;
}

void screen_lyrics_draw(InfoScreens& s, const Readouts& r) {
    draw_lyrics(s, r);
}
