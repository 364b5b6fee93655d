#include "render/reverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

namespace {

const int STAGE_LEN[2][4] = {{384, 708, 988, 1516}, {424, 668, 1136, 1596}};
const int FLT_LEN[2] = {4124, 3340};

struct ReverbRun {
    Reverb rv;
    std::vector<float> left, right;

    explicit ReverbRun(uint32_t fs = 44100) { reverb_init(rv, fs); }
    ~ReverbRun() { reverb_free(rv); }

    // Feeds `frames` frames of input (impulse of `amp` at frame 0, silence after) and records both outputs.
    void impulse(int frames, float amp = 1.0f) {
        for (int g = 0; g < frames; g += REVB_BLQ) {
            for (int k = 0; k < REVB_BLQ; k++) rv.in[k] = (g + k == 0) ? amp : 0.0f;
            reverb_process(rv);
            left.insert(left.end(), rv.out_l, rv.out_l + REVB_BLQ);
            right.insert(right.end(), rv.out_r, rv.out_r + REVB_BLQ);
        }
    }
};

TEST(Reverb, ImpulseReachesBothOutputsAtOnceThroughTheInputFilter) {
    ReverbRun r;
    r.impulse(8);
    EXPECT_FLOAT_EQ(r.left[0], r.rv.filter.G);
    EXPECT_FLOAT_EQ(r.right[0], r.rv.filter.G);
    EXPECT_NEAR(r.rv.filter.G, 80.0 * 80.0 / 32400.0, 1e-6);
}

// With the input filter made a plain (1, 2, 1) FIR the chain's arrivals are exact: each stage returns the
// impulse unchanged after its own length, and nothing arrives before the shortest stage.
TEST(Reverb, ImpulseReturnsAtEachStageLength) {
    ReverbRun r;
    r.rv.filter.G = 1.0f;
    r.rv.filter.a = r.rv.filter.b = 0.0f;
    reverb_filter_prepare(r.rv.filter);
    r.impulse(1700);
    for (int ch = 0; ch < 2; ch++) {
        const std::vector<float>& out = ch == 0 ? r.left : r.right;
        SCOPED_TRACE(ch);
        EXPECT_EQ(out[0], 1.0f);
        EXPECT_EQ(out[1], 2.0f);
        EXPECT_EQ(out[2], 1.0f);
        for (int n = 3; n < STAGE_LEN[ch][0]; n++) ASSERT_EQ(out[n], 0.0f) << n;
        for (int s = 0; s < 4; s++) {
            int len = STAGE_LEN[ch][s];
            EXPECT_EQ(out[len - 1], 0.0f) << len;
            EXPECT_EQ(out[len], 1.0f) << len;
            EXPECT_EQ(out[len + 1], 2.0f) << len;
        }
    }
}

// The crosswise path is linear, so the difference between the network and the same network with the
// cross feedback muted is exactly what crossed: it starts one or two groups after the damped delay.
TEST(Reverb, OutputCrossesAfterTheDampedDelay) {
    ReverbRun full, muted;
    for (RetFlt& f : muted.rv.flt) f.gain = 0.0f;
    full.impulse(4400);
    muted.impulse(4400);
    for (int ch = 0; ch < 2; ch++) {
        SCOPED_TRACE(ch);
        const std::vector<float>& a = ch == 0 ? full.right : full.left;
        const std::vector<float>& b = ch == 0 ? muted.right : muted.left;
        const std::vector<float>& source = ch == 0 ? full.left : full.right;
        // The left chain runs before the right feedback of the same group is read, so the right output
        // reaches the left one group later than the left reaches the right.
        int arrival = FLT_LEN[ch] + (ch == 0 ? 1 : 2) * REVB_BLQ;
        for (int n = 0; n < arrival; n++) ASSERT_EQ(a[n], b[n]) << n;
        const RetFlt& f = full.rv.flt[ch];
        EXPECT_NEAR(a[arrival] - b[arrival], f.gain * (1.0f - f.damp) * source[0], 1e-7);
    }
}

TEST(Reverb, LengthsScaleWithTheMixingRate) {
    struct Case {
        uint32_t fs;
        int stage_l1, flt_l, flt_r;
        double cutoff_degrees;
    };
    const Case cases[] = {
        {44100, 384, 4124, 3340, 80.0},
        {22050, 192, 2064, 1672, 160.0},   // 4124 / 2 = 2062 rounds up to 2064
        {32000, 280, 2992, 2424, 110.25},  // 278.6 -> 280; 2992.4 -> 2992; 2423.6 -> 2424
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        ReverbRun r(c.fs);
        EXPECT_EQ(r.rv.stage[0][0].retardo, c.stage_l1);
        EXPECT_EQ(r.rv.flt[0].retardo, c.flt_l);
        EXPECT_EQ(r.rv.flt[1].retardo, c.flt_r);
        for (int ch = 0; ch < 2; ch++)
            for (int s = 0; s < 4; s++) {
                int32_t len = r.rv.stage[ch][s].retardo;
                EXPECT_EQ(len % REVB_BLQ, 0);
                EXPECT_GE(len, (int32_t)((int64_t)STAGE_LEN[ch][s] * c.fs / 44100));
                EXPECT_LT(len - STAGE_LEN[ch][s] * (double)c.fs / 44100, REVB_BLQ);
            }
        EXPECT_NEAR(r.rv.filter.G, c.cutoff_degrees * c.cutoff_degrees / 32400.0, 1e-5);
    }
}

// The input filter is a low-pass whose corner stays at 9800 Hz whatever the rate: its gain at DC is
// well above its gain near the corner's octave above, and the corner is where the prototype puts it.
TEST(Reverb, InputFilterCornerFollowsTheRate) {
    for (uint32_t fs : {22050u, 44100u}) {
        ReverbRun r(fs);
        const ReverbFilter& f = r.rv.filter;
        auto gain = [&](double hz) {
            double w = 2 * M_PI * hz / fs;
            std::complex<double> z1 = std::polar(1.0, -w);
            std::complex<double> h =
                (double)f.G * (1.0 + z1) * (1.0 + z1) / (1.0 - (double)f.b * z1 - (double)f.a * z1 * z1);
            return std::abs(h);
        };
        double dc = gain(0);
        // Chebyshev ripple 0.3: the pass band stays within 1 - 0.3 of its peak up to the corner.
        EXPECT_GT(gain(9000) / dc, 0.65) << fs;
        EXPECT_LT(gain(fs / 2.0 - 1) / dc, 0.01) << fs;
    }
}

TEST(Reverb, SetLevelClampsAndDerivesTheInputGain) {
    ReverbRun r;
    EXPECT_DOUBLE_EQ(r.rv.level, 4.6);
    const struct { double in, stored; } cases[] = {{40, 32}, {-1, 0}, {4.6, 4.6}, {32, 32}, {0, 0}};
    for (auto c : cases) {
        reverb_set_level(r.rv, c.in);
        EXPECT_DOUBLE_EQ(r.rv.level, c.stored);
        EXPECT_NEAR(r.rv.revb_gain, c.stored * 0.014776336, 1e-6);
    }
}

TEST(Reverb, PresetsAndMacros) {
    ReverbRun r;
    reverb_presets_init(r.rv, 44100);
    EXPECT_STREQ(r.rv.presets[0].name, "normal");
    EXPECT_STREQ(r.rv.presets[1].name, "Hall (prb)");
    EXPECT_STREQ(r.rv.presets[2].name, "normal2");
    EXPECT_STREQ(r.rv.presets[9].name, "def.");
    EXPECT_EQ(r.rv.preset_loaded, 0);
    EXPECT_DOUBLE_EQ(r.rv.level, 4.2);
    EXPECT_FLOAT_EQ(r.rv.flt[1].coef, -0.6f);
    EXPECT_NEAR(r.rv.flt[1].gain, -0.6 * 0.14776336, 1e-7);

    const struct {
        int macro, preset;
        double level;
        float coef_l, damp;
    } cases[] = {{4, 1, 5.4, -0.65f, 0.45f},
                 {5, 0, 4.2, -0.53f, 0.4f},
                 {3, 1, 5.4, -0.65f, 0.45f},
                 {0, 0, 4.2, -0.53f, 0.4f}};
    for (auto c : cases) {
        SCOPED_TRACE(c.macro);
        reverb_select_macro(r.rv, c.macro);
        EXPECT_EQ(r.rv.macro, c.macro);
        EXPECT_EQ(r.rv.preset_loaded, c.preset);
        EXPECT_DOUBLE_EQ(r.rv.level, c.level);
        EXPECT_FLOAT_EQ(r.rv.flt[0].coef, c.coef_l);
        EXPECT_FLOAT_EQ(r.rv.flt[0].damp, c.damp);
        EXPECT_FLOAT_EQ(r.rv.filter.G, (c.preset == 1 ? 65.0f * 65.0f : 80.0f * 80.0f) / 32400.0f);
    }
    // The unnamed presets are the network as built.
    reverb_preset_load(r.rv, 7);
    EXPECT_DOUBLE_EQ(r.rv.level, 4.6);
    EXPECT_FLOAT_EQ(r.rv.flt[1].coef, -0.53f);
    EXPECT_EQ(r.rv.stage[1][3].retardo, 1596);
}

TEST(ReverbDeath, PresetNumberOutOfRangeIsFatal) {
    Reverb rv;
    EXPECT_EXIT(reverb_preset_load(rv, 10), ::testing::ExitedWithCode(255), "MAX_DAT_REVB");
    EXPECT_EXIT(reverb_preset_save(rv, -1), ::testing::ExitedWithCode(255), "MAX_DAT_REVB");
}

TEST(ReverbDeath, LineShorterThanAGroupIsFatal) {
    RevbRet rb;
    EXPECT_EXIT(revb_ret_init(rb, 384, -0.6f, 100), ::testing::ExitedWithCode(255), "retardo");
}

}  // namespace

namespace {

// The renderer hands whole blocks to the reverb; a block must give exactly what the same frames give
// four at a time, across the damped delays' return and with the level and filter of a loaded preset.
TEST(Reverb, BlockEqualsGroupByGroup) {
    ReverbRun groups, blocks;
    reverb_presets_init(groups.rv, 44100);
    reverb_presets_init(blocks.rv, 44100);
    std::vector<float> in(12800), out_l(in.size()), out_r(in.size());
    uint32_t seed = 1;
    for (float& x : in) x = float((seed = seed * 1664525 + 1013904223) >> 16) - 32768.0f;
    for (size_t n = 0; n < in.size(); n += REVB_BLQ) {
        std::copy(&in[n], &in[n] + REVB_BLQ, groups.rv.in);
        reverb_process(groups.rv);
        groups.left.insert(groups.left.end(), groups.rv.out_l, groups.rv.out_l + REVB_BLQ);
    }
    for (size_t n = 0; n < in.size(); n += 128)
        reverb_process_block(blocks.rv, &in[n], &out_l[n], &out_r[n], 128);
    for (size_t n = 0; n < in.size(); n++) ASSERT_EQ(out_l[n], groups.left[n]) << n;
    EXPECT_EQ(blocks.rv.flt[1].pos, groups.rv.flt[1].pos);
}

}  // namespace
