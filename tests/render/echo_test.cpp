#include "render/echo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/memory.h"

namespace {

struct EchoRun {
    Eco eco;
    std::vector<float> left, right;

    explicit EchoRun(uint32_t fs = 44100) { eco_init(eco, fs); }
    ~EchoRun() { eco_free(eco); }

    void enable(int d1, int d2, int d3, int d4) {
        eco_set_type(eco, 5);
        eco_set_delay(eco, 1, d1);
        eco_set_delay(eco, 2, d2);
        eco_set_delay(eco, 3, d3);
        eco_set_delay(eco, 4, d4);
        eco_set_connection(eco, 1);
    }
    // An echo-send impulse at frame 0, then silence.
    void run(int frames) {
        float send[REVB_BLQ] = {};
        float l[REVB_BLQ], r[REVB_BLQ];
        for (int g = 0; g < frames; g += REVB_BLQ) {
            send[0] = g == 0 ? 1.0f : 0.0f;
            echo_process(eco, send, l, r);
            left.insert(left.end(), l, l + REVB_BLQ);
            right.insert(right.end(), r, r + REVB_BLQ);
        }
    }
};

std::vector<int> nonzero(const std::vector<float>& v) {
    std::vector<int> at;
    for (size_t n = 0; n < v.size(); n++)
        if (v[n] != 0.0f) at.push_back((int)n);
    return at;
}

TEST(Echo, RingLengthFromDelay) {
    const struct {
        uint32_t fs;
        int delay, frames;
    } cases[] = {{44100, 5000, 22048}, {44100, 0, 4},         {44100, 1, 4}, {44100, 10, 44},
                 {22050, 5000, 11024}, {44100, 16383, 72248}, {8000, 3, 4},  {48000, 1000, 4800}};
    for (auto c : cases) EXPECT_EQ(eco_ring_length(c.fs, c.delay), c.frames) << c.fs << " " << c.delay;
}

TEST(Echo, ImpulseOnceOnEachSideWithoutFeedback) {
    EchoRun e;
    e.enable(1000, 1500, 700, 900);  // 4410 -> 4408 and 6615 -> 6612 frames
    EXPECT_EQ(e.eco.ring[0].length, 4408);
    EXPECT_EQ(e.eco.ring[1].length, 6612);
    e.run(30000);
    EXPECT_EQ(nonzero(e.left), std::vector<int>{4408});
    EXPECT_EQ(nonzero(e.right), std::vector<int>{6612});
    EXPECT_EQ(e.left[4408], 1.0f);
    EXPECT_EQ(e.right[6612], 1.0f);
}

TEST(Echo, FeedbackRepeatsEveryFeedbackDelayAndDampingSmooths) {
    EchoRun e;
    e.enable(1000, 1000, 500, 600);  // A = B = 4408, C = 2204, D = 2644 frames
    e.eco.feedback = 0.5f;
    e.run(4408 + 4 * 2204 + 8);
    std::vector<int> expect_l, expect_r;
    for (int m = 0; m < 5; m++) {
        expect_l.push_back(4408 + m * 2204);
        EXPECT_FLOAT_EQ(e.left[4408 + m * 2204], std::pow(0.5f, m)) << m;
        if (4408 + m * 2644 < (int)e.right.size()) expect_r.push_back(4408 + m * 2644);
    }
    EXPECT_EQ(nonzero(e.left), expect_l);
    EXPECT_EQ(nonzero(e.right), expect_r);

    // Damping k: y = u + k (y_prev - u), so the first return comes out as (1 - k), k (1 - k), k^2 (1 - k) ...
    EchoRun d;
    d.enable(10, 10, 10, 10);  // 44 frames
    d.eco.damping = 0.5f;
    d.run(48);
    EXPECT_FLOAT_EQ(d.left[44], 0.5f);
    EXPECT_FLOAT_EQ(d.left[45], 0.25f);
    EXPECT_FLOAT_EQ(d.left[46], 0.125f);
    EXPECT_EQ(d.left[43], 0.0f);
}

TEST(Echo, OnlyConnectedDelayTypesSizeTheRings) {
    EchoRun e;
    eco_set_delay(e.eco, 1, 1000);
    eco_set_type(e.eco, 5);
    EXPECT_EQ(e.eco.ring[0].buf, nullptr);  // not connected yet
    eco_set_connection(e.eco, 1);
    ASSERT_NE(e.eco.ring[0].buf, nullptr);
    EXPECT_EQ(e.eco.ring[0].length, 4408);
    EXPECT_EQ(e.eco.ring[3].length, 22048);
    EXPECT_TRUE(eco_active(e.eco));

    e.run(8);
    e.eco.ring[0].buf[0] = 0.25f;
    eco_set_type(e.eco, 7);  // not a delay: lengths and contents stay
    eco_set_delay(e.eco, 1, 2000);
    EXPECT_FALSE(eco_active(e.eco));
    EXPECT_EQ(e.eco.ring[0].length, 4408);
    EXPECT_EQ(e.eco.ring[0].buf[0], 0.25f);
    EXPECT_EQ(e.eco.ring[0].index, 8);
    eco_set_type(e.eco, 6);  // a delay again: resized and cleared
    EXPECT_EQ(e.eco.ring[0].length, 8820);
    EXPECT_EQ(e.eco.ring[0].buf[0], 0.0f);
    EXPECT_EQ(e.eco.ring[0].index, 0);
}

// The song's pre-scan (reset, free, every effect message, reset) sizes the rings for the song; during
// playback no message allocates, even one asking for more than the pre-scan saw.
TEST(Echo, RingsGrowOnlyDuringThePreScan) {
    EchoRun e;
    eco_reset(e.eco);
    eco_free(e.eco);
    e.enable(2000, 500, 500, 500);
    e.enable(1000, 500, 500, 500);
    EXPECT_EQ(e.eco.ring[0].capacity, 8820);
    EXPECT_EQ(e.eco.ring[0].length, 4408);
    eco_reset(e.eco);
    EXPECT_EQ(e.eco.connection, 0);
    EXPECT_EQ(e.eco.delay[0], 5000);
    EXPECT_EQ(e.eco.ring[0].length, 4408);  // kept

    long before = mem_in_use;
    e.enable(2000, 500, 500, 500);
    EXPECT_EQ(e.eco.ring[0].length, 8820);
    e.enable(3000, 500, 500, 500);  // never seen by the pre-scan: held to what the ring has
    EXPECT_EQ(e.eco.ring[0].length, 8820);
    EXPECT_EQ(e.eco.ring[0].capacity, 8820);
    EXPECT_EQ(mem_in_use, before);

    eco_free(e.eco);  // the next song's pre-scan starts without rings
    EXPECT_EQ(e.eco.ring[0].buf, nullptr);
    EXPECT_EQ(e.eco.ring[0].capacity, 0);
    EXPECT_EQ(e.eco.ring[0].length, 8820);
}

TEST(Echo, WithoutInitialisationOnlyTheSettersStore) {
    Eco eco;
    eco_set_type(eco, 5);
    eco_set_delay(eco, 2, 1234);
    eco_set_connection(eco, 1);
    EXPECT_EQ(eco.type, 5);
    EXPECT_EQ(eco.delay[1], 1234);
    EXPECT_EQ(eco.ring[0].buf, nullptr);
    eco_reset(eco);
    EXPECT_EQ(eco.type, 5);
}

TEST(EchoDeath, SecondInitialisationIsFatal) {
    Eco eco;
    eco_init(eco, 44100);
    EXPECT_EXIT(eco_init(eco, 44100), ::testing::ExitedWithCode(255), "eco.inic");
}

}  // namespace
