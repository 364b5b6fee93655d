// Tables that the voices read at note-on and once per block, built for one mixing rate and block size.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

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

// The 16.16 step for a total in cents (PITCH_OFFSET_CENTS included): clamped to the tables' reach, and
// saturated beyond the 16.16 range. Rounded to nearest, as llrint does in the audio thread's mode, without
// the library call.
inline uint32_t pitch_step(const SynthTables& tab, int64_t total_cents) {
    const int64_t t = total_cents < 0 ? 0 : (total_cents > 65535 ? 65535 : total_cents);
    const double step = static_cast<double>(tab.pitch_fine[t & 255]) * tab.pitch_coarse[t >> 8];
    if (step >= 4294967295.0) return UINT32_MAX;
#if defined(__x86_64__)
    return static_cast<uint32_t>(_mm_cvtsd_si64(_mm_set_sd(step)));
#else
    return static_cast<uint32_t>(std::llrint(step));
#endif
}
