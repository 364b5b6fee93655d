// The effects stage of the renderer: echo, then reverb and chorus, group by group over a block of the
// mix buffer.
#pragma once

#include <cstdint>

#include "render/chorus.h"
#include "render/echo.h"
#include "render/mixer.h"
#include "render/reverb.h"
#include "render/tap_chorus.h"

// One block's outputs laid out per signal, and the reverb's send with the echo's returns added.
struct EffectsScratch {
    alignas(16) float revb[REVB_MAX_BLOCK];
    alignas(16) float el[REVB_MAX_BLOCK];
    alignas(16) float er[REVB_MAX_BLOCK];
    alignas(16) float rl[REVB_MAX_BLOCK];
    alignas(16) float rr[REVB_MAX_BLOCK];
    alignas(16) float cl[REVB_MAX_BLOCK];
    alignas(16) float cr[REVB_MAX_BLOCK];
};

// How a stereo effect's two outputs reach the sides: mid (l + r) and side (l - r) scaled apart.
struct StereoImage {
    float mid = 1.0f, side = 1.0f;
};

// SoundFonts are voiced for the reference player's effects: its reverb is narrow (width 0.5) and its
// chorus puts nearly all its output into the difference of the sides. With SoundFont instruments our
// reverb goes through this image, measured on corpus songs with both General MIDI SoundFonts (each
// effect's part of the output: a full render minus one without it) to match the reference's mid and side
// energies within about 1 dB; the chorus is the reference's own kind (render/tap_chorus.h).
const StereoImage SOUNDFONT_REVERB_IMAGE = {0.676f, 0.30f};
// Our chorus sends are five times the reference's (controller 93 at 127 gives 1 against its 0.2), times
// the default chorus level 0.8: a gain of 1/4, which matches the chorus's part of the output on corpus
// songs within about 0.5 dB.
const float SOUNDFONT_CHORUS_GAIN = 0.25f;

struct Effects {
    Reverb reverb;
    Chorus chorus;
    TapChorus tap_chorus;  // the chorus of SoundFont instruments
    Eco eco;
    int built = 0;           // reverb, chorus and echo were prepared (digital effects on)
    int effects_switch = 1;  // toggled from the MIDI information window
    // Settings copied from the configuration at start-up.
    float echo_params[3] = {0.4f, 0.3f, 0.5f};
    float echo_to_revb_level = 0.55f;
    // Set when the instruments come from a SoundFont: the tap chorus and the reverb's image; the definition
    // language's instruments keep the effects as they are.
    bool soundfont_effects = false;
    // Set on a stem whose voices have sent nothing to the chorus: the chorus is not run and returns
    // nothing (render/stems.h).
    bool chorus_idle = false;
    EffectsScratch scratch;
};

// Start-up, only with digital effects on (after the mixer tables): reverb, chorus and echo for the
// mixing rate.
void effects_init(Effects& fx, uint32_t fs);
void effects_free(Effects& fx);
// Whether the renderer should call effects_process this block.
inline bool effects_enabled(const Effects& fx) {
    return fx.built && fx.effects_switch;
}
// Runs the stage over n frames (a multiple of REVB_BLQ) of the mix buffer (its rows 16-byte aligned); on
// return the left and right rows hold the final signal (dry + echo + reverb + chorus), not yet rounded.
void effects_process(Effects& fx, float* mix, int n);
