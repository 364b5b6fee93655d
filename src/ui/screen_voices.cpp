// Screen 1, the synthesis voices: the program shown, the selected sample, and one row per voice with
// its state, position, levels, instrument and sample.
#include <algorithm>
#include <cmath>

#include "synth/voices.h"
#include "ui/info_screens.h"

namespace {

const int NORMAL = 7, DIM = 8;
const int HEADER_ROW = 9, FIRST_ROW = 10, WIDE_LIMIT = 32, RIGHT_COL = 42;
const int KEY_OCTAVE = 4;

// Falls back from the sample's own name to the last part of its file name, then to an empty text.
// Both kinds of slash separate, so "a/b\c.wav" gives "c.wav". The result points into the tables
// and is valid only as long as they are.
const char* sample_name(const InfoScreens& s, int sample) {
    const InstrumentTables* t = s.src.tables;
    if (!t || sample < 0 || sample >= t->total_samples || !t->samples[sample]) return "";
    const sample_def& d = *t->samples[sample];
    if (d.sample_name && d.sample_name[0]) return d.sample_name;
    if (!d.nombre_arch) return "";
    const char* file = d.nombre_arch;
    for (const char* p = d.nombre_arch; *p; ++p)
        if (*p == '/' || *p == '\\') file = p + 1;
    return file;
}

const char* program_name(const InfoScreens& s, int program) {
    return s.src.names ? s.src.names->nombres[program & 127] : "";
}

// The voice filter's cutoff in Hz from its table column.
int cutoff_hz(const InfoScreens& s, int column) {
    // 64 columns make an octave, and column 0 is the mixing rate / 512: at 44100 Hz, column 0 is
    // 86 Hz and column 64 is 172 Hz.
    return int(std::lround(std::pow(2.0, column / (512.0 / 8)) * 0.703125 * s.src.mixing_rate / 360));
}

// Where the rows stand: the 50-row screen's, or packed under the status line with the grid's lines
// next to each other.
struct VoiceRows {
    int program, header, first, last, grid, grid_step;
};

VoiceRows voice_rows(const ConsoleScreen& con) {
    const int grid = con.con_filas - 2;
    if (full_height(con)) return {6, HEADER_ROW, FIRST_ROW, FIRST_ROW + WIDE_LIMIT - 1, grid, 2};
    // On 25 rows the grid's lowest line is row 23 and the voices take rows 6 to 19; the rows
    // between are left for the grid's upper lines.
    return {3, 5, 6, grid - 4, grid, 1};
}

void draw_voice(InfoScreens& s, const Readouts& r, int i, int col, int row, bool wide) {
    ConsoleScreen& con = *s.con;
    const VoiceReadout& v = r.voice[i];
    const int attr = voice_attr(r, v, false);
    const ChannelReadout& c = r.chan[v.channel & 15];
    char instrument[16];
    // A drum voice shows its key where others show the program's name. Both forms are 8 characters
    // wide, which keeps the columns after them aligned.
    if (c.drum)
        std::snprintf(instrument, sizeof instrument, "   [%3d]", v.key);
    else
        std::snprintf(instrument, sizeof instrument, "%8.8s", program_name(s, c.program));
    // A state beyond the table of names is shown with FREE's name instead of reading past its end.
    const char* state = voice_state_names[v.state < VOICE_STATES ? int(v.state) : int(FREE)];
    const int digits = r.voice_count > 100 ? 3 : 2;
    // The masks keep the position and the step to six hex digits, so that larger values do not
    // push the rest of the row out of line.
    if (wide)
        con_print_attr(con, col, row, attr, "%2d %-4s %06lX %04lX  %06lX %4d %4d %s %13.13s %5d", i, state,
                       (unsigned long)(v.position & 0xFFFFFF), (unsigned long)v.position_frac,
                       (unsigned long)(v.step_used & 0xFFFFFF), v.volume, v.filter_env, instrument,
                       sample_name(s, v.sample), cutoff_hz(s, v.cutoff_index));
    else
        con_print_attr(con, col, row, attr, "%*d %-4s %4d %s %13.13s", digits, i, state, v.volume, instrument,
                       sample_name(s, v.sample));
}

void draw_voices(InfoScreens& s, const Readouts& r, const VoiceRows& at) {
    const bool wide = r.voice_count <= WIDE_LIMIT;
    ConsoleScreen& con = *s.con;
    if (wide)
        con_print_attr(con, 1, at.header, NORMAL,
                       "act________  inc___  vol_ flt_  instrum_  sample______  frflt");
    else
        con_print_attr(con, 1, at.header, NORMAL,
                       " vol_  instrum_  sample______             vol_  instrum_  sample______");
    // Wide rows stand in one column, narrow ones in two. On 25 rows a column has 14 rows, so a
    // pool of 100 voices shows 28 to a page and needs 4 pages.
    const int per_column = std::min(at.last - at.first + 1, WIDE_LIMIT);
    const int per_page = wide ? per_column : 2 * per_column;
    int voices[MAX_VOICES];
    const int n = voices_in_order(r, voices, r.voice_count > per_page);
    const int pages = std::max(1, (n + per_page - 1) / per_page);
    // voice_page is only ever counted up by screen_voices_next_page; the remainder brings it back
    // to the first page after the last, and keeps it valid when the number of pages changes. The
    // max above keeps the divisor from being 0 with no voices.
    const int page = s.voice_page % pages;
    if (pages > 1) con_print_attr(con, 71, at.header, DIM, "%4d / %-3d", page + 1, pages);
    // A row is blank before its voices are written: a shorter text leaves nothing of a longer one.
    con_fill(con, 1, at.first, CON_COLS, per_column, NORMAL, ' ');
    for (int i = 0; i < per_page && page * per_page + i < n; ++i) {
        // The left column is filled from top to bottom before the right one starts. With wide rows
        // a page is a single column, so this is never true.
        const bool right = i >= per_column;
        draw_voice(s, r, voices[page * per_page + i], right ? RIGHT_COL : 1, at.first + i % per_column, wide);
    }
}

}  // namespace

int screen_voices(InfoScreens& s, int type) {
    if (type == SCREEN_OPEN) {
        info_screen_open_live(s, false);
        screen_title(s, " - synthesis channels info.");
    } else if (type == SCREEN_CLOSE) {
        info_screen_close_live(s);
    }
    return 0;
}

// The same request opens the screen when another one is current, and turns the page only when it
// is already there.
void screen_voices_next_page(InfoScreens& s) {
    if (s.current == SCREEN_VOICES)
        ++s.voice_page;
    else
        info_screen_send(s, SCREEN_OPEN, SCREEN_VOICES);
}

void screen_voices_draw(InfoScreens& s, const Readouts& r) {
    ConsoleScreen& con = *s.con;
    const VoiceRows at = voice_rows(con);
    const int program = s.src.instr_info & 127;
    con_print_attr(con, 1, at.program, NORMAL, "instr: %-8.8s %3d", program_name(s, program), program);
    con_print_attr(con, 24, at.program, DIM, "edit");
    con_print_attr(con, 1, at.program + 1, NORMAL, "%s: %2d", "key_oct", KEY_OCTAVE - 1);
    sample_line(s, s.selected_sample, at.program);
    draw_voices(s, r, at);
    voice_grid(s, r, 27, at.grid, at.grid_step);
    // The level meter is left out because its first rows would cross the grid, whose lowest line
    // lies just above the load line.
    draw_meters(s, r, false);
}
