#include "render/tap_chorus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// An impulse comes back from the three taps, each within the sweep (1 .. 2 x 176 + 1 frames at 44.1 kHz,
// the sweep having barely moved in the first moments): at first tap 0 reads at the centre (177 frames
// back), tap 1 a third of a turn on (177 - 176 sin 120 degrees), tap 2 as far the other way. Taps 0 and
// 1 each feed one side in phase and the other inverted; tap 2 feeds both alike.
TEST(TapChorus, AnImpulseReturnsFromThreeTapsWithTheWideStereoUnit) {
    TapChorus c;
    tap_chorus_init(c, 44100, 1.0f);
    std::vector<float> in(1024, 0.0f), l(1024), r(1024);
    in[0] = 1.0f;
    tap_chorus_block(c, in.data(), l.data(), r.data(), 1024);
    auto energy_near = [&](const std::vector<float>& x, int at) {
        double e = 0;
        for (int i = at - 3; i <= at + 3; i++) e += x[i] * x[i];
        return e;
    };
    double total = 0;
    for (int i = 0; i < 1024; i++) total += l[i] * l[i] + r[i] * r[i];
    const int tap0 = 177, tap1 = 177 - 152, tap2 = 177 + 152;
    double found = 0;
    for (int at : {tap0, tap1, tap2}) found += energy_near(l, at) + energy_near(r, at);
    EXPECT_GT(found / total, 0.99);
    // Tap 0's frame: the left side's own pair against the right's inverted share.
    int peak = tap0 - 3;
    for (int i = tap0 - 3; i <= tap0 + 3; i++)
        if (std::fabs(l[i]) > std::fabs(l[peak])) peak = i;
    EXPECT_GT(l[peak], 0.0f);
    EXPECT_LT(r[peak], 0.0f);
    EXPECT_NEAR(r[peak] / l[peak], c.wet_cross / c.wet_same, 0.05);
    // Tap 2 comes out alike on both sides.
    for (int i = tap2 - 3; i <= tap2 + 3; i++) EXPECT_NEAR(l[i], r[i], 1e-6f) << i;
}

// Over minutes the sweeps stay within their range (the recurrence is held on its peaks): nothing is read
// from outside the line and the output stays bounded for a bounded input.
TEST(TapChorus, StaysBoundedOverMinutes) {
    TapChorus c;
    tap_chorus_init(c, 44100, 1.0f);
    std::vector<float> in(4096), l(4096), r(4096);
    float top = 0.0f;
    for (int block = 0; block < 44100 * 120 / 4096; block++) {
        for (int i = 0; i < 4096; i++) in[i] = std::sin(0.05f * float(block * 4096 + i));
        tap_chorus_block(c, in.data(), l.data(), r.data(), 4096);
        for (int i = 0; i < 4096; i++) top = std::max(top, std::max(std::fabs(l[i]), std::fabs(r[i])));
    }
    EXPECT_LT(top, 2 * (c.wet_same - c.wet_cross) + 0.01f);
    EXPECT_GE(c.centre, 0.0f);
    EXPECT_LT(c.centre, float(TAP_CHORUS_LINE));
}

}  // namespace
