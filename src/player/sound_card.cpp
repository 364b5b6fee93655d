/*
 * Puts the engine's rendering on a sound device, with a fixed order of calls: soundcard_start
 * opens the device and settles the buffer geometry, then install_block_callback gives it
 * render_engine with the engine as context.
 */
#include "player/sound_card.h"

#include <chrono>
#include <thread>

namespace {

void render_engine(void* ctx, int16_t* buffer, int frames) {
    engine_render(*static_cast<Engine*>(ctx), buffer, frames, engine_clock_us());
}

}  // namespace

SoundCardOutput::~SoundCardOutput() {
    dsound_close(sound_);
}

int SoundCardOutput::soundcard_start(Engine& e, const AudioRequest& request, AudioFailure* why) {
    e.render.output_active = 1;
    int blocks = 0;
    if (!dsound_open(sound_, *device_, request, e.run.tam_blq, e.run.blocks_per_buffer, &blocks, why)) {
        e.render.output_active = 0;
        return -1;
    }
    // Held only for the geometry update, after the device has opened; 8 blocks with a tam_blq of
    // 128 give 1024 samples per buffer.
    EngineLock hold(e);
    e.run.blocks_per_buffer = blocks;
    e.run.samples_per_buffer = blocks * e.run.tam_blq;
    return 0;
}

void SoundCardOutput::install_block_callback(Engine& e) {
    sound_output_install(sound_, render_engine, &e);
}

int SoundCardOutput::step(Engine&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(DISPLAY_TICK_MS));
    return RECORD_GO_ON;
}

int SoundCardOutput::close(Engine&) {
    dsound_close(sound_);
    return 0;
}
