#include "render/room_reverb.h"

#include <cmath>
#include <cstring>

#include "core/errors.h"
#include "core/memory.h"

namespace {

const double ROOM_SIZE = 0.2, LEVEL = 0.9, WIDTH = 0.5;
const double SHORTEST_DECAY = 0.7, LONGEST_DECAY = 12.5;  // T60 at 0 Hz for room sizes 0 and 1, seconds
const double OUTPUT_SCALE = 5.0, WIDTH_COMPENSATION = 0.2;
const float INPUT_SCALE = 0.1f;  // the input goes in quietly: a flatter response from the lines
const int LENGTHS[ROOM_LINES] = {601, 691, 773, 839, 919, 997, 1061, 1129};  // frames at 44.1 kHz
const int SWEEP_DEPTH = 4, SWEEP_RATE = 50;
const double SWEEP_HZ = 1.0;
const int INTERP_FRAMES = 1;
// The reference's reverb answers 2048 frames (46 ms at 44.1 kHz) after its send, measured on its output:
// the network's first echoes come that much later than its delay lines alone would give.
const int PRE_DELAY_FRAMES = 2048;
// Tiny offset keeping the lines out of denormal numbers as the tail dies away; taken off the output.
const float DC_OFFSET = 1e-8f;

void line_init(RoomLine& l, int length, uint32_t fs, int index) {
    l.depth = SWEEP_DEPTH < length ? SWEEP_DEPTH : length - 1;
    l.size = length + l.depth + INTERP_FRAMES;
    l.buf = static_cast<float*>(mem_alloc(static_cast<long>(l.size * sizeof(float))));
    assert2(l.buf != nullptr);
    for (int i = 0; i < l.size; i++) l.buf[i] = DC_OFFSET;
    l.write = 0;
    l.read = INTERP_FRAMES;
    l.rate = SWEEP_RATE < l.size ? SWEEP_RATE : 1;
    l.centre = static_cast<float>(INTERP_FRAMES + l.depth);
    l.countdown = 0;
    l.frac = l.allpass = 0.0f;
    swept_sine_start(l.sweep, SWEEP_HZ * l.rate, fs, 360.0 * index / ROOM_LINES);
}

float line_read(RoomLine& l) {
    if (l.countdown == 0) {
        l.countdown = l.rate;
        float at = l.centre + static_cast<float>(swept_sine_next(l.sweep) * l.depth);
        int whole = at >= 0.0f ? static_cast<int>(at) : static_cast<int>(at - 1.0f);
        l.frac = at - static_cast<float>(whole);
        l.read = whole < 0 ? whole + l.size : (whole >= l.size ? whole - l.size : whole);
        l.centre += static_cast<float>(l.rate);
        if (l.centre >= l.size) l.centre -= static_cast<float>(l.size);
    }
    l.countdown--;
    float out = l.buf[l.read];
    if (++l.read >= l.size) l.read -= l.size;
    out += l.frac * (l.buf[l.read] - l.allpass);
    l.allpass = out;
    return out;
}

void line_write(RoomLine& l, float x) {
    l.buf[l.write] = x;
    if (++l.write >= l.size) l.write = 0;
}

}  // namespace

void room_reverb_init(RoomReverb& rv, uint32_t fs, float gain) {
    const double period = 1.0 / fs, scale = fs / 44100.0;
    const double longest = LENGTHS[ROOM_LINES - 1] * scale;
    // The room size picks the longest line's gain between those of the shortest and longest decays; the
    // decay time follows from it, and each line gets the gain that decay asks of its length.
    const double g_short = std::pow(10.0, -3.0 * longest * period / SHORTEST_DECAY);
    const double g_long = std::pow(10.0, -3.0 * longest * period / LONGEST_DECAY);
    const double g = g_short + ROOM_SIZE * (g_long - g_short);
    const double decay = -3.0 * longest * period / std::log10(g);
    const double wet = LEVEL * OUTPUT_SCALE / (1.0 + WIDTH * WIDTH_COMPENSATION);
    const double own = wet * (WIDTH / 2.0 + 0.5);
    rv.cross = static_cast<float>(wet * ((1.0 - WIDTH) / 2.0) / own);
    rv.input_gain = gain * INPUT_SCALE;
    rv.pre_size = static_cast<int>(std::lround(PRE_DELAY_FRAMES * scale));
    rv.pre = static_cast<float*>(mem_alloc(static_cast<long>(rv.pre_size * sizeof(float))));
    for (int i = 0; i < rv.pre_size; i++) rv.pre[i] = 0.0f;
    rv.pre_pos = 0;
    for (int i = 0; i < ROOM_LINES; i++) {
        RoomLine& l = rv.lines[i];
        const int length = static_cast<int>(std::lround(LENGTHS[i] * scale));
        line_init(l, length, fs, i);
        l.gain = static_cast<float>(std::pow(10.0, -3.0 * length * period / decay));
        // Left alternates +, -; right is the left's opposite on lines 1, 2, 5 and 6.
        l.left = static_cast<float>(i % 2 ? -own : own);
        l.right = (i % 4 == 1 || i % 4 == 2) ? -l.left : l.left;
    }
}

void room_reverb_free(RoomReverb& rv) {
    for (RoomLine& l : rv.lines) l.buf = static_cast<float*>(mem_free(l.buf));
    rv.pre = static_cast<float*>(mem_free(rv.pre));
}

void room_reverb_block(RoomReverb& rv, const float* in, float in_scale, float* out_l, float* out_r, int n) {
    const float mix = -2.0f / ROOM_LINES, in_gain = rv.input_gain * in_scale;
    for (int f = 0; f < n; f++) {
        float out[ROOM_LINES], sum = 0.0f, left = 0.0f, right = 0.0f;
        for (int i = 0; i < ROOM_LINES; i++) {
            RoomLine& l = rv.lines[i];
            out[i] = line_read(l) * l.gain;
            sum += out[i];
            left += l.left * out[i];
            right += l.right * out[i];
        }
        // Householder mixing (each line gets -2/N of the sum) over a rotation of the lines.
        const float x = rv.pre[rv.pre_pos];
        rv.pre[rv.pre_pos] = in[f];
        if (++rv.pre_pos >= rv.pre_size) rv.pre_pos = 0;
        const float feed = sum * mix + x * in_gain + DC_OFFSET;
        for (int i = 1; i < ROOM_LINES; i++) line_write(rv.lines[i - 1], out[i] + feed);
        line_write(rv.lines[ROOM_LINES - 1], out[0] + feed);
        left -= DC_OFFSET;
        right -= DC_OFFSET;
        out_l[f] = left + right * rv.cross;
        out_r[f] = right + left * rv.cross;
    }
}
