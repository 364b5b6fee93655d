// Envelope generators and the low-frequency oscillator of a voice, stepped once per audio block.
#pragma once

#include <cstdint>

#include "synth/synth_random.h"

enum EnvStage : int {
    ENV_DELAY = 0,
    ENV_ATTACK = 1,
    ENV_HOLD = 2,
    ENV_DECAY = 3,
    ENV_SUSTAIN = 4,
    ENV_RELEASE = 5,
    ENV_FINISHED = 6,
};

// Indices into Envelope::params, in the order of an envelope definition.
enum : int {
    ENV_P_DELAY = 0,
    ENV_P_ATTACK = 1,
    ENV_P_HOLD = 2,
    ENV_P_DECAY = 3,
    ENV_P_SUSTAIN = 4,
    ENV_P_RELEASE = 5,
    ENV_P_CUT_RELEASE = 6,
    ENV_PARAMS = 8,  // the seven values and one word that is never read
};

// The floor below which a level counts as silent.
const float ENV_SILENCE = 0.00006103515625f;  // 2^-14

struct Envelope {
    int in_use = 0;  // 0: no envelope in this slot; every operation does nothing and the value is 0
    float level = 0.0f;
    float phase = 0.0f;   // 0..1 through the delay and hold stages
    float increm = 0.0f;  // added per block in stages 0..2, a factor in stages 3 and 5
    float sustain_level = 0.0f;
    float blocks_per_second = 0.0f;
    int stage = ENV_FINISHED;
    int16_t params[ENV_PARAMS] = {};
};

// def points at seven values: delay, attack, hold, decay, sustain, release, cut_release.
void env_setup(Envelope* env, float blocks_per_second, const int16_t* def);
// Marks the slot as holding no envelope.
void env_clear(Envelope* env);
// Enters a stage with that stage's own parameter (stage 6 takes none).
void env_start(Envelope* env, int stage);
// Enters a stage with an explicit parameter (cutting uses the release stage with cut_release).
void env_enter(Envelope* env, int stage, int p);
void env_step(Envelope* env);
inline float env_value(const Envelope* env) {
    return env->in_use ? env->level : 0.0f;
}
inline bool env_finished(const Envelope* env) {
    return !env->in_use || env->stage == ENV_FINISHED;
}

// The held level for a sustain parameter: decibel steps below 97, 1/31 dB steps above, never below 2^-14.
float env_sustain_level(int sustain);

// Low-frequency oscillator for vibrato and tremolo.
const int OSC_FULL_SCALE = 8192;

struct Oscillator {
    float blocks_per_second = 0.0f;
    float rate = 0.0f;      // Hz, after the random spread
    uint32_t phase = 0;     // one cycle = 2^32
    uint32_t step = 0;      // phase increment per block
    int output = 0;         // -8192..8192
    int delay_counter = 0;  // remaining delay in 1/65536 ms
    int delay_step = 0;     // ms per block x 65536
    int delay_total = 0;
};

// Draws two numbers from rng (the delay spread first, then the rate spread).
void osc_setup(Oscillator* osc, float blocks_per_second, float rate, double start_phase, double delay_ms,
               SynthRandom& rng);
void osc_step(Oscillator* osc);
void osc_compute_output(Oscillator* osc);
// Builds the oscillator's sine table (start-up does it, so that no note pays for it).
void osc_tables_init();

// Offsets added to the attack parameter, indexed by the channel's attack value 0..127 (64 = none).
const int ATTACK_OFFSETS = 128;
void attack_offset_build(int16_t table[ATTACK_OFFSETS]);
