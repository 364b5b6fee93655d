#include "analysis/console_meters.h"

#include <gtest/gtest.h>

#include <cmath>

#include "analysis/peak_hold.h"

namespace {

TEST(ConsoleMeters, CpuFiguresAgainstTheBufferDuration) {
    // 256 frames at 44100 Hz last 6926 ticks.
    struct Case {
        int64_t ticks;
        int percent, tenth, bar;
    } cases[] = {{6926, 100, 0, 25}, {3463, 50, 0, 13}, {0, 0, 0, 0}, {693, 10, 0, 3}, {20000, 288, 7, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        const CpuFigures f = cpu_figures(c.ticks, 256, 44100);
        EXPECT_EQ(f.percent, c.percent);
        EXPECT_EQ(f.tenth, c.tenth);
        EXPECT_EQ(f.bar, c.bar);
    }
    const CpuFigures none = cpu_figures(5000, 256, 0);
    EXPECT_EQ(none.percent, 0);
    EXPECT_EQ(none.bar, 0);
}

TEST(ConsoleMeters, PeakToDb) {
    EXPECT_NEAR(peak_to_db(0), -90.3, 0.05);
    EXPECT_FLOAT_EQ(peak_to_db(0), peak_to_db(1));
    EXPECT_FLOAT_EQ(peak_to_db(32767), 0.0f);
    EXPECT_NEAR(peak_to_db(16384), -6.02, 0.01);
}

TEST(ConsoleMeters, LevelsRiseAtOnceDecayAndHoldForTwoSeconds) {
    LevelMeter m;
    level_meter_open(m, 1000);
    EXPECT_EQ(m.level[0], LEVEL_FLOOR_DB);
    EXPECT_EQ(level_meter_cells(m.level[0]), 0);

    level_meter_update(m, 32767, 16384, 1000);
    EXPECT_FLOAT_EQ(m.level[0], 0.0f);
    EXPECT_NEAR(m.level[1], -6.02, 0.01);
    EXPECT_FLOAT_EQ(m.held[0], 0.0f);
    EXPECT_EQ(level_meter_cells(m.level[0]), LEVEL_METER_CELLS);

    // No new peak: half a second takes 15 dB off the levels only.
    level_meter_update(m, 0, 0, 1500);
    EXPECT_NEAR(m.level[0], -15.0, 0.01);
    EXPECT_NEAR(m.level[1], -21.02, 0.01);
    EXPECT_FLOAT_EQ(m.held[0], 0.0f);
    EXPECT_EQ(level_meter_cells(m.level[0]), 22);  // round(-15 + 36.5)

    // A quieter peak does not lower a level; a louder one raises it.
    level_meter_update(m, 10, 32767, 1500);
    EXPECT_NEAR(m.level[0], -15.0, 0.01);
    EXPECT_FLOAT_EQ(m.level[1], 0.0f);

    // Two seconds after the open the held levels go; the levels fall to the floor, not below.
    level_meter_update(m, 0, 0, 3000);
    EXPECT_EQ(m.held[0], LEVEL_FLOOR_DB);
    level_meter_update(m, 0, 0, 100000);
    EXPECT_EQ(m.level[0], LEVEL_FLOOR_DB);
    EXPECT_EQ(m.level[1], LEVEL_FLOOR_DB);
}

// A side-stick every half second: one buffer peaking at -15 dB, its tail at -27 dB for 100 ms. The
// buffers (256 frames at 44100 Hz) come every 5.8 ms and the display reads every 50 ms; both meters,
// each taking its own peaks, hold the transient's level, not the newest buffer's.
TEST(ConsoleMeters, HeldMarkReachesATransientBetweenDisplayTicks) {
    const uint16_t hit = uint16_t(std::lround(32767 * std::pow(10.0, -15 / 20.0)));
    const uint16_t tail = uint16_t(std::lround(32767 * std::pow(10.0, -27 / 20.0)));
    const double buffer_ms = 256 * 1000.0 / 44100;
    PeakHold hold;
    LevelMeter console, window;
    level_meter_open(console, 0);
    level_meter_open(window, 0);
    float console_best = LEVEL_FLOOR_DB, window_best = LEVEL_FLOOR_DB;
    int buffer = 0;
    for (int64_t now = 50; now <= 3000; now += 50) {
        for (; buffer * buffer_ms < now; ++buffer) {
            const double at = std::fmod(buffer * buffer_ms, 500.0);
            // The hit's buffer is never the last one before a display tick.
            const uint16_t peak = at < buffer_ms ? hit : at < 100 ? tail : 0;
            hold.raise(peak, peak / 2);
        }
        const PeakPair c = hold.take(PEAKS_CONSOLE);
        level_meter_update(console, c.left, c.right, now);
        if (now % 100 == 0) {  // the window's timer runs at its own pace
            const PeakPair w = hold.take(PEAKS_MIDI_WINDOW);
            level_meter_update(window, w.left, w.right, now);
        }
        console_best = std::max(console_best, console.held[0]);
        window_best = std::max(window_best, window.held[0]);
    }
    EXPECT_NEAR(console_best, -15.0f, 1.0f);
    EXPECT_NEAR(window_best, -15.0f, 1.0f);
    EXPECT_EQ(hold.take(PEAKS_CONSOLE).left, 0);  // taken means cleared
}

}  // namespace
