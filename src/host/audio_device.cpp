/*
 * Converts between audio API names and their enum values, and implements the in-memory device.
 * open() stores the callback, start() lets it run, and pull() then calls it on the caller's thread
 * until close() clears it.
 */
#include "host/audio_device.h"

#include <cstring>

#include "core/strings.h"

namespace {
// Indexed by AudioApi, so the order must match the enum's values 0 to 3.
const char* const API_NAMES[] = {"auto", "jack", "pulse", "alsa"};
}

const char* audio_api_name(AudioApi api) {
    return API_NAMES[api];
}

int audio_api_from_name(const char* name) {
    for (int a = 0; a < 4; a++)
        if (std::strcmp(name, API_NAMES[a]) == 0) return a;
    return -1;
}

bool MemoryAudioDevice::open(const AudioRequest& request, AudioFill fill, void* ctx, AudioFailure* why) {
    if (refuse) {
        cad_copy(why->api, api_name(), sizeof why->api);
        cad_copy(why->device, request.device, sizeof why->device);
        cad_copy(why->reason, refuse, sizeof why->reason);
        return false;
    }
    fill_ = fill;
    ctx_ = ctx;
    return true;
}

bool MemoryAudioDevice::start(AudioFailure*) {
    running_ = fill_ != nullptr;
    return running_;
}

void MemoryAudioDevice::close() {
    running_ = false;
    fill_ = nullptr;
}

bool MemoryAudioDevice::pull(int periods, std::vector<int16_t>& played) {
    for (int p = 0; p < periods; p++) {
        if (!running_) return false;
        // The old end is kept as an offset because resize may move the buffer; a period of 256
        // adds 512 samples.
        const size_t at = played.size();
        played.resize(at + size_t(period_) * 2);
        fill_(ctx_, played.data() + at, period_);
    }
    return true;
}
