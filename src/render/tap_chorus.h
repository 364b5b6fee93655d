// The chorus General MIDI SoundFonts are voiced for, as the reference player has it: three taps on one
// delay line, each swept by a sine (0.3 Hz, 8 ms wide, a third of a turn apart), read with a first-order
// all-pass interpolator, then a stereo unit of width 10 that puts nearly all of it into the difference
// of the two sides. Used instead of our chorus when the instruments come from a SoundFont.
#pragma once

#include <cstdint>

#include "render/swept_sine.h"

const int TAP_CHORUS_TAPS = 3;
const int TAP_CHORUS_LINE = 2049;  // 46 ms at 44.1 kHz, plus the interpolator's frame

struct TapChorusTap {
    SweptSine sine;
    int read = 0;          // next frame read from the line
    float frac = 0.0f;     // of the modulated position
    float allpass = 0.0f;  // the interpolator's last output
};

struct TapChorus {
    // Every frame is written twice, at w and w + TAP_CHORUS_LINE, so that a tap reading on from its place
    // until the next sweep never wraps.
    float line[2 * TAP_CHORUS_LINE] = {};
    int write = 0;
    float centre = 0.0f;  // the taps' unmodulated read position, moved on every `rate` frames
    int depth = 0;        // half the sweep, frames
    int rate = 5;         // frames between updates of the sweep
    int countdown = 0;
    TapChorusTap taps[TAP_CHORUS_TAPS];
    float wet_same = 0.0f, wet_cross = 0.0f;  // a side's own pair of taps, and the other side's
};

// `gain` scales the output (1 is the reference's level 2 for a send of the same size).
void tap_chorus_init(TapChorus& c, uint32_t fs, float gain);
// n frames of mono send `in` into out_l and out_r (written, not added).
void tap_chorus_block(TapChorus& c, const float* in, float* out_l, float* out_r, int n);
