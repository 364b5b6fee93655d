// A live MIDI input port of the host, as the program sees it (the host's MIDI layer, JACK MIDI through
// libjack or the ALSA sequencer through RtMidi, is src/platform/midi_input.h), and the joining of a
// layer's raw events into whole messages.
//
// Threads: the receiver is called on the MIDI layer's own thread, once per short message, in order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// One short message (up to 3 bytes), or a whole system-exclusive message from 0xF0 to 0xF7.
using MidiReceiver = void (*)(void* ctx, const uint8_t* bytes, int len);

class MidiInputPort {
   public:
    virtual ~MidiInputPort() = default;
    // "jack: kobla:midi_in <- source" and the like, for the log.
    virtual std::string description() const = 0;
};

// The events of a MIDI layer that hands over its bytes as they came (JACK MIDI), made whole messages:
// a system-exclusive message split over events is joined; one left unterminated ends at the next
// status byte, as MIDI 1.0 has it (real-time bytes, F8..FF, may come inside it and pass), and is
// dropped, so that what follows plays. No allocation: it runs on the layer's real-time thread.
struct SysexJoin {
    static constexpr int MAX = 256;  // longer ones are handed on cut here (the engine drops them)
    uint8_t bytes[MAX] = {};
    int len = 0;
    bool open = false;
    uint32_t unterminated = 0;  // messages dropped at a status byte
};
// Hands each whole message of one event to deliver(bytes, len).
template <typename Deliver>
void live_join_event(SysexJoin& j, const uint8_t* bytes, int len, Deliver&& deliver);

template <typename Deliver>
void live_join_event(SysexJoin& j, const uint8_t* bytes, int len, Deliver&& deliver) {
    if (len <= 0) return;
    if (!j.open && bytes[0] != 0xF0) {
        deliver(bytes, len);
        return;
    }
    for (int i = 0; i < len; i++) {
        const uint8_t b = bytes[i];
        if (b >= 0xF8) {
            deliver(&b, 1);
            continue;
        }
        if (b == 0xF0 || !j.open) {  // a new message; one still open is dropped
            if (j.open) j.unterminated++;
            if (b != 0xF0) return live_join_event(j, bytes + i, len - i, deliver);
            j.open = true;
            j.len = 0;
        }
        if (b >= 0x80 && b != 0xF0 && b != 0xF7) {
            j.open = false;
            j.unterminated++;
            return live_join_event(j, bytes + i, len - i, deliver);
        }
        if (j.len < SysexJoin::MAX) j.bytes[j.len++] = b;
        if (b == 0xF7) {
            j.open = false;
            deliver(j.bytes, j.len);
        }
    }
}
