/*
 * Runs a voice's envelopes and low-frequency oscillator one audio block at a time, and builds the
 * table of attack offsets. env_setup leaves an envelope finished, so env_start must follow before
 * env_step does anything. env_start looks up a stage's parameter and hands over to env_enter,
 * which skips an empty delay, attack or hold by calling env_start for the next stage. For the
 * oscillator, osc_step moves the phase and osc_compute_output turns it into a value, so output
 * stays old until the second call.
 */
#include "synth/envelope.h"

#include <climits>
#include <cmath>

#include "core/errors.h"

namespace {

// Blocks over which a decay or release falls by a factor of 16384.
float fall_factor(const Envelope* env, int p) {
    double b = env->blocks_per_second;
    // A fall from 1.0 to ENV_SILENCE, 2^-14, takes d blocks: at 100 blocks per second p = 10 gives
    // 36 blocks and a factor of about 0.764. A p below 1 still fades over 16 ms.
    double d = p < 1 ? b * 0.016 : p * b * 0.036;
    return static_cast<float>(std::pow(16384.0, -1.0 / d));
}

// One over the stage's length in blocks; p must be at least 1. With p = 10, 100 blocks per second
// and 0.0047 that is 1 / 4.7, so the fifth step passes 1.
float linear_increment(const Envelope* env, int p, double seconds_per_unit) {
    return static_cast<float>(1.0 / (p * env->blocks_per_second * seconds_per_unit));
}

}  // namespace

float env_sustain_level(int s) {
    double level;
    if (s <= 0)
        level = ENV_SILENCE;
    else if (s <= 96)
        level = std::pow(10.0, (s - 97) / 20.0);
    else if (s <= 127)
        level = std::pow(10.0, ((s - 127) / 31.0) / 20.0);
    else
        level = 1.0;
    // Parameters 1 to 12 are raised to the floor here: 12 is -85 dB, and the floor is about -84.3
    // dB.
    return level < ENV_SILENCE ? ENV_SILENCE : static_cast<float>(level);
}

void env_setup(Envelope* env, float blocks_per_second, const int16_t* def) {
    env->in_use = 1;
    for (int i = 0; i < ENV_P_CUT_RELEASE + 1; i++) env->params[i] = def[i];
    env->params[ENV_PARAMS - 1] = 0;
    env->level = 0.0f;
    env->phase = 0.0f;
    env->increm = 0.0f;
    env->blocks_per_second = blocks_per_second;
    env->sustain_level = env_sustain_level(def[ENV_P_SUSTAIN]);
    env->stage = ENV_FINISHED;
}

void env_clear(Envelope* env) {
    env->in_use = 0;
    env->level = 0.0f;
    env->stage = ENV_FINISHED;
}

void env_start(Envelope* env, int stage) {
    if (!env->in_use) return;
    // Stage numbers double as parameter indices up to ENV_RELEASE. Index 6 holds the cut release,
    // not a value for ENV_FINISHED, hence the range test.
    int p = stage >= ENV_DELAY && stage <= ENV_RELEASE ? env->params[stage] : 0;
    env_enter(env, stage, p);
}

void env_enter(Envelope* env, int stage, int p) {
    if (!env->in_use) return;
    env->stage = stage;
    switch (stage) {
        case ENV_DELAY:
            env->level = 0.0f;
            env->phase = 0.0f;
            if (p < 1) return env_start(env, ENV_ATTACK);
            env->increm = linear_increment(env, p, 0.0047);
            return;
        case ENV_ATTACK:
            if (p < 1) return env_start(env, ENV_HOLD);
            env->increm = linear_increment(env, p, 0.0047);
            return;
        case ENV_HOLD:
            // Removes the overshoot of the last attack step.
            env->level = 1.0f;
            env->phase = 0.0f;
            if (p < 1) return env_start(env, ENV_DECAY);
            env->increm = linear_increment(env, p, 0.0065);
            return;
        case ENV_DECAY:
        case ENV_RELEASE:
            // The level is not touched, so a release falls from wherever the envelope stood.
            env->increm = fall_factor(env, p);
            assert2(env->increm < 1.0);
            return;
        case ENV_SUSTAIN:
            env->level = env->sustain_level;
            if (env->params[ENV_P_SUSTAIN] <= 0) env_start(env, ENV_FINISHED);
            return;
        default:
            env->stage = ENV_FINISHED;
            env->level = 0.0f;
            env->phase = 0.0f;
            return;
    }
}

void env_step(Envelope* env) {
    if (!env->in_use) return;
    switch (env->stage) {
        case ENV_DELAY:
        case ENV_HOLD:
            env->phase += env->increm;
            if (env->phase >= 1.0f) env_start(env, env->stage + 1);
            return;
        case ENV_ATTACK:
            env->level += env->increm;
            if (env->level >= 1.0f) env_start(env, ENV_HOLD);
            return;
        case ENV_DECAY:
            env->level *= env->increm;
            if (env->level <= env->sustain_level) env_start(env, ENV_SUSTAIN);
            return;
        case ENV_RELEASE:
            env->level *= env->increm;
            if (env->level <= ENV_SILENCE) env_start(env, ENV_FINISHED);
            return;
        default:
            return;
    }
}

namespace {

// One full cycle of the oscillator's sine, indexed by the top 16 bits of the phase.
struct SineTable {
    int16_t v[65536];
    SineTable() {
        for (int h = 0; h < 65536; h++)
            v[h] = static_cast<int16_t>(std::trunc(std::sin(2.0 * M_PI * h / 65536.0) * OSC_FULL_SCALE));
    }
};

const SineTable& sine_table() {
    static const SineTable table;
    return table;
}

int to_int_saturated(double x) {
    // Converting an out-of-range double to int is undefined, so the limits are tested first.
    if (x >= INT_MAX) return INT_MAX;
    if (x <= INT_MIN) return INT_MIN;
    return static_cast<int>(std::llrint(x));
}

}  // namespace

void osc_setup(Oscillator* osc, float blocks_per_second, float rate, double start_phase, double delay_ms,
               SynthRandom& rng) {
    int r1 = synth_random(rng) % 256;
    int r2 = synth_random(rng) % 256;
    double delay = delay_ms * (0.8 + r1 * 0.0015625);
    double spread_rate = rate * (0.9 + r2 * 0.00078125);
    double turns = start_phase / (2.0 * M_PI);
    osc->blocks_per_second = blocks_per_second;
    osc->rate = static_cast<float>(spread_rate);
    // Subtracting the floor keeps the fraction from going negative: -pi / 2 is -0.25 turns and
    // becomes 0.75.
    osc->phase = static_cast<uint32_t>((turns - std::floor(turns)) * 4294967296.0);
    osc->delay_counter = osc->delay_total = to_int_saturated(delay * 65536.0);
    osc->output = 0;
    // The phase wraps, so a step of a whole cycle or more keeps only its fraction.
    osc->step = static_cast<uint32_t>(std::llrint(spread_rate / blocks_per_second * 4294967296.0));
    osc->delay_step = to_int_saturated(65536000.0 / blocks_per_second);
}

void osc_tables_init() {
    sine_table();
}

void osc_step(Oscillator* osc) {
    if (osc->delay_counter > 0) osc->delay_counter -= osc->delay_step;
    osc->phase += osc->step;
}

void osc_compute_output(Oscillator* osc) {
    int s = sine_table().v[osc->phase >> 16];
    if (osc->delay_counter <= 0) {
        osc->output = s;
        return;
    }
    // Silent for the first three quarters of the delay, then a linear fade-in: with 10 of 100 ms
    // left, x = (100 - 40) / 100 = 0.6. The counter starts at delay_total, so the divisor is above
    // 0 here.
    double x = (static_cast<double>(osc->delay_total) - 4.0 * osc->delay_counter) / osc->delay_total;
    osc->output = x <= 0.0 ? 0 : static_cast<int>(std::lrint(s * x));
}

void attack_offset_build(int16_t table[ATTACK_OFFSETS]) {
    int16_t t[64];
    for (int m = 0; m < 64; m++) {
        double v = std::pow(m, 2.26205321465776) * 0.000930356219819749 * 212.7659574468085 + 0.9;
        t[m] = static_cast<int16_t>(std::trunc(v));
        // m = 1 gives about 1.098, cut to 1; the smallest offsets are raised to 2.
        if (m >= 1 && t[m] < 2) t[m] = 2;
    }
    // Settings 0 and 1 share -t[63], as there is no t[64]; setting 64 gets t[0] = 0.
    table[0] = static_cast<int16_t>(-t[63]);
    for (int v = 1; v < 64; v++) table[v] = static_cast<int16_t>(-t[64 - v]);
    for (int v = 64; v < ATTACK_OFFSETS; v++) table[v] = t[v - 64];
}
