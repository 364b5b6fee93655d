/*
 * Allocates, clears and releases the reverb's delay lines and sizes them for the mixing rate.
 * Reading and writing the lines happens in the inline group code, which relies on the whole-group
 * lengths and zero starting positions set here.
 */
#include "render/reverb_lines.h"

#include <cstring>

#include "core/errors.h"
#include "core/memory.h"

int32_t revb_scaled_length(int base, uint32_t fs) {
    // The product is taken in 64 bits to avoid overflow. A base of 384 at 48000 Hz gives 417,
    // rounded up to 420 in groups of four.
    int32_t n = (int32_t)((int64_t)base * fs / 44100);
    return (n + REVB_BLQ - 1) / REVB_BLQ * REVB_BLQ;
}

static float* line_alloc(int32_t floats) {
    float* buf = (float*)mem_alloc((long)floats * (long)sizeof(float));
    std::memset(buf, 0, (size_t)floats * sizeof(float));
    return buf;
}

void revb_ret_init(RevbRet& rb, int base, float coef, uint32_t fs) {
    rb.retardo = revb_scaled_length(base, fs);
    assert2(rb.retardo >= REVB_BLQ);
    rb.coef = coef;
    rb.pos = 0;
    rb.buf = line_alloc(rb.retardo);
    assert2(rb.buf != NULL);
}

void revb_ret_free(RevbRet& rb) {
    rb.buf = (float*)mem_free(rb.buf);
}

void ret_flt_init(RetFlt& rf, int base, float coef, float damp, uint32_t fs) {
    rf.retardo = revb_scaled_length(base, fs);
    assert2(rf.retardo >= REVB_BLQ);
    ret_flt_set_coef(rf, coef);
    rf.damp = damp;
    rf.pos = 0;
    rf.last = 0.0f;
    // The ring size is computed from retardo, so the length must be set before this.
    rf.buf = line_alloc(ret_flt_ring(rf));
    assert2(rf.buf != NULL);
}

void ret_flt_free(RetFlt& rf) {
    rf.buf = (float*)mem_free(rf.buf);
}

// Sets both together because the reader uses only gain; changing coef alone would not be heard.
void ret_flt_set_coef(RetFlt& rf, float coef) {
    rf.coef = coef;
    rf.gain = (float)(coef * RET_FLT_GAIN);
}
