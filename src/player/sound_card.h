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
    // Once per turn of the control loop: a device that has played nothing for LOST_MS (its server
    // killed or restarted, its card unplugged) is closed, then opened again every RETRY_MS; the engine
    // waits meanwhile, so the song goes on where it stopped. DEVICE_GONE once, after GIVE_UP_MS of
    // tries; the tries go on.
    enum Watch { DEVICE_PLAYING, DEVICE_LOST, DEVICE_BACK, DEVICE_GONE };
    Watch watch(Engine& e, AudioFailure* why);
    // soundcard_stop: the block callback removed (after a segment in progress), the device closed.
    int close(Engine& e) override;

    const SoundOutput& sound() const { return sound_; }
    const AudioDevice& device() const { return *device_; }

    static constexpr int DISPLAY_TICK_MS = 50;
    static constexpr int64_t LOST_MS = 1000;
    static constexpr int64_t RETRY_MS = 1000;
    static constexpr int64_t GIVE_UP_MS = 30000;

   private:
    std::unique_ptr<AudioDevice> device_;
    SoundOutput sound_;
    AudioRequest request_;
    bool installed_ = false;
    uint64_t segments_seen_ = 0;
    int64_t progress_ms_ = 0;  // when the device last played a segment (or was opened)
    int64_t lost_ms_ = 0;      // when it was found lost; 0 while it plays
    int64_t next_try_ms_ = 0;
    bool gave_up_ = false;
    Watch try_again(Engine& e, int64_t now, AudioFailure* why);
};
