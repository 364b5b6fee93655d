// The mixer kernel: one voice, one block, interpolated, optionally filtered, ramped and added with five
// gains into the block's mix buffer. Also the start-up tables the kernel, the voice filter and the reverb
// read (interpolation, filter coefficients, filter gain compensation, cutoff index).
#pragma once

#include <cstdint>

// Flags of mix_voice (only the low four bits are looked at).
enum : int { MIX_ON = 1, MIX_FILTER = 2, MIX_ECHO = 4, MIX_SPLINE3 = 8 };

// The mix buffer: MIX_SLOTS rows of MIX_BLOCK_MAX floats, one row per signal (left, right, then the
// reverb, chorus and echo sends), so that the kernel adds a group of frames into each row with one
// multiply-add and the effects read their sends as plain arrays. Frame f of slot s is float
// s * MIX_BLOCK_MAX + f, whatever the block's length.
const int MIX_BLOCK_MAX = 128;
const int MIX_SLOTS = 5;
enum : int {
    MIX_SLOT_LEFT = 0,
    MIX_SLOT_RIGHT = 1,
    MIX_SLOT_REVB = 2,
    MIX_SLOT_CHORUS = 3,
    MIX_SLOT_ECHO = 4
};
const int MIX_BUFFER_FLOATS = MIX_BLOCK_MAX * MIX_SLOTS;

inline float* mix_row(float* mix, int slot) {
    return mix + slot * MIX_BLOCK_MAX;
}
inline const float* mix_row(const float* mix, int slot) {
    return mix + slot * MIX_BLOCK_MAX;
}

// Table geometry.
const int INTERP8_PHASES = 4096;
const int INTERP3_PHASES = 256;
const int FILTER_ROWS = 16;      // resonance rows
const int FILTER_COLUMNS = 512;  // cutoff columns, 64 per octave
const int CUTOFF_INDEX_SIZE = 8192;
const double CUTOFF_MIN = 0.703125;  // degrees of the sampling rate (360 = the rate)
const double CUTOFF_MAX = 170.0;
const double CUTOFF_INDEX_SCALE = 45.50858285650797;

// The kernel's input/output record. Sample values and amplitudes are in the raw 16-bit scale.
struct MixParams {
    int32_t mix_pos = 0;  // in/out: integer part of the read position (index into mix_data)
    uint16_t mix_pos_frac = 0;
    int32_t mix_end = 0;  // loop end when looping, else end of the sound
    uint16_t mix_end_frac = 0;
    int32_t mix_loop_len = 0;
    uint16_t mix_loop_len_frac = 0;
    int32_t mix_looping = 0;
    int32_t mix_count = 0;     // in/out: frames to render; on -1, frames left unrendered
    int32_t mix_step = 0;      // 16.16, positive
    float* mix_out = nullptr;  // in/out: next frame of the mix buffer's left row (its other slots a row on)
    const int16_t* mix_data = nullptr;
    float mix_gain_l = 0, mix_gain_r = 0, mix_send_revb = 0, mix_send_chorus = 0, mix_send_echo = 0;
    float mix_flt_s1 = 0, mix_flt_s2 = 0;  // in/out: filter history (latest, the one before)
    float mix_flt_a = 0, mix_flt_b = 0;    // a on s2 (minus the squared pole radius), b on s1
    float mix_vol = 0;                     // in/out: amplitude of the next frame
    float mix_vol_step = 0;
};

// Start-up tables, process-wide and read-only once built.
extern float interp8_table[INTERP8_PHASES][8];  // indexed by mix_pos_frac >> 4
// The same weights as integers: interp8_table is exactly interp8_fixed / INTERP8_ONE.
const int INTERP8_ONE = 32767;
extern int16_t interp8_fixed[INTERP8_PHASES][8];
extern float interp3_table[INTERP3_PHASES][3];  // indexed by mix_pos_frac >> 8
extern float* filter_coef_table;                // [row * FILTER_COLUMNS + column] pairs (a, b); from the heap
extern float filter_gain_table[FILTER_COLUMNS];
extern int16_t cutoff_index_table[CUTOFF_INDEX_SIZE];

// Builds the five tables; builds the coefficient table afresh if it exists. Also picks the kernel's
// code path for this processor.
void build_mixer_tables();
// Frees the coefficient table (end of the process, or tests checking memory).
void free_mixer_tables();
bool mixer_tables_built();
// Picks the kernel's code path for this processor (the vectorised one where AVX2 and FMA exist).
// build_mixer_tables calls it; the tables and the choice are process-wide and are built on the control
// thread before any thread renders.
void mixer_select_kernel();

// Pole pair of a two-pole Chebyshev low-pass (bilinear transform): cutoff in degrees of the sampling
// rate (180 = Nyquist), ripple in (0, 1); a multiplies the older history value, b the latest.
void lowpass_design(double cutoff, double ripple, float* a, float* b);

// Column of the coefficient and gain tables for a cutoff in degrees (clamped to 0.703125 ... 170).
int filter_column(double cutoff);

// Renders the voice described by p. 0: all frames rendered; -1: a one-shot sample ended (mix_count holds
// the frames not rendered); -2: MIX_ON clear, nothing done.
int mix_voice(MixParams& p, int flags);
// The same with the portable scalar code only (the reference of the vectorised path).
int mix_voice_scalar(MixParams& p, int flags);
