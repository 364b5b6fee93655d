// The block renderer: the block callback that fills one output buffer, block by block (sequencer step,
// per-voice block updates, the mixer kernel, the effects stage, the output stage), with the voice
// counts, output peaks and the processor time it keeps.
//
// Threads: render_callback and everything it calls run on the rendering side only (the audio thread,
// or a control thread that renders a file), with the engine lock held (src/player/engine.h);
// renderer_init on the control thread before rendering starts.
#pragma once

#include <cstdint>

#include "config/cfg.h"
#include "core/runtime.h"
#include "render/effects.h"
#include "render/mixer.h"
#include "synth/voices.h"

struct Stems;

// What the renderer calls besides the voices, in the style of every hook on the render path (a context
// pointer and plain functions; a null function is skipped): at the start of every block the events due
// in it (the engine's live messages, and the sequencer's step while a song plays), and the spectrum
// analyser's capture of every finished buffer.
struct RenderHooks {
    void* block_ctx = nullptr;
    void (*block_events)(void* ctx) = nullptr;
    void* capture_ctx = nullptr;
    void (*capture)(void* ctx, const int16_t* frames, int count) = nullptr;
};

struct Renderer {
    alignas(64) float mix_buffer[MIX_BUFFER_FLOATS];
    MixParams mix_params;

    // What it reads; set once by renderer_init.
    VoicePool* pool = nullptr;
    RunSettings* run = nullptr;
    PlaybackState* play = nullptr;
    Effects* fx = nullptr;  // null or not built: the effects stage is off (no reverb, chorus, echo)
    RenderHooks hooks;
    Stems* stems = nullptr;  // null unless record mode writes stems beside the mix (render/stems.h)

    // Switches.
    int output_active = 0;  // sound card opened or record mode
    int treble = 0;         // x 1.4 on the voices and the treble filter on the output
    int surround = 0;       // 0..3
    int swap_channels = 0;
    int meters = 0;                // peak tracking on
    int no_reverb_controller = 0;  // the song sends no reverb controller: fixed reverb send

    // Levels (from the settings).
    float reverb_level = 0.0f;
    float chorus_level = 0.0f;
    float echo_send_gain = 0.0f;  // second echo parameter x echo level

    // Counters and state kept for the whole run.
    int last_random = 0;      // the block's number from the generator, for an information screen
    int voices_sounding = 0;  // in the last block
    int voices_peak = 0;      // since the last synthesis reset
    uint16_t peak_left = 0, peak_right = 0;
    int treble_prev[2][2] = {};  // [with echo][channel]: previous output of the treble filter
    int64_t cpu_ticks = 0;       // smoothed ticks (1 193 182 per second) of the last buffer
    // Filter column of a SoundFont cutoff of 0 absolute cents at sf2_column_rate (set on first use).
    float sf2_column_offset = 0.0f;
    uint32_t sf2_column_rate = 0;
};

// Binds the renderer to the engine's state and copies the levels and switches of the settings.
void renderer_init(Renderer& r, const CONFIG_PROG& cfg, RunSettings& run, PlaybackState& play,
                   VoicePool& pool);
// The voice counts of the synthesis reset.
void renderer_reset_counts(Renderer& r);

// Fills buffer (frames stereo 16-bit frames) when frames = blocks per buffer x tam_blq; otherwise
// leaves buffer and the synthesis state as they are. Float-to-integer conversions round to nearest
// inside; the caller's floating-point state is restored on return.
void render_callback(Renderer& r, int16_t* buffer, int frames);
// Renders n = tam_blq frames into out.
void render_block(Renderer& r, int16_t* out, int n);

// The effects (fx, when given and enabled) and the output stage of a block of the mix buffer `mix`
// into n output frames; the mix's own (r.mix_buffer, r.fx, r.treble_prev) or a stem's.
void render_finish_mix(const Renderer& r, float* mix, Effects* fx, int (*treble_prev)[2], int16_t* out,
                       int n);
// The output stage for one frame: surround, treble (state prev[2]), clipping; writes L, R to out[0..1]
// or swapped. Exposed for the tests of the output stage.
void render_output_frame(const Renderer& r, int left, int right, int* prev, int16_t* out);
