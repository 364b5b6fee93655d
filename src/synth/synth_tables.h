// Tables that the voices read at note-on and once per block, built for one mixing rate and block size.
#pragma once

#include <cstdint>

#include "synth/envelope.h"

// Pitch is carried in cents with this offset, so that a total of 0..65535 covers every playable step.
const int PITCH_OFFSET_CENTS = 19200;

struct SynthTables {
    float blocks_per_second = 0.0f;   // mixing rate / tam_blq
    int sf2_substeps = 1;             // SoundFont modulator steps per block (each SF2_STEP_FRAMES long)
    float velocity_curve[128] = {};   // k^2 x 0.000062; also used for volume and expression
    float pitch_fine[256] = {};       // 2^(l / 1200)
    float pitch_coarse[256] = {};     // 2^(256 l / 1200)
    float semitone[128] = {};         // 2^((m - 64) / 12)
    float portamento_rate[128] = {};  // cents per block for a portamento time
    int16_t attack_offset[ATTACK_OFFSETS] = {};
};

void synth_tables_build(SynthTables& t, uint32_t mixing_rate, int tam_blq);
