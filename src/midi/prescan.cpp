// The song pre-scan: the merge of the block step run without sound, to measure the song and find what
// it needs before its samples are loaded.
#include <algorithm>
#include <cstring>

#include "midi/sequencer.h"

namespace {

// Both markers are negative, so they cannot collide with channels 0 to 15 and a test for >= 0
// finds tracks with a single channel.
const int CHAN_NONE = -1;
const int CHAN_SEVERAL = -2;

struct Scan {
    SeqContext& c;
    InstrumentTables& tables;
    const BankSet& juego;
    int track_chan[MAX_TRACKS];
    int tempo_seen = 0;
    // For songs whose lyrics track has no karaoke name: the first track with lyric events, and how
    // many text events of each track carry a karaoke marker.
    int lyric_event_track = -1;
    int marker_texts[MAX_TRACKS] = {};
};

bool karaoke_marker(const MidiEvent& ev) {
    return ev.len > 0 && (ev.data[0] == '@' || ev.data[0] == '/' || ev.data[0] == '\\');
}

void mark_used(Scan& s, int n, int key) {
    const Channel& ch = s.c.chans.chan[n];
    if (chan_is_drum(s.c.chans, n)) {
        const int d = find_drum_or_kit0(&s.juego, ch.program, key);
        if (d >= 0 && d < s.tables.total_drums) s.tables.drums[d]->used = 1;
    } else {
        const int i = find_instrument_or_bank0(&s.juego, ch.bank, ch.program);
        if (i < 0 || i >= s.tables.total_instruments) return;
        instrument_def& ins = *s.tables.instruments[i];
        ins.used = 1;
        const int k = std::clamp(key + ins.transpose, 0, 127);
        ins.used_keys[k / 64] |= uint64_t{1} << (k % 64);
    }
}

void scan_channel(Scan& s, int t, const MidiEvent& ev) {
    Channels& cs = s.c.chans;
    const int n = ev.status & 0x0F;
    // The decoder passes data bytes on unmasked; clearing bit 7 keeps keys and programs within 0
    // to 127.
    const int d1 = ev.d1 & 0x7F, d2 = ev.d2 & 0x7F;
    switch (ev.status & 0xF0) {
        case 0x90:
            // The velocity is not looked at, so a note-on with velocity 0 marks its instrument as
            // well.
            mark_used(s, n, d1);
            [[fallthrough]];
        case 0x80:
            // Notes on channels 3, 3, 5 take the entry from CHAN_NONE to 3, keep it, then turn it
            // into CHAN_SEVERAL, where it stays.
            if (s.track_chan[t] == CHAN_NONE)
                s.track_chan[t] = n;
            else if (s.track_chan[t] != n)
                s.track_chan[t] = CHAN_SEVERAL;
            break;
        case 0xB0:
            if (d1 == 0) {
                chan_bank_select(cs, n, d2);
            } else if (d1 == 91) {
                s.c.seq.reverb_ctrl_used = 1;
            }
            break;
        case 0xC0:
            chan_program(cs, n, d1);
            break;
        default:
            break;
    }
}

void add_lyric(Sequencer& seq, const MidiEvent& ev) {
    if (seq.num_lyrics < MAX_LYRICS)
        seq.lyrics[seq.num_lyrics++] = LyricEntry{uint8_t(ev.len > 255 ? 255 : ev.len), ev.data};
}

void scan_meta(Scan& s, int t, const MidiEvent& ev) {
    MidiFile& mf = s.c.mf;
    Sequencer& seq = s.c.seq;
    switch (ev.meta_type) {
        case 1:
            if (midi_is_lyric(mf, t, 1)) add_lyric(seq, ev);
            if (karaoke_marker(ev)) s.marker_texts[t]++;
            break;
        case 5:
            if (s.lyric_event_track < 0) s.lyric_event_track = t;
            break;
        case 3:
            midi_karaoke_test(mf, ev.data, ev.len);
            break;
        case 81:
            if (midi_meta_tempo(ev) <= 0) break;  // ignored, as in playback
            seq_set_tempo(seq, mf, midi_meta_tempo(ev));
            if (!s.tempo_seen) seq.initial_tempo = seq.tempo;
            s.tempo_seen = 1;
            break;
        default:
            break;
    }
}

void scan_sysex(Scan& s, const MidiEvent& ev) {
    Channels& cs = s.c.chans;
    chan_sysex(cs, ev.data, ev.len, 1);
    // Tested after each message and never cleared here, so a later message that turns the echo off
    // does not undo the flag.
    if (cs.xg_mode && cs.var_connection != 0 && chan_echo_active(cs)) s.c.seq.echo_used = 1;
}

// One event of the top track; false at its end.
bool scan_event(Scan& s, int t) {
    MidiEvent ev;
    switch (midi_decode_event(s.c.mf, t, ev)) {
        case EV_END:
            return false;
        case EV_CHANNEL:
            scan_channel(s, t, ev);
            break;
        case EV_SYSEX:
            scan_sysex(s, ev);
            break;
        case EV_META:
            scan_meta(s, t, ev);
            break;
        case EV_SKIP:
            break;
    }
    return true;
}

// Karaoke players show a song's lyric events, or else the text events of the track that carries the
// karaoke markers, when no track is named for lyrics; so does the lyrics index. One track only, so its
// order is the playing order.
void take_unnamed_lyrics(Scan& s) {
    MidiFile& mf = s.c.mf;
    if (mf.lyrics_found) return;
    int track = s.lyric_event_track, meta_type = 5;
    if (track < 0) {
        meta_type = 1;
        for (int t = 0; t < mf.num_tracks && track < 0; t++)
            if (s.marker_texts[t] >= 2) track = t;
    }
    if (track < 0) return;
    mf.lyrics_found = 1;
    mf.lyrics_track = track;
    mf.lyrics_meta = meta_type;
    mf.cursor[track] = mf.track_start[track];
    mf.running_status[track] = 0;
    MidiEvent ev;
    for (midi_read_delta(mf, track); midi_decode_event(mf, track, ev) != EV_END; midi_read_delta(mf, track))
        if (ev.kind == EV_META && ev.meta_type == meta_type) add_lyric(s.c.seq, ev);
}

// Only the marks that are set are written: a process forked from a prepared engine keeps sharing the
// pages of the definitions its song does not use.
void clear_used(InstrumentTables& tables) {
    for (int i = 0; i < tables.total_instruments; i++) {
        instrument_def& ins = *tables.instruments[i];
        if (ins.used) ins.used = 0;
        if (ins.used_keys[0] | ins.used_keys[1]) ins.used_keys[0] = ins.used_keys[1] = 0;
    }
    for (int i = 0; i < tables.total_drums; i++)
        if (tables.drums[i]->used) tables.drums[i]->used = 0;
}

}  // namespace

void seq_prescan(SeqContext& c, InstrumentTables& tables, const BankSet& juego) {
    Channels& cs = c.chans;
    Sequencer& seq = c.seq;
    MidiFile& mf = c.mf;
    // Playback must start from the channel state the scan found, not the one it ends with.
    const uint16_t drum_mask = cs.drum_mask;
    Channel saved[NUM_CHANNELS];
    std::memcpy(static_cast<void*>(saved), static_cast<const void*>(cs.chan), sizeof saved);
    cs.xg_mode = 0;
    chan_echo_reset(cs);
    if (cs.effects.eco_free) cs.effects.eco_free(cs.effects.ctx);
    seq_rewind(c);
    seq.initial_tempo = TEMPO_RESET;
    seq_set_tempo(seq, mf, TEMPO_RESET);

    Scan s{c, tables, juego, {}, 0};
    for (Channel& ch : cs.chan) ch.pending_bank = ch.bank = ch.program = 0;
    for (int& tc : s.track_chan) tc = CHAN_NONE;
    clear_used(tables);
    seq.reverb_ctrl_used = seq.echo_used = 0;
    seq.num_lyrics = 0;
    double length = 0.0;
    uint32_t prev = 0;

    while (seq.tracks_active > 0) {
        const HeapEntry top = seq.heap[1];
        if (top.time > prev) {
            length += double(top.time - prev) * seq.tempo * 0.000001 / mf.division;
            prev = top.time;
        }
        mf.current_track = int(top.track);
        if (!scan_event(s, int(top.track))) {
            if (!seq_retire_top(seq)) break;
        } else {
            seq_advance_top(seq, mf);
        }
    }

    for (int t = 0; t < mf.num_tracks; t++)
        mf.single_channel[t] = s.track_chan[t] >= 0 ? uint8_t(s.track_chan[t]) : NO_CHANNEL;
    cs.drum_mask = drum_mask;
    for (int n = 0; n < NUM_CHANNELS; n++) {
        cs.chan[n].pending_bank = saved[n].pending_bank;
        cs.chan[n].bank = saved[n].bank;
        cs.chan[n].program = saved[n].program;
    }
    take_unnamed_lyrics(s);
    seq_rewind(c);
    seq_set_tempo(seq, mf, seq.initial_tempo);
    c.play.song_len = length;
    cs.xg_mode = 0;
    chan_echo_reset(cs);
}
