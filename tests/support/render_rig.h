// A renderer over a fresh voice pool and channels, with held voices on constant looping samples.
#pragma once

#include <cstdint>
#include <vector>

#include "render/renderer.h"

struct RenderRig {
    CONFIG_PROG cfg{};
    RunSettings run;
    PlaybackState play;
    Channels chans;
    VoicePool pool;
    Renderer r;
    std::vector<int16_t> dc = std::vector<int16_t>(64, 1000);

    // Buffers of blocks_per_buffer blocks of 128 frames; the output is active.
    explicit RenderRig(int blocks_per_buffer);
    // A held voice on a constant looping sample (dc by default) at unit step, amplitude 1, panned by
    // `pan` (-64..64).
    Voice& start_voice(int n, int pan = 0, const std::vector<int16_t>* data = nullptr);
};
