/*
 * Takes 16-bit values and turns them into two readings. write16 raises a running peak and, when a
 * libebur128 state exists, passes it the same frames; the two readers convert what has gathered so
 * far into decibels.
 */
#include "audio/level_meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

struct LevelMeter::Loudness {
    ebur128_state* state;
};

LevelMeter::LevelMeter(int channels, unsigned rate, bool loudness) : channels_(channels) {
    if (!loudness) return;
    ebur128_state* state = ebur128_init((unsigned)channels, rate, EBUR128_MODE_I);
    if (state) loudness_ = new Loudness{state};
}

LevelMeter::~LevelMeter() {
    if (!loudness_) return;
    ebur128_destroy(&loudness_->state);
    delete loudness_;
}

int LevelMeter::write16(const int16_t* values, long count) {
    int peak = peak_;
    // Widening to int before abs lets -32768 become 32768, which int16_t cannot hold; that peak
    // reads as exactly 0 dBFS.
    for (long i = 0; i < count; i++) peak = std::max(peak, std::abs((int)values[i]));
    peak_ = peak;
    // count is in values but libebur128 counts frames: 2048 stereo values are 1024 frames.
    if (loudness_ &&
        ebur128_add_frames_short(loudness_->state, values, (size_t)(count / channels_)) != EBUR128_SUCCESS)
        return -1;
    return 0;
}

double LevelMeter::peak_dbfs() const {
    return peak_ == 0 ? -HUGE_VAL : 20.0 * std::log10(peak_ / 32768.0);
}

double LevelMeter::loudness_lufs() const {
    double lufs = -HUGE_VAL;
    if (!loudness_ || ebur128_loudness_global(loudness_->state, &lufs) != EBUR128_SUCCESS) return -HUGE_VAL;
    return lufs;
}
