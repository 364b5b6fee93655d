/*
 * Checks the envelope, attack-offset and oscillator arithmetic block by block, with expected
 * durations worked out from the block rate. Envelope tests set up and start an envelope from seven
 * numbers, step it, and compare block counts and levels. Oscillator tests call osc_step and then
 * osc_compute_output before reading the output. Random spreads are checked by their range and by
 * repeating a seed.
 */
#include "synth/envelope.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const float BPS = 44100.0f / 128.0f;  // blocks per second at 44100 Hz, 128-frame blocks

// In order: delay, attack, hold, decay, sustain, release, cut release.
struct EnvDef {
    int16_t p[7];
};

// Stages of zero length are passed over at the start, so the envelope returned may already be in
// hold or decay.
Envelope started(EnvDef d) {
    Envelope e;
    env_setup(&e, BPS, d.p);
    env_start(&e, ENV_DELAY);
    return e;
}

// Blocks until the envelope reaches `stage` (or gives up after `limit`).
int blocks_until(Envelope& e, int stage, int limit = 100000) {
    int n = 0;
    while (e.stage != stage && n < limit) {
        env_step(&e);
        n++;
    }
    return n;
}

TEST(Envelope, ZeroDelayAndAttackStartAtFullLevel) {
    Envelope e = started({{0, 0, 10, 5, 100, 5, 5}});
    EXPECT_EQ(e.stage, ENV_HOLD);
    EXPECT_EQ(env_value(&e), 1.0f);
    Envelope no_hold = started({{0, 0, 0, 5, 100, 5, 5}});
    EXPECT_EQ(no_hold.stage, ENV_DECAY);
    EXPECT_EQ(env_value(&no_hold), 1.0f);
}

TEST(Envelope, StageDurationsFollowTheirUnits) {
    // delay 10 = 47 ms, attack 20 = 94 ms, hold 30 = 195 ms; the stages change on the first block at or
    // past the duration.
    Envelope e = started({{10, 20, 30, 5, 127, 5, 5}});
    EXPECT_EQ(e.stage, ENV_DELAY);
    // 10 x 344.53 x 0.0047 = 16.19 blocks, so the attack begins on block 17.
    EXPECT_EQ(blocks_until(e, ENV_ATTACK), static_cast<int>(std::ceil(10 * BPS * 0.0047)));
    EXPECT_FLOAT_EQ(e.level, 0.0f);
    int attack = blocks_until(e, ENV_HOLD);
    EXPECT_NEAR(attack, 20 * BPS * 0.0047, 1.0);
    EXPECT_EQ(e.level, 1.0f);
    EXPECT_NEAR(blocks_until(e, ENV_DECAY), 30 * BPS * 0.0065, 1.0);
}

TEST(Envelope, AttackRisesLinearly) {
    Envelope e = started({{0, 100, 0, 5, 127, 5, 5}});
    // About 161.9 blocks for the whole rise, or 0.0062 per block.
    float inc = 1.0f / (100 * BPS * 0.0047f);
    for (int i = 1; i <= 10; i++) {
        env_step(&e);
        EXPECT_NEAR(e.level, i * inc, 1e-5);
    }
}

// From 97 to 127 the level climbs in steps of 1/31 dB up to 0 dB, so 112 is -15/31 dB. Below that
// each unit is a whole dB: 96 is -1 dB and 60 is -37 dB.
TEST(Envelope, SustainLevels) {
    struct Case {
        int sustain;
        float level;
    } cases[] = {
        {127, 1.0f},
        {96, std::pow(10.0f, -1.0f / 20)},
        {60, std::pow(10.0f, -37.0f / 20)},
        {112, std::pow(10.0f, (-15.0f / 31) / 20)},
    };
    for (const Case& c : cases) {
        Envelope e = started({{0, 0, 0, 2, int16_t(c.sustain), 5, 5}});
        blocks_until(e, ENV_SUSTAIN, 1000);
        EXPECT_EQ(e.stage, ENV_SUSTAIN) << c.sustain;
        EXPECT_NEAR(env_value(&e), c.level, 1e-6) << c.sustain;
        // A thousand more blocks must not make the held level drift.
        for (int i = 0; i < 1000; i++) env_step(&e);
        EXPECT_NEAR(env_value(&e), c.level, 1e-6) << "held " << c.sustain;
    }
}

TEST(Envelope, SustainLevelScale) {
    // This is 1/16384. An input of 1 would give -96 dB, about 0.000016, and is raised to it;
    // inputs outside 0 to 127 are clamped too.
    const float floor = 0.00006103515625f;
    EXPECT_EQ(env_sustain_level(-3), floor);
    EXPECT_EQ(env_sustain_level(0), floor);
    EXPECT_EQ(env_sustain_level(1), floor);  // -96 dB is below the floor
    EXPECT_NEAR(env_sustain_level(17), 1e-4, 1e-9);
    EXPECT_NEAR(env_sustain_level(97), std::pow(10.0, (-30.0 / 31) / 20), 1e-7);
    EXPECT_EQ(env_sustain_level(127), 1.0f);
    EXPECT_EQ(env_sustain_level(500), 1.0f);
}

TEST(Envelope, DecayFallsBy16384InItsTime) {
    // sustain 0: the decay runs to the floor and the envelope finishes without a release.
    for (int decay : {0, 1, 10}) {
        Envelope e = started({{0, 0, 0, int16_t(decay), 0, 5, 5}});
        // Decay 0 still takes 16 ms, 5.5 blocks and so 6 steps; decay 1 takes 12.4 blocks and so
        // 13. The small subtraction below keeps rounding error from adding a block.
        double d = decay < 1 ? BPS * 0.016 : decay * BPS * 0.036;
        EXPECT_EQ(blocks_until(e, ENV_FINISHED), static_cast<int>(std::ceil(d - 1e-3))) << decay;
        EXPECT_EQ(env_value(&e), 0.0f);
    }
}

TEST(Envelope, ReleaseZeroStillFadesOver16ms) {
    Envelope e = started({{0, 0, 0, 5, 127, 0, 5}});
    blocks_until(e, ENV_SUSTAIN);
    env_start(&e, ENV_RELEASE);
    EXPECT_EQ(env_value(&e), 1.0f);
    env_step(&e);
    EXPECT_GT(env_value(&e), 0.0f);
    EXPECT_LT(env_value(&e), 1.0f);
    // The extra 1 is the step already taken above; 5.5 blocks round up to 6 in total.
    EXPECT_EQ(blocks_until(e, ENV_FINISHED) + 1, static_cast<int>(std::ceil(BPS * 0.016)));
}

TEST(Envelope, ReleaseDuringAttackStartsFromThePartialLevel) {
    Envelope e = started({{0, 100, 0, 5, 127, 10, 5}});
    // 20 of about 162 attack blocks bring the level to roughly 0.12, inside the bounds asserted
    // below.
    for (int i = 0; i < 20; i++) env_step(&e);
    float partial = e.level;
    ASSERT_GT(partial, 0.1f);
    ASSERT_LT(partial, 0.5f);
    env_start(&e, ENV_RELEASE);
    env_step(&e);
    // In release increm is a factor applied to the level each block, so the fade starts from the
    // partial level without a jump to full.
    EXPECT_FLOAT_EQ(e.level, partial * e.increm);
    EXPECT_LT(e.level, partial);
}

// The level is still 0 during the delay, so there is nothing to fade and the release time of 40 is
// not waited out.
TEST(Envelope, ReleaseDuringDelayEndsNextBlock) {
    Envelope e = started({{50, 10, 0, 5, 127, 40, 5}});
    env_step(&e);
    env_start(&e, ENV_RELEASE);
    env_step(&e);
    EXPECT_EQ(e.stage, ENV_FINISHED);
}

TEST(Envelope, CutUsesCutRelease) {
    Envelope slow = started({{0, 0, 0, 5, 127, 100, 0}});
    // Copied before either is released, so the two differ only in the release time they are given:
    // 100 against a cut release of 0.
    Envelope fast = slow;
    env_start(&slow, ENV_RELEASE);
    env_enter(&fast, ENV_RELEASE, fast.params[ENV_P_CUT_RELEASE]);
    EXPECT_LT(blocks_until(fast, ENV_FINISHED), blocks_until(slow, ENV_FINISHED));
}

TEST(Envelope, SlotWithoutEnvelopeDoesNothing) {
    Envelope e;
    env_clear(&e);
    env_start(&e, ENV_DELAY);
    env_step(&e);
    EXPECT_EQ(env_value(&e), 0.0f);
    EXPECT_TRUE(env_finished(&e));
}

// The table is antisymmetric around index 64. Index 0 would need a 65th entry of t, so it repeats
// the value of index 1, -2327.
TEST(AttackOffset, TableValues) {
    const int16_t t[64] = {0,    2,    2,    3,    5,    8,    12,   17,   22,   29,   37,   45,   55,
                           66,   78,   91,   105,  121,  137,  155,  174,  194,  216,  239,  263,  288,
                           315,  343,  372,  403,  435,  468,  503,  539,  577,  616,  657,  698,  742,
                           787,  833,  881,  930,  981,  1033, 1087, 1143, 1200, 1258, 1318, 1380, 1443,
                           1508, 1574, 1642, 1712, 1783, 1856, 1930, 2006, 2084, 2163, 2244, 2327};
    int16_t table[ATTACK_OFFSETS];
    attack_offset_build(table);
    for (int m = 0; m < 64; m++) EXPECT_EQ(table[64 + m], t[m]) << m;
    for (int m = 1; m < 64; m++) EXPECT_EQ(table[64 - m], -t[m]) << m;
    EXPECT_EQ(table[0], -2327);
}

// Phase of a sine in blocks: zero crossings over a long run give the rate.
TEST(Oscillator, RateAndSpread) {
    // One generator serves all 20 rounds, so each oscillator gets new draws; the rate must stay
    // within 10% of 5 Hz.
    SynthRandom rng;
    for (int i = 0; i < 20; i++) {
        Oscillator o;
        osc_setup(&o, BPS, 5.0f, 0.0, 0.0, rng);
        EXPECT_GE(o.rate, 4.5f);
        EXPECT_LE(o.rate, 5.5f);
        osc_compute_output(&o);
        EXPECT_EQ(o.output, 0);  // phase 0
        int crossings = 0, peak = 0, prev = 0;
        const int blocks = static_cast<int>(BPS * 10);
        for (int b = 0; b < blocks; b++) {
            osc_step(&o);
            osc_compute_output(&o);
            if ((prev < 0) != (o.output < 0)) crossings++;
            peak = std::max(peak, std::abs(o.output));
            prev = o.output;
        }
        // A sine crosses zero twice a cycle, so crossings / 2 / 10 seconds is the rate. One
        // crossing more or less moves it by 0.05, within the tolerance.
        EXPECT_NEAR(crossings / 2.0 / 10.0, o.rate, 0.15);
        // Blocks sample the sine at separate points, so the peak may fall slightly short of 8192.
        EXPECT_GE(peak, 8150);
        EXPECT_LE(peak, 8192);
    }
}

TEST(Oscillator, DelayFadesInOverItsLastQuarter) {
    SynthRandom rng;
    Oscillator o;
    osc_setup(&o, BPS, 5.0f, 0.0, 100.0, rng);
    // delay_total holds milliseconds with 16 fraction bits; the spread allows 20% either side of
    // 100.
    double delay_ms = o.delay_total / 65536.0;
    ASSERT_GE(delay_ms, 80.0);
    ASSERT_LE(delay_ms, 120.0);
    const double ms_per_block = 1000.0 / BPS;
    double envelope_peak_late = 0;
    for (int b = 1; b * ms_per_block < delay_ms + 200; b++) {
        osc_step(&o);
        osc_compute_output(&o);
        double t = b * ms_per_block;
        // The output at full depth for the current phase, whose upper 16 bits are the fraction of
        // a cycle.
        int full = static_cast<int>(std::trunc(std::sin(2 * M_PI * (o.phase >> 16) / 65536.0) * 8192));
        // For a 100 ms delay: silence up to 75 ms, less one block of margin, then a partial
        // output, then full depth from 100 ms.
        if (t < 0.75 * delay_ms - ms_per_block) {
            EXPECT_EQ(o.output, 0) << t;
        } else if (t >= delay_ms) {
            EXPECT_EQ(o.output, full) << t;
        } else {
            EXPECT_LE(std::abs(o.output), std::abs(full)) << t;
            if (t > 0.9 * delay_ms && full != 0)
                envelope_peak_late = std::max(envelope_peak_late, double(o.output) / full);
        }
    }
    EXPECT_GT(envelope_peak_late, 0.5);  // well into the fade by 90% of the delay
}

TEST(Oscillator, SameSeedSameNumbers) {
    SynthRandom a, b;
    synth_random_seed(a);
    synth_random_seed(b);
    Oscillator x, y;
    osc_setup(&x, BPS, 6.0f, 0.0, 50.0, a);
    osc_setup(&y, BPS, 6.0f, 0.0, 50.0, b);
    EXPECT_EQ(x.step, y.step);
    EXPECT_EQ(x.delay_total, y.delay_total);
    // The third set-up goes on drawing from a, so at least one of the two spread values must
    // differ from the first.
    Oscillator z;
    osc_setup(&z, BPS, 6.0f, 0.0, 50.0, a);
    EXPECT_TRUE(z.step != x.step || z.delay_total != x.delay_total);
}

}  // namespace
