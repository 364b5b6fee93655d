// The sound device as the sound output sees it: a stream of 16-bit stereo frames at the mixing rate
// that calls back for each period on a thread of its own. The RtAudio implementation (JACK, PulseAudio
// or PipeWire, ALSA) lives in src/platform; MemoryAudioDevice here is the in-memory one the tests drive.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

enum AudioApi : int { AUDIO_API_AUTO = 0, AUDIO_API_JACK, AUDIO_API_PULSE, AUDIO_API_ALSA };

// "auto", "jack", "pulse", "alsa"; the API of a name, or -1.
const char* audio_api_name(AudioApi api);
int audio_api_from_name(const char* name);

struct AudioRequest {
    AudioApi api = AUDIO_API_AUTO;
    const char* device = "";  // empty: the API's default output
    uint32_t rate = 44100;
    uint32_t period_frames = 256;  // a wish; the device (a JACK server) may impose its own
};

// Why a device could not be opened: the API and device tried, and the library's reason.
struct AudioFailure {
    char api[16] = "";
    char device[128] = "";
    char reason[512] = "";
};

// Called on the device's thread for every period: fill `frames` interleaved stereo frames.
using AudioFill = void (*)(void* ctx, int16_t* out, int frames);

class AudioDevice {
   public:
    virtual ~AudioDevice() = default;
    // Opens the stream without starting it; false with `why` filled. On success the period the
    // device chose is period_frames().
    virtual bool open(const AudioRequest& request, AudioFill fill, void* ctx, AudioFailure* why) = 0;
    virtual bool start(AudioFailure* why) = 0;
    // Stops and closes; returns after a fill in progress has returned. Safe when nothing is open.
    virtual void close() = 0;
    virtual int period_frames() const = 0;
    // Frames the device holds beyond the period (0 when it does not tell).
    virtual int latency_frames() const = 0;
    // Periods the device reported as late (under-runs), since open.
    virtual uint32_t xruns() const = 0;
    virtual const char* api_name() const = 0;
};

// A device in memory: pull() plays as many periods as asked on the caller's thread.
class MemoryAudioDevice : public AudioDevice {
   public:
    explicit MemoryAudioDevice(int period_frames) : period_(period_frames) {}
    bool open(const AudioRequest& request, AudioFill fill, void* ctx, AudioFailure* why) override;
    bool start(AudioFailure* why) override;
    void close() override;
    int period_frames() const override { return period_; }
    int latency_frames() const override { return 0; }
    uint32_t xruns() const override { return 0; }
    const char* api_name() const override { return "memory"; }
    // Plays `periods` periods into `played` (appended); false once closed or before start.
    bool pull(int periods, std::vector<int16_t>& played);
    // A refusal for the next open (the reason is copied into the failure).
    const char* refuse = nullptr;

   private:
    int period_;
    AudioFill fill_ = nullptr;
    void* ctx_ = nullptr;
    std::atomic<bool> running_{false};
};
