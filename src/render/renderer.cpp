// The block renderer. All per-voice work but the kernel happens once per block; the kernel ramps the
// amplitude across the block so that block-rate control changes do not click.
#include "render/renderer.h"

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <cmath>

#include "render/stems.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define KOBLA_RENDER_X86 1
#endif

namespace {

const double TICKS_PER_SECOND = 1193182.0;             // the processor-time unit of the CPU read-out
const float PAN_UNIT = 0.0078125f;                     // 1/128
const double TREMOLO_SCALE = 1.8181818181818181e-6;    // 1 / 550000
const double SPEED_TO_CUTOFF = 0.0030212402343750004;  // step / 65536 x 198 degrees
const double NO_CONTROLLER_REVERB = 0.44409448818897634;

int64_t ticks_now() {
    auto t = std::chrono::steady_clock::now().time_since_epoch();
    return (int64_t)(std::chrono::duration<double>(t).count() * TICKS_PER_SECOND);
}

// What every voice of a block reads from the renderer and the settings, read once for the block: through
// the pointers the compiler would load them again after each of a voice's stores.
struct BlockInputs {
    float main_gain;
    bool treble;
    float frames;    // tam_blq, for the amplitude ramp
    int base_flags;  // MIX_ON, and MIX_SPLINE3 when selected
    bool echo_switch;
    bool no_reverb_controller;
    float revb_gain, reverb_level, chorus_level, echo_send_gain;
    float sf2_column_offset;
    const Channels* channels;
};

BlockInputs block_inputs(Renderer& r) {
    BlockInputs b;
    b.main_gain = r.run->main_gain;
    b.treble = r.treble != 0;
    b.frames = (float)r.run->tam_blq;
    b.base_flags = MIX_ON | (r.pool->spline3 ? MIX_SPLINE3 : 0);
    b.echo_switch = r.fx && r.fx->eco.echo_switch;
    b.no_reverb_controller = r.no_reverb_controller != 0;
    b.revb_gain = r.fx ? r.fx->reverb.revb_gain : 0.0f;
    b.reverb_level = r.reverb_level;
    b.chorus_level = r.chorus_level;
    b.echo_send_gain = r.echo_send_gain;
    // Filter column of a SoundFont cutoff of 0 absolute cents at this rate.
    const uint32_t rate = r.run->mixing_rate;
    if (r.sf2_column_rate != rate) {
        r.sf2_column_rate = rate;
        r.sf2_column_offset = (float)(64.0 * std::log2(8.1757989156 * 360.0 / rate / CUTOFF_MIN));
    }
    b.sf2_column_offset = r.sf2_column_offset;
    b.channels = r.pool->channels;
    return b;
}

// The kernel variant of a voice's block: filtered or not, into the echo slot or not, 8 or 3 points.
inline int kernel_flags(const BlockInputs& b, const Voice& v) {
    return b.base_flags | (v.filter_on ? MIX_FILTER : 0) | (v.echo_on && b.echo_switch ? MIX_ECHO : 0);
}

// Rounded to nearest (the callback's mode); far out-of-range sums stay out of range instead of wrapping.
// On x86 this is lrint's own instruction, inline: the same result (a NaN gives 0) without the call.
inline int round_sample(float x) {
    x = std::clamp(x, -1073741824.0f, 1073741824.0f);
#ifdef KOBLA_RENDER_X86
    return (int)_mm_cvtss_si64(_mm_set_ss(x));
#else
    return (int)std::lrint(x);
#endif
}

// lrint's result (a long in the current rounding mode; out of range or NaN: LONG_MIN) without the call.
inline long round_long(float x) {
#ifdef KOBLA_RENDER_X86
    return (long)_mm_cvtss_si64(_mm_set_ss(x));
#else
    return std::lrint(x);
#endif
}

inline int clip16(int x) {
    return x < -32768 ? -32768 : (x > 32767 ? 32767 : x);
}

// The sends' tiny dither (denormal-free): the generator's number times 2^-23 around zero.
inline float dither_value(uint32_t state) {
    return (float)((int)((state >> 16) & 0x3FFF) - 8192) * (1.0f / 8388608.0f);
}

// The generator four steps at once: x -> A^4 x + C (A^3 + A^2 + A + 1), modulo 2^32.
constexpr uint32_t LCG_A = SYNTH_RANDOM_MUL, LCG_C = SYNTH_RANDOM_ADD;
constexpr uint32_t LCG_A4 = LCG_A * LCG_A * LCG_A * LCG_A;
constexpr uint32_t LCG_C4 = LCG_C * (LCG_A * LCG_A * LCG_A + LCG_A * LCG_A + LCG_A + 1u);

void seed_mix_buffer(Renderer& r, int n) {
    float* const mix = r.mix_buffer;
    float *left = mix_row(mix, MIX_SLOT_LEFT), *right = mix_row(mix, MIX_SLOT_RIGHT);
    float *revb = mix_row(mix, MIX_SLOT_REVB), *chorus = mix_row(mix, MIX_SLOT_CHORUS),
          *echo = mix_row(mix, MIX_SLOT_ECHO);
    uint32_t state = r.pool->rng.state;
    int i = 0;
#ifdef KOBLA_RENDER_X86
    // Four frames per step from four lanes of the same sequence, so the numbers and the generator's
    // state afterwards are those of drawing one per frame.
    uint32_t lane[4];
    lane[0] = state * LCG_A + LCG_C;
    for (int j = 1; j < 4; j++) lane[j] = lane[j - 1] * LCG_A + LCG_C;
    for (; i + 4 <= n; i += 4) {
        __m128i bits = _mm_setr_epi32((int)lane[0], (int)lane[1], (int)lane[2], (int)lane[3]);
        bits = _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 16), _mm_set1_epi32(0x3FFF)),
                             _mm_set1_epi32(8192));
        const __m128 d = _mm_mul_ps(_mm_cvtepi32_ps(bits), _mm_set1_ps(1.0f / 8388608.0f));
        _mm_storeu_ps(left + i, _mm_setzero_ps());
        _mm_storeu_ps(right + i, _mm_setzero_ps());
        _mm_storeu_ps(revb + i, d);
        _mm_storeu_ps(chorus + i, d);
        _mm_storeu_ps(echo + i, d);
        state = lane[3];
        for (uint32_t& l : lane) l = l * LCG_A4 + LCG_C4;
    }
#endif
    for (; i < n; i++) {
        state = state * LCG_A + LCG_C;
        left[i] = right[i] = 0.0f;
        revb[i] = chorus[i] = echo[i] = dither_value(state);
    }
    r.pool->rng.state = state;
}

// The next voice's record and the first of the sample frames it will read are fetched while this voice
// mixes: between two blocks they leave the first-level cache (the kernel's tables, the other voices'
// samples and the effects' lines pass through it), and otherwise each voice would start by waiting.
inline void prefetch_voice(const Voice& v) {
    const char* p = reinterpret_cast<const char*>(&v);
    for (size_t o = 0; o < sizeof(Voice); o += 64) __builtin_prefetch(p + o);
    __builtin_prefetch(p + sizeof(Voice) - 1);
    // As an address only (a prefetch never faults): the frames before the position may lie before the data.
    const uintptr_t d =
        reinterpret_cast<uintptr_t>(v.sample_data) + 2 * (uintptr_t)(uint32_t)v.position.whole;
    for (int o = -16; o < 256; o += 64) __builtin_prefetch(reinterpret_cast<const void*>(d + o));
    if (v.sf2) sf2_voice_prefetch(v.sf);
}

void glide_pan(Voice& v) {
    if (v.current_pan != v.target_pan) v.current_pan += v.current_pan < v.target_pan ? 1 : -1;
    v.gain_left = (float)(64 - v.current_pan) * PAN_UNIT;
    v.gain_right = 1.0f - v.gain_left;
}

// Pitch offset of the block in cents from the filter envelope, vibrato and portamento; also the filter
// envelope's cutoff offset in Hz.
int block_cents(Renderer& r, Voice& v, float* filter_offset) {
    int cents = 0;
    *filter_offset = 0.0f;
    if (v.filter_env.in_use) {
        env_step(&v.filter_env);
        float e = env_value(&v.filter_env);
        if (v.filter_on) {
            *filter_offset = e * v.filter_env_depth * 44100.0f;
            v.filter_step = 0;
        }
        if (v.pitch_env_depth != 0.0f) cents = (int)round_long(e * v.pitch_env_depth * 100.0f);
    }
    int d = v.vibrato_depth;
    int modulation = r.pool->channels->chan[v.channel].modulation;
    if (d != 0 || modulation != 0) {
        int d2 = d >= 0 ? d + modulation / 4 : d - modulation / 4;
        if (d2 != 0 && v.osc.output != 0) cents += (v.osc.output * d2) >> 13;
    }
    if (v.glide_offset != 0.0f) {
        float g = v.glide_offset;
        cents += (int)round_long(g);
        float g2 = g + v.glide_step;
        v.glide_offset = g * g2 <= 0.0f ? 0.0f : g2;
    }
    return cents;
}

// Filter coefficients for the block (from the voice's cache when the step has not changed); returns the
// gain compensation.
float block_filter(Renderer& r, Voice& v, uint32_t step, float filter_offset) {
    MixParams& p = r.mix_params;
    if (step != v.filter_step) {
        const Channels& cs = *r.pool->channels;
        double c1 = std::min((double)step * SPEED_TO_CUTOFF, CUTOFF_MAX);
        double c2 = ((double)v.cutoff + filter_offset) / r.run->mixing_rate * 180.0;
        double c = std::min(std::min(c1, c2) * v.channel_cutoff_factor, CUTOFF_MAX);
        if (!chan_is_drum(cs, v.channel)) c = std::min(c * v.velocity_brightness, CUTOFF_MAX);
        int column = filter_column(c * v.cutoff_spread);
        int row = (v.resonance + cs.chan[v.channel].resonance - 64) / 4;
        row = row < 0 ? 0 : (row > FILTER_ROWS - 1 ? FILTER_ROWS - 1 : row);
        const float* pair = filter_coef_table + 2 * (row * FILTER_COLUMNS + column);
        v.filter_coef1 = pair[0];
        v.filter_coef2 = pair[1];
        v.filter_gain = filter_gain_table[column];
        v.cutoff_index = (float)column;
        v.filter_step = step;
    }
    p.mix_flt_a = v.filter_coef1;
    p.mix_flt_b = v.filter_coef2;
    p.mix_flt_s1 = v.filter_state1;
    p.mix_flt_s2 = v.filter_state2;
    return v.filter_gain;
}

float reverb_send(const BlockInputs& b, const Voice& v) {
    if (!b.no_reverb_controller) return v.reverb_send * b.revb_gain * b.reverb_level;
    // A SoundFont voice keeps its zone's own send, and the controller it never had adds none, as in the
    // reference player: a font without sends plays dry.
    if (v.sf2) return sf2_zone_reverb_send(v.sf) * b.revb_gain * b.reverb_level;
    return (float)(b.revb_gain * b.reverb_level * NO_CONTROLLER_REVERB);
}

void set_kernel_inputs(Renderer& r, const BlockInputs& b, const Voice& v, uint32_t step, int n) {
    MixParams& p = r.mix_params;
    p.mix_gain_l = v.gain_left;
    p.mix_gain_r = v.gain_right;
    p.mix_send_revb = reverb_send(b, v);
    p.mix_send_chorus = v.chorus_send * b.chorus_level;
    p.mix_send_echo = v.echo_send * b.echo_send_gain;
    p.mix_pos = v.position.whole;
    p.mix_pos_frac = v.position.frac;
    p.mix_end = v.end.whole;
    p.mix_end_frac = v.end.frac;
    p.mix_looping = v.looping;
    if (v.looping) {
        p.mix_loop_len = v.loop_length.whole;
        p.mix_loop_len_frac = v.loop_length.frac;
    }
    p.mix_count = n;
    // The kernel needs a positive step; a saturated pitch stays at the largest one.
    p.mix_step = step > 0x7FFFFFFFu ? 0x7FFFFFFF : (int32_t)step;
    p.mix_out = r.mix_buffer;
    p.mix_data = v.sample_data;
}

// Filter coefficients of a SoundFont voice for a cutoff in absolute cents: the tables have 64 columns
// per octave from CUTOFF_MIN degrees, so the column is linear in cents.
float sf2_block_filter(Renderer& r, const BlockInputs& b, Voice& v, float cents) {
    long column = round_long(std::clamp(cents, 1500.0f, 13500.0f) * (64.0f / 1200.0f) + b.sf2_column_offset);
    column = std::clamp(column, 0L, (long)FILTER_COLUMNS - 1);
    int row = v.sf.q_row + (b.channels->chan[v.channel].resonance - 64) / 4;
    row = std::clamp(row, 0, FILTER_ROWS - 1);
    // Most cutoffs stay in their column from block to block: the pair and its compensation are then the
    // voice's own copies (filter_step holding the pair's index + 1), and the table, which the kernel's
    // tables push out of the first-level cache, is not read.
    const uint32_t index = (uint32_t)(row * FILTER_COLUMNS + column);
    if (index + 1 != v.filter_step) {
        v.filter_step = index + 1;
        const float* pair = filter_coef_table + 2 * index;
        v.filter_coef1 = pair[0];
        v.filter_coef2 = pair[1];
        // Unit gain at 0 Hz, as the reference players' filter has: the kernel's filter is 4 / (1 - a - b)
        // there (its zeros at the Nyquist frequency add 1 + 2 + 1). The definition language's voices keep
        // the tables' own compensation, which their levels are voiced for.
        v.filter_gain = (1.0f - pair[0] - pair[1]) * 0.25f;
    }
    MixParams& p = r.mix_params;
    p.mix_flt_a = v.filter_coef1;
    p.mix_flt_b = v.filter_coef2;
    p.mix_flt_s1 = v.filter_state1;
    p.mix_flt_s2 = v.filter_state2;
    return v.filter_gain;
}

void finish_kernel(Renderer& r, int index, int flags) {
    VoicePool& pool = *r.pool;
    Voice& v = pool.voices[index];
    MixParams& p = r.mix_params;
    int result = mix_voice(p, flags);
    if (r.stems) stems_take_voice(*r.stems, index, r.mix_buffer, p.mix_send_chorus != 0.0f);
    if (v.filter_on) {
        v.filter_state1 = p.mix_flt_s1;
        v.filter_state2 = p.mix_flt_s2;
    }
    if (result == 0) {
        v.position.whole = p.mix_pos;
        v.position.frac = p.mix_pos_frac;
    } else {
        voice_free(pool, index);
    }
}

// Every SoundFont voice's envelopes and LFOs, one voice after the other before any is mixed: their states
// and the level table stay in the cache from one voice to the next, and one voice's loads need not wait
// for the kernel of the one before. A voice that has finished is freed (routed first, as the mixing loop
// would have routed it). Lists the voices left in use, in voice order, and returns their count: the
// mixing loop walks the list instead of the whole pool (up to 256 records, most of them idle).
int step_sf2_voices(Renderer& r, int16_t* sounding) {
    VoicePool& pool = *r.pool;
    int count = 0;
    for (int i = 0; i < pool.count; i++) {
        Voice& v = pool.voices[i];
        if (!voice_in_use(v)) continue;
        if (!v.sf2 || sf2_voice_step(v.sf)) {
            sounding[count++] = (int16_t)i;
            continue;
        }
        if (r.stems) stems_route_voice(*r.stems, pool, i);
        voice_free(pool, i);
    }
    return count;
}

// A SoundFont voice's block, its envelopes and LFOs stepped already: pitch, cutoff and level, then the
// kernel.
void render_voice_sf2(Renderer& r, const BlockInputs& b, int index, int n) {
    VoicePool& pool = *r.pool;
    Voice& v = pool.voices[index];
    if (++r.voices_sounding > r.voices_peak) r.voices_peak = r.voices_sounding;
    // The modulation wheel and channel pressure each deepen the vibrato LFO's pitch swing (by 50 cents at
    // full travel unless the zone says otherwise).
    const Channel& ch = b.channels->chan[v.channel];
    const float* live = v.sf.live_amount;
    float wheel = ((float)ch.modulation * live[SF2_LIVE_WHEEL_VIBRATO] +
                   (float)ch.pressure * live[SF2_LIVE_PRESSURE_VIBRATO]) *
                  (1.0f / 127.0f);
    int cents = (int)round_long(sf2_voice_cents(v.sf, wheel));
    uint32_t step = cents != 0 ? voice_block_step(pool, v, cents) : v.step;
    float amplitude = b.main_gain * v.sf.amplitude * v.sf.gain * v.volume_factor;
    if (b.treble) amplitude *= 1.4f;
    MixParams& p = r.mix_params;
    set_kernel_inputs(r, b, v, step, n);
    float h = 1.0f;
    if (v.filter_on)
        h = sf2_block_filter(r, b, v, sf2_voice_cutoff_cents(v.sf));
    else
        p.mix_flt_a = p.mix_flt_b = 0.0f;
    p.mix_vol = h * v.previous_amplitude;
    p.mix_vol_step = h * (amplitude - v.previous_amplitude) / b.frames;
    v.previous_amplitude = amplitude;
    v.step_used = step;
    finish_kernel(r, index, kernel_flags(b, v));
}

// One voice's block: every block-rate control, then the kernel.
void render_voice(Renderer& r, const BlockInputs& b, int index, int n) {
    VoicePool& pool = *r.pool;
    Voice& v = pool.voices[index];
    if (v.sf2) return render_voice_sf2(r, b, index, n);
    if (env_finished(&v.env1) && env_finished(&v.env2)) {
        voice_free(pool, index);
        return;
    }
    if (++r.voices_sounding > r.voices_peak) r.voices_peak = r.voices_sounding;
    glide_pan(v);
    env_step(&v.env1);
    float u = env_value(&v.env1);
    if (v.env2.in_use) {
        env_step(&v.env2);
        u = (u + env_value(&v.env2)) * 0.5f;
    }
    float filter_offset;
    int cents = block_cents(r, v, &filter_offset);
    uint32_t step = cents != 0 ? voice_block_step(pool, v, cents) : v.step;
    float t = v.volume_factor;
    if (v.tremolo_depth != 0 && v.osc.output != 0 && t != 0.0f)
        t = (float)(t * (v.tremolo_depth * v.osc.output * TREMOLO_SCALE + 1.0));
    float amplitude = b.main_gain * u * v.zone_level * t;
    if (b.treble) amplitude *= 1.4f;
    osc_step(&v.osc);
    osc_compute_output(&v.osc);

    MixParams& p = r.mix_params;
    set_kernel_inputs(r, b, v, step, n);
    float h = 1.0f;
    if (v.filter_on) {
        h = block_filter(r, v, step, filter_offset);
    } else {
        p.mix_flt_a = p.mix_flt_b = 0.0f;
    }
    if (!v.ramp_started) {
        p.mix_vol = h * amplitude;
        p.mix_vol_step = 0.0f;
        v.ramp_started = 1;
    } else {
        p.mix_vol = h * v.previous_amplitude;
        p.mix_vol_step = h * (amplitude - v.previous_amplitude) / b.frames;
    }
    v.previous_amplitude = amplitude;
    v.step_used = step;

    finish_kernel(r, index, kernel_flags(b, v));
}

void update_peaks(Renderer& r, const int16_t* out, int n) {
    int left = 0, right = 0;
    const int li = r.swap_channels ? 1 : 0;
    for (int i = 0; i < n; i++) {
        int a = std::abs((int)out[2 * i + li]), b = std::abs((int)out[2 * i + 1 - li]);
        left = std::max(left, a);
        right = std::max(right, b);
    }
    left = std::min(left, 32767);
    right = std::min(right, 32767);
    if (left > r.peak_left) r.peak_left = (uint16_t)left;
    if (right > r.peak_right) r.peak_right = (uint16_t)right;
}

// Each frame's left and right rounded (round_sample) into consecutive pairs.
void round_pairs(const float* mix, int32_t* pairs, int n) {
    const float *left = mix_row(mix, MIX_SLOT_LEFT), *right = mix_row(mix, MIX_SLOT_RIGHT);
    int i = 0;
#ifdef KOBLA_RENDER_X86
    // Four frames per step: clamped, a NaN made 0, rounded in the current mode, as round_sample does.
    const __m128 low = _mm_set1_ps(-1073741824.0f), high = _mm_set1_ps(1073741824.0f);
    auto round4 = [&](__m128 x) {
        return _mm_cvtps_epi32(_mm_and_ps(_mm_min_ps(_mm_max_ps(x, low), high), _mm_cmpord_ps(x, x)));
    };
    for (; i + 4 <= n; i += 4) {
        const __m128i l = round4(_mm_loadu_ps(left + i)), r = round4(_mm_loadu_ps(right + i));
        _mm_storeu_si128((__m128i*)(pairs + 2 * i), _mm_unpacklo_epi32(l, r));
        _mm_storeu_si128((__m128i*)(pairs + 2 * i + 4), _mm_unpackhi_epi32(l, r));
    }
#endif
    for (; i < n; i++) {
        pairs[2 * i] = round_sample(left[i]);
        pairs[2 * i + 1] = round_sample(right[i]);
    }
}

// Without effects: the rounded pairs clipped to 16 bits.
void write_dry_output(const Renderer& r, const int32_t* pairs, int16_t* out, int n) {
    int i = 0;
#ifdef KOBLA_RENDER_X86
    for (; i + 4 <= n; i += 4) {
        __m128i clipped = _mm_packs_epi32(_mm_loadu_si128((const __m128i*)(pairs + 2 * i)),
                                          _mm_loadu_si128((const __m128i*)(pairs + 2 * i + 4)));
        if (r.swap_channels) clipped = _mm_shufflehi_epi16(_mm_shufflelo_epi16(clipped, 0xB1), 0xB1);
        _mm_storeu_si128((__m128i*)(out + 2 * i), clipped);
    }
#endif
    for (; i < n; i++) {
        int left = clip16(pairs[2 * i]), right = clip16(pairs[2 * i + 1]);
        out[2 * i] = (int16_t)(r.swap_channels ? right : left);
        out[2 * i + 1] = (int16_t)(r.swap_channels ? left : right);
    }
}

}  // namespace

void renderer_init(Renderer& r, const CONFIG_PROG& cfg, RunSettings& run, PlaybackState& play,
                   VoicePool& pool) {
    r.pool = &pool;
    r.run = &run;
    r.play = &play;
    r.surround = (int)std::min<uint32_t>(cfg.surround, 3);
    r.swap_channels = cfg.swap_channels != 0;
    r.reverb_level = cfg.reverb_level;
    r.chorus_level = cfg.chorus_level;
    r.echo_send_gain = cfg.echo_params[1] * cfg.echo_level;
}

void renderer_reset_counts(Renderer& r) {
    r.voices_sounding = 0;
    r.voices_peak = 0;
}

void render_output_frame(const Renderer& r, int left, int right, int* prev, int16_t* out) {
    if (r.surround > 0) {
        int d = ((left - right) * (1 << (4 + r.surround))) >> 8;
        left += d;
        right -= d;
    }
    if (r.treble) {
        left -= (prev[0] * 96) >> 8;
        prev[0] = left;
        right -= (prev[1] * 96) >> 8;
        prev[1] = right;
    }
    left = clip16(left);
    right = clip16(right);
    out[0] = (int16_t)(r.swap_channels ? right : left);
    out[1] = (int16_t)(r.swap_channels ? left : right);
}

void render_block(Renderer& r, int16_t* out, int n) {
    VoicePool& pool = *r.pool;
    r.last_random = synth_random(pool.rng);
    if (r.hooks.block_events) r.hooks.block_events(r.hooks.block_ctx);
    seed_mix_buffer(r, n);
    if (r.stems) stems_seed(*r.stems, r.mix_buffer, n);
    r.voices_sounding = 0;
    const BlockInputs inputs = block_inputs(r);
    int16_t sounding[MAX_VOICES];
    const int count = step_sf2_voices(r, sounding);
    for (int k = 0; k < count; k++) {
        const int i = sounding[k];
        if (k + 1 < count) prefetch_voice(pool.voices[sounding[k + 1]]);
        if (r.stems) stems_route_voice(*r.stems, pool, i);
        render_voice(r, inputs, i, n);
    }
    if (!r.output_active) return;

    render_finish_mix(r, r.mix_buffer, r.fx, r.treble_prev, out, n);
    if (r.stems) stems_finish_block(r, *r.stems, n);
    if (r.meters) update_peaks(r, out, n);
}

void render_finish_mix(const Renderer& r, float* mix, Effects* fx, int (*treble_prev)[2], int16_t* out,
                       int n) {
    int32_t pairs[2 * MIX_BLOCK_MAX];
    if (fx && effects_enabled(*fx)) {
        effects_process(*fx, mix, n);
        round_pairs(mix, pairs, n);
        int* prev = treble_prev[fx->eco.echo_switch ? 1 : 0];
        for (int i = 0; i < n; i++) render_output_frame(r, pairs[2 * i], pairs[2 * i + 1], prev, out + 2 * i);
    } else {
        round_pairs(mix, pairs, n);
        write_dry_output(r, pairs, out, n);
    }
}

void render_callback(Renderer& r, int16_t* buffer, int frames) {
    const bool measuring = r.run->cpu_level <= 0;
    int64_t start = measuring ? ticks_now() : 0;
    std::fenv_t saved;
    std::fegetenv(&saved);
    std::fesetround(FE_TONEAREST);
    const int tam_blq = r.run->tam_blq;
    if (frames == r.run->blocks_per_buffer * tam_blq) {
        if (r.output_active) {
            for (int b = 0; b < r.run->blocks_per_buffer; b++)
                render_block(r, buffer + 2 * b * tam_blq, tam_blq);
            r.play->block_counter += r.run->blocks_per_buffer;
            if (r.hooks.capture) r.hooks.capture(r.hooks.capture_ctx, buffer, frames);
        }
    }
    std::fesetenv(&saved);
    r.cpu_ticks = measuring ? (r.cpu_ticks + (ticks_now() - start)) / 2 : 0;
}
