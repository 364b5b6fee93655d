#include "render/chorus.h"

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
    rm.read_fix = (int32_t)std::lrint(rm.read_pos * 65536.0);
    double t = triangle(rm.phase);
    double target = (rm.pos - 9) - (t + 1.0) * rm.modul - rm.resta;
    rm.read_step = (target - rm.read_pos) / 16.0;
    rm.step_fix = (int32_t)std::lrint(rm.read_step * 65536.0);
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

void ret_modu_group(RetModu& rm, const float (*interp3)[3], const float* in, float* out) {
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

    float* __restrict buf = rm.buf;
    int32_t fix = rm.read_fix;
    const int32_t step = rm.step_fix, wrap = rm.retardo * 65536;
    const float fb = rm.feedback;
    float v[REVB_BLQ];
    for (int k = 0; k < REVB_BLQ; k++) {
        fix += wrap & (fix >> 31);  // a read behind the start continues from the end
        const float* s = buf + (fix >> 16);
        const float* wt = interp3[(fix >> 8) & 0xFF];
        v[k] = s[0] * wt[0] + s[1] * wt[1] + s[2] * wt[2];
        fix += step;
    }
    // The write follows the reads: the newest frame goes lowest, and no read of this group reaches it.
    float* __restrict w = buf + rm.pos;
    for (int k = 0; k < REVB_BLQ; k++) {
        w[REVB_BLQ - 1 - k] = in[k] + fb * v[k];
        out[k] = v[k];
    }
    rm.read_fix = fix;
}

void chorus_init(Chorus& ch, uint32_t fs, const float (*interp3)[3]) {
    assert2(interp3 != nullptr);
    ch.interp3 = interp3;
    ret_modu_init(ch.line[0], LINE_BASE, LINE_FEEDBACK, LINE_RATE, (float)M_PI,
                  (float)(MODUL_LEFT * fs / 44100.0), LINE_RESTA, fs);
    ret_modu_init(ch.line[1], LINE_BASE, LINE_FEEDBACK, LINE_RATE, 0.0f, (float)(MODUL_RIGHT * fs / 44100.0),
                  LINE_RESTA, fs);
}

void chorus_free(Chorus& ch) {
    ret_modu_free(ch.line[0]);
    ret_modu_free(ch.line[1]);
}

void chorus_process(Chorus& ch) {
    ret_modu_group(ch.line[1], ch.interp3, ch.in, ch.out_r);
    ret_modu_group(ch.line[0], ch.interp3, ch.in, ch.out_l);
}
