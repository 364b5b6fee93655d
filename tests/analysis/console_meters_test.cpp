#include "analysis/console_meters.h"

#include <gtest/gtest.h>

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

    level_meter_update(m, 10, 32767, 16384, 1000);
    EXPECT_FLOAT_EQ(m.level[0], 0.0f);
    EXPECT_NEAR(m.level[1], -6.02, 0.01);
    EXPECT_FLOAT_EQ(m.held[0], 0.0f);
    EXPECT_EQ(level_meter_cells(m.level[0]), LEVEL_METER_CELLS);

    // The same block counter brings no new peak; half a second takes 15 dB off the levels only.
    level_meter_update(m, 10, 32767, 32767, 1500);
    EXPECT_NEAR(m.level[0], -15.0, 0.01);
    EXPECT_NEAR(m.level[1], -21.02, 0.01);
    EXPECT_FLOAT_EQ(m.held[0], 0.0f);
    EXPECT_EQ(level_meter_cells(m.level[0]), 22);  // round(-15 + 36.5)

    // A quieter peak does not lower a level; a louder one raises it.
    level_meter_update(m, 11, 10, 32767, 1500);
    EXPECT_NEAR(m.level[0], -15.0, 0.01);
    EXPECT_FLOAT_EQ(m.level[1], 0.0f);

    // Two seconds after the open the held levels go; the levels fall to the floor, not below.
    level_meter_update(m, 11, 0, 0, 3000);
    EXPECT_EQ(m.held[0], LEVEL_FLOOR_DB);
    level_meter_update(m, 11, 0, 0, 100000);
    EXPECT_EQ(m.level[0], LEVEL_FLOOR_DB);
    EXPECT_EQ(m.level[1], LEVEL_FLOOR_DB);
}

}  // namespace
