// Screen 5, the tracks: each track's name and last text, its channel's volume and pan, and where in the
// song its next event lies.
#include <cstring>

#include "core/cp850.h"
#include "ui/info_screens.h"

namespace {

// Returns by value, so a c_str() taken from the result is valid only to the end of the print call
// that uses it.
std::string shown(const char* song_text) {
    return song_text_to_cp850(song_text, std::strlen(song_text));
}

const int NORMAL = 7, DIM = 8;
const int CHANNEL_COL = 65, TIME_COL = 76;

// The header's row; the tracks start on the next. A screen shorter than 50 rows has them right under
// the status line.
int header_row(const ConsoleScreen& con) {
    return full_height(con) ? 7 : 3;
}

void draw_track(InfoScreens& s, const Readouts& r, int t, int row) {
    ConsoleScreen& con = *s.con;
    if (t >= r.num_tracks) {
        con_print_attr(con, 1, row, DIM, "%2d", t);
        return;
    }
    const TrackReadout& tr = r.track[t];
    con_print_attr(con, 1, row, NORMAL, "%2d", t);
    // NO_CHANNEL is tested first because masking with 15 would turn it into a real channel's
    // index.
    const bool melodic = tr.channel != NO_CHANNEL && !r.chan[tr.channel & 15].drum;
    const char* program =
        melodic && s.src.names ? s.src.names->nombres[r.chan[tr.channel & 15].program & 127] : "";
    // An unnamed track on a melodic channel is known by its program.
    if (melodic && !tr.name[0])
        con_print_attr(con, 3, row, DIM, "|%-29.8s", program);
    else
        con_print_attr(con, 3, row, NORMAL, "|%-29.29s", shown(tr.name).c_str());
    // The program name fills the text column too only when the track has neither name nor text; a
    // text alone is still shown.
    if (melodic && !tr.name[0] && !tr.text[0])
        con_print_attr(con, 33, row, DIM, "|%-29.8s|", program);
    else
        con_print_attr(con, 33, row, NORMAL, "|%-29.29s|", shown(tr.text).c_str());
    if (tr.channel == NO_CHANNEL) {
        con_print_attr(con, CHANNEL_COL, row, NORMAL, "%-10s", " -");
    } else {
        const ChannelReadout& c = r.chan[tr.channel & 15];
        con_print_attr(con, CHANNEL_COL, row, NORMAL, "%2d %3d %3d", tr.channel + 1, c.volume, c.pan);
    }
    // A negative value means there is no time to show, and prints a dash.
    if (tr.next_seconds < 0)
        con_print_attr(con, TIME_COL, row, NORMAL, "%5s", "-");
    else
        con_print_attr(con, TIME_COL, row, NORMAL, "%5d", tr.next_seconds);
}

}  // namespace

int screen_tracks(InfoScreens& s, int type) {
    if (type == SCREEN_OPEN) {
        info_screen_open_live(s);
        s.track_scroll = 0;
        screen_title(s, " - tracks info.");
        con_print_attr(*s.con, CHANNEL_COL, header_row(*s.con), NORMAL, "ch vol pan");
    } else if (type == SCREEN_CLOSE) {
        info_screen_close_live(s);
    }
    return 0;
}

void screen_tracks_draw(InfoScreens& s, const Readouts& r) {
    const int last_row = s.con->con_filas - 4;  // the level meter starts below
    const int first_row = header_row(*s.con) + 1;
    for (int row = first_row; row <= last_row; ++row) {
        con_fill(*s.con, 1, row, CON_COLS, 1, NORMAL, ' ');
        draw_track(s, r, s.track_scroll + row - first_row, row);
    }
    draw_meters(s, r, true);
}
