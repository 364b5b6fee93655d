// Chorus: two modulated delay lines driven by the same mono send with opposite phases of a slow
// triangle, written downward in groups of four and read with 3-point interpolation.
#pragma once

#include <cstdint>

#include "core/runtime.h"
#include "render/reverb_v4.h"

const int RET_MODU_GUARD = 6;  // frames copied past the end for the interpolation

struct RetModu {
    int32_t retardo = 0;
    float feedback = 0.0f;
    int32_t pos = 0;
    double read_pos = 0.0;
    double read_step = 0.0;
    int32_t read_fix = 0;
    int32_t step_fix = 0;
    int32_t countdown = 0;
    float phase = 0.0f;
    float rate = 0.0f;
    float modul = 0.0f;
    int32_t resta = 0;
    float* buf = nullptr;  // retardo + RET_MODU_GUARD floats
};

// line[0] is left, line[1] right.
struct Chorus {
    RetModu line[2];
    // The 256 phases of 3-point weights, each padded with a zero so that one phase is one vector.
    float weights[256][4] = {};
    float in[REVB_BLQ] = {};
    float out_l[REVB_BLQ] = {};
    float out_r[REVB_BLQ] = {};
};

void ret_modu_init(RetModu& rm, int base, float feedback, float rate, float phase, float modul, int resta,
                   uint32_t fs);
void ret_modu_free(RetModu& rm);

void chorus_init(Chorus& ch, uint32_t fs, const float (*interp3)[3]);
void chorus_free(Chorus& ch);
void chorus_process(Chorus& ch);
// The same for n frames (whole groups) from in to out_l, out_r.
void chorus_process_block(Chorus& ch, const float* in, float* out_l, float* out_r, int n);
