#include "render/room_reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Response {
    std::vector<float> l, r;
};

Response impulse_response(uint32_t fs, int frames) {
    RoomReverb rv;
    room_reverb_init(rv, fs, 1.0f);
    std::vector<float> in(frames, 0.0f);
    in[0] = 1.0f;
    Response out{std::vector<float>(frames), std::vector<float>(frames)};
    for (int at = 0; at < frames; at += 256) {
        const int n = std::min(256, frames - at);
        room_reverb_block(rv, in.data() + at, 1.0f, out.l.data() + at, out.r.data() + at, n);
    }
    room_reverb_free(rv);
    return out;
}

double energy_db(const Response& x, double from_s, double to_s, uint32_t fs) {
    double e = 0;
    for (size_t i = size_t(from_s * fs); i < size_t(to_s * fs); i++) e += x.l[i] * x.l[i] + x.r[i] * x.r[i];
    return 10 * std::log10(e);
}

// Silence for the pre-delay and the shortest line (2048 + 601 frames at 44.1 kHz), then a tail that
// falls 60 dB in the room's decay time: room size 0.2 between 0.7 s and 12.5 s gives 0.885 s, so
// 27 dB over 0.4 s. At 96 kHz the same room: the same times.
TEST(RoomReverb, AnswersAfterItsPreDelayAndDecaysAtTheRoomsRate) {
    for (uint32_t fs : {44100u, 96000u}) {
        const Response x = impulse_response(fs, int(fs));
        const size_t first = size_t(std::lround((2048 + 601) * fs / 44100.0));
        // The swept read position starts a few frames either side of the line's length.
        for (size_t i = 0; i + 8 < first; i++) ASSERT_NEAR(x.l[i], 0.0f, 1e-6f) << fs << " " << i;
        double early = 0;
        for (size_t i = first - 8; i < first + 8; i++) early += std::fabs(x.l[i]);
        EXPECT_GT(early, 1e-3) << fs;
        const double fall = energy_db(x, 0.3, 0.4, fs) - energy_db(x, 0.7, 0.8, fs);
        EXPECT_NEAR(fall, 0.4 * 60 / 0.885, 3.0) << fs;
    }
}

// Width 0.5: the two sides share most of the tail, so the side (difference) carries well under the
// mid's energy.
TEST(RoomReverb, IsNarrow) {
    const Response x = impulse_response(44100, 44100);
    double mid = 0, side = 0;
    for (size_t i = 0; i < x.l.size(); i++) {
        mid += (x.l[i] + x.r[i]) * (x.l[i] + x.r[i]);
        side += (x.l[i] - x.r[i]) * (x.l[i] - x.r[i]);
    }
    ASSERT_GT(mid, 0.0);
    EXPECT_LT(side / mid, 0.5);
    EXPECT_GT(side / mid, 0.05);
}

}  // namespace
