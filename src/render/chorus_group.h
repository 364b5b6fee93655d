// The chorus's step of one group, inline so that a caller can interleave it with other serial work
// (the reverb's first loop).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/chorus.h"

const int CHORUS_SEGMENT_GROUPS = 4;  // 16 frames
const double CHORUS_TWO_PI = 2.0 * M_PI;

// The oscillator as a triangle 0 -> 1 -> 0 over one turn of the phase.
inline double chorus_triangle(float phase) {
    return phase < M_PI ? phase / M_PI : 2.0 - phase / M_PI;
}

inline void ret_modu_start_segment(RetModu& rm) {
    rm.read_fix = fx_lrint(rm.read_pos * 65536.0);
    double t = chorus_triangle(rm.phase);
    double target = (rm.pos - 9) - (t + 1.0) * rm.modul - rm.resta;
    rm.read_step = (target - rm.read_pos) / 16.0;
    rm.step_fix = fx_lrint(rm.read_step * 65536.0);
    // Where the fixed-point stepping will really be after the segment.
    rm.read_pos = rm.step_fix / 4096.0 + rm.read_fix / 65536.0;
    rm.countdown = CHORUS_SEGMENT_GROUPS;
}

inline void ret_modu_group(RetModu& rm, const float (*weights)[4], const float* in, float* out) {
    rm.phase += rm.rate;
    if (rm.phase > CHORUS_TWO_PI) rm.phase -= (float)CHORUS_TWO_PI;
    rm.pos -= REVB_BLQ;
    if (rm.pos < 0) {
        rm.pos = rm.retardo - REVB_BLQ;
        rm.read_pos += rm.retardo;
        std::memcpy(rm.buf + rm.retardo, rm.buf, RET_MODU_GUARD * sizeof(float));
    }
    if (rm.countdown == 0) ret_modu_start_segment(rm);
    rm.countdown--;

    float* buf = rm.buf;
    const int32_t fix = rm.read_fix, step = rm.step_fix, wrap = rm.retardo * 65536;
    V4 prod[REVB_BLQ];
    int32_t at = fix;
    for (int k = 0; k < REVB_BLQ; k++) {
        // Every frame's position comes from the group's start, so the four reads need not wait on each
        // other. A read behind the start continues from the end: the position wraps once it or any
        // position before it in the group is negative (the lower of the first and this one).
        at = fix + k * step;
        at += wrap & (std::min(at, fix) >> 31);
        // buf[i + 3] is inside the guard frames and meets a zero weight.
        prod[k] = v4_load(buf + (at >> 16)) * v4_load(weights[(at >> 8) & 0xFF]);
    }
    rm.read_fix = at + step;
    V4 v = v4_sums3(prod[0], prod[1], prod[2], prod[3]);
    v4_store(out, v);
    // The newest frame goes lowest; no read of this group reaches the frames written here.
    v4_store(buf + rm.pos, v4_reverse(v4_load(in) + v4_set1(rm.feedback) * v));
}

// Both lines for one block, as local copies the compiler may keep in registers. The lines are
// independent and each waits on its own previous group: stepping them together lets them overlap.
struct ChorusRun {
    RetModu left, right;
};
inline ChorusRun chorus_run(const Chorus& ch) {
    return {ch.line[0], ch.line[1]};
}
inline void chorus_group(ChorusRun& run, const Chorus& ch, const float* in, float* out_l, float* out_r) {
    ret_modu_group(run.right, ch.weights, in, out_r);
    ret_modu_group(run.left, ch.weights, in, out_l);
}
inline void chorus_run_end(Chorus& ch, const ChorusRun& run) {
    ch.line[0] = run.left;
    ch.line[1] = run.right;
}
