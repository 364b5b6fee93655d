// Live MIDI as a port delivers it, from arbitrary bytes: each byte b is followed by a message of
// (b & 63) bytes handed to the engine's live input (a zero length renders a buffer instead, which takes
// the queued messages through the channel handlers). Running status, system-exclusive messages, and
// data or real-time bytes anywhere they can fall; at the end All Sound Off must leave no key held.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/errors.h"
#include "support/engine_rig.h"

namespace {

struct LiveRig : EngineRig {
    LiveRig() : EngineRig(1) {
        error_set_sink([](const char*) {});
        InstrumentMaker m = maker();
        const int sample = m.add_sample(400, 60, 100, 390);
        const int env = m.add_envelope(0, 2, 0, 10, 100, 5, 1);
        for (int prog : {0, 1, 48}) m.add_instrument(0, prog, sample, env);
        m.add_drum(0, 36, sample, env);
        bank_fill_defaults(&e.juego);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static LiveRig rig;
    std::vector<int16_t> buffer(size_t(rig.e.run.samples_per_buffer) * 2);
    int64_t now_us = 0;
    size_t i = 0;
    while (i < size) {
        const size_t n = std::min<size_t>(data[i] & 63, size - i - 1);
        if (n == 0) {
            rig.render(buffer.data(), now_us += 3000);
        } else {
            engine_live_input(rig.e, data + i + 1, int(n), now_us);
        }
        i += 1 + n;
    }
    rig.render(buffer.data(), now_us += 3000);
    // All Sound Off on every channel: whatever came before, no voice may still hold its key (or be
    // held by the pedal), and one input's notes do not carry into the next.
    for (uint8_t ch = 0; ch < 16; ch++) {
        const uint8_t off[3] = {uint8_t(0xB0 | ch), 120, 0};
        engine_live_input(rig.e, off, 3, now_us);
    }
    rig.render(buffer.data(), now_us += 3000);
    const Readouts& r = engine_readouts(rig.e);
    for (int v = 0; v < r.voice_count; v++)
        if (r.voice[v].state == ACTI || r.voice[v].state == SUST) __builtin_trap();
    for (int k = 0; k < 8; k++) rig.render(buffer.data(), now_us += 3000);
    return 0;
}
