/*
 * Turns read-outs, instrument tables and lyric events into strings, numbers and positions that a
 * window can paint directly. For a channel row, channel_snapshot gathers the values, snapshot_take
 * decides whether to repaint, and the column and text functions format them. List lines are built
 * whole and then compared by list_sync, while lyric_layout places the syllables that
 * lyric_syllable cleans up. No function keeps state of its own: the caller holds the cached
 * snapshot, the shown lines and the LyricView, and must pass the same ones each time.
 */
#include "ui/info_texts.h"

#include <cstdio>
#include <cstring>

#include "synth/voices.h"

namespace {

std::string file_part(const char* path) {
    if (path == nullptr) return "";
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    // The later separator wins, so "a\b/c.sf2" gives "c.sf2"; a path ending in a separator gives
    // an empty name.
    const char* cut = slash > back ? slash : back;
    return cut ? cut + 1 : path;
}

// Text beyond 511 bytes is cut. Arguments go straight to snprintf, so strings must be passed as C
// strings.
std::string format(const char* fmt, auto... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

const sample_def* sample_at(const InstrumentTables& t, int index) {
    return index >= 0 && index < t.total_samples ? t.samples[index] : nullptr;
}

}  // namespace

ChannelSnapshot channel_snapshot(const Readouts& r, int channel, int quarter_blocks) {
    ChannelSnapshot s;
    // The read-outs hold 16 channels; a channel from outside input beyond them shows nothing.
    if (channel < 0 || channel >= NUM_CHANNELS) return s;
    const ChannelReadout& c = r.chan[channel];
    s.channel = channel;
    // With 44100 Hz and blocks of 64, a quarter second is 172 blocks: a stamp of 1000 counts as
    // recent up to block 1172. The test for a counter above 0 keeps zero stamps from looking
    // recent before the first block.
    s.recent = c.activity_stamp + quarter_blocks >= r.block_counter && r.block_counter > 0;
    s.muted = !((r.channel_mask >> channel) & 1);
    s.drum = c.drum;
    s.program = c.program;
    s.bank = c.bank;
    s.volume = c.volume;
    s.pan = c.pan;
    s.pitch_bend = c.pitch_bend;
    s.sustain = c.sustain;
    s.modulation = c.modulation;
    s.portamento_time = c.portamento_time;
    s.reverb_send = c.reverb_send;
    s.chorus_send = c.chorus_send;
    s.variation_send = c.variation_send;
    s.cutoff = c.cutoff;
    s.resonance = c.resonance;
    s.attack = c.attack;
    s.voices_held = channel_voices_held(r, channel);
    return s;
}

bool snapshot_take(ChannelSnapshot& cached, const ChannelSnapshot& now) {
    // The byte comparison relies on the struct having no padding or pointers, so a new field
    // should be an int too. The initial channel of -1 makes the first snapshot of a real channel
    // differ.
    if (std::memcmp(&cached, &now, sizeof now) == 0) return false;
    cached = now;
    return true;
}

int channel_voices_held(const Readouts& r, int channel) {
    int held = 0;
    for (int i = 0; i < r.voice_count && i < MAX_VOICES; ++i)
        if (r.voice[i].channel == channel && (r.voice[i].state == ACTI || r.voice[i].state == SUST)) ++held;
    return held;
}

// Each value is compared with its reset value, so volume 100 is unmarked and 90 is marked. Cutoff
// is shown around its centre: 74 gives 10, and 64 gives 0, its reset value.
void channel_state_columns(const ChannelSnapshot& s, StateColumn out[STATE_COLUMNS]) {
    const struct {
        int value, reset, width;
    } cols[STATE_COLUMNS] = {
        {s.bank, 0, 24},       {s.volume, 100, 24},     {s.pan, 0, 24},         {s.pitch_bend, 0, 36},
        {s.modulation, 0, 24}, {s.reverb_send, 40, 24}, {s.chorus_send, 0, 24}, {s.cutoff - 64, 0, 24},
    };
    for (int i = 0; i < STATE_COLUMNS; ++i)
        out[i] = {cols[i].value, cols[i].width, cols[i].value != cols[i].reset};
}

std::string channel_program_text(const ChannelSnapshot& s, const ProgramNames* names) {
    // The mask keeps the name index within 0 to 127, but the number is printed unmasked: program
    // 130 shows name 2 beside 130. Without names the eight blanks remain, so the numbers stay
    // aligned.
    const char* name = names ? names->nombres[s.program & 127] : "";
    return format("%-8.8s %3d", name, s.program);
}

std::string channel_definition_text(const ChannelSnapshot& s, const InstrumentTables* t,
                                    const BankSet* juego) {
    if (s.drum) return "P";
    if (t == nullptr || juego == nullptr) return "";
    // The lookup may give a negative index or an empty slot, and both end in an empty text. Drums
    // have returned before this, so they show "P" even without tables.
    const int ind_inst = find_instrument_or_bank0(juego, s.bank, s.program);
    if (ind_inst < 0 || ind_inst >= t->total_instruments || t->instruments[ind_inst] == nullptr) return "";
    const instrument_def& d = *t->instruments[ind_inst];
    if (d.sf2_file != nullptr) return file_part(d.sf2_file);
    const sample_def* sam = d.zone_count > 0 ? sample_at(*t, d.zone_sample[0]) : nullptr;
    return sam ? file_part(sam->nombre_arch) : "";
}

std::vector<std::string> sample_info_lines(const InstrumentTables& t) {
    std::vector<std::string> lines;
    for (int i = 0; i < t.total_instruments; ++i) {
        const instrument_def* d = t.instruments[i];
        if (d == nullptr || !d->used) continue;
        if (d->sf2_file != nullptr) {
            lines.push_back(format("%d \t", int(d->sf2_count)) +
                            format("%s \t[ %s ]", file_part(d->sf2_file).c_str(), d->sf2_file));
            continue;
        }
        std::string line = format("%d \t", int(d->zone_count));
        for (int z = 0; z < d->zone_count && z < 3; ++z) {
            const sample_def* sam = sample_at(t, d->zone_sample[z]);
            // The std::string makes the plus join text; two plain C strings could not be added.
            // Five zones give three names and then "...", with "?" for a sample that is missing or
            // has no file name.
            line += (z ? ",  " : "") + std::string(sam && sam->nombre_arch ? sam->nombre_arch : "?");
        }
        if (d->zone_count > 3) line += ",  ...";
        const sample_def* only = d->zone_count == 1 ? sample_at(t, d->zone_sample[0]) : nullptr;
        if (only)
            line += format(" \t(%d -> %d, %d)", only->loop_start.whole, only->loop_end.whole, only->length);
        lines.push_back(line);
    }
    return lines;
}

std::string track_line(int number, const TrackReadout& t, bool text_only) {
    return text_only ? format("%d\t%s", number, t.text) : format("%d\t%s\t%s", number, t.name, t.text);
}

std::vector<int> list_sync(std::vector<std::string>& shown, const std::vector<std::string>& wanted,
                           ListSync& counts) {
    if (shown.size() != wanted.size()) {
        // Starting from empty lines makes every non-empty line count as replaced below. A wanted
        // empty line already matches and is not returned: {"a", ""} after a rebuild gives only
        // index 0.
        shown.assign(wanted.size(), "");
        ++counts.rebuilds;
    }
    std::vector<int> replaced;
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (shown[i] == wanted[i]) continue;
        shown[i] = wanted[i];
        replaced.push_back(int(i));
        ++counts.replaced;
    }
    return replaced;
}

LyricSyllable lyric_syllable(const LyricEntry& event, bool after_line_end) {
    auto is_break = [](char c) { return c == '\r' || c == '\n'; };
    std::string text(reinterpret_cast<const char*>(event.text), event.len);
    LyricSyllable out;
    // A marker is tested before the line end, so a slash after an ended line starts one new line,
    // not two.
    if (!text.empty() && (text[0] == '/' || text[0] == '\\' || text[0] == '@')) {
        out.mark = text[0] == '/'    ? LyricMark::Line
                   : text[0] == '\\' ? LyricMark::Paragraph
                                     : LyricMark::Info;
        if (out.mark != LyricMark::Info || text.size() > 1) text.erase(0, 1);  // a lone at sign shows
    } else if (after_line_end || (!text.empty() && is_break(text[0]))) {
        out.mark = LyricMark::Line;
    }
    // Breaks at the end are cut off and only set `ends_line`. In the loop, a break at the start is
    // dropped and one inside becomes a space: "a\rb" gives "a b". The unsigned cast keeps bytes
    // from 0x80 up, which would otherwise be negative and fail the test.
    size_t end = text.size();
    while (end > 0 && is_break(text[end - 1])) --end;
    out.ends_line = end < text.size();
    for (size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7F)
            out.text += text[i];
        else if (is_break(text[i]) && !out.text.empty())
            out.text += ' ';
    }
    return out;
}

std::vector<LyricPiece> lyric_layout(const LyricEntry* events, int count, int reached, int height,
                                     LyricView& view,
                                     const std::function<int(const std::string&)>& text_width) {
    if (reached < view.reached_last) view.scroll = 0;
    view.reached_last = reached;
    std::vector<LyricPiece> pieces;
    const int indent_line = 20, indent_info = 5;
    int y = -view.scroll - 6, x = indent_line;
    view.first_drawn = -1;
    bool line_ended = false;
    // The walk starts at event 0 even when scrolled far down, because every position depends on
    // the marks and widths before it.
    for (int i = 0; i < count; ++i) {
        LyricSyllable syllable = lyric_syllable(events[i], line_ended);
        line_ended = syllable.ends_line;
        std::string& text = syllable.text;
        LyricInk ink = i < reached ? LyricInk::Reached : LyricInk::Later;
        const bool new_line = syllable.mark != LyricMark::None;
        if (syllable.mark == LyricMark::Info) {
            y += LYRIC_LINE;
            x = indent_info;
            ink = LyricInk::Info;
        } else if (new_line) {
            y += syllable.mark == LyricMark::Paragraph ? 2 * LYRIC_LINE : LYRIC_LINE;
            x = indent_line;
        }
        // Scroll changes take effect at the next layout, since `y` was set from the old value.
        // With a height of 120, reached lines starting at 66 and 78 each add one pixel, while one
        // at 114 would end at 126, so it adds twelve and is left out this time.
        if (new_line && i < reached) {
            if (y + LYRIC_LINE > height) {
                view.scroll += LYRIC_LINE;
                break;
            }
            if (y > height / 2) view.scroll += 1;
        }
        if (y >= height) break;  // nothing further fits
        const int w = text_width(text);
        if (y + LYRIC_LINE > 0) {  // lines above the top are skipped
            if (view.first_drawn < 0) view.first_drawn = i;
            pieces.push_back({i, x, y, text, ink});
        }
        x += w;
    }
    if (view.first_drawn < 0) view.first_drawn = 0;
    return pieces;
}

int parse_levels(const std::string fields[3], float out[3]) {
    for (int i = 0; i < 3; ++i) {
        float v = 0;
        // Written as a negated range so that NaN, which fails both comparisons, is rejected. The
        // index returned is also that of the first bad field: "1", "200", "3" gives 1 with only
        // out[0] set. Text after a number is ignored, so "2x" reads as 2.
        if (std::sscanf(fields[i].c_str(), "%g", &v) != 1 || !(v >= LEVEL_MIN && v <= LEVEL_MAX)) return i;
        out[i] = v;
    }
    return 3;
}

std::string level_text(float value) {
    return format("%.*f", 3, double(value));
}
