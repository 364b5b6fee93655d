// The event heap and the sequencer: the tracks of the loaded file merged into one time-ordered stream,
// released once per audio block; the song pre-scan; seeking by block steps.
//
// Threads: seq_block_step on the rendering side (the block hook); parsing, pre-scan, seeking and the
// synthesis reset on the control thread with the engine lock held.
#pragma once

#include <cstdint>

#include "core/runtime.h"
#include "instruments/banks.h"
#include "instruments/tables.h"
#include "midi/midi_file.h"
#include "synth/channels.h"

const int MAX_LYRICS = 2048;
const int TEMPO_RESET = 500000;  // microseconds per quarter note

struct HeapEntry {
    uint32_t time;  // absolute ticks of the track's next event
    uint32_t track;
};

struct LyricEntry {
    uint8_t len;
    const uint8_t* text;  // inside the file image
};

struct Sequencer {
    HeapEntry heap[MAX_TRACKS + 1] = {};  // 1-based
    int tracks_active = 0;
    double tick = 0.0;
    double ticks_per_block = 0.0;
    double secs_per_block = 0.0;
    int tempo = TEMPO_RESET;
    int initial_tempo = TEMPO_RESET;
    int speed = 1;
    int max_note_on_msg = 0;  // 0 or less: no limit
    int tam_blq = 128;
    uint32_t mixing_rate = 44100;
    // Results of the pre-scan.
    int reverb_ctrl_used = 0;  // the song sends controller 91 somewhere
    int echo_used = 0;         // the song switches the echo on
    LyricEntry lyrics[MAX_LYRICS] = {};
    int num_lyrics = 0;
};

// What the sequencer drives. `play` gets tracks active, song position and length; its block counter
// stamps channel activity.
struct SeqContext {
    MidiFile& mf;
    Sequencer& seq;
    Channels& chans;
    PlaybackState& play;
};

// Heap order: the smaller time first, then the smaller track.
inline bool heap_before(const HeapEntry& a, const HeapEntry& b) {
    return a.time < b.time || (a.time == b.time && a.track < b.track);
}
void heap_sift_down(HeapEntry* heap, int num, int pos);
void heap_build(HeapEntry* heap, int num);
void heap_swap(HeapEntry* heap, int i, int j);

// Block geometry and the configured note-on limit; recomputes the ticks per block.
void seq_configure(Sequencer& seq, uint32_t mixing_rate, int tam_blq, int max_note_on_msg);
void seq_set_tempo(Sequencer& seq, const MidiFile& mf, int tempo);
// Tempo, initial tempo, clock, speed back to their reset values; no track active.
void seq_reset(Sequencer& seq, const MidiFile& mf);
// Every track back to its start, running status cleared, the heap rebuilt.
void seq_rewind(SeqContext& c);
// Reads and parses: midi_parse, then the ticks per block at the current tempo, speed 1, rewind.
int seq_parse(SeqContext& c);

// The heap's top track has ended: it leaves the heap. False when no track remains.
bool seq_retire_top(Sequencer& seq);
// Adds the top track's next delta time to its entry and restores the heap order.
void seq_advance_top(Sequencer& seq, MidiFile& mf);

// Releases the due events of one block and advances the clock; the block's note-on count starts at 0.
void seq_block_step(SeqContext& c);
// The same without clearing the note-on count, for a block whose live note-ons were already taken
// (they count against the block's note-on limit too).
void seq_block_events(SeqContext& c);
// Walks the whole song without sound: song length (into play.song_len), used instruments and drums,
// each track's single channel, the reverb-controller and echo flags, the lyrics index. Leaves the song
// rewound at its initial tempo, and the channels' programs, banks and drum mask as it found them.
void seq_prescan(SeqContext& c, InstrumentTables& tables, const BankSet& juego);
// Seeks forward by running the block step without sound for the given seconds: every controller,
// program and system-exclusive message on the way acts, no note sounds.
void seq_skip(SeqContext& c, int seconds);
// The same for a number of blocks (nothing for 0 or less).
void seq_skip_blocks(SeqContext& c, int64_t blocks);
// Whole blocks in `seconds` (rounded down), and the blocks played since the song's start.
int64_t seq_blocks_of(const Sequencer& seq, int64_t seconds);
int64_t seq_blocks_played(const Sequencer& seq, const PlaybackState& play);

// The synthesis reset of a new song: track texts and lyrics marker, channels (with the reverb macro),
// voices, sequencer.
void synth_reset(SeqContext& c);
