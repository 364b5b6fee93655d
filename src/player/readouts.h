// What the displays show, published by the audio thread once per buffer and read by one thread, the
// control thread (the windows and the console), without a lock: a triple buffer, so the writer never
// waits and the reader always gets one whole, consistent picture (the newest one published).
//
// Threads: publish on the audio thread (or whoever renders, with the engine lock held); latest on the
// control thread, the one reader. What latest returned is good until its next call.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/runtime.h"
#include "midi/midi_file.h"
#include "synth/channels.h"

struct ChannelReadout {
    uint8_t program = 0, bank = 0, volume = 0, expression = 0, modulation = 0, sustain = 0;
    uint8_t reverb_send = 0, chorus_send = 0, variation_send = 0, cutoff = 0, resonance = 0;
    uint8_t drum = 0;  // the channel plays a drum kit
    int16_t pan = 0;
    int16_t pitch_bend = 0;  // cents
    int activity_stamp = 0;
    uint8_t portamento_time = 0, portamento = 0, attack = 64;
};

struct VoiceReadout {
    uint8_t state = 0, channel = 0, key = 0, velocity = 0;
    // For the voices screen: the amplitude envelope's stage, the volume factor and filter envelope's
    // output (x 8192), the sample, the play position and the step of the last block, the filter's column.
    uint8_t env_stage = 0;
    int16_t sample = 0;
    int volume = 0, filter_env = 0;
    int32_t position = 0;
    uint16_t position_frac = 0;
    uint32_t step_used = 0;
    int16_t cutoff_index = 0;
};

// The drum-instrument parameters set by NRPN on each channel, per key: the pitch offset + 64, and pan,
// reverb and chorus as value + 1 (0 = not set).
enum : int { DRUM_PITCH, DRUM_PAN, DRUM_REVERB, DRUM_CHORUS, DRUM_PARAMS };

// A track as the tracks screen shows it.
struct TrackReadout {
    char name[TRACK_TEXT_SIZE] = "", text[TRACK_TEXT_SIZE] = "";
    uint8_t channel = NO_CHANNEL;
    int next_seconds = -1;  // -1: no event left
};

struct Readouts {
    uint64_t buffers = 0;  // buffers rendered (also the silent ones): 0 = nothing published yet
    int playing = 0;
    int tracks_active = 0;
    double song_pos = 0.0, song_len = 0.0;  // seconds
    int block_counter = 0;
    int voices_sounding = 0;  // in the last block
    int voices_peak = 0;
    int voice_count = 0;
    int tempo = 500000;  // microseconds per quarter note
    uint16_t peak_left = 0, peak_right = 0;
    int64_t cpu_ticks = 0;
    uint16_t channel_mask = 0;
    uint32_t silent_buffers = 0;  // buffers rendered silent because the engine was busy
    uint32_t midi_dropped = 0;    // live messages lost to a full queue
    int notes_bad_sample = 0;     // notes not played: a sample index of theirs names no sample
    ChannelReadout chan[NUM_CHANNELS];
    VoiceReadout voice[MAX_VOICES];
    uint8_t drum_param[NUM_CHANNELS][DRUM_PARAMS][128] = {};
    int num_tracks = 0;
    TrackReadout track[MAX_TRACKS];
    int lyric_count = 0;  // lyric events passed
    // The XG variation (the echo) and the reverb, for the instruments screen.
    int echo_active = 0, var_type = 0;
    int var_param[4] = {};  // the echo's four delays, 0.1 ms
    int reverb_macro = 0, reverb_preset = 0;
};

class ReadoutBoard {
   public:
    // The slot the writer fills next; publish hands it over.
    Readouts& back() { return slots_[back_]; }
    void publish();
    // The newest published picture (the same one again when nothing newer came).
    const Readouts& latest();

   private:
    static constexpr uint8_t FRESH = 4;
    Readouts slots_[3];
    int back_ = 0;                    // the writer's
    int front_ = 1;                   // the reader's
    std::atomic<uint8_t> middle_{2};  // the slot between them, FRESH when the writer left it there
};
