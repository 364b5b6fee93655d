// A live MIDI input port of the host, as the program sees it (the host's MIDI layer, JACK MIDI or the ALSA
// sequencer through RtMidi, is src/platform/midi_input.h).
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
