// The display refresh's texts from the read-outs.
#include "player/display.h"

#include <gtest/gtest.h>

namespace {

TEST(Display, CpuLoadIsTheBuffersTicksAgainstItsDuration) {
    RunSettings run;
    run.samples_per_buffer = 4096;
    run.mixing_rate = 44100;
    // The product is about 4.9 thousand million, beyond 32 bits, so the widening has to come
    // before the multiplication.
    const int64_t d = int64_t(4096) * 1193182 / 44100;  // ticks one buffer lasts: 110822
    EXPECT_EQ(cpu_tenths(d / 8, run.samples_per_buffer, run.mixing_rate), 124);  // 12.49..% truncated
    EXPECT_EQ(cpu_tenths(d, run.samples_per_buffer, run.mixing_rate), 1000);
    EXPECT_EQ(cpu_tenths(0, run.samples_per_buffer, run.mixing_rate), 0);
    Readouts r;
    // 166233 ticks against 110822 is 1500 tenths, shown as 150.0%.
    r.cpu_ticks = d * 3 / 2;  // an overloaded buffer reads above 100 %
    r.voices_sounding = 7;
    r.voices_peak = 23;
    r.tracks_active = 1;
    // Hundredths are truncated, so 61.257 s shows 25 and not 26. Minutes run on past 59 without an
    // hours field: 3600.5 s is 60:00:50.
    r.song_pos = 61.257;
    r.song_len = 3600.5;
    run.main_volume_db = -6;
    DisplayTexts t = display_texts(r, run);
    EXPECT_STREQ(t.cpu, " CPU: 150.0%");
    EXPECT_STREQ(t.last, " ult: 7");
    EXPECT_STREQ(t.max, " max: 23 0 1");
    EXPECT_STREQ(t.position, "  1:01:25");
    EXPECT_STREQ(t.length, " 60:00:50");
    EXPECT_STREQ(t.volume, "-6.0 dB");
}

}  // namespace
