// The reverb's block, inline so that a caller can run independent work alongside its first loop: the
// input filter and the damped-delay readers each wait on the group before, and other work (the chorus)
// fills that time.
#pragma once

#include "core/errors.h"
#include "render/reverb.h"

// The input filter for one block, kept in registers: each group is its response from a cleared history
// plus the history's own part, so that only the last step waits on the previous group.
struct FilterRun {
    float G, a, b;
    V4 from_s1, from_s2;
    float s1, s2;
    V4 prev;  // the history as the last two lanes of a group
};

inline FilterRun filter_run(const ReverbFilter& flt) {
    return {flt.G,
            flt.a,
            flt.b,
            v4_load(flt.from_s1),
            v4_load(flt.from_s2),
            flt.s1,
            flt.s2,
            v4_set(0.0f, 0.0f, flt.s2, flt.s1)};
}

inline V4 filter_group(FilterRun& r, const float* x) {
    float y0[REVB_BLQ];
    y0[0] = r.G * x[0];
    y0[1] = r.G * x[1] + r.b * y0[0];
    y0[2] = r.G * x[2] + r.b * y0[1] + r.a * y0[0];
    y0[3] = r.G * x[3] + r.b * y0[2] + r.a * y0[1];
    const V4 y = v4_load(y0) + r.from_s1 * v4_set1(r.s1) + r.from_s2 * v4_set1(r.s2);
    const V4 f = y + v4_set1(2.0f) * v4_window1(r.prev, y) + v4_window2(r.prev, y);
    r.prev = y;
    r.s1 = v4_last(y);
    r.s2 = v4_last(v4_shift1(y));
    return f;
}

// reverb_process_block, calling alongside(i) for every group i (frame offset) inside the first loop.
template <class Alongside>
inline void reverb_block(Reverb& rv, const float* in, float* out_l, float* out_r, int n,
                         Alongside&& alongside) {
    assert2(n % REVB_BLQ == 0 && n <= REVB_MAX_BLOCK && n <= rv.flt[1].retardo && n <= rv.flt[0].retardo);
    alignas(16) float f[REVB_MAX_BLOCK], zl[REVB_MAX_BLOCK], zr[REVB_BLQ + REVB_MAX_BLOCK];
    const int32_t start_l = rv.flt[0].pos, start_r = rv.flt[1].pos;
    // The damped delays only read what was written at least their length ago, so both can be read for
    // the whole block first. The left chain of a group takes the right feedback of the group before,
    // the right chain the left feedback of the same group. The input filter and the two readers each
    // wait on their previous group; one loop lets the three chains overlap.
    FilterRun filter = filter_run(rv.filter);
    RetFltReader read_l = ret_flt_reader(rv.flt[0]), read_r = ret_flt_reader(rv.flt[1]);
    v4_store(zr, v4_load(rv.z[1]));
    for (int i = 0; i < n; i += REVB_BLQ) {
        v4_store(f + i, filter_group(filter, in + i));
        v4_store(zl + i, ret_flt_read_group(read_l));
        v4_store(zr + REVB_BLQ + i, ret_flt_read_group(read_r));
        alongside(i);
    }
    rv.filter.s1 = filter.s1;
    rv.filter.s2 = filter.s2;
    ret_flt_reader_end(rv.flt[0], read_l);
    ret_flt_reader_end(rv.flt[1], read_r);
    for (int i = 0; i < n; i += REVB_BLQ) {
        v4_store(out_l + i, v4_load(f + i) + v4_load(zr + i));
        v4_store(out_r + i, v4_load(f + i) + v4_load(zl + i));
    }
    revb_chain_block(rv.stage[0], rv.flt[0], start_l, out_l, n);
    revb_chain_block(rv.stage[1], rv.flt[1], start_r, out_r, n);
    v4_store(rv.z[0], v4_load(zl + n - REVB_BLQ));
    v4_store(rv.z[1], v4_load(zr + n));
    v4_store(rv.out_l, v4_load(out_l + n - REVB_BLQ));
    v4_store(rv.out_r, v4_load(out_r + n - REVB_BLQ));
}
