// The delay lines of the reverb: the comb-like stage and the damped cross-feedback delay. Both work on
// groups of REVB_BLQ frames; lengths are given at 44100 Hz and scaled to the mixing rate.
#pragma once

#include <algorithm>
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

// The damped delay returns a group's output retardo frames after the next group. Its ring holds one
// group more than that, so each group can read its slot and then leave its own output there.
struct RetFlt {
    int32_t retardo = 0;
    float coef = 0.0f;
    float damp = 0.0f;
    int32_t pos = 0;
    float gain = 0.0f;
    float last = 0.0f;  // smoothed output of the previous frame
    float* buf = nullptr;
};
inline int32_t ret_flt_ring(const RetFlt& rf) {
    return rf.retardo + REVB_BLQ;
}

void revb_ret_init(RevbRet& rb, int base, float coef, uint32_t fs);
void revb_ret_free(RevbRet& rb);
// n frames (whole groups) through the four stages of one channel, in place: each stage's output is
// t + d, and its line keeps t + coef x d. The result also goes into the damped delay `fb`, from its
// position `fb_pos` (where this block's feedback was read). The lines advance together, one group at a
// time, in runs that end where the first of them reaches its end, so no position is checked group by
// group.
inline void revb_chain_block(RevbRet* st, RetFlt& fb, int32_t fb_pos, float* t, int n) {
    V4 g[4];
    for (int s = 0; s < 4; s++) g[s] = v4_set1(st[s].coef);
    const int32_t fb_ring = ret_flt_ring(fb);
    for (int i = 0; i < n;) {
        int run = std::min(n - i, fb_ring - fb_pos);
        for (int s = 0; s < 4; s++) run = std::min(run, st[s].retardo - st[s].pos);
        float* line[4];
        for (int s = 0; s < 4; s++) line[s] = st[s].buf + st[s].pos;
        float* fb_line = fb.buf + fb_pos;
        float* x_at = t + i;
        for (int j = 0; j < run; j += REVB_BLQ) {
            V4 x = v4_load(x_at + j);
            for (int s = 0; s < 4; s++) {
                const V4 d = v4_load(line[s] + j);
                v4_store(line[s] + j, x + g[s] * d);
                x = x + d;
            }
            v4_store(x_at + j, x);
            v4_store(fb_line + j, x);
        }
        for (int s = 0; s < 4; s++) {
            st[s].pos += run;
            if (st[s].pos >= st[s].retardo) st[s].pos = 0;
        }
        fb_pos += run;
        if (fb_pos >= fb_ring) fb_pos = 0;
        i += run;
    }
}

void ret_flt_init(RetFlt& rf, int base, float coef, float damp, uint32_t fs);
void ret_flt_free(RetFlt& rf);
void ret_flt_set_coef(RetFlt& rf, float coef);
// Reads a damped delay's feedback group by group: the smoothed, scaled outputs of the groups that ended
// retardo frames before each group began. The stages write the ring afterwards (revb_chain_block), from
// the same starting position. A block's reading state, meant to live in registers; the smoothing makes
// each group wait on the one before, so the caller interleaves it with other work.
struct RetFltReader {
    const float* buf;
    int32_t pos, ring;
    V4 gain, decay;
    float damp, last;
};
inline RetFltReader ret_flt_reader(const RetFlt& rf) {
    return {rf.buf, rf.pos, ret_flt_ring(rf), v4_set1(rf.gain), v4_powers(rf.damp), rf.damp, rf.last};
}
inline V4 ret_flt_read_group(RetFltReader& r) {
    const V4 y = v4_smooth(r.gain * v4_load(r.buf + r.pos), r.damp, r.decay, r.last);
    r.last = v4_last(y);
    r.pos += REVB_BLQ;
    if (r.pos >= r.ring) r.pos = 0;
    return y;
}
inline void ret_flt_reader_end(RetFlt& rf, const RetFltReader& r) {
    rf.last = r.last;
    rf.pos = r.pos;
}
