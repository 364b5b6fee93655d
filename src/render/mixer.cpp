// The mixer kernel. One template gives the eight variants (interpolator, filter, echo slot fixed at
// compile time); the variant is chosen once per call. The position is one 48.16 integer so advancing is
// a single add, and the frames before the end are counted once per span so the loop has no end test.
// On x86 a vectorised group of eight frames is used when the processor has AVX2 and FMA; the scalar
// frame is the reference and handles the remainder of every span.
#include "render/mixer.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KOBLA_MIX_X86 1
#endif

namespace {

struct Kernel {
    int64_t pos;  // 48.16 fixed point
    int64_t step;
    const int16_t* data;
    float* out;
    float vol, vol_step;
    float s1, s2, a, b;
    float gain[MIX_SLOTS];
};

template <bool SPLINE3>
inline float interpolate(const int16_t* data, int64_t pos) {
    const int16_t* d = data + (pos >> 16);
    unsigned frac = (unsigned)pos & 0xFFFF;
    if constexpr (SPLINE3) {
        const float* w = interp3_table[frac >> 8];
        return d[0] * w[0] + d[1] * w[1] + d[2] * w[2];
    } else {
        const float* w = interp8_table[frac >> 4];
        return (d[0] * w[0] + d[1] * w[1]) + (d[2] * w[2] + d[3] * w[3]) + (d[4] * w[4] + d[5] * w[5]) +
               (d[6] * w[6] + d[7] * w[7]);
    }
}

template <bool FILTER>
inline float filter(Kernel& k, float x) {
    if constexpr (FILTER) {
        // The older term is added first so that only one multiply-add waits on the latest output.
        float y = (x + k.a * k.s2) + k.b * k.s1;
        float v = y + 2.0f * k.s1 + k.s2;
        k.s2 = k.s1;
        k.s1 = y;
        return v;
    } else {
        return x;
    }
}

template <bool ECHO>
inline void accumulate(Kernel& k, float v) {
    float* o = k.out;
    o[0] += v * k.gain[0];
    o[MIX_BLOCK_MAX] += v * k.gain[1];
    o[2 * MIX_BLOCK_MAX] += v * k.gain[2];
    o[3 * MIX_BLOCK_MAX] += v * k.gain[3];
    if constexpr (ECHO) o[4 * MIX_BLOCK_MAX] += v * k.gain[4];
    k.out = o + 1;
}

template <bool SPLINE3, bool FILTER, bool ECHO>
inline void frame_scalar(Kernel& k) {
    float x = interpolate<SPLINE3>(k.data, k.pos) * k.vol;
    k.vol += k.vol_step;
    accumulate<ECHO>(k, filter<FILTER>(k, x));
    k.pos += k.step;
}

template <bool SPLINE3, bool FILTER, bool ECHO>
struct ScalarPath {
    // Works on a copy whose address never escapes, so that the output stores cannot alias the state and
    // it stays in registers.
    static void span(Kernel& record, int64_t n) {
        Kernel k = record;
        for (; n >= 8; n -= 8)
            for (int j = 0; j < 8; j++) frame_scalar<SPLINE3, FILTER, ECHO>(k);
        for (; n > 0; n--) frame_scalar<SPLINE3, FILTER, ECHO>(k);
        record = k;
    }
};

// The span loop shared by every variant: render up to the end, wrap loops, stop one-shots.
template <class Path>
int run(MixParams& p) {
    Kernel k;
    k.pos = ((int64_t)p.mix_pos << 16) | p.mix_pos_frac;
    k.step = p.mix_step;
    k.data = p.mix_data;
    k.out = p.mix_out;
    k.vol = p.mix_vol;
    k.vol_step = p.mix_vol_step;
    k.s1 = p.mix_flt_s1;
    k.s2 = p.mix_flt_s2;
    k.a = p.mix_flt_a;
    k.b = p.mix_flt_b;
    k.gain[0] = p.mix_gain_l;
    k.gain[1] = p.mix_gain_r;
    k.gain[2] = p.mix_send_revb;
    k.gain[3] = p.mix_send_chorus;
    k.gain[4] = p.mix_send_echo;
    const int64_t end = ((int64_t)p.mix_end << 16) | p.mix_end_frac;
    const int64_t loop_len = ((int64_t)p.mix_loop_len << 16) | p.mix_loop_len_frac;
    int64_t count = p.mix_count;
    int result = 0;
    while (count > 0) {
        int64_t span = count;
        if (k.pos + (count - 1) * k.step >= end) span = (end - k.pos + k.step - 1) / k.step;
        if (span > 0) {
            count -= span;
            Path::span(k, span);
            if (count == 0) break;
        }
        if (!p.mix_looping) {
            result = -1;
            break;
        }
        k.pos -= loop_len;
    }
    p.mix_pos = (int32_t)(k.pos >> 16);
    p.mix_pos_frac = (uint16_t)(k.pos & 0xFFFF);
    p.mix_count = (int32_t)count;
    p.mix_out = k.out;
    p.mix_vol = k.vol;
    p.mix_flt_s1 = k.s1;
    p.mix_flt_s2 = k.s2;
    return result;
}

#ifdef KOBLA_MIX_X86

#define MIX_AVX2 __attribute__((target("avx2,fma")))

// Eight interpolated points as one vector (the 8-point ones in units of 1/INTERP8_ONE); advances pos by
// eight steps.
template <bool SPLINE3>
MIX_AVX2 inline __m256 interpolate8(const int16_t* data, int64_t& pos, int64_t step) {
    if constexpr (SPLINE3) {
        alignas(32) float s[8];
        for (int j = 0; j < 8; j++) {
            s[j] = interpolate<true>(data, pos);
            pos += step;
        }
        return _mm256_load_ps(s);
    } else {
        // Two frames per vector (frames j and j + 4), their samples times their integer weights summed
        // in pairs, then in three horizontal adds: exact integer sums, and few shuffles. A phase's eight
        // weights are 16 bytes, so the fraction's top 12 bits masked in place are the row's byte offset.
        static_assert(sizeof(interp8_fixed[0]) == 16);
        const char* const weights = (const char*)interp8_fixed;
        int64_t later = pos + 4 * step;
        __m256i pair[4];
        for (int j = 0; j < 4; j++) {
            __m256i d = _mm256_loadu2_m128i((const __m128i*)(data + (later >> 16)),
                                            (const __m128i*)(data + (pos >> 16)));
            __m256i w = _mm256_loadu2_m128i((const __m128i*)(weights + ((unsigned)later & 0xFFF0)),
                                            (const __m128i*)(weights + ((unsigned)pos & 0xFFF0)));
            pair[j] = _mm256_madd_epi16(d, w);
            pos += step;
            later += step;
        }
        pos = later;
        __m256i sums =
            _mm256_hadd_epi32(_mm256_hadd_epi32(pair[0], pair[1]), _mm256_hadd_epi32(pair[2], pair[3]));
        // In units of 1/INTERP8_ONE: the span's amplitude carries the scale.
        return _mm256_cvtepi32_ps(sums);
    }
}

// The voice filter eight frames at a time. The recursion y[n] = x[n] + b y[n-1] + a y[n-2] over a
// group is linear in the group's inputs and the two outputs before it, so y = M x + s1 g1 + s2 g2 with
// M the lower-triangular matrix of the impulse response h: only the two state terms wait on the group
// before, where the frame-by-frame recursion waits eight multiply-adds long.
struct BlockFilter {
    __m256 column[8];  // column j of M: h shifted down by j
    __m256 g1, g2;     // the response to y[-1] = 1 (h[n+1]) and to y[-2] = 1 (a h[n])
    __m256 s1, s2;     // the state, in every lane
    // Lanes 7 and 6 of g1 and g2 in every lane: the next state comes from the state before with the same
    // operations as lanes 7 and 6 of y (so the same bits), without waiting on y and a shuffle of it.
    __m256 g1_7, g2_7, g1_6, g2_6;

    // Built in registers: vectors loaded from the scalar stores of h would wait for each store to leave
    // the store buffer (a stall on every span, tens of cycles).
    MIX_AVX2 explicit BlockFilter(const Kernel& k) {
        float h[9];
        h[0] = 1.0f;
        h[1] = k.b;
        for (int n = 2; n < 9; n++) h[n] = k.b * h[n - 1] + k.a * h[n - 2];
        const __m256 response = _mm256_setr_ps(h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7]);
        const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        for (int j = 0; j < 8; j++) {
            // Lane i of column j is h[i - j], zero above the diagonal.
            const __m256i from = _mm256_sub_epi32(lane, _mm256_set1_epi32(j));
            const __m256 below = _mm256_castsi256_ps(_mm256_cmpgt_epi32(from, _mm256_set1_epi32(-1)));
            column[j] = _mm256_and_ps(_mm256_permutevar8x32_ps(response, from), below);
        }
        g1 = _mm256_blend_ps(_mm256_permutevar8x32_ps(response, _mm256_add_epi32(lane, _mm256_set1_epi32(1))),
                             _mm256_set1_ps(h[8]), 0x80);
        g2 = _mm256_mul_ps(_mm256_set1_ps(k.a), response);
        s1 = _mm256_set1_ps(k.s1);
        s2 = _mm256_set1_ps(k.s2);
        g1_7 = _mm256_permutevar8x32_ps(g1, _mm256_set1_epi32(7));
        g2_7 = _mm256_permutevar8x32_ps(g2, _mm256_set1_epi32(7));
        g1_6 = _mm256_permutevar8x32_ps(g1, _mm256_set1_epi32(6));
        g2_6 = _mm256_permutevar8x32_ps(g2, _mm256_set1_epi32(6));
    }

    // The filtered group: y[n] + 2 y[n-1] + y[n-2] (the filter's two zeros at Nyquist).
    // in: the group's eight inputs.
    MIX_AVX2 __m256 run(const float* in) {
        __m256 m0 = _mm256_mul_ps(_mm256_broadcast_ss(in), column[0]);
        __m256 m1 = _mm256_mul_ps(_mm256_broadcast_ss(in + 1), column[1]);
        m0 = _mm256_fmadd_ps(_mm256_broadcast_ss(in + 2), column[2], m0);
        m1 = _mm256_fmadd_ps(_mm256_broadcast_ss(in + 3), column[3], m1);
        m0 = _mm256_fmadd_ps(_mm256_broadcast_ss(in + 4), column[4], m0);
        m1 = _mm256_fmadd_ps(_mm256_broadcast_ss(in + 5), column[5], m1);
        m0 = _mm256_fmadd_ps(_mm256_broadcast_ss(in + 6), column[6], m0);
        m1 = _mm256_fmadd_ps(_mm256_broadcast_ss(in + 7), column[7], m1);
        const __m256 m = _mm256_add_ps(m0, m1);
        __m256 y = _mm256_fmadd_ps(s1, g1, _mm256_fmadd_ps(s2, g2, m));
        // y one and two frames later, the state filling the lanes shifted in.
        __m256 y1 =
            _mm256_blend_ps(_mm256_permutevar8x32_ps(y, _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6)), s1, 1);
        __m256 y2 = _mm256_blend_ps(_mm256_permutevar8x32_ps(y, _mm256_setr_epi32(6, 7, 0, 1, 2, 3, 4, 5)),
                                    _mm256_blend_ps(s1, s2, 1), 3);
        const __m256 m7 = _mm256_permutevar8x32_ps(m, _mm256_set1_epi32(7));
        const __m256 m6 = _mm256_permutevar8x32_ps(m, _mm256_set1_epi32(6));
        const __m256 n1 = _mm256_fmadd_ps(s1, g1_7, _mm256_fmadd_ps(s2, g2_7, m7));
        s2 = _mm256_fmadd_ps(s1, g1_6, _mm256_fmadd_ps(s2, g2_6, m6));
        s1 = n1;
        return _mm256_fmadd_ps(_mm256_set1_ps(2.0f), y1, _mm256_add_ps(y, y2));
    }

    MIX_AVX2 void store(Kernel& k) const {
        k.s1 = _mm256_cvtss_f32(s1);
        k.s2 = _mm256_cvtss_f32(s2);
    }
};

struct NoBlockFilter {
    explicit NoBlockFilter(const Kernel&) {}
};

// A group of eight frames into each row of the mix buffer: one multiply-add per row. Without the echo
// slot its row is not touched at all.
template <bool ECHO>
struct Accumulator {
    static constexpr int ROWS = ECHO ? 5 : 4;
    __m256 gain[ROWS];

    MIX_AVX2 explicit Accumulator(const float* g) {
        for (int s = 0; s < ROWS; s++) gain[s] = _mm256_set1_ps(g[s]);
    }

    // Adds the group v into the eight frames at o (the left row; the others a row apart).
    MIX_AVX2 void add(__m256 v, float* __restrict o) const {
        for (int s = 0; s < ROWS; s++)
            _mm256_storeu_ps(o + s * MIX_BLOCK_MAX,
                             _mm256_fmadd_ps(v, gain[s], _mm256_loadu_ps(o + s * MIX_BLOCK_MAX)));
    }
};

// A whole block in one pass of each loop (a 64-frame pass measured about 2 % slower).
const int PASS_FRAMES = MIX_BLOCK_MAX;

template <bool SPLINE3, bool FILTER, bool ECHO>
struct Avx2Path {
    MIX_AVX2 static void span(Kernel& record, int64_t n) {
        const Accumulator<ECHO> accumulate(record.gain);
        // The state lives in locals whose address never escapes, so the output stores alias nothing.
        Kernel k = record;
        int64_t pos = k.pos;
        const int64_t step = k.step;
        const int16_t* const data = k.data;
        float* __restrict o = k.out;
        // The amplitude of frame i is vol + i x vol_step, each lane from its own frame index, times the
        // unit of the interpolated points.
        const float unit = SPLINE3 ? 1.0f : 1.0f / INTERP8_ONE;
        const __m256 vol0 = _mm256_set1_ps(k.vol * unit), vol_step = _mm256_set1_ps(k.vol_step * unit);
        __m256 frame = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
        std::conditional_t<FILTER, BlockFilter, NoBlockFilter> filter8(k);
        if constexpr (!FILTER) {
            // Without the filter nothing waits: interpolation and accumulation in one loop.
            for (; n >= 8; n -= 8, o += 8) {
                __m256 amplitude = _mm256_fmadd_ps(frame, vol_step, vol0);
                accumulate.add(_mm256_mul_ps(interpolate8<SPLINE3>(data, pos, step), amplitude), o);
                frame = _mm256_add_ps(frame, _mm256_set1_ps(8.0f));
            }
        } else {
            // Two passes over a block-long buffer (interpolation; filter and accumulation), each loop with
            // fewer live registers, and the filter reads its inputs back from memory instead of from a
            // register.
            alignas(32) float x[PASS_FRAMES];
            while (n >= 8) {
                const int64_t frames = std::min<int64_t>(n & ~7, PASS_FRAMES);
                for (int i = 0; i < frames; i += 8) {
                    __m256 amplitude = _mm256_fmadd_ps(frame, vol_step, vol0);
                    _mm256_store_ps(x + i, _mm256_mul_ps(interpolate8<SPLINE3>(data, pos, step), amplitude));
                    frame = _mm256_add_ps(frame, _mm256_set1_ps(8.0f));
                }
                // The accumulation fills the time the filter's recursion waits on the group before.
                for (int i = 0; i < frames; i += 8, o += 8) accumulate.add(filter8.run(x + i), o);
                n -= frames;
            }
        }
        k.pos = pos;
        k.out = o;
        k.vol = _mm256_cvtss_f32(_mm256_fmadd_ps(frame, _mm256_set1_ps(k.vol_step), _mm256_set1_ps(k.vol)));
        if constexpr (FILTER) filter8.store(k);
        for (; n > 0; n--) frame_scalar<SPLINE3, FILTER, ECHO>(k);
        record = k;
    }
};

#endif

using KernelFn = int (*)(MixParams&);

// Variant index: bit 0 filter, bit 1 echo, bit 2 3-point spline (the flags shifted right by one).
template <template <bool, bool, bool> class Path>
constexpr KernelFn variant_table[8] = {run<Path<false, false, false>>, run<Path<false, true, false>>,
                                       run<Path<false, false, true>>,  run<Path<false, true, true>>,
                                       run<Path<true, false, false>>,  run<Path<true, true, false>>,
                                       run<Path<true, false, true>>,   run<Path<true, true, true>>};

const KernelFn* active_kernels = variant_table<ScalarPath>;

}  // namespace

void mixer_select_kernel() {
    active_kernels = variant_table<ScalarPath>;
#ifdef KOBLA_MIX_X86
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        active_kernels = variant_table<Avx2Path>;
#endif
}

int mix_voice(MixParams& p, int flags) {
    if (!(flags & MIX_ON)) return -2;
    return active_kernels[(flags >> 1) & 7](p);
}

int mix_voice_scalar(MixParams& p, int flags) {
    if (!(flags & MIX_ON)) return -2;
    return variant_table<ScalarPath>[(flags >> 1) & 7](p);
}
