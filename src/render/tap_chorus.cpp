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
    int whole = at >= 0.0f ? static_cast<int>(at) : static_cast<int>(at - 1.0f);
    t.frac = at - static_cast<float>(whole);
    t.read =
        whole < 0 ? whole + TAP_CHORUS_LINE : (whole >= TAP_CHORUS_LINE ? whole - TAP_CHORUS_LINE : whole);
}

float tap_read(const TapChorus& c, TapChorusTap& t) {
    float out = c.line[t.read];
    if (++t.read >= TAP_CHORUS_LINE) t.read -= TAP_CHORUS_LINE;
    out += t.frac * (c.line[t.read] - t.allpass);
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
    if (c.depth > LOW_DEPTH)
        c.rate += (c.depth - LOW_DEPTH) * (RATE_AT_HIGH_DEPTH - RATE_AT_LOW_DEPTH) / (HIGH_DEPTH - LOW_DEPTH);
    int centre = c.write - (INTERP_FRAMES + c.depth);
    c.centre = static_cast<float>(centre < 0 ? centre + TAP_CHORUS_LINE : centre);
    c.countdown = 0;  // the first frame sweeps the taps into place
    for (int i = 0; i < TAP_CHORUS_TAPS; i++)
        swept_sine_start(c.taps[i].sine, SPEED_HZ * c.rate, fs, 360.0 / TAP_CHORUS_TAPS * i);
    const double wet = gain * LEVEL / (1.0 + WIDTH * WIDTH_COMPENSATION);
    c.wet_same = static_cast<float>(wet * (WIDTH / 2.0 + 0.5));
    c.wet_cross = static_cast<float>(wet * ((1.0 - WIDTH) / 2.0));
}

void tap_chorus_block(TapChorus& c, const float* in, float* out_l, float* out_r, int n) {
    for (int f = 0; f < n; f++) {
        const bool sweep = c.countdown == 0;
        if (sweep)
            for (TapChorusTap& t : c.taps) tap_sweep(c, t);
        // Taps 0 and 2 feed one side's pair, 1 and 2 the other's: an odd count shares its last tap.
        const float t0 = tap_read(c, c.taps[0]), t1 = tap_read(c, c.taps[1]), t2 = tap_read(c, c.taps[2]);
        const float a = t0 + t2, b = t1 + t2;
        if (sweep) {
            c.countdown = c.rate;
            c.centre += static_cast<float>(c.rate);
            if (c.centre >= TAP_CHORUS_LINE) c.centre -= TAP_CHORUS_LINE;
        }
        c.countdown--;
        c.line[c.write] = in[f];
        if (++c.write >= TAP_CHORUS_LINE) c.write = 0;
        out_l[f] = a * c.wet_same + b * c.wet_cross;
        out_r[f] = b * c.wet_same + a * c.wet_cross;
    }
}
