/*
 * Checks the voice mixing kernel in three ways: against values worked out by hand, against a slow
 * frame-by-frame model, and against the closed formulas of its filter. A typical test fills the
 * buffer, takes a parameter block from the fixture, changes a few fields and runs the kernel. It
 * then reads both the buffer and the parameter block, because the kernel writes back position,
 * count, output pointer, amplitude and filter state so that a later call can continue the voice.
 * The interpolation and filter tables are shared global state and must be built before the kernel
 * or a table is used.
 */
#include "render/mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

class MixerTest : public ::testing::Test {
   protected:
    static void SetUpTestSuite() { build_mixer_tables(); }
    // Not initialised, and the kernel adds to what is there, so a test must fill it before mixing.
    float buf[MIX_BUFFER_FLOATS];
    void fill_buffer(float value) {
        for (float& f : buf) f = value;
    }
    // Each slot is a row of consecutive frames, so stepping the base pointer by one float moves
    // one frame on in every slot at once.
    float& at(int frame, int slot = MIX_SLOT_LEFT) { return mix_row(buf, slot)[frame]; }
    // A voice over `data` with unit gains on every slot and a constant amplitude.
    MixParams voice(const std::vector<int16_t>& data, int count, int32_t step = 0x10000) {
        // Fields not set here keep their defaults; tests that set no position rely on starting at
        // 0, phase 0. Only the address of the samples is stored, so the vector must outlive the
        // voice.
        MixParams p;
        p.mix_data = data.data();
        // Eight-point interpolation reads data[pos] to data[pos + 7], so the end stays 8 short of
        // the size. With 64 samples the end is 56, and the last position, 55, reads up to index
        // 62.
        p.mix_end = (int32_t)data.size() - 8;
        p.mix_count = count;
        p.mix_step = step;
        p.mix_out = buf;
        p.mix_gain_l = p.mix_gain_r = p.mix_send_revb = p.mix_send_chorus = p.mix_send_echo = 1.0f;
        p.mix_vol = 1.0f;
        return p;
    }
};

std::vector<int16_t> ramp_data(int n) {
    std::vector<int16_t> d(n);
    // Neighbours differ by 37 except where the ramp wraps, so reading one sample too early or too
    // late is far outside the tolerances used.
    for (int i = 0; i < n; i++) d[i] = (int16_t)(i * 37 % 2000 - 1000);
    return d;
}

TEST_F(MixerTest, PhaseZeroReproducesTheFourthSampleAndSplineHalfHasOneEighthWeights) {
    auto data = ramp_data(64);
    fill_buffer(0);
    MixParams p = voice(data, 4);
    p.mix_pos = 10;
    p.mix_step = 0x10000;
    ASSERT_EQ(mix_voice(p, MIX_ON), 0);
    // At phase 0 only the fourth of the eight taps counts, so position 10 yields data[13], which
    // is 13 * 37 - 1000 = -519.
    for (int f = 0; f < 4; f++) EXPECT_NEAR(at(f), data[13 + f], 1e-3) << f;

    fill_buffer(0);
    p = voice(data, 1);
    p.mix_pos = 10;
    // Half a sample; the top eight bits of the fraction pick the table row, 0x8000 >> 8 = 0x80.
    // The spline has three taps starting at the position itself, not three samples further on.
    p.mix_pos_frac = 0x8000;
    ASSERT_EQ(mix_voice(p, MIX_ON | MIX_SPLINE3), 0);
    EXPECT_FLOAT_EQ(interp3_table[0x80][0], 0.125f);
    EXPECT_FLOAT_EQ(interp3_table[0x80][1], 0.75f);
    EXPECT_FLOAT_EQ(interp3_table[0x80][2], 0.125f);
    EXPECT_NEAR(buf[0], data[10] / 8.0 + data[11] * 0.75 + data[12] / 8.0, 1e-3);
}

TEST_F(MixerTest, EveryInterpolationPhaseSumsToOne) {
    // Weights that sum to one keep a constant signal constant at every phase. The tests with
    // constant data depend on this.
    for (int w = 0; w < INTERP8_PHASES; w++) {
        double sum = 0;
        for (float t : interp8_table[w]) sum += t;
        ASSERT_NEAR(sum, 1.0, 1e-6) << w;
    }
    for (int v = 0; v < INTERP3_PHASES; v++)
        ASSERT_NEAR(interp3_table[v][0] + interp3_table[v][1] + interp3_table[v][2], 1.0, 1e-6) << v;
}

TEST_F(MixerTest, ConstantAmplitudeGivesInterpolatedValueTimesGainOnEachSlot) {
    std::vector<int16_t> data(64, 1000);
    fill_buffer(0);
    // A fractional step visits different phases, but constant data must still give 1000 for each.
    // With amplitude 0.5 and gains 1 to 5 the slots receive 500, 1000, 1500, 2000 and 2500, so
    // swapped slots would show.
    MixParams p = voice(data, 3, 0x12345);
    p.mix_vol = 0.5f;
    p.mix_gain_l = 1, p.mix_gain_r = 2, p.mix_send_revb = 3, p.mix_send_chorus = 4, p.mix_send_echo = 5;
    ASSERT_EQ(mix_voice(p, MIX_ON | MIX_ECHO), 0);
    for (int f = 0; f < 3; f++)
        for (int s = 0; s < MIX_SLOTS; s++) EXPECT_NEAR(at(f, s), 500.0 * (s + 1), 1e-2);
    EXPECT_EQ(at(3), 0.0f);
    EXPECT_EQ(p.mix_out, buf + 3);
    EXPECT_EQ(p.mix_count, 0);
}

TEST_F(MixerTest, OneShotEndInsideTheBlockStopsAndReportsTheFramesLeft) {
    std::vector<int16_t> data(40, 100);
    // The non-zero background proves that the kernel adds: 100 - 7 = 93 in the ten rendered
    // frames, and -7 where nothing may be written.
    fill_buffer(-7.0f);
    MixParams p = voice(data, 32);
    p.mix_end = 20;  // positions 10..19 lie below the end: ten frames
    p.mix_pos = 10;
    ASSERT_EQ(mix_voice(p, MIX_ON), -1);
    EXPECT_EQ(p.mix_count, 22);
    EXPECT_EQ(p.mix_pos, 20);
    EXPECT_EQ(p.mix_out, buf + 10);
    for (int f = 0; f < 32; f++) EXPECT_FLOAT_EQ(at(f), f < 10 ? 93.0f : -7.0f) << f;

    // Already at the end: nothing is rendered and the count stays.
    p = voice(data, 32);
    p.mix_pos = 20;
    p.mix_end = 20;
    fill_buffer(-7.0f);
    ASSERT_EQ(mix_voice(p, MIX_ON), -1);
    EXPECT_EQ(p.mix_count, 32);
    EXPECT_EQ(buf[0], -7.0f);
}

TEST_F(MixerTest, ShortLoopWrapsManyTimesWithoutGap) {
    // A loop of 5 frames holding 0..4 (the guard frames repeat its start), played at step 1 phase 0:
    // output frame f is data[pos + 3] = loop value (f + start) mod 5.
    std::vector<int16_t> data = {0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2};
    fill_buffer(0);
    MixParams p = voice(data, 64);
    p.mix_looping = 1;
    p.mix_end = 5;
    p.mix_loop_len = 5;
    ASSERT_EQ(mix_voice(p, MIX_ON), 0);
    for (int f = 0; f < 64; f++) ASSERT_NEAR(at(f), (f + 3) % 5, 1e-4) << f;
    EXPECT_EQ(p.mix_count, 0);
    // 64 frames are twelve full loops and 4 more, so the position ends at 4, already wrapped.
    EXPECT_EQ(p.mix_pos, 64 % 5);

    // A position far past the end is wrapped (several times) before anything is rendered.
    fill_buffer(0);
    p = voice(data, 4);
    p.mix_looping = 1;
    p.mix_end = 5;
    p.mix_loop_len = 5;
    p.mix_pos = 17;  // three wraps: 17 -> 2
    ASSERT_EQ(mix_voice(p, MIX_ON), 0);
    // After the wraps the position is 2, and phase 0 reads data[5], the first guard frame, which
    // holds loop value 0.
    for (int f = 0; f < 4; f++) EXPECT_NEAR(at(f), (f + 5) % 5, 1e-4) << f;
}

TEST_F(MixerTest, EvenFlagsAreRejectedAndEchoSlotIsUntouchedWithoutEcho) {
    // Positive signal over a buffer of -0.0: adding anything, even a zero, into slot 4 would show as +0.0.
    std::vector<int16_t> data(200);
    // Values run from 500 to 799, so the other sends get a visible non-zero sum while slot 4 must
    // keep its sign bit.
    for (int i = 0; i < 200; i++) data[i] = (int16_t)(500 + i * 7 % 300);
    MixParams p = voice(data, 16);
    fill_buffer(-0.0f);
    // Without MIX_ON the call must return -2 before it touches the count, the output pointer or
    // the buffer.
    EXPECT_EQ(mix_voice(p, MIX_FILTER | MIX_ECHO), -2);
    EXPECT_EQ(p.mix_count, 16);
    EXPECT_EQ(p.mix_out, buf);
    EXPECT_EQ(buf[0], 0.0f);
    for (int flags :
         {(int)MIX_ON, MIX_ON | MIX_FILTER, MIX_ON | MIX_SPLINE3, MIX_ON | MIX_FILTER | MIX_SPLINE3}) {
        fill_buffer(-0.0f);
        p = voice(data, 16);
        p.mix_flt_a = -0.25f;
        p.mix_flt_b = 0.5f;
        ASSERT_EQ(mix_voice(p, flags), 0);
        for (int f = 0; f < 16; f++) {
            EXPECT_TRUE(std::signbit(at(f, 4)) && at(f, 4) == 0) << flags << " " << f;
            EXPECT_NE(at(f, 3), 0.0f) << flags << " " << f;
        }
    }
}

// A frame-by-frame model written from the definition: per-frame end test instead of spans, double sums.
int reference_mix(MixParams& p, int flags) {
    if (!(flags & MIX_ON)) return -2;
    // Position, end and loop length are joined into fixed-point numbers with 16 fraction bits, so
    // comparing and wrapping carry the fraction exactly.
    int64_t pos = ((int64_t)p.mix_pos << 16) | p.mix_pos_frac;
    const int64_t end = ((int64_t)p.mix_end << 16) | p.mix_end_frac;
    const int64_t len = ((int64_t)p.mix_loop_len << 16) | p.mix_loop_len_frac;
    double s1 = p.mix_flt_s1, s2 = p.mix_flt_s2, vol = p.mix_vol;
    int result = 0;
    while (p.mix_count > 0) {
        // The end is tested before a frame, not after it. If the last requested frame lands on the
        // end, the result is still 0 and the position is stored unwrapped; the next call wraps or
        // stops.
        if (pos >= end) {
            if (!p.mix_looping) {
                result = -1;
                break;
            }
            // Going round again repeats the test, so a position several loops past the end is
            // wrapped until it fits. This needs a loop length above zero.
            pos -= len;
            continue;
        }
        const int16_t* d = p.mix_data + (pos >> 16);
        double s = 0;
        if (flags & MIX_SPLINE3)
            for (int t = 0; t < 3; t++) s += d[t] * (double)interp3_table[(pos & 0xFFFF) >> 8][t];
        else
            for (int t = 0; t < 8; t++) s += d[t] * (double)interp8_table[(pos & 0xFFFF) >> 4][t];
        double v = s * vol;
        // The step is applied after use, so the first frame has exactly the amplitude passed in.
        vol += p.mix_vol_step;
        if (flags & MIX_FILTER) {
            // The state holds the last two pole outputs, not the filter's final outputs. The
            // zeros, 1, 2, 1, must use the old s1 and s2, so the shift comes last, and s2 has to
            // take s1 before s1 is overwritten.
            double y = v + p.mix_flt_b * s1 + p.mix_flt_a * s2;
            v = y + 2 * s1 + s2;
            s2 = s1;
            s1 = y;
        }
        float* o = p.mix_out;
        mix_row(o, MIX_SLOT_LEFT)[0] += v * p.mix_gain_l, mix_row(o, MIX_SLOT_RIGHT)[0] += v * p.mix_gain_r;
        mix_row(o, MIX_SLOT_REVB)[0] += v * p.mix_send_revb,
            mix_row(o, MIX_SLOT_CHORUS)[0] += v * p.mix_send_chorus;
        if (flags & MIX_ECHO) mix_row(o, MIX_SLOT_ECHO)[0] += v * p.mix_send_echo;
        p.mix_out++;
        p.mix_count--;
        pos += p.mix_step;
    }
    p.mix_pos = (int32_t)(pos >> 16), p.mix_pos_frac = (uint16_t)pos;
    p.mix_vol = (float)vol, p.mix_flt_s1 = (float)s1, p.mix_flt_s2 = (float)s2;
    return result;
}

// How far the kernel may stray from the model, in 16-bit steps of a block whose peak is full scale.
const double OUTPUT_TOLERANCE_LSB = 0.5;

// The step has 16 fraction bits (0x18000 is 1.5 frames); the position is in whole frames, and the
// test adds a fixed fraction.
struct VariantCase {
    int32_t step;
    int looping;
    int32_t pos;
};

class MixerVariants : public MixerTest, public ::testing::WithParamInterface<int> {};

TEST_P(MixerVariants, MatchesTheFrameByFrameModel) {
    const int flags = GetParam();
    // Seeding with the flags gives each variant its own data, the same on every run.
    std::mt19937 rng(flags);
    std::vector<int16_t> data(300);
    for (auto& s : data) s = (int16_t)(rng() % 65536 - 32768);
    // The cases cover plain runs, wraps and a stop. Position 280 starts past the looping end of
    // about 250.26 and wraps to about 242.57 before the first frame. Position 170 at nearly 2
    // frames per step passes the one-shot end near 290.26 after 61 frames, leaving 56 of the 117.
    const VariantCase cases[] = {{0x10000, 0, 0},   {0x18000, 0, 3},   {0x5E00, 1, 100}, {0x2E7A1, 1, 250},
                                 {0x18000, 1, 280}, {0x1FFFF, 0, 170}, {0x10001, 1, 7}};
    for (const auto& c : cases) {
        for (auto kernel : {mix_voice, mix_voice_scalar}) {
            float expect[MIX_BUFFER_FLOATS];
            // Both buffers start with the same random background, so comparing them whole also
            // catches writes outside the requested frames or into the echo slot when echo is off.
            for (int i = 0; i < MIX_BUFFER_FLOATS; i++) buf[i] = expect[i] = (float)(rng() % 1000) - 500.0f;
            MixParams p = voice(data, 117, c.step);
            p.mix_end = 290 - c.looping * 40, p.mix_end_frac = 0x4321;
            p.mix_looping = c.looping, p.mix_loop_len = 37, p.mix_loop_len_frac = 0x8001;
            p.mix_pos = c.pos, p.mix_pos_frac = 0x1234;
            p.mix_gain_l = 0.7f, p.mix_gain_r = 0.3f, p.mix_send_revb = 0.2f, p.mix_send_chorus = 0.1f;
            p.mix_send_echo = 0.05f, p.mix_vol = 0.5f, p.mix_vol_step = 0.002f;
            // The table holds a and b as neighbouring floats, row after row, hence the factor 2;
            // this is row 3, column 300.
            p.mix_flt_a = filter_coef_table[2 * (3 * FILTER_COLUMNS + 300)];
            p.mix_flt_b = filter_coef_table[2 * (3 * FILTER_COLUMNS + 300) + 1];
            p.mix_flt_s1 = 40.0f, p.mix_flt_s2 = -25.0f;
            // The copy must be taken before either mixer runs, since both change their parameters.
            // It needs its own output buffer, or the two would add into the same one.
            MixParams q = p;
            q.mix_out = expect;
            int want = reference_mix(q, flags);
            ASSERT_EQ(kernel(p, flags), want) << c.step << " " << c.pos;
            EXPECT_EQ(p.mix_count, q.mix_count);
            EXPECT_EQ(p.mix_pos, q.mix_pos);
            EXPECT_EQ(p.mix_pos_frac, q.mix_pos_frac);
            EXPECT_EQ(p.mix_out - buf, q.mix_out - expect);
            EXPECT_NEAR(p.mix_vol, q.mix_vol, 1e-5);
            // Float rounding relative to the signal's peak (the recursive filter carries it along): the
            // block scaled to a full-scale 16-bit peak may differ by OUTPUT_TOLERANCE_LSB, and so may its
            // filter state (on the signal's scale, not its own: the state passes near zero).
            double scale = 0;
            for (float e : expect) scale = std::max(scale, (double)std::fabs(e));
            const double lsb = scale / 32767.0;
            EXPECT_NEAR(p.mix_flt_s1, q.mix_flt_s1, lsb * OUTPUT_TOLERANCE_LSB);
            EXPECT_NEAR(p.mix_flt_s2, q.mix_flt_s2, lsb * OUTPUT_TOLERANCE_LSB);
            for (int i = 0; i < MIX_BUFFER_FLOATS; i++)
                ASSERT_NEAR(buf[i], expect[i], lsb * OUTPUT_TOLERANCE_LSB) << "float " << i;
        }
    }
}

// The odd values are the flag sets that include MIX_ON, with each combination of filter, spline
// and echo; the even ones are rejected.
INSTANTIATE_TEST_SUITE_P(AllVariants, MixerVariants, ::testing::Values(1, 3, 5, 7, 9, 11, 13, 15));

// |H| on the unit circle of the voice filter (1 + z^-1)^2 / (1 - b z^-1 - a z^-2).
double filter_magnitude(float a, float b, double radians) {
    std::complex<double> z1 = std::polar(1.0, -radians);
    return std::abs((1.0 + z1) * (1.0 + z1) / (1.0 - (double)b * z1 - (double)a * z1 * z1));
}

TEST(LowpassDesign, IsAChebyshevPairWithEqualGainAtDcAndCutoffAndRippleDip) {
    for (double cutoff : {2.0, 10.0, 45.0, 90.0, 150.0, 170.0}) {
        for (double ripple : {0.1, 0.4, 0.85}) {
            float a, b;
            lowpass_design(cutoff, ripple, &a, &b);
            double dc = filter_magnitude(a, b, 0);
            double at_cutoff = filter_magnitude(a, b, cutoff * M_PI / 180);
            EXPECT_NEAR(at_cutoff / dc, 1.0, 2e-3) << cutoff << " " << ripple;
            double peak = 0;
            // The resonance peak lies between DC and the cutoff, so that range is scanned in 400
            // steps. With ripple 0.4, the gain at DC must be 0.6 of this peak.
            for (int i = 0; i <= 400; i++)
                peak = std::max(peak, filter_magnitude(a, b, cutoff * M_PI / 180 * i / 400));
            EXPECT_NEAR(dc / peak, 1.0 - ripple, 5e-3) << cutoff << " " << ripple;
            EXPECT_LT(filter_magnitude(a, b, std::min(M_PI, cutoff * M_PI / 180 * 1.1)), dc) << cutoff;
        }
    }
    float a, b;
    // At 180 degrees the poles fall on the zeros: with a = -1 and b = -2 the denominator is also
    // (1 + z^-1)^2, and the filter passes its input unchanged.
    lowpass_design(180.0, 0.5, &a, &b);
    EXPECT_EQ(a, -1.0f);
    EXPECT_EQ(b, -2.0f);
}

TEST_F(MixerTest, FilterImpulseResponseIsTheTwoPoleResonanceThroughTwoNyquistZeros) {
    // Pole section h[n] = r^n sin((n + 1) theta) / sin(theta), then zeros (1 + z^-1)^2.
    float a, b;
    lowpass_design(30.0, 0.5, &a, &b);
    // The poles are r e^(±i theta), so a = -r^2 and b = 2 r cos(theta). This holds only while a is
    // negative and the poles are complex.
    double r = std::sqrt(-a), theta = std::acos(b / (2 * r));
    std::vector<int16_t> data(8 + 64 + 8, 0);
    data[3] = 1000;  // phase 0 reads data[pos + 3]: an impulse on the first frame
    fill_buffer(0);
    MixParams p = voice(data, 64);
    p.mix_flt_a = a, p.mix_flt_b = b;
    ASSERT_EQ(mix_voice(p, MIX_ON | MIX_FILTER), 0);
    auto pole = [&](int n) {
        return n < 0 ? 0.0 : std::pow(r, n) * std::sin((n + 1) * theta) / std::sin(theta);
    };
    for (int n = 0; n < 64; n++) {
        // Frame 0 is 1000 * pole(0) = 1000, and frame 1 is 1000 * (b + 2), because pole(1) = 2 r
        // cos(theta) = b.
        double want = 1000 * (pole(n) + 2 * pole(n - 1) + pole(n - 2));
        ASSERT_NEAR(at(n), want, 1e-2 + std::fabs(want) * 1e-4) << n;
    }
}

TEST_F(MixerTest, FilterDcGainWithCompensationStaysWithinOneDecibel) {
    // The compensation is calibrated for the gentle rows (ripple 0.15 and 0.2): it depends on cutoff only.
    std::vector<int16_t> data(16, 1000);
    for (int row : {1, 2}) {
        for (double cutoff : {0.703125, 1.5, 5.0, 20.0, 60.0, 120.0, 170.0}) {
            int column = filter_column(cutoff);
            // The filter state is carried from block to block, because a low cutoff needs many
            // frames to settle. Only the last frame of the last block is measured.
            float s1 = 0, s2 = 0, last = 0;
            for (int block = 0; block < 400; block++) {
                fill_buffer(0);
                MixParams p = voice(data, MIX_BLOCK_MAX);
                // A loop of one frame over constant data keeps the voice from ending, so every
                // block is rendered in full.
                p.mix_looping = 1, p.mix_loop_len = 1;
                p.mix_vol = filter_gain_table[column];
                p.mix_flt_a = filter_coef_table[2 * (row * FILTER_COLUMNS + column)];
                p.mix_flt_b = filter_coef_table[2 * (row * FILTER_COLUMNS + column) + 1];
                p.mix_flt_s1 = s1, p.mix_flt_s2 = s2;
                ASSERT_EQ(mix_voice(p, MIX_ON | MIX_FILTER), 0);
                s1 = p.mix_flt_s1, s2 = p.mix_flt_s2, last = at(MIX_BLOCK_MAX - 1);
            }
            EXPECT_NEAR(20 * std::log10(last / 1000.0), 0.0, 1.0) << row << " " << cutoff;
        }
    }
}

TEST(CutoffLookup, ClampsToTheFirstColumnAndToColumn506) {
    // This test does not use the fixture, so it builds the tables itself and can run alone.
    build_mixer_tables();
    EXPECT_EQ(filter_column(0.1), 0);
    EXPECT_EQ(filter_column(0.703125), 0);
    // 170 degrees is log2(170 / 0.703125) = 7.92 octaves above the first column, and at 64 columns
    // per octave that is 506.7, hence column 506.
    EXPECT_EQ(filter_column(170.0), 506);
    EXPECT_EQ(filter_column(179.0), 506);
    // One octave is 64 columns.
    EXPECT_NEAR(filter_column(20.0) - filter_column(10.0), 64, 1);
}

}  // namespace
