// The engine's own pseudo-random generator. Every random spread (cutoff, resonance, oscillator delay and
// rate, the renderer's dither of the send slots) draws from it; the synthesis reset seeds it, so the same
// song renders to the same bytes on every run.
#pragma once

#include <cstdint>

const int SYNTH_RAND_MAX = 32767;
const uint32_t SYNTH_RANDOM_SEED = 1;
// The sequence's step: state -> state x SYNTH_RANDOM_MUL + SYNTH_RANDOM_ADD (modulo 2^32).
constexpr uint32_t SYNTH_RANDOM_MUL = 1103515245u, SYNTH_RANDOM_ADD = 12345u;

struct SynthRandom {
    uint32_t state = SYNTH_RANDOM_SEED;
};

inline void synth_random_seed(SynthRandom& r, uint32_t seed = SYNTH_RANDOM_SEED) {
    r.state = seed;
}

// 0..SYNTH_RAND_MAX, a linear congruential sequence with the range of the classic C generator.
inline int synth_random(SynthRandom& r) {
    r.state = r.state * SYNTH_RANDOM_MUL + SYNTH_RANDOM_ADD;
    return static_cast<int>((r.state >> 16) & 0x7FFF);
}
