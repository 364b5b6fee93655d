/*
 * Sends the program's sound to JACK, PulseAudio or ALSA through RtAudio. Opening tries one sound
 * system, or several in turn, and keeps the first where a device is found, the rate fits and the
 * stream opens; the reasons of failed tries are gathered for the caller. Once started, RtAudio
 * calls a static callback that passes each output buffer to the caller's fill function. A stream
 * can be started only after a successful open, while closing is allowed at any point.
 */
#include "platform/audio_rtaudio.h"

#include <RtAudio.h>
#include <alsa/asoundlib.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "core/strings.h"

namespace {

// The automatic choice does not reach this switch, since open replaces it with a list of concrete
// systems first.
RtAudio::Api rtaudio_api(AudioApi api) {
    switch (api) {
        case AUDIO_API_JACK:
            return RtAudio::UNIX_JACK;
        case AUDIO_API_PULSE:
            return RtAudio::LINUX_PULSE;
        default:
            return RtAudio::LINUX_ALSA;
    }
}

// The sound library's own complaints go to standard error; the reason that matters comes back in the
// failure line instead.
void alsa_quiet(const char*, int, const char*, int, const char*, ...) {}

// RtAudio writes some of its notices (a JACK server shutting the client down) to std::cerr whatever
// showWarnings says; the program says what matters in its own line. Nothing of ours writes there.
void rtaudio_quiet() {
    // A static's initializer runs once, however often a device is opened. Without a buffer the
    // stream drops what is written to it for the rest of the process; output through C stdio is
    // unaffected.
    static std::ostream* const silenced = [] {
        std::cerr.rdbuf(nullptr);
        return &std::cerr;
    }();
    (void)silenced;
}

const char* no_devices_reason(AudioApi api) {
    switch (api) {
        case AUDIO_API_JACK:
            return "no JACK server is running";
        case AUDIO_API_PULSE:
            return "no PulseAudio or PipeWire server answers";
        default:
            return "no ALSA output device";
    }
}

std::string rates_text(const std::vector<unsigned>& rates) {
    std::string text;
    for (unsigned r : rates) text += (text.empty() ? "" : ", ") + std::to_string(r);
    return text;
}

class RtAudioDevice : public AudioDevice {
   public:
    bool open(const AudioRequest& request, AudioFill fill, void* ctx, AudioFailure* why) override;
    bool start(AudioFailure* why) override;
    void close() override;
    int period_frames() const override { return period_; }
    int latency_frames() const override { return latency_; }
    uint32_t xruns() const override { return xruns_.load(std::memory_order_relaxed); }
    const char* api_name() const override { return audio_api_name(api_); }

   private:
    // Static because RtAudio takes a plain function pointer; the device comes back through self,
    // the user pointer given to openStream.
    static int callback(void* out, void*, unsigned frames, double, RtAudioStreamStatus status, void* self);
    bool open_api(AudioApi api, const AudioRequest& request, std::string& reason);
    bool choose_device(RtAudio& dac, const char* wanted, unsigned* id, std::string& reason);
    bool check_rate(const RtAudio::DeviceInfo& info, uint32_t rate, std::string& reason);

    std::unique_ptr<RtAudio> dac_;
    AudioApi api_ = AUDIO_API_AUTO;
    AudioFill fill_ = nullptr;
    void* ctx_ = nullptr;
    int period_ = 0;
    int latency_ = 0;
    // Raised on the audio callback's thread and read from others, hence atomic. Relaxed order is
    // enough because no other data depends on the count.
    std::atomic<uint32_t> xruns_{0};
};

int RtAudioDevice::callback(void* out, void*, unsigned frames, double, RtAudioStreamStatus status,
                            void* self) {
    RtAudioDevice& d = *static_cast<RtAudioDevice*>(self);
    if (status & RTAUDIO_OUTPUT_UNDERFLOW) d.xruns_.fetch_add(1, std::memory_order_relaxed);
    // The buffer holds interleaved stereo, so fill must write 2 * frames samples.
    d.fill_(d.ctx_, static_cast<int16_t*>(out), int(frames));
    // Zero keeps the stream running; RtAudio takes other values as a request to stop.
    return 0;
}

// Tries an exact name, then part of a name, then a device number, so a device actually named "2"
// wins over device number 2. An empty request takes the default device.
bool RtAudioDevice::choose_device(RtAudio& dac, const char* wanted, unsigned* id, std::string& reason) {
    const unsigned count = dac.getDeviceCount();
    if (wanted[0] == 0) {
        *id = dac.getDefaultOutputDevice();
        return true;
    }
    std::vector<std::string> names;
    for (unsigned i = 0; i < count; i++) {
        RtAudio::DeviceInfo info = dac.getDeviceInfo(i);
        // Devices that cannot be probed or lack stereo output keep an empty entry, so that
        // positions in names still equal device numbers.
        names.push_back(info.probed && info.outputChannels >= 2 ? info.name : "");
    }
    for (unsigned i = 0; i < count; i++)
        if (names[i] == wanted) return *id = i, true;
    for (unsigned i = 0; i < count; i++)
        if (!names[i].empty() && names[i].find(wanted) != std::string::npos) return *id = i, true;
    char* end = nullptr;
    const unsigned long number = std::strtoul(wanted, &end, 10);
    // The whole string must be a number below the count: with 4 devices "3" is accepted, while
    // "3x" and "4" fall through to the error.
    if (end != wanted && *end == 0 && number < count) return *id = unsigned(number), true;
    reason = "no output device of that name (there are:";
    for (const std::string& n : names)
        if (!n.empty()) reason += " '" + n + "'";
    reason += ")";
    return false;
}

bool RtAudioDevice::check_rate(const RtAudio::DeviceInfo& info, uint32_t rate, std::string& reason) {
    // With no rates listed there is nothing to compare, and openStream decides.
    if (info.sampleRates.empty()) return true;
    for (unsigned r : info.sampleRates)
        if (r == rate) return true;
    // A JACK server runs at one rate for all its clients, so the first entry is the rate to ask
    // for.
    if (api_ == AUDIO_API_JACK) {
        const unsigned server = info.sampleRates[0];
        reason = "JACK runs at " + std::to_string(server) + " Hz: use -m " + std::to_string(server);
    } else {
        reason = std::to_string(rate) + " Hz is not offered; the device offers " +
                 rates_text(info.sampleRates) + " Hz";
    }
    return false;
}

bool RtAudioDevice::open_api(AudioApi api, const AudioRequest& request, std::string& reason) {
    // Set before the checks because check_rate words its message by it; after success it also
    // answers api_name.
    api_ = api;
    try {
        dac_ = std::make_unique<RtAudio>(rtaudio_api(api));
        dac_->showWarnings(false);
        // A JACK server that is not running shows up as zero devices, not as an exception.
        if (dac_->getDeviceCount() == 0) {
            reason = no_devices_reason(api);
            return false;
        }
        RtAudio::StreamParameters out;
        if (!choose_device(*dac_, request.device, &out.deviceId, reason)) return false;
        out.nChannels = 2;
        if (!check_rate(dac_->getDeviceInfo(out.deviceId), request.rate, reason)) return false;
        RtAudio::StreamOptions options;
        // The JACK client "kobla" is the live MIDI input's (kobla:midi_in); the sound has a client of
        // its own.
        options.streamName = "kobla-audio";
        // Asks for real-time scheduling of the callback thread; the priority below matters only
        // with this flag.
        options.flags = RTAUDIO_SCHEDULE_REALTIME;
        options.priority = 80;
        unsigned frames = request.period_frames;
        // frames goes in as the wish and comes back as the size the system granted, so the period
        // is read from it only after this call.
        dac_->openStream(&out, nullptr, RTAUDIO_SINT16, request.rate, &frames, callback, this, &options);
        period_ = int(frames);
        latency_ = int(dac_->getStreamLatency());
        return true;
    } catch (const RtAudioError& e) {
        reason = e.getMessage();
    }
    return false;
}

bool RtAudioDevice::open(const AudioRequest& request, AudioFill fill, void* ctx, AudioFailure* why) {
    snd_lib_error_set_handler(alsa_quiet);
    rtaudio_quiet();
    // Stored before any stream exists, since the callback uses both without a check.
    fill_ = fill;
    ctx_ = ctx;
    xruns_ = 0;
    std::vector<AudioApi> apis{request.api};
    if (request.api == AUDIO_API_AUTO) apis = {AUDIO_API_JACK, AUDIO_API_PULSE, AUDIO_API_ALSA};
    std::string reasons;
    for (AudioApi api : apis) {
        std::string reason;
        if (open_api(api, request, reason)) return true;
        // A failed try may leave an RtAudio object behind. Dropping it frees the client before the
        // next system is tried, and leaves close with nothing to do if all of them fail.
        dac_.reset();
        // A single system gives its bare reason, such as "no ALSA output device"; with several,
        // each reason follows its system's name and a semicolon parts them.
        reasons += std::string(reasons.empty() ? "" : "; ") + (apis.size() > 1 ? audio_api_name(api) : "") +
                   (apis.size() > 1 ? ": " : "") + reason;
    }
    std::string tried;
    for (AudioApi api : apis) tried += std::string(tried.empty() ? "" : ", ") + audio_api_name(api);
    // Outside the automatic case the list has one entry, so tried is just that system's name.
    cad_copy(why->api, request.api == AUDIO_API_AUTO ? "auto" : tried.c_str(), sizeof why->api);
    cad_copy(why->device, request.device[0] ? request.device : "default", sizeof why->device);
    cad_copy(why->reason, reasons.c_str(), sizeof why->reason);
    return false;
}

// Needs an open that returned true, because dac_ is used without a check.
bool RtAudioDevice::start(AudioFailure* why) {
    try {
        dac_->startStream();
        return true;
    } catch (const RtAudioError& e) {
        cad_copy(why->api, api_name(), sizeof why->api);
        cad_copy(why->reason, e.getMessage().c_str(), sizeof why->reason);
    }
    return false;
}

void RtAudioDevice::close() {
    if (!dac_) return;
    try {
        // Stopping lets queued output play out before the stream is closed; a stream that was
        // opened but never started skips this step.
        if (dac_->isStreamRunning()) dac_->stopStream();
        if (dac_->isStreamOpen()) dac_->closeStream();
    } catch (const RtAudioError&) {
        // Closing a stream whose server has gone away: nothing is left to release.
    }
    // Reached after an exception too, so a second close finds no object and returns at once.
    dac_.reset();
}

}  // namespace

// The caller owns the device, which holds no stream until it is opened.
std::unique_ptr<AudioDevice> rtaudio_device() {
    return std::make_unique<RtAudioDevice>();
}
