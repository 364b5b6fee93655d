// Four floats handled as one: the effects work on groups of four frames, which is one SSE register.
// Other targets get the same operations on a plain array.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>

// Rounds in the current rounding mode (to nearest while rendering), as lrint does, without a call.
inline int32_t fx_lrint(double x) {
    return _mm_cvtsd_si32(_mm_set_sd(x));
}

struct V4 {
    __m128 v;
};
inline V4 v4_load(const float* p) {
    return {_mm_loadu_ps(p)};
}
inline void v4_store(float* p, V4 a) {
    _mm_storeu_ps(p, a.v);
}
inline V4 v4_set1(float x) {
    return {_mm_set1_ps(x)};
}
inline V4 v4_set(float a, float b, float c, float d) {
    return {_mm_setr_ps(a, b, c, d)};
}
inline V4 operator+(V4 a, V4 b) {
    return {_mm_add_ps(a.v, b.v)};
}
inline V4 operator*(V4 a, V4 b) {
    return {_mm_mul_ps(a.v, b.v)};
}
// Lanes moved up by one or two, zeros shifted in: (0, a0, a1, a2) and (0, 0, a0, a1).
inline V4 v4_shift1(V4 a) {
    return {_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(a.v), 4))};
}
inline V4 v4_shift2(V4 a) {
    return {_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(a.v), 8))};
}
// The four lanes that end one and two lanes into b when a comes before it: (a3, b0, b1, b2) and
// (a2, a3, b0, b1). Built in registers: reading them from a store of a and b stalls the store buffer.
inline V4 v4_window1(V4 a, V4 b) {
    const __m128 t = _mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(0, 0, 3, 3));  // (a3, a3, b0, b0)
    return {_mm_shuffle_ps(t, b.v, _MM_SHUFFLE(2, 1, 2, 0))};
}
inline V4 v4_window2(V4 a, V4 b) {
    return {_mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(1, 0, 3, 2))};
}
inline float v4_last(V4 a) {
    return _mm_cvtss_f32(_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(3, 3, 3, 3)));
}
inline V4 v4_reverse(V4 a) {
    return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(0, 1, 2, 3))};
}
// (a0 + a1) + a2, and the same for b, c, d: four 3-term dot products finished at once.
inline V4 v4_sums3(V4 a, V4 b, V4 c, V4 d) {
    __m128 t0 = a.v, t1 = b.v, t2 = c.v, t3 = d.v;
    _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
    return {_mm_add_ps(_mm_add_ps(t0, t1), t2)};
}
#else
inline int32_t fx_lrint(double x) {
    return (int32_t)std::lrint(x);
}
struct V4 {
    float f[4];
};
inline V4 v4_load(const float* p) {
    return {{p[0], p[1], p[2], p[3]}};
}
inline void v4_store(float* p, V4 a) {
    for (int k = 0; k < 4; k++) p[k] = a.f[k];
}
inline V4 v4_set1(float x) {
    return {{x, x, x, x}};
}
inline V4 v4_set(float a, float b, float c, float d) {
    return {{a, b, c, d}};
}
inline V4 operator+(V4 a, V4 b) {
    return {{a.f[0] + b.f[0], a.f[1] + b.f[1], a.f[2] + b.f[2], a.f[3] + b.f[3]}};
}
inline V4 operator*(V4 a, V4 b) {
    return {{a.f[0] * b.f[0], a.f[1] * b.f[1], a.f[2] * b.f[2], a.f[3] * b.f[3]}};
}
inline V4 v4_shift1(V4 a) {
    return {{0.0f, a.f[0], a.f[1], a.f[2]}};
}
inline V4 v4_shift2(V4 a) {
    return {{0.0f, 0.0f, a.f[0], a.f[1]}};
}
inline V4 v4_window1(V4 a, V4 b) {
    return {{a.f[3], b.f[0], b.f[1], b.f[2]}};
}
inline V4 v4_window2(V4 a, V4 b) {
    return {{a.f[2], a.f[3], b.f[0], b.f[1]}};
}
inline float v4_last(V4 a) {
    return a.f[3];
}
inline V4 v4_reverse(V4 a) {
    return {{a.f[3], a.f[2], a.f[1], a.f[0]}};
}
inline V4 v4_sums3(V4 a, V4 b, V4 c, V4 d) {
    return {{a.f[0] + a.f[1] + a.f[2], b.f[0] + b.f[1] + b.f[2], c.f[0] + c.f[1] + c.f[2],
             d.f[0] + d.f[1] + d.f[2]}};
}
#endif

// One-pole smoothing over a group, y[k] = x[k] + p x (y[k-1] - x[k]) with y[-1] = prev, as a prefix
// sum in two steps plus the decay of prev; `decay` holds (p, p^2, p^3, p^4).
inline V4 v4_smooth(V4 x, float p, V4 decay, float prev) {
    V4 y = v4_set1(1.0f - p) * x;
    y = y + v4_set1(p) * v4_shift1(y);
    y = y + v4_set1(p * p) * v4_shift2(y);
    return y + decay * v4_set1(prev);
}
inline V4 v4_powers(float p) {
    float p2 = p * p;
    return v4_set(p, p2, p2 * p, p2 * p2);
}
