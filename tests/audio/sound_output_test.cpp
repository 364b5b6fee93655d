// The sound output's geometry and the hand-over from whole segments to device periods of any size,
// driven by the in-memory device.
#include "audio/sound_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// The configured count is a cap: 8192 frames hold 64 blocks of 128 but only 32 are given, and a
// configured 0 still yields 1. Below the cap, blocks that divide the period fill it (384 / 128 =
// 3), while 300 falls back to a single block.
TEST(SoundGeometry, SegmentFitsThePeriod) {
    struct Case {
        int period, tam_blq, configured, blocks;
    } cases[] = {
        {64, 128, 32, 1},  // a period shorter than a block: one block, half of it waits
        {128, 128, 32, 1},   {256, 128, 32, 2},   {1024, 128, 32, 8}, {1024, 128, 4, 4},
        {4096, 128, 32, 32}, {8192, 128, 32, 32}, {384, 128, 32, 3},  // three blocks divide it
        {300, 128, 32, 1},                                            // no multiple of a block: one block
        {1024, 64, 32, 16},  {1024, 128, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sound_segment_blocks(c.period, c.tam_blq, c.configured), c.blocks)
            << c.period << " " << c.tam_blq << " " << c.configured;
}

// Each rendered segment carries the running frame number, so the played stream shows any gap,
// repetition or reordering.
struct Counter {
    // Runs on across segments and wraps when cast to 16 bits; the test casts its expected frame
    // the same way, so the 204800 frames of period 1024 still compare.
    int next = 0;
    int segments = 0;
    void operator()(int16_t* segment, int frames) {
        for (int i = 0; i < frames; i++) segment[2 * i] = segment[2 * i + 1] = int16_t(next++);
        segments++;
    }
};

TEST(SegmentRing, AnyPeriodGetsAContinuousStreamWithLessThanABlockAhead) {
    const int tam_blq = 128;
    for (int period : {64, 100, 128, 256, 300, 1000, 1024}) {
        SegmentRing ring;
        // A period of 300 gets segments of 128, so the first pull renders three of them (384
        // frames) and keeps 84 for the next pull.
        ring.allocate(sound_segment_blocks(period, tam_blq, 32) * tam_blq);
        Counter render;
        std::vector<int16_t> out(size_t(period) * 2);
        int expected = 0;
        for (int p = 0; p < 200; p++) {
            ring.pull(out.data(), period, render);
            for (int i = 0; i < period; i++, expected++) {
                ASSERT_EQ(out[2 * i], int16_t(expected)) << "period " << period << " frame " << expected;
                ASSERT_EQ(out[2 * i + 1], int16_t(expected));
            }
            ASSERT_LT(ring.queued_frames(), tam_blq) << "period " << period;
        }
        // Division rounded up: 200 periods of 300 are 60000 frames or 468.75 segments, so exactly
        // 469 are rendered, none ahead of need.
        EXPECT_EQ(render.segments, (200 * period + ring.segment_frames() - 1) / ring.segment_frames());
    }
}

// A period of 256 with blocks of 128 gives segments of two blocks, so one pulled period takes
// exactly one segment.
struct Rig {
    MemoryAudioDevice device{256};
    SoundOutput out;
    AudioFailure why;
    int blocks = 0;
    Counter counter;
    static void render(void* ctx, int16_t* buffer, int frames) {
        (*static_cast<Counter*>(ctx))(buffer, frames);
    }
    bool open(int configured = 32) {
        return dsound_open(out, device, AudioRequest{}, 128, configured, &blocks, &why) == 1;
    }
};

TEST(SoundOutput, SilenceUntilTheBlockCallbackIsInstalledThenItsSegments) {
    Rig r;
    ASSERT_TRUE(r.open());
    EXPECT_EQ(r.blocks, 2);
    std::vector<int16_t> played;
    ASSERT_TRUE(r.device.pull(2, played));
    EXPECT_TRUE(r.out.silence.load());
    EXPECT_FALSE(r.out.render_active.load());
    for (int16_t v : played) ASSERT_EQ(v, 0);
    sound_output_install(r.out, Rig::render, &r.counter);
    played.clear();
    ASSERT_TRUE(r.device.pull(3, played));
    EXPECT_TRUE(r.out.render_active.load());
    // Five periods have been pulled but the two silent ones are not counted. Frame 767, the last
    // of 3 * 256, holds 767, so the counter started at 0 with the first period after the install.
    EXPECT_EQ(r.out.segments.load(), 3u);
    EXPECT_EQ(played[2 * 767], 767);
    dsound_close(r.out);
    EXPECT_FALSE(r.out.render_active.load());
    EXPECT_FALSE(r.device.pull(1, played));
}

TEST(SoundOutput, ARefusedDeviceLeavesNothingOpenAndSaysWhy) {
    Rig r;
    r.device.refuse = "JACK runs at 48000 Hz: use -m 48000";
    EXPECT_FALSE(r.open());
    EXPECT_STREQ(r.why.reason, "JACK runs at 48000 Hz: use -m 48000");
    EXPECT_STREQ(r.why.api, "memory");
    EXPECT_FALSE(r.out.open);
    dsound_close(r.out);  // safe when nothing is open
}

// Closing while the device's thread is inside the block callback returns only after the callback.
TEST(SoundOutput, CloseWaitsForASegmentInProgress) {
    // Period and block are both 128 frames and one block is configured, so pull(1) enters the
    // callback once.
    MemoryAudioDevice device(128);
    SoundOutput out;
    AudioFailure why;
    int blocks = 0;
    ASSERT_EQ(dsound_open(out, device, AudioRequest{}, 128, 1, &blocks, &why), 1);
    struct Slow {
        std::atomic<bool> inside{false}, done{false};
    } slow;
    sound_output_install(
        out,
        [](void* ctx, int16_t*, int) {
            Slow& s = *static_cast<Slow*>(ctx);
            s.inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            s.done = true;
        },
        &slow);
    std::vector<int16_t> played;
    std::thread audio([&] { device.pull(1, played); });
    while (!slow.inside) std::this_thread::yield();
    // The loop above has seen inside set, so the callback is still in its sleep here; done is true
    // right after only if the removal waited for it.
    sound_output_remove(out);
    // EXPECT rather than ASSERT: returning here would destroy a joinable std::thread, which
    // terminates the process.
    EXPECT_TRUE(slow.done.load());
    audio.join();
    dsound_close(out);
}

}  // namespace
