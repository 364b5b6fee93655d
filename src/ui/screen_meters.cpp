// What several screens share: the processor-load line, the level meter, the voice grid and the
// selected sample's line.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "synth/envelope.h"
#include "synth/voices.h"
#include "ui/info_screens.h"

namespace {

const int NORMAL = 7, DIM = 8, CYAN = 3, RED = 4, BLUE = 9, GREEN = 10, LIGHT_RED = 12;
const int CPU_COL = 56, VOICES_COL = 73;
const int BAR_ATTR = 39, BAR_EMPTY_ATTR = 40;
const unsigned char FULL_BLOCK = 0xDB, MARK = 0xFE;
const int METER_LABEL_COL = 40;
const int METER_BAR_ATTR = 10, METER_MARK_ATTR = 12;

// The bar is painted in three layers: the row's cells are cleared, the level is filled over them,
// and the mark is put on last, so it stays visible inside the bar.
void draw_level_bar(InfoScreens& s, int row, int channel) {
    ConsoleScreen& con = *s.con;
    const int cells = level_meter_cells(s.meter.level[channel]);
    con_fill(con, 1, row, LEVEL_METER_CELLS, 1, NORMAL, ' ');
    if (cells > 0) con_fill(con, 1, row, cells, 1, METER_BAR_ATTR, FULL_BLOCK);
    // The held level's mark stands just past a full bar at 0 dB.
    const long mark = std::lround(std::max(s.meter.held[channel], -100.0f) + 36.5f);
    // A held level of -36 dB gives 0.5 and rounds to column 1; -37 dB gives -0.5, rounds to -1 and
    // draws nothing. The min holds anything above 0 dB in the one cell past the bar.
    if (mark > 0)
        con_fill(con, int(std::min(mark, long(LEVEL_METER_CELLS + 1))), row, 1, 1, METER_MARK_ATTR, MARK);
}

}  // namespace

void cpu_line(InfoScreens& s, const Readouts& r, int row) {
    if (s.src.grabar) return;
    ConsoleScreen& con = *s.con;
    const CpuFigures f = cpu_figures(r.cpu_ticks, s.src.samples_per_buffer, s.src.mixing_rate);
    con_print_attr(con, CPU_COL, row, NORMAL, "CPU: %3d.%1d%%", f.percent, f.tenth);
    con_fill(con, CPU_COL, row + 1, f.bar, 1, BAR_ATTR, FULL_BLOCK);
    // The two fills share CPU_BAR_CELLS, split at f.bar, so a load that falls paints over the end
    // of the longer bar without a separate clear.
    con_fill(con, CPU_COL + f.bar, row + 1, CPU_BAR_CELLS - f.bar, 1, BAR_EMPTY_ATTR, FULL_BLOCK);
    // Pools beyond 99 voices (up to 256 here) take more room: the figures end at the last column.
    char voices[40];
    const int len =
        std::snprintf(voices, sizeof voices, "%2d %2d %2d", r.voices_sounding, r.voices_peak, r.voice_count);
    // Two-digit figures make 8 characters and start at column 73 of 80; "256 256 256" makes 11 and
    // starts at column 70.
    con_print_attr(con, std::min(VOICES_COL, CON_COLS + 1 - len), row, NORMAL, "%s", voices);
}

// The levels are updated on every call, but the rows are painted only when `changed` is set, and
// painting clears it. Code that wipes these rows has to set it again, or the meter stays blank
// until a level moves.
void level_meter(InfoScreens& s, int row) {
    if (s.src.grabar || !s.meter.open) return;
    level_meter_update(s.meter, s.src.peaks.left, s.src.peaks.right, s.src.now_ms);
    if (!s.meter.changed) return;
    s.meter.changed = false;
    ConsoleScreen& con = *s.con;
    con_print_attr(con, 1, row, NORMAL, "   -30   -24   -18   -12    -6     0  (dB)");
    // The dots stand at columns 6, 12 and so on to 36, one every 6 dB, so a column is worth 1 dB.
    // This spacing has to agree with the mark's + 36.5 in draw_level_bar.
    con_print_attr(con, 1, row + 1, NORMAL, "     .     .     .     .     .     .");
    con_print_attr(con, METER_LABEL_COL, row + 2, NORMAL, "LEFT");
    con_print_attr(con, METER_LABEL_COL, row + 3, NORMAL, "RIGHT");
    draw_level_bar(s, row + 2, 0);
    draw_level_bar(s, row + 3, 1);
}

// The meter takes the last four rows and the load line the last two, side by side on these: the
// meter's labels start at column 40, the load at 56. With 25 rows that is 22 to 25 and 24 to 25.
void draw_meters(InfoScreens& s, const Readouts& r, bool with_meter) {
    const int rows = s.con->con_filas;
    if (with_meter) level_meter(s, rows - 3);
    cpu_line(s, r, rows - 1);
}

// A voice's colour in the grid; `green` tells a held voice that is no longer in state ACTI apart.
int voice_attr(const Readouts& r, const VoiceReadout& v, bool green) {
    // The first test that matches decides, so a drum voice in its release stage is shown in
    // NORMAL, not LIGHT_RED.
    if (v.state == FREE) return DIM;
    if (v.state == ERR) return RED;
    if (v.env_stage >= ENV_RELEASE) return NORMAL;
    if (r.chan[v.channel & 15].drum) return LIGHT_RED;
    return green && v.state != ACTI ? GREEN : BLUE;
}

// Fills `voices` with the whole pool's numbers, so it needs room for MAX_VOICES. With
// in_use_first, the first pass takes the voices in use and the second the free ones, each in
// number order: if only 1 and 3 of four are in use, the result is 1, 3, 0, 2.
int voices_in_order(const Readouts& r, int* voices, bool in_use_first) {
    const int pool = std::min(r.voice_count, MAX_VOICES);
    int n = 0;
    for (int pass = 0; pass < (in_use_first ? 2 : 1); ++pass)
        for (int v = 0; v < pool; ++v)
            if (!in_use_first || (r.voice[v].state != FREE) == (pass == 0)) voices[n++] = v;
    return n;
}

// Voices in use come first only when the pool exceeds the limit; a pool that fits keeps every
// voice at a fixed place. The full order goes into a local array because the caller's may hold no
// more than `limit` numbers.
int shown_voices(const Readouts& r, int* voices, int limit) {
    int all[MAX_VOICES];
    const int n = voices_in_order(r, all, std::min(r.voice_count, MAX_VOICES) > limit);
    const int shown = std::min(n, limit);
    std::copy(all, all + shown, voices);
    return shown;
}

void voice_grid(InfoScreens& s, const Readouts& r, int col, int row, int step) {
    int voices[GRID_VOICES];
    const int n = shown_voices(r, voices);
    // Three-digit numbers would run together in the 3-column cells.
    const bool wide = r.voice_count > 100;
    // Voice cells run from right to left, 16 to a line, and further lines go upwards. Narrow cells
    // start between col and col + 45; wide ones ignore col and start between columns 17 and 77, so
    // the last ends at column 80.
    const int width = wide ? 4 : 3, right = wide ? CON_COLS - 3 : col + 45;
    for (int i = 0; i < n; ++i) {
        const int v = voices[i];
        con_print_attr(*s.con, right - (i % 16) * width, row - (i / 16) * step,
                       voice_attr(r, r.voice[v], true), wide ? "%4d" : " %2d", v);
    }
}

void sample_line(InfoScreens& s, int sample, int row) {
    const InstrumentTables* t = s.src.tables;
    // A number outside the table or an empty slot draws nothing, and whatever stood on the two
    // rows stays.
    if (!t || sample < 0 || sample >= t->total_samples || !t->samples[sample]) return;
    const sample_def& d = *t->samples[sample];
    ConsoleScreen& con = *s.con;
    const int col = 29;
    con_print_attr(con, col, row, d.datos ? CYAN : DIM, "sample: %3d", sample);
    const int bits = (d.info & SAMPLE_INFO_S16) ? 16 : 8;
    // Continues where the print before it left the cursor, so the two calls have to stay together.
    con_print_attr(con, con.con_pos.col, row, NORMAL, " %2d  %5d %s: %-8u pitch: %-6d", bits, d.rate, "len",
                   unsigned(d.length), d.fine_tune);
    con_print_attr(con, col, row + 1, NORMAL, "%s: %-8u %s: %-8u:%-2u (%8u:%-2d)", "loop start",
                   unsigned(d.loop_start.whole), "end", unsigned(d.loop_end.whole),
                   unsigned(d.loop_end.frac >> 12), unsigned(d.end_pos.whole), d.end_pos.frac >> 12);
}
