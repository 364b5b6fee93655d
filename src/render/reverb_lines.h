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
// n frames (whole groups) through the four stages of one channel, in place: each stage's output is
// t + d, and its line keeps t + coef x d. The four lines advance together, one group at a time.
inline void revb_chain_block(RevbRet* st, float* t, int n) {
    float* buf[4];
    int32_t pos[4], len[4];
    V4 g[4];
    for (int s = 0; s < 4; s++) {
        buf[s] = st[s].buf;
        pos[s] = st[s].pos;
        len[s] = st[s].retardo;
        g[s] = v4_set1(st[s].coef);
    }
    for (int i = 0; i < n; i += REVB_BLQ) {
        V4 x = v4_load(t + i);
        for (int s = 0; s < 4; s++) {
            float* p = buf[s] + pos[s];
            V4 d = v4_load(p);
            v4_store(p, x + g[s] * d);
            x = x + d;
            pos[s] += REVB_BLQ;
            if (pos[s] >= len[s]) pos[s] = 0;
        }
        v4_store(t + i, x);
    }
    for (int s = 0; s < 4; s++) st[s].pos = pos[s];
}

void ret_flt_init(RetFlt& rf, int base, float coef, float damp, uint32_t fs);
void ret_flt_free(RetFlt& rf);
void ret_flt_set_coef(RetFlt& rf, float coef);
// Reads a damped delay's feedback group by group: the smoothed, scaled values written retardo frames
// ago. The line itself is written afterwards by ret_flt_write_block, from the same starting position.
// A block's reading state, meant to live in registers; the smoothing makes each group wait on the one
// before, so the caller interleaves it with other work.
struct RetFltReader {
    const float* buf;
    int32_t pos, retardo;
    V4 gain, decay;
    float damp, last;
};
inline RetFltReader ret_flt_reader(const RetFlt& rf) {
    return {rf.buf, rf.pos, rf.retardo, v4_set1(rf.gain), v4_powers(rf.damp), rf.damp, rf.last};
}
inline V4 ret_flt_read_group(RetFltReader& r) {
    const V4 y = v4_smooth(r.gain * v4_load(r.buf + r.pos), r.damp, r.decay, r.last);
    r.last = v4_last(y);
    r.pos += REVB_BLQ;
    if (r.pos >= r.retardo) r.pos = 0;
    return y;
}
inline void ret_flt_reader_end(RetFlt& rf, const RetFltReader& r) {
    rf.last = r.last;
    rf.pos = r.pos;
}

// Stores, group by group from `start`, the output of the group before: `first` for the block's first
// group, then out[0 .. n - 4).
inline void ret_flt_write_block(RetFlt& rf, int32_t start, V4 first, const float* out, int n) {
    int32_t pos = start;
    for (int i = 0; i < n; i += REVB_BLQ) {
        v4_store(rf.buf + pos, i == 0 ? first : v4_load(out + i - REVB_BLQ));
        pos += REVB_BLQ;
        if (pos >= rf.retardo) pos = 0;
    }
}
