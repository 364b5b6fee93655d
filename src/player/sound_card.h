// Sound-card mode: the engine rendered on the sound device's thread. The host's step only waits for the
// next display tick; start-up opens the device (soundcard_start), later installs the engine as the
// block callback, and shutdown closes it (soundcard_stop).
#pragma once

#include <memory>

#include "audio/sound_output.h"
#include "player/output.h"

class SoundCardOutput : public Output {
   public:
    explicit SoundCardOutput(std::unique_ptr<AudioDevice> device) : device_(std::move(device)) {}
    ~SoundCardOutput() override;
    // Marks the output active, opens and starts the device at the mixing rate and fits the buffer
    // geometry (blocks per buffer, samples per buffer) to its period. 0, or -1 with `why` filled.
    int soundcard_start(Engine& e, const AudioRequest& request, AudioFailure* why);
    // The engine becomes the block callback: from the next segment on the device plays the engine.
    void install_block_callback(Engine& e);
    // Waits for the next display tick (DISPLAY_TICK_MS); the sound is made on the device's thread.
    int step(Engine& e) override;
    // soundcard_stop: the block callback removed (after a segment in progress), the device closed.
    int close(Engine& e) override;

    const SoundOutput& sound() const { return sound_; }
    const AudioDevice& device() const { return *device_; }

    static constexpr int DISPLAY_TICK_MS = 50;

   private:
    std::unique_ptr<AudioDevice> device_;
    SoundOutput sound_;
};
