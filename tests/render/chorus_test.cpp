#include "render/chorus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/mixer.h"

namespace {

struct ChorusRun {
    Chorus ch;
    std::vector<float> left, right;

    explicit ChorusRun(uint32_t fs = 44100) {
        build_mixer_tables();
        chorus_init(ch, fs, interp3_table);
    }
    ~ChorusRun() { chorus_free(ch); }

    void run(int frames, int impulse_at) {
        for (int g = 0; g < frames; g += REVB_BLQ) {
            for (int k = 0; k < REVB_BLQ; k++) ch.in[k] = (g + k == impulse_at) ? 1.0f : 0.0f;
            chorus_process(ch);
            left.insert(left.end(), ch.out_l, ch.out_l + REVB_BLQ);
            right.insert(right.end(), ch.out_r, ch.out_r + REVB_BLQ);
        }
    }
};

// Centre of mass of the first arrival of an impulse: the delay, whatever the interpolation's spread.
double arrival(const std::vector<float>& out, int from, int to, double* area) {
    double sum = 0, moment = 0;
    for (int n = from; n < to; n++) {
        sum += out[n];
        moment += out[n] * (double)n;
    }
    *area = sum;
    return moment / sum;
}

// The delay law: retardo + 4.5 - (t + 1) x modul - resta frames, measured with the oscillator held at
// t = 0 and t = 1 (phase 0 and pi) after the read position has settled.
TEST(Chorus, DelayLawAtBothEndsOfTheTriangle) {
    const struct {
        int line;
        float phase;
        double delay;
    } cases[] = {{1, 0.0f, 1034.5}, {1, (float)M_PI, 234.5}, {0, 0.0f, 1134.5}, {0, (float)M_PI, 434.5}};
    const int start = 3001;  // not group aligned on purpose
    for (auto c : cases) {
        SCOPED_TRACE(c.delay);
        ChorusRun r;
        for (RetModu& m : r.ch.line) m.rate = 0.0f;
        r.ch.line[c.line].phase = c.phase;
        r.run(start + 2400, start);
        const std::vector<float>& out = c.line == 0 ? r.left : r.right;
        int onset = start + (int)c.delay - 4;
        for (int n = 0; n < onset; n++) ASSERT_EQ(out[n], 0.0f) << n;
        double area;
        double centre = arrival(out, onset, onset + 10, &area);
        EXPECT_NEAR(centre - start, c.delay, 0.01);
        EXPECT_NEAR(area, 1.0, 1e-5);  // the B-spline weights sum to one
        // The line feeds back 0.05 of what it reads: a second arrival one delay later.
        double second = arrival(out, onset + (int)c.delay, onset + (int)c.delay + 10, &area);
        EXPECT_NEAR(second - start, 2 * c.delay, 0.02);
        EXPECT_NEAR(area, 0.05, 1e-5);
    }
}

// Fresh from start-up the oscillators are at t = 0 (right) and t = 1 (left): silence until the shortest
// delay has passed, and the first frame's echo on the right comes close to 1034.5 frames later.
TEST(Chorus, StartsSilentAndModulatesSlowly) {
    ChorusRun r;
    r.run(1200, 0);
    for (int n = 0; n < 430; n++) ASSERT_EQ(r.left[n], 0.0f) << n;
    for (int n = 0; n < 1020; n++) ASSERT_EQ(r.right[n], 0.0f) << n;
    double area;
    // 1034.5 frames of drift at 0.00005 rad per group move t by about 0.004: 3.3 frames less delay.
    double centre = arrival(r.right, 1020, 1040, &area);
    EXPECT_NEAR(centre, 1034.5 - 800 * (1034.5 / 4 * 0.00005 / M_PI), 0.5);
    EXPECT_NEAR(area, 1.0, 1e-2);  // the shrinking delay reads slightly faster than it writes
}

// A long run crosses the line's wrap many times and the oscillator's full period: the read position
// must stay inside the line (the sanitizer build checks the buffer) and the delay within the law.
TEST(Chorus, DelayStaysWithinTheLawOverAWholePeriod) {
    const int frames = 30000;  // rate 0.002: a period of about 12566 frames
    double lo = 1e9, hi = -1e9;
    for (int start = 1000; start + 1300 < frames; start += 3000) {
        ChorusRun p;
        for (RetModu& m : p.ch.line) m.rate = 0.002f;
        p.run(start + 1300, start);
        double area;
        for (int n = start; n < start + 1300; n++)
            if (p.right[n] != 0.0f) {
                double centre = arrival(p.right, n, n + 6, &area) - start;
                lo = std::min(lo, centre);
                hi = std::max(hi, centre);
                break;
            }
    }
    EXPECT_GE(lo, 234.5 - 1.0);
    EXPECT_LE(hi, 1034.5 + 1.0);
    EXPECT_GT(hi - lo, 400.0);  // the probes saw the delay move
}

TEST(ChorusDeath, OffsetOutsideTheLineIsFatal) {
    RetModu rm;
    EXPECT_EXIT(ret_modu_init(rm, 1840, 0.05f, 0.0f, 0.0f, 1000.0f, 10, 44100),
                ::testing::ExitedWithCode(255), "resta");
}

}  // namespace

namespace {

TEST(Chorus, BlockEqualsGroupByGroup) {
    ChorusRun groups, blocks;
    std::vector<float> in(6400), out_l(in.size()), out_r(in.size());
    for (size_t n = 0; n < in.size(); n++) in[n] = float((n * 7919) % 2001) - 1000.0f;
    for (size_t n = 0; n < in.size(); n += REVB_BLQ) {
        std::copy(&in[n], &in[n] + REVB_BLQ, groups.ch.in);
        chorus_process(groups.ch);
        groups.left.insert(groups.left.end(), groups.ch.out_l, groups.ch.out_l + REVB_BLQ);
        groups.right.insert(groups.right.end(), groups.ch.out_r, groups.ch.out_r + REVB_BLQ);
    }
    for (size_t n = 0; n < in.size(); n += 64)
        chorus_process_block(blocks.ch, &in[n], &out_l[n], &out_r[n], 64);
    EXPECT_EQ(out_l, groups.left);
    EXPECT_EQ(out_r, groups.right);
}

}  // namespace
