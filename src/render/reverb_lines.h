// The delay lines of the reverb: the comb-like stage and the damped cross-feedback delay. Both work on
// groups of REVB_BLQ frames; lengths are given at 44100 Hz and scaled to the mixing rate.
#pragma once

#include <cstdint>

#include "core/runtime.h"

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
// One group through the stage: out[k] = x[k] + d, and the line keeps x[k] + coef x d.
inline void revb_ret_group(RevbRet& rb, const float* x, float* out) {
    float* p = rb.buf + rb.pos;
    const float g = rb.coef;
    for (int k = 0; k < REVB_BLQ; k++) {
        float d = p[k];
        p[k] = x[k] + g * d;
        out[k] = x[k] + d;
    }
    rb.pos += REVB_BLQ;
    if (rb.pos >= rb.retardo) rb.pos = 0;
}

void ret_flt_init(RetFlt& rf, int base, float coef, float damp, uint32_t fs);
void ret_flt_free(RetFlt& rf);
void ret_flt_set_coef(RetFlt& rf, float coef);
// One group: z[k] = the smoothed, scaled value written retardo frames ago; the line then takes in[k].
inline void ret_flt_group(RetFlt& rf, const float* in, float* z) {
    float* p = rf.buf + rf.pos;
    float prev = rf.last;
    for (int k = 0; k < REVB_BLQ; k++) {
        float d = rf.gain * p[k];
        prev = d + rf.damp * (prev - d);
        z[k] = prev;
        p[k] = in[k];
    }
    rf.last = prev;
    rf.pos += REVB_BLQ;
    if (rf.pos >= rf.retardo) rf.pos = 0;
}
