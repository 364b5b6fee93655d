// Stems: beside the mix, one signal per MIDI channel (or per program and drum kit) rendered in the same
// pass. What the kernel added to the mix buffer for a voice (the buffer after it less the buffer before
// it) is added to the voice's stem's own mix buffer; each stem runs its own reverb, chorus and echo on
// its own sends and the output stage of the mix. Voices are allocated and stolen once, for the mix, and
// the effects are linear, so the stems add up to the mix (within rounding, where the mix does not clip)
// while the mix itself is rendered exactly as without stems.
//
// Threads: stems_create, stems_free and the effects' sink on the control thread before rendering; the
// rest on the rendering side, with the renderer.
#pragma once

#include <cstdint>

#include "config/cfg.h"
#include "render/effects.h"
#include "render/mixer.h"
#include "synth/channels.h"
#include "synth/voices.h"

struct Renderer;

enum class StemKind { CHANNEL, PROGRAM };

// Keys of the program stems: programs 0..127, then drum kits 0..127 from STEM_KIT_KEY.
const int STEM_KIT_KEY = 128;
const int STEM_PROGRAM_KEYS = 256;
// Program stems made when the render starts; the programs and kits of a song take them in the order
// they first sound.
const int STEM_PROGRAM_SLOTS = 32;

struct Stem {
    alignas(64) float mix[MIX_BUFFER_FLOATS];
    Effects fx;
    int treble_prev[2][2] = {};
    int16_t* out = nullptr;  // one record buffer of stereo frames
    int key = -1;            // the channel, or the program key; -1 while unused
    bool sounded = false;    // a voice has been rendered into it; its effects and output run from then
};

struct Stems {
    StemKind kind = StemKind::CHANNEL;
    int count = 0;  // stems made
    Stem* stem = nullptr;
    Effects* mix_fx = nullptr;  // the mix's effects, whose switches the stems follow
    // Fed the seed alone, the blank runs the effects every block, so that a stem whose chorus starts
    // late takes up the chorus's sweep where it stands (its reverb and echo, time-invariant, need not).
    Stem* blank = nullptr;
    int16_t stem_of_key[STEM_PROGRAM_KEYS];         // program stems: -1 while the key has no stem
    int16_t voice_stem[MAX_VOICES] = {};            // the stem each voice slot renders into; -1: none
    alignas(64) float previous[MIX_BUFFER_FLOATS];  // the mix buffer before the voice being rendered
    int block = 0;                                  // frames of the block being rendered
    int frames = 0;                                 // frames of one record buffer
    int cursor = 0;                                 // frames of the buffer rendered so far
    int voices_unrouted = 0;                        // program stems: voices of keys beyond the stems made
};

// Makes the stems for buffers of `frames` stereo frames, each with effects built as the mix's are.
void stems_create(Stems& s, StemKind kind, const CONFIG_PROG& cfg, uint32_t fs, int frames);
void stems_free(Stems& s);
// The channel layer's sink of effect messages for the mix's effects and every stem's.
EffectSink stems_effects_sink(Stems& s, Effects& mix);

// Every stem's block starts from the mix's seeded buffer (its tiny send dither too).
void stems_seed(Stems& s, const float* mix, int n);
// Called for each voice in use before the renderer renders it: a voice's first block gives it its stem.
void stems_route_voice(Stems& s, const VoicePool& pool, int index);
// After the kernel added voice `index` into the mix buffer: what it added, into the voice's stem
// (`chorus`: the voice sends to the chorus).
void stems_take_voice(Stems& s, int index, const float* mix, bool chorus);
// Effects and output stage of every stem that has sounded for the block, into the stems' buffers at
// the cursor (a stem's buffer holds nothing before it sounds).
void stems_finish_block(const Renderer& r, Stems& s, int n);
