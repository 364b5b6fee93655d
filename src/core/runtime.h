// Run-time settings fixed after start-up, and the playback state shared by the sequencer, the channels,
// the voices and the renderer. The program owns one of each inside its engine; tests build their own.
// Both are changed only on the rendering side or with the engine lock held; displays read the engine's
// published read-outs instead.
#pragma once

#include <cstdint>

#include "core/strings.h"

const int REVB_BLQ = 4;
const int MAX_VOICES = 256;     // the ceiling of the `channels` setting (an extension of ours)
const int DEFAULT_VOICES = 64;  // without a `channels` setting
// The settings' ceilings a real machine needs: above them a typo would only exhaust memory or disk
// (a buffer of 1024 blocks is already seconds of latency).
const uint32_t MIXING_FREQ_MIN = 11025;
const uint32_t MIXING_FREQ_MAX = 192000;
const uint32_t BLOCKS_PER_BUFFER_MAX = 1024;

struct RunSettings {
    uint32_t mixing_rate = 44100;
    int tam_blq = 128;  // frames per audio block
    int blocks_per_buffer = 64;
    int samples_per_buffer = 128 * 64;  // tam_blq x blocks_per_buffer
    int voice_count = DEFAULT_VOICES;   // 1..MAX_VOICES
    int grabar = 0;                     // record mode: render into a WAV file
    int mono_recording = 0;
    char start_file[PATH_SIZE] = "";
    int seek_seconds = 0;
    float main_volume_db = 0.0f;
    float main_gain = 1.0f;
    int digital_effects = 1;
    uint16_t channel_mask = 0xFFFF;  // bit n set = MIDI channel n+1 sounds
    int cpu_level = 1;               // measuring is active while at most 0
};

struct PlaybackState {
    char file_name[PATH_SIZE] = "";
    int playing = 0;  // changed only with the engine lock held
    int tracks_active = 0;
    double song_pos = 0.0;  // seconds
    double song_len = 0.0;  // seconds
    int block_counter = 0;
    int sample_memory = 0;  // bytes of loaded samples
};

// Block size for a mixing rate: always 128 when rendering to a file, else 64 up to 26000 Hz.
inline int block_size_for(uint32_t mixing_rate, int grabar) {
    if (grabar) return 128;
    return mixing_rate <= 26000 ? 64 : 128;
}

// The voice count of the `channels` setting: 0 means 64, otherwise clamped to 1..256.
inline int voice_count_for(int channels) {
    if (channels <= 0) return DEFAULT_VOICES;
    return channels > MAX_VOICES ? MAX_VOICES : channels;
}
