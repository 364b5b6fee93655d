// Stereo reverb: input low-pass, four stages per channel, a damped delay from each channel's output fed
// crosswise into the other's input. Ten presets, three of them named.
#pragma once

#include <cstdint>

#include "core/runtime.h"
#include "render/reverb_lines.h"

const int MAX_DAT_REVB = 10;
const int REVB_STAGES = 4;
const double REVB_DEFAULT_LEVEL = 4.6;
const int REVB_MAX_BLOCK = 128;  // frames one call of the block operations may take

struct ReverbFilter {
    float a = 0.0f, b = 0.0f, G = 0.0f;  // a for the older history value, b for the latest
    float s1 = 0.0f, s2 = 0.0f;
    // How frame k of a group answers to the history alone (derived from a and b by reverb_filter_prepare).
    float from_s1[REVB_BLQ] = {}, from_s2[REVB_BLQ] = {};
};

struct ReverbPreset {
    char name[16] = "";
    int32_t stage_retardo[2][REVB_STAGES] = {};
    float stage_coef[2][REVB_STAGES] = {};
    int32_t flt_retardo[2] = {};
    float flt_coef[2] = {}, flt_damp[2] = {}, flt_gain[2] = {};
    float a = 0.0f, b = 0.0f, G = 0.0f;
    double level = 0.0;
};

// Channel 0 is left, 1 is right.
struct Reverb {
    RevbRet stage[2][REVB_STAGES];
    RetFlt flt[2];
    ReverbFilter filter;
    float z[2][REVB_BLQ] = {};  // the feedback each channel received in the last group
    double level = REVB_DEFAULT_LEVEL;
    float revb_gain = 0.0f;  // input gain the renderer applies to every reverb send
    // Group buffers shared with the renderer.
    float in[REVB_BLQ] = {};
    float out_l[REVB_BLQ] = {};
    float out_r[REVB_BLQ] = {};
    ReverbPreset presets[MAX_DAT_REVB];
    int preset_loaded = 0;
    int macro = 0;  // reverb type number last selected, kept for display
};

// Input filter coefficients for a cutoff in degrees (clamped to 170) and a ripple.
void reverb_filter_design(ReverbFilter& f, double cutoff, double ripple);
// Derives the per-group history response after a, b changed.
void reverb_filter_prepare(ReverbFilter& f);

void reverb_init(Reverb& rv, uint32_t fs);
void reverb_free(Reverb& rv);  // the program keeps its reverb for life; tests release theirs
void reverb_process(Reverb& rv);
// The same for n frames (whole groups, at most REVB_MAX_BLOCK and at most the damped delays' length)
// from in to out_l, out_r; out_l and out_r of the record end up holding the last group's output.
void reverb_process_block(Reverb& rv, const float* in, float* out_l, float* out_r, int n);
void reverb_set_level(Reverb& rv, double level);
// fs is the mixing rate the named presets' filter cutoffs are scaled for.
void reverb_presets_init(Reverb& rv, uint32_t fs);
void reverb_preset_load(Reverb& rv, int num);
void reverb_preset_save(Reverb& rv, int num);
void reverb_select_macro(Reverb& rv, int type);
