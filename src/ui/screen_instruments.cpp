// Screen 7, the instruments: the zones of bank 0's instrument for the program shown, the sample of its
// first zone, the voices, and the echo and reverb settings.
#include <cmath>

#include "ui/info_screens.h"

namespace {

const int NORMAL = 7, DIM = 8, GREEN = 2, RED = 4;
// Zone z starts at column 14 + 4z, so (80 - 14 + 1) / 4 = 16 zones fit, the last in columns 74 to
// 77.
const int ZONE_COL = 14, ZONE_WIDTH = 4;
// The zone cells that fit on a row of 80 columns.
const int ZONES_SHOWN = (CON_COLS - ZONE_COL + 1) / ZONE_WIDTH;
const int KEY_OCTAVE = 4;

// Where the rows stand: the 50-row screen's, or packed under the status line, the settings one a row
// and the voice grid's lines next to each other above the level meter.
struct InstrumentRows {
    int program, file, zones;
    int ksl, fx, echo, bpm, reverb;
    // First row of the voice grid, counted from the bottom of the screen, and the distance between
    // its lines.
    int grid, grid_step;
};

InstrumentRows instrument_rows(const ConsoleScreen& con) {
    const int rows = con.con_filas;
    // Both lists fill InstrumentRows by position, so reordering its fields means reordering these
    // too.
    if (full_height(con)) return {6, 9, 11, 28, 32, 34, 39, 44, rows - 5, 2};
    // Nothing is spare here: zones take rows 6 to 9, ksl 10, fx 11 and 12, echo 13 to 16, then bpm
    // and reverb. A line added to one block must move those after it.
    return {3, 5, 6, 10, 11, 13, 17, 18, rows - 4, 1};
}

// Null when the tables or the set are absent or the index found lies outside the table; the
// drawing then shows empty zones. The mask keeps the program within 0 to 127.
const instrument_def* shown_instrument(const InfoScreens& s) {
    const InstrumentTables* t = s.src.tables;
    if (!t || !s.src.juego) return nullptr;
    const int index = find_instrument(s.src.juego, 0, s.src.instr_info & 127);
    if (index < 0 || index >= t->total_instruments) return nullptr;
    return t->instruments[index];
}

bool sample_has_data(const InfoScreens& s, int sample) {
    const InstrumentTables* t = s.src.tables;
    // The range tests come before the indexing, so a zone naming a sample outside the table just
    // counts as having no data.
    return t && sample >= 0 && sample < t->total_samples && t->samples[sample] && t->samples[sample]->datos;
}

// Each pass draws one property across all zone cells. A null instrument is allowed: its cells,
// like those past zone_count, show a dash.
void draw_zones(InfoScreens& s, const instrument_def* in, int first_row) {
    ConsoleScreen& con = *s.con;
    const char* labels[] = {"sample:", "level:", "filter:", "last_note:"};
    for (int line = 0; line < 4; ++line) {
        const int row = first_row + line;
        con_print_attr(con, 1, row, NORMAL, "%-13s", labels[line]);
        for (int z = 0; z < ZONES_SHOWN; ++z) {
            const int col = ZONE_COL + z * ZONE_WIDTH;
            if (!in || z >= in->zone_count) {
                con_print_attr(con, col, row, DIM, "%-4s", "  -");
                continue;
            }
            const int sample = in->zone_sample[z];
            const bool data = sample_has_data(s, sample);
            const int values[] = {sample, in->zone_level[z], in->zone_cutoff[z], in->zone_last_key[z]};
            int attr = data ? NORMAL : DIM;
            // Only the first zone's sample number is coloured; the zone's other cells stay normal
            // or dim like the rest.
            if (z == 0 && line == 0) attr = data ? GREEN : RED;  // the selected cell
            con_print_attr(con, col, row, attr, "%3d ", values[line]);
        }
    }
}

void draw_settings(InfoScreens& s, const Readouts& r, const InstrumentRows& at) {
    ConsoleScreen& con = *s.con;
    con_print_attr(con, 1, at.ksl, NORMAL, "%s: %2d", "KSL", s.src.key_scaling);
    con_print_attr(con, 1, at.fx, NORMAL, "%s: %-6d", "fx_var_active", r.echo_active);
    con_print_attr(con, 1, at.fx + 1, NORMAL, "%s: %-6d", "type_fx_var", r.var_type);
    const char* echo_names[] = {"L delay", "R delay", "L loop", "R loop"};
    for (int i = 0; i < 4; ++i)
        con_print_attr(con, 1, at.echo + i, NORMAL, "%s: %-6d", echo_names[i], r.var_param[i]);
    // tempo is in microseconds per beat: 500000 gives 120, and the line below shows 600000 / 120 =
    // 5000. A tempo of 0, or one so slow that it rounds to 0 beats, shows 0 instead of dividing by
    // it.
    const long bpm = r.tempo > 0 ? std::lround(60000000.0 / r.tempo) : 0;
    con_print_attr(con, 1, at.bpm, NORMAL, "s/bpm: %-6d", bpm > 0 ? int(600000 / bpm) : 0);
    con_print_attr(con, 1, at.reverb, NORMAL, "rvb: %2d -> %2d", r.reverb_macro, r.reverb_preset);
}

}  // namespace

int screen_instruments(InfoScreens& s, int type) {
    if (type == SCREEN_OPEN) {
        info_screen_open_live(s);
        screen_title(s, " - instruments info.");
    } else if (type == SCREEN_CLOSE) {
        info_screen_close_live(s);
    }
    return 0;
}

void screen_instruments_draw(InfoScreens& s, const Readouts& r) {
    ConsoleScreen& con = *s.con;
    const InstrumentRows at = instrument_rows(con);
    const int program = s.src.instr_info & 127;
    const char* name = s.src.names ? s.src.names->nombres[program] : "";
    con_print_attr(con, 1, at.program, NORMAL, "instr: %-8.8s %3d", name, program);
    con_print_attr(con, 24, at.program, DIM, "edit");
    con_print_attr(con, 1, at.program + 1, NORMAL, "%s: %2d", "key_oct", KEY_OCTAVE - 1);
    const instrument_def* in = shown_instrument(s);
    // selected_sample changes only when there is a first zone; otherwise it keeps its earlier
    // value.
    if (in && in->zone_count > 0) {
        s.selected_sample = in->zone_sample[0];
        sample_line(s, s.selected_sample, at.program);
        // A non-null instrument implies that the tables exist, as shown_instrument tests them.
        const sample_def* d = s.src.tables->samples[s.selected_sample];
        // Padded and cut to 51 columns, the name fills columns 30 to 80 and so overwrites a longer
        // one drawn before.
        con_print_attr(con, 30, at.file, NORMAL, "%-51.51s", d && d->nombre_arch ? d->nombre_arch : "");
    }
    // Called even without an instrument, so that the previous program's cells are replaced by
    // dashes.
    draw_zones(s, in, at.zones);
    draw_settings(s, r, at);
    voice_grid(s, r, 27, at.grid, at.grid_step);
    draw_meters(s, r, true);
}
