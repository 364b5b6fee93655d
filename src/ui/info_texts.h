// What the information windows show, free of any toolkit: the MIDI window's channel rows and the
// decision to redraw one, the track lines, the sample lines, the lyrics' layout and the setup dialog's
// fields. The windows (src/gui/info_windows.*) only paint these.
//
// Threads: the control thread; everything comes from the published read-outs, the instrument tables
// (fixed once compiled) and the song's lyric events (replaced only on this thread).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/program_names.h"
#include "instruments/banks.h"
#include "instruments/tables.h"
#include "midi/sequencer.h"
#include "player/readouts.h"

// ---- MIDI information window ----

// One row's picture; rows are redrawn only when it changes. Only ints, so two compare byte for byte.
struct ChannelSnapshot {
    int channel = -1;  // -1: never drawn
    int recent = 0;    // a message in the last quarter second
    int muted = 0, drum = 0;
    int program = 0, bank = 0, volume = 0, pan = 0, pitch_bend = 0, sustain = 0, modulation = 0;
    int portamento_time = 0, reverb_send = 0, chorus_send = 0, variation_send = 0;
    int cutoff = 0, resonance = 0, attack = 0;
    int voices_held = 0;  // shown in the row, so a change of it redraws too
};

// `quarter_blocks`: the blocks in a quarter second, fs / (4 x block size).
ChannelSnapshot channel_snapshot(const Readouts& r, int channel, int quarter_blocks);
// Stores `now` into `cached` when they differ; true then (the row must be redrawn).
bool snapshot_take(ChannelSnapshot& cached, const ChannelSnapshot& now);

// The voices of a channel in the attack or sustain states.
int channel_voices_held(const Readouts& r, int channel);

struct StateColumn {
    int value = 0;
    int width = 0;         // pixels
    bool changed = false;  // differs from its reset value: drawn in red
};
const int STATE_COLUMNS = 8;
// Bank, volume, pan, pitch bend, modulation, reverb send, chorus send, cutoff - 64.
void channel_state_columns(const ChannelSnapshot& s, StateColumn out[STATE_COLUMNS]);

// "%-8.8s %3d": the program's General MIDI name (empty without "GM.NOM") and its number.
std::string channel_program_text(const ChannelSnapshot& s, const ProgramNames* names);
// "P" for a drum channel, else the file-name part of what the channel's instrument was made from (its
// SoundFont file, else its first sample's file); empty when the bank tables know no instrument.
std::string channel_definition_text(const ChannelSnapshot& s, const InstrumentTables* t,
                                    const BankSet* juego);

// ---- Sample and track information windows ----

// One line per instrument the song uses: "%d \t" and its SoundFont file ("%s \t[ %s ]") or its sample
// files (three at most), with the loop of a single sample.
std::vector<std::string> sample_info_lines(const InstrumentTables& t);

// "%d\t%s\t%s" (number, name, last text) or with `text_only` "%d\t%s" (number, last text).
std::string track_line(int number, const TrackReadout& t, bool text_only);

// Brings `shown` to `wanted`: a different line count rebuilds it (empty lines first), then each line
// that differs is replaced. Returns the indices replaced.
struct ListSync {
    int rebuilds = 0, replaced = 0;
};
std::vector<int> list_sync(std::vector<std::string>& shown, const std::vector<std::string>& wanted,
                           ListSync& counts);

// ---- Lyrics ----

// What a lyric event asks of the layout: slash a new line, backslash a new paragraph, at sign an
// information line. Lyric events break lines with CR or LF instead, at their start or their end (then
// the next event starts the line). The text comes without its marker and without control characters.
enum class LyricMark { None, Line, Paragraph, Info };
struct LyricSyllable {
    LyricMark mark = LyricMark::None;
    bool ends_line = false;
    std::string text;
};
// `after_line_end`: the event before ended its line.
LyricSyllable lyric_syllable(const LyricEntry& event, bool after_line_end);

// ---- Lyrics window ----

enum class LyricInk { Reached, Later, Info };

struct LyricPiece {
    int event = 0;
    int x = 0, y = 0;  // the text's top-left corner
    std::string text;
    LyricInk ink = LyricInk::Later;
};

const int LYRIC_LINE = 12;  // pixels a line

struct LyricView {
    int scroll = 0;         // pixels scrolled up
    int first_drawn = 0;    // the first event drawn at the last layout
    int reached_last = -1;  // the lyric count of the last layout
};

// Lays out the events into an area of `width` x `height` (inside the frame) with `reached` of them
// passed: slash a new line, backslash a new paragraph, at sign an information line, others continue
// the line. Going back (a new song or a seek) scrolls back to the top; a reached line below the middle
// scrolls one pixel, one below the bottom twelve. `text_width` measures a text in pixels.
std::vector<LyricPiece> lyric_layout(const LyricEntry* events, int count, int reached, int height,
                                     LyricView& view,
                                     const std::function<int(const std::string&)>& text_width);

// ---- Setup dialog ----

// The levels' range, as the settings file allows them.
constexpr float LEVEL_MIN = 0.0f, LEVEL_MAX = 100.0f;
// Reads up to three numbers with "%g" in order and stops at the first that does not parse or lies
// outside the levels' range; returns how many were read into `out`.
int parse_levels(const std::string fields[3], float out[3]);
// "%.3f".
std::string level_text(float value);
