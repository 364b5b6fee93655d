/*
 * Plays the tracks of the loaded file in time order through a heap that holds one entry per active
 * track, keyed on the absolute tick of that track's next event. A block rounds the clock to a
 * tick, acts on the entries that are due, then moves the clock on. After an event its track either
 * gets a new time from the next delta or leaves the heap, so cursor, heap entry and active count
 * must change together. seq_parse or seq_rewind has to fill the heap before blocks run; the clock
 * itself goes back to zero only in seq_reset.
 */
#include "midi/sequencer.h"

#include <cmath>

#include "core/errors.h"

void heap_swap(HeapEntry* heap, int i, int j) {
    if (i == j) return;
    const HeapEntry tmp = heap[i];
    heap[i] = heap[j];
    heap[j] = tmp;
}

// Expects the subtrees below pos to be heaps already; only the entry at pos may be too late for
// its place.
void heap_sift_down(HeapEntry* heap, int num, int pos) {
    assert2(num > 0);
    if (num == 1) return;
    for (;;) {
        int best = pos;
        const int left = 2 * pos, right = left + 1;
        if (left <= num && heap_before(heap[left], heap[best])) best = left;
        // Comparing with best, not with pos, lifts the earlier of the two children, which then
        // stands correctly above its sibling.
        if (right <= num && heap_before(heap[right], heap[best])) best = right;
        if (best == pos) return;
        heap_swap(heap, pos, best);
        pos = best;
    }
}

// Entries after num / 2 have no children. Going from there back to 1 means both subtrees are in
// order before their parent is sifted.
void heap_build(HeapEntry* heap, int num) {
    for (int pos = num / 2; pos >= 1; pos--) heap_sift_down(heap, num, pos);
}

namespace {

void update_ticks_per_block(Sequencer& seq, const MidiFile& mf) {
    // For 128 frames at 44100 Hz, division 480 and tempo 500000, a block lasts about 2902.5
    // microseconds and advances about 2.786 ticks. The double constant keeps the whole chain out
    // of integer arithmetic.
    seq.ticks_per_block = seq.tam_blq * 1000000.0 / seq.mixing_rate * mf.division / seq.tempo;
    seq.secs_per_block = double(seq.tam_blq) / seq.mixing_rate;
}

void act_meta(SeqContext& c, int t, const MidiEvent& ev) {
    MidiFile& mf = c.mf;
    switch (ev.meta_type) {
        case 1:
            midi_copy_text(mf.track_text[t], ev.data, ev.len);
            if (midi_is_lyric(mf, t, 1)) mf.lyric_count++;
            break;
        case 3:
            midi_copy_text(mf.track_name[t], ev.data, ev.len);
            midi_karaoke_test(mf, ev.data, ev.len);
            break;
        case 5:
            if (midi_is_lyric(mf, t, 5)) mf.lyric_count++;
            [[fallthrough]];
        case 6:
            midi_copy_text(mf.track_text[t], ev.data, ev.len);
            break;
        case 81:
            // A tempo event shorter than 3 bytes yields 0, which seq_set_tempo ignores, so the old
            // tempo stays.
            seq_set_tempo(c.seq, mf, midi_meta_tempo(ev));
            break;
        default:
            break;
    }
}

// Decodes track t's next event and acts on it; false at the end of the track.
bool play_event(SeqContext& c, int t) {
    MidiEvent ev;
    switch (midi_decode_event(c.mf, t, ev)) {
        case EV_END:
            return false;
        case EV_CHANNEL:
            c.chans.chan[ev.status & 0x0F].activity_stamp = c.play.block_counter;
            chan_message(c.chans, ev.status, ev.d1, ev.d2);
            break;
        case EV_SYSEX:
            chan_sysex(c.chans, ev.data, ev.len, 0);
            break;
        case EV_META:
            act_meta(c, t, ev);
            break;
        case EV_SKIP:
            break;
    }
    return true;
}

}  // namespace

bool seq_retire_top(Sequencer& seq) {
    seq.tracks_active--;
    if (seq.tracks_active == 0) return false;
    // With 3 tracks active the count is now 2, so entry 1 trades places with entry 3 and the ended
    // track lies outside the range being sifted.
    heap_swap(seq.heap, 1, seq.tracks_active + 1);
    heap_sift_down(seq.heap, seq.tracks_active, 1);
    return true;
}

void seq_advance_top(Sequencer& seq, MidiFile& mf) {
    HeapEntry& top = seq.heap[1];
    const uint32_t delta = midi_read_delta(mf, int(top.track));
    // An unchanged time leaves the entry at the top, so a track's events on one tick play in a row
    // before another track's.
    if (delta == 0) return;
    // Saturates instead of wrapping, so a hostile delta cannot send a track back in time.
    top.time = delta > UINT32_MAX - top.time ? UINT32_MAX : top.time + delta;
    heap_sift_down(seq.heap, seq.tracks_active, 1);
}

void seq_configure(Sequencer& seq, uint32_t mixing_rate, int tam_blq, int max_note_on_msg) {
    seq.mixing_rate = mixing_rate;
    seq.tam_blq = tam_blq;
    seq.max_note_on_msg = max_note_on_msg;
}

void seq_set_tempo(Sequencer& seq, const MidiFile& mf, int tempo) {
    if (tempo <= 0) return;  // would stop or reverse the clock
    seq.tempo = tempo;
    update_ticks_per_block(seq, mf);
}

void seq_reset(Sequencer& seq, const MidiFile& mf) {
    seq.tracks_active = 0;
    seq.tempo = seq.initial_tempo = TEMPO_RESET;
    seq.tick = 0.0;
    seq.speed = 1;
    update_ticks_per_block(seq, mf);
}

void seq_rewind(SeqContext& c) {
    MidiFile& mf = c.mf;
    Sequencer& seq = c.seq;
    seq.tracks_active = mf.num_tracks;
    for (int t = 0; t < mf.num_tracks; t++) {
        mf.cursor[t] = mf.track_start[t];
        mf.running_status[t] = 0;
        // The cursor must already be at the track start, because reading the first delta moves it.
        // That delta counts from tick 0 and so is the absolute time.
        seq.heap[t + 1] = HeapEntry{midi_read_delta(mf, t), uint32_t(t)};
    }
    heap_build(seq.heap, seq.tracks_active);
}

int seq_parse(SeqContext& c) {
    if (midi_parse(c.mf) < 0) return -1;
    update_ticks_per_block(c.seq, c.mf);
    c.seq.speed = 1;
    seq_rewind(c);
    return 0;
}

void seq_block_step(SeqContext& c) {
    c.chans.note_ons_block = 0;
    seq_block_events(c);
}

void seq_block_events(SeqContext& c) {
    Sequencer& seq = c.seq;
    if (seq.tracks_active == 0) {
        c.play.tracks_active = 0;
        return;
    }
    c.play.tracks_active = 1;
    // The clock keeps its fraction and only the comparison is rounded: at 2.786 ticks per block,
    // an event on tick 3 plays in the second block.
    const int64_t b = std::llround(seq.tick);
    // Due events held back by the note-on limit stay in the heap and come first in the next block.
    while (b >= int64_t(seq.heap[1].time) &&
           (seq.max_note_on_msg <= 0 || c.chans.note_ons_block < seq.max_note_on_msg)) {
        const int t = int(seq.heap[1].track);
        c.mf.current_track = t;
        if (!play_event(c, t)) {
            if (!seq_retire_top(seq)) return;
        } else {
            seq_advance_top(seq, c.mf);
        }
    }
    // Uses the tempo left by the events just played, so a tempo change already counts for this
    // block's advance.
    seq.tick += seq.speed * seq.ticks_per_block;
    c.play.song_pos += seq.speed * seq.secs_per_block;
}

void seq_skip(SeqContext& c, int seconds) {
    if (seconds <= 0) return;
    const int playing = c.play.playing;
    c.play.playing = 0;
    for (int n = 0; n < NUM_CHANNELS; n++)
        if (c.chans.voices.release) c.chans.voices.release(c.chans.voices.ctx, n, VREL_ACTI | VREL_SUST);
    const uint16_t mask = c.chans.channel_mask;
    c.chans.channel_mask = 0;
    // The 64-bit product cannot overflow for an int of seconds; 10 seconds at 44100 Hz and 128
    // frames give 3445 blocks, rounded down.
    const int64_t blocks = int64_t(seconds) * c.seq.mixing_rate / c.seq.tam_blq;
    for (int64_t i = 0; i < blocks && c.seq.tracks_active; i++) seq_block_step(c);
    c.chans.channel_mask = mask;
    c.play.playing = playing;
}

void synth_reset(SeqContext& c) {
    midi_clear_tracks(c.mf);
    c.seq.tracks_active = 0;
    c.play.tracks_active = 0;
    chan_reset(c.chans);
    if (c.chans.voices.reset) c.chans.voices.reset(c.chans.voices.ctx);
    seq_reset(c.seq, c.mf);
    // The position advances together with the sequencer's tick, so both go back to zero here.
    c.play.song_pos = 0.0;
}
