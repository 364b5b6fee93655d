/*
 * Turns a mono signal into a stereo chorus by reading one circular delay line at three slowly
 * moving places. Initialisation clears the state and derives sweep depth, update rate and wet
 * gains from the sample rate, so it must run before the first block. Block processing alternates
 * between re-aiming the taps and running short stretches of frames in which they just read
 * forward. Line, taps and countdown carry over between calls, so the sweep does not depend on how
 * a stream is cut into blocks.
 */
#include "render/tap_chorus.h"

#include <cmath>

namespace {

const double SPEED_HZ = 0.3;
const double DEPTH_MS = 8.0;
const double LEVEL = 2.0;
const double WIDTH = 10.0;
const double WIDTH_COMPENSATION = 0.2;  // keeps the output about as loud whatever the width
const int INTERP_FRAMES = 1;
const int RATE_AT_LOW_DEPTH = 5, RATE_AT_HIGH_DEPTH = 4;
const int LOW_DEPTH = 176, HIGH_DEPTH = (TAP_CHORUS_LINE - INTERP_FRAMES) / 2;

void tap_sweep(TapChorus& c, TapChorusTap& t) {
    float at = c.centre + static_cast<float>(swept_sine_next(t.sine) * c.depth);
    // The cast truncates towards zero, so a negative position is lowered by one first to keep frac
    // from going negative: -2.25 gives whole -3 and frac 0.75, and the tap reads from 2046.
    int whole = at >= 0.0f ? static_cast<int>(at) : static_cast<int>(at - 1.0f);
    t.frac = at - static_cast<float>(whole);
    t.read =
        whole < 0 ? whole + TAP_CHORUS_LINE : (whole >= TAP_CHORUS_LINE ? whole - TAP_CHORUS_LINE : whole);
}

// Reads on from where the last sweep put the tap: at most `rate` frames past TAP_CHORUS_LINE, inside the
// doubled line.
inline float tap_read(const float* line, TapChorusTap& t) {
    const float x0 = line[t.read], x1 = line[++t.read];
    const float out = x0 + t.frac * (x1 - t.allpass);
    t.allpass = out;
    return out;
}

}  // namespace

void tap_chorus_init(TapChorus& c, uint32_t fs, float gain) {
    c = TapChorus{};
    int depth = static_cast<int>(DEPTH_MS / 1000.0 * fs);
    if (depth > TAP_CHORUS_LINE - INTERP_FRAMES) depth = TAP_CHORUS_LINE - INTERP_FRAMES;
    c.depth = depth / 2;
    c.rate = RATE_AT_LOW_DEPTH;
    // Integer division holds the rate at 5 until depth reaches 1024, where it becomes 4. At 44.1
    // kHz the sweep is 352 frames, so depth is 176.
    if (c.depth > LOW_DEPTH)
        c.rate += (c.depth - LOW_DEPTH) * (RATE_AT_HIGH_DEPTH - RATE_AT_LOW_DEPTH) / (HIGH_DEPTH - LOW_DEPTH);
    int centre = c.write - (INTERP_FRAMES + c.depth);
    c.centre = static_cast<float>(centre < 0 ? centre + TAP_CHORUS_LINE : centre);
    c.countdown = 0;  // the first frame sweeps the taps into place
    for (int i = 0; i < TAP_CHORUS_TAPS; i++)
        swept_sine_start(c.taps[i].sine, SPEED_HZ * c.rate, fs, 360.0 / TAP_CHORUS_TAPS * i);
    // With gain 1, wet is 2/3, so wet_same is about 3.67 and wet_cross is -3: equal pairs come out
    // scaled by 0.67, while their difference is scaled by 6.67.
    const double wet = gain * LEVEL / (1.0 + WIDTH * WIDTH_COMPENSATION);
    c.wet_same = static_cast<float>(wet * (WIDTH / 2.0 + 0.5));
    c.wet_cross = static_cast<float>(wet * ((1.0 - WIDTH) / 2.0));
}

void tap_chorus_block(TapChorus& c, const float* in, float* out_l, float* out_r, int n) {
    float* line = c.line;
    TapChorusTap t0 = c.taps[0], t1 = c.taps[1], t2 = c.taps[2];
    const float same = c.wet_same, cross = c.wet_cross;
    int write = c.write, f = 0;
    while (f < n) {
        if (c.countdown == 0) {
            tap_sweep(c, t0);
            tap_sweep(c, t1);
            tap_sweep(c, t2);
            c.countdown = c.rate;
            c.centre += static_cast<float>(c.rate);
            if (c.centre >= TAP_CHORUS_LINE) c.centre -= TAP_CHORUS_LINE;
        }
        const int m = c.countdown < n - f ? c.countdown : n - f;
        c.countdown -= m;
        for (const int end = f + m; f < end; f++) {
            // Taps 0 and 2 feed one side's pair, 1 and 2 the other's: an odd count shares its last tap.
            const float x0 = tap_read(line, t0), x1 = tap_read(line, t1), x2 = tap_read(line, t2);
            const float a = x0 + x2, b = x1 + x2;
            // in[f] is taken before the outputs are written, so `in` may be the same buffer as
            // out_l or out_r.
            line[write] = line[write + TAP_CHORUS_LINE] = in[f];
            if (++write == TAP_CHORUS_LINE) write = 0;
            out_l[f] = a * same + b * cross;
            out_r[f] = b * same + a * cross;
        }
    }
    c.write = write;
    c.taps[0] = t0;
    c.taps[1] = t1;
    c.taps[2] = t2;
}
