// Screen 8, the MIDI channels: one row per channel with its program and controllers, coloured where
// they differ from their reset values, its recent activity and its sounding voices.
#include <cmath>

#include "synth/voices.h"
#include "ui/info_screens.h"

namespace {

const int DIM = 8, NORMAL = 7, CHANGED = 12, DRUM_ALERT = 4;
// Where the rows stand: the 50-row screen's, or on a shorter one right under the status line, with a
// blank row after every four channels while there is room for them above the level meter.
struct MidiRows {
    int bpm, header, first;
    bool gaps;
};

MidiRows midi_rows(const ConsoleScreen& con) {
    if (con.con_filas >= CON_MAX_ROWS) return {8, 10, 11, true};
    const int room = con.con_filas - 4 - 4;  // below the header, above the level meter
    return {3, 4, 5, room >= NUM_CHANNELS + 3};
}

int changed_attr(int value, int reset) {
    return value != reset ? CHANGED : DIM;
}

int channel_row(const ConsoleScreen& con, int n) {
    const MidiRows at = midi_rows(con);
    return at.first + n + (at.gaps ? n / 4 : 0);
}

// Counts the channel's voices in state ACTI or SUST, leaving out those in other states. The loop
// stops at MAX_VOICES even if voice_count is larger.
int voices_held(const Readouts& r, int chan) {
    int held = 0;
    for (int i = 0; i < r.voice_count && i < MAX_VOICES; ++i)
        if (r.voice[i].channel == chan && (r.voice[i].state == ACTI || r.voice[i].state == SUST)) ++held;
    return held;
}

void draw_header(InfoScreens& s) {
    ConsoleScreen& con = *s.con;
    const int row = midi_rows(con).header;
    con_print_attr(con, 1, row, NORMAL, "chn   instrum       bnk vol pan s  ptch mod ptm rvb chr");
    con_print_attr(con, con.con_pos.col, row, s.src.echo_on ? NORMAL : DIM, " %s", "dly");
    con_print_attr(con, con.con_pos.col, row, NORMAL, " flt flQ att");
}

void draw_channel(InfoScreens& s, const Readouts& r, int n) {
    ConsoleScreen& con = *s.con;
    const ChannelReadout& c = r.chan[n];
    int row = channel_row(con, n);
    const char* name = s.src.names ? s.src.names->nombres[c.program & 127] : "";
    con_print_attr(con, 1, row, NORMAL, "%c", n == 0 ? '>' : ' ');
    con_print_attr(con, 2, row, (r.channel_mask >> n & 1) ? NORMAL : DIM, "%2d", n + 1);
    con_print_attr(con, 4, row, NORMAL, "%c %-8.8s %3d", c.drum ? 'P' : ' ', name, c.program);
    con_print_attr(con, 21, row, c.drum && c.bank ? DRUM_ALERT : changed_attr(c.bank, 0), "%3d", c.bank);
    con_print_attr(con, 25, row, changed_attr(c.volume, 100), "%3d", c.volume);
    con_print_attr(con, 29, row, changed_attr(c.pan, 0), "%3d", c.pan);
    con_print_attr(con, 33, row, changed_attr(c.sustain, 0), "%1d", c.sustain);
    con_print_attr(con, 35, row, changed_attr(c.pitch_bend, 0), "%5d", c.pitch_bend);
    con_print_attr(con, 41, row, changed_attr(c.modulation, 0), "%3d", c.modulation);
    int portamento_attr = c.portamento ? (c.drum ? DRUM_ALERT : CHANGED) : DIM;
    con_print_attr(con, 45, row, portamento_attr, "%3d", c.portamento_time);
    con_print_attr(con, 49, row, changed_attr(c.reverb_send, 40), "%3d", c.reverb_send);
    con_print_attr(con, 53, row, changed_attr(c.chorus_send, 0), "%3d", c.chorus_send);
    con_print_attr(con, 57, row, changed_attr(c.variation_send, 0), "%3d", c.variation_send);
    con_print_attr(con, 61, row, changed_attr(c.cutoff, 64), "%3d", c.cutoff - 64);
    con_print_attr(con, 65, row, changed_attr(c.resonance, 64), "%3d", c.resonance - 64);
    con_print_attr(con, 69, row, changed_attr(c.attack, 64), "%3d", c.attack - 64);
    // A message within the last quarter second lights the channel.
    int quarter_second = s.src.mixing_rate / (s.src.tam_blq * 4);
    con_print_attr(con, 73, row, r.block_counter - c.activity_stamp < quarter_second ? NORMAL : DIM, "*");
    int held = voices_held(r, n);
    con_print_attr(con, 74, row, held ? NORMAL : DIM, "%3d", held);
}

}  // namespace

int screen_midi(InfoScreens& s, int type) {
    if (type == SCREEN_OPEN) {
        info_screen_open_live(s);
        screen_title(s, " - MIDI info.");
        draw_header(s);
    } else if (type == SCREEN_CLOSE) {
        info_screen_close_live(s);
    }
    return 0;
}

void screen_midi_draw(InfoScreens& s, const Readouts& r) {
    int bpm = r.tempo > 0 ? static_cast<int>(std::lround(60000000.0 / r.tempo)) : 0;
    con_print_attr(*s.con, 1, midi_rows(*s.con).bpm, NORMAL, "BPM: %-5d", bpm);
    draw_header(s);  // the echo switch colours "dly"
    for (int n = 0; n < NUM_CHANNELS; ++n) draw_channel(s, r, n);
    draw_meters(s, r, true);
}
