#include "render/chorus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/errors.h"
#include "core/memory.h"
#include "render/reverb_lines.h"

namespace {

const int LINE_BASE = 1840;
const float LINE_FEEDBACK = 0.05f;
const float LINE_RATE = 0.00005f;
const int LINE_RESTA = 10;
const double MODUL_LEFT = 700.0, MODUL_RIGHT = 800.0;
const int SEGMENT_GROUPS = 4;  // 16 frames
const double TWO_PI = 2.0 * M_PI;

// The oscillator as a triangle 0 -> 1 -> 0 over one turn of the phase.
double triangle(float phase) {
    return phase < M_PI ? phase / M_PI : 2.0 - phase / M_PI;
}

void start_segment(RetModu& rm) {
    rm.read_fix = fx_lrint(rm.read_pos * 65536.0);
    double t = triangle(rm.phase);
    double target = (rm.pos - 9) - (t + 1.0) * rm.modul - rm.resta;
    rm.read_step = (target - rm.read_pos) / 16.0;
    rm.step_fix = fx_lrint(rm.read_step * 65536.0);
    // Where the fixed-point stepping will really be after the segment.
    rm.read_pos = rm.step_fix / 4096.0 + rm.read_fix / 65536.0;
    rm.countdown = SEGMENT_GROUPS;
}

}  // namespace

void ret_modu_init(RetModu& rm, int base, float feedback, float rate, float phase, float modul, int resta,
                   uint32_t fs) {
    assert2(fs > 0);
    rm.retardo = revb_scaled_length(base, fs);
    assert2(rm.retardo >= REVB_BLQ);
    rm.feedback = feedback;
    rm.rate = rate;
    rm.phase = phase;
    rm.modul = modul;
    rm.resta = resta;
    assert2(rm.resta >= 10 && rm.resta <= rm.retardo - 2 * rm.modul - 10);
    rm.pos = 0;
    rm.countdown = 0;
    rm.read_step = 0.0;
    rm.read_fix = rm.step_fix = 0;
    rm.read_pos = 3.0 - (triangle(phase) + 1.0) * modul - resta;
    size_t bytes = (size_t)(rm.retardo + RET_MODU_GUARD) * sizeof(float);
    rm.buf = (float*)mem_alloc((long)bytes);
    assert2(rm.buf != NULL);
    std::memset(rm.buf, 0, bytes);
}

void ret_modu_free(RetModu& rm) {
    rm.buf = (float*)mem_free(rm.buf);
}

inline void ret_modu_group(RetModu& rm, const float (*weights)[4], const float* in, float* out) {
    rm.phase += rm.rate;
    if (rm.phase > TWO_PI) rm.phase -= (float)TWO_PI;
    rm.pos -= REVB_BLQ;
    if (rm.pos < 0) {
        rm.pos = rm.retardo - REVB_BLQ;
        rm.read_pos += rm.retardo;
        std::memcpy(rm.buf + rm.retardo, rm.buf, RET_MODU_GUARD * sizeof(float));
    }
    if (rm.countdown == 0) start_segment(rm);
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

void chorus_init(Chorus& ch, uint32_t fs, const float (*interp3)[3]) {
    assert2(interp3 != nullptr && interp3[0][0] + interp3[0][1] > 0.99f);  // the table is built
    for (int ph = 0; ph < 256; ph++)
        for (int t = 0; t < 4; t++) ch.weights[ph][t] = t < 3 ? interp3[ph][t] : 0.0f;
    ret_modu_init(ch.line[0], LINE_BASE, LINE_FEEDBACK, LINE_RATE, (float)M_PI,
                  (float)(MODUL_LEFT * fs / 44100.0), LINE_RESTA, fs);
    ret_modu_init(ch.line[1], LINE_BASE, LINE_FEEDBACK, LINE_RATE, 0.0f, (float)(MODUL_RIGHT * fs / 44100.0),
                  LINE_RESTA, fs);
}

void chorus_free(Chorus& ch) {
    ret_modu_free(ch.line[0]);
    ret_modu_free(ch.line[1]);
}

// The two lines are independent and each waits on its own previous group: one loop lets them overlap.
void chorus_process_block(Chorus& ch, const float* in, float* out_l, float* out_r, int n) {
    RetModu left = ch.line[0], right = ch.line[1];  // local copies the compiler may keep in registers
    for (int i = 0; i < n; i += REVB_BLQ) {
        ret_modu_group(right, ch.weights, in + i, out_r + i);
        ret_modu_group(left, ch.weights, in + i, out_l + i);
    }
    ch.line[0] = left;
    ch.line[1] = right;
}

void chorus_process(Chorus& ch) {
    chorus_process_block(ch, ch.in, ch.out_l, ch.out_r, REVB_BLQ);
}
