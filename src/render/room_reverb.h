// The reverb General MIDI SoundFonts are voiced for, as the reference player has it (room size 0.2, no
// damping, width 0.5, level 0.9): after a 46 ms pre-delay, a feedback delay network of eight slowly swept
// delay lines mixed by a Householder matrix, each line's gain set for the room's decay, and a narrow
// stereo image. Used instead of our reverb when the instruments come from a SoundFont.
#pragma once

#include <cstdint>

#include "render/swept_sine.h"

const int ROOM_LINES = 8;

struct RoomLine {
    float* buf = nullptr;  // size frames
    int size = 0;
    int write = 0, read = 1;
    float centre = 0.0f;  // the unmodulated read position, moved on every `rate` frames
    int depth = 0, rate = 1, countdown = 0;
    float frac = 0.0f, allpass = 0.0f;  // the all-pass interpolator
    SweptSine sweep;
    float gain = 0.0f;                // the line's share of the decay
    float left = 0.0f, right = 0.0f;  // its signs and level in each output
};

struct RoomReverb {
    RoomLine lines[ROOM_LINES];
    float* pre = nullptr;  // the input's delay before the network, pre_size frames
    int pre_size = 0, pre_pos = 0;
    float cross = 0.0f;  // how much of each output goes into the other (the width)
    float input_gain = 0.0f;
};

// `gain` scales the input (1 is the reference's level for a send of the same size).
void room_reverb_init(RoomReverb& rv, uint32_t fs, float gain);
void room_reverb_free(RoomReverb& rv);
// n frames of mono send `in`, scaled by `in_scale`, into out_l and out_r (written, not added).
void room_reverb_block(RoomReverb& rv, const float* in, float in_scale, float* out_l, float* out_r, int n);
