// The delay lines of the reverb: the comb-like stage and the damped cross-feedback delay. Both work on
// groups of REVB_BLQ frames; lengths are given at 44100 Hz and scaled to the mixing rate.
#pragma once

#include <cstdint>

#include "core/runtime.h"
#include "render/reverb_v4.h"

// Feedback gain applied by a filtered delay per unit of its nominal coefficient.
const double RET_FLT_GAIN = 0.14776336;

// Length at the mixing rate: truncated, then rounded up to a whole group.
int32_t revb_scaled_length(int base, uint32_t fs);

struct RevbRet {
    int32_t retardo = 0;
    float coef = 0.0f;
    int32_t pos = 0;
    float* buf = nullptr;
};

struct RetFlt {
    int32_t retardo = 0;
    float coef = 0.0f;
    float damp = 0.0f;
    int32_t pos = 0;
    float gain = 0.0f;
    float last = 0.0f;  // smoothed output of the previous frame
    float* buf = nullptr;
};

void revb_ret_init(RevbRet& rb, int base, float coef, uint32_t fs);
void revb_ret_free(RevbRet& rb);
// One group through the stage: returns t + d, and the line keeps t + coef x d.
inline V4 revb_ret_group(RevbRet& rb, V4 t) {
    float* p = rb.buf + rb.pos;
    V4 d = v4_load(p);
    v4_store(p, t + v4_set1(rb.coef) * d);
    rb.pos += REVB_BLQ;
    if (rb.pos >= rb.retardo) rb.pos = 0;
    return t + d;
}

void ret_flt_init(RetFlt& rf, int base, float coef, float damp, uint32_t fs);
void ret_flt_free(RetFlt& rf);
void ret_flt_set_coef(RetFlt& rf, float coef);
// One group: the smoothed, scaled values written retardo frames ago; the line then takes `in`.
inline V4 ret_flt_group(RetFlt& rf, V4 in) {
    float* p = rf.buf + rf.pos;
    V4 d = v4_set1(rf.gain) * v4_load(p);
    v4_store(p, in);
    V4 z = v4_smooth(d, rf.damp, v4_powers(rf.damp), rf.last);
    rf.last = v4_last(z);
    rf.pos += REVB_BLQ;
    if (rf.pos >= rf.retardo) rf.pos = 0;
    return z;
}
