/*
 * Runs the engine on the sound device's thread and notices when the device stops. soundcard_start
 * opens the device and takes over its block count, then install_block_callback lets it call the
 * engine; before that, watch has nothing to judge. watch compares played segments between turns,
 * closes a stalled device and leaves later turns to try_again, which repeats both steps with the
 * stored request. A nonzero lost_ms_ marks that retrying state.
 */
#include "player/sound_card.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/clock.h"

namespace {

void render_engine(void* ctx, int16_t* buffer, int frames) {
    engine_render(*static_cast<Engine*>(ctx), buffer, frames, engine_clock_us());
}

}  // namespace

SoundCardOutput::~SoundCardOutput() {
    dsound_close(sound_);
}

int SoundCardOutput::soundcard_start(Engine& e, const AudioRequest& request, AudioFailure* why) {
    request_ = request;
    progress_ms_ = monotonic_ms();
    e.render.output_active = 1;
    int blocks = 0;
    if (!dsound_open(sound_, *device_, request, e.run.tam_blq, e.run.blocks_per_buffer, &blocks, why)) {
        e.render.output_active = 0;
        return -1;
    }
    EngineLock hold(e);
    e.run.blocks_per_buffer = blocks;
    e.run.samples_per_buffer = blocks * e.run.tam_blq;
    return 0;
}

void SoundCardOutput::install_block_callback(Engine& e) {
    sound_output_install(sound_, render_engine, &e);
    installed_ = true;
    progress_ms_ = monotonic_ms();
}

SoundCardOutput::Watch SoundCardOutput::watch(Engine& e, AudioFailure* why) {
    if (!installed_) return DEVICE_PLAYING;
    const int64_t now = monotonic_ms();
    if (lost_ms_ != 0) return try_again(e, now, why);
    const uint64_t segments = sound_.segments.load(std::memory_order_relaxed);
    if (segments != segments_seen_) {
        segments_seen_ = segments;
        progress_ms_ = now;
        return DEVICE_PLAYING;
    }
    // Long periods need more patience than LOST_MS: 16384 frames at 44100 Hz last 371 ms, so the
    // limit becomes 4 * 371 = 1484 ms. The max with 1 keeps a zero rate from dividing.
    const int64_t period_ms = int64_t(device_->period_frames()) * 1000 / std::max<uint32_t>(request_.rate, 1);
    if (now - progress_ms_ < std::max(LOST_MS, 4 * period_ms)) return DEVICE_PLAYING;
    // The tries stay with the layer that played: an automatic choice must not land on another one.
    const int api = audio_api_from_name(device_->api_name());
    if (api >= 0) request_.api = AudioApi(api);
    dsound_close(sound_);
    lost_ms_ = now;
    next_try_ms_ = now + RETRY_MS;
    gave_up_ = false;
    return DEVICE_LOST;
}

SoundCardOutput::Watch SoundCardOutput::try_again(Engine& e, int64_t now, AudioFailure* why) {
    if (now < next_try_ms_) return DEVICE_PLAYING;
    next_try_ms_ = now + RETRY_MS;
    if (soundcard_start(e, request_, why) == 0) {
        install_block_callback(e);
        segments_seen_ = sound_.segments.load(std::memory_order_relaxed);
        lost_ms_ = 0;
        return DEVICE_BACK;
    }
    // DEVICE_PLAYING here only means there is nothing new to report; gave_up_ lets DEVICE_GONE out
    // once per loss.
    if (gave_up_ || now - lost_ms_ < GIVE_UP_MS) return DEVICE_PLAYING;
    gave_up_ = true;
    return DEVICE_GONE;
}

int SoundCardOutput::step(Engine&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(DISPLAY_TICK_MS));
    return RECORD_GO_ON;
}

int SoundCardOutput::close(Engine&) {
    dsound_close(sound_);
    return 0;
}
