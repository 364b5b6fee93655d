// Live MIDI input from the host's MIDI layer (JACK MIDI, or the ALSA sequencer), through RtMidi.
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

// Opens the program's input port ("kobla:midi_in" on JACK when a server runs, else the ALSA sequencer
// port "Kobla") and connects it to a source: with `choice` empty the first source there is (none is
// fine: others can connect later), with a number that source, with a text the first source whose name
// contains it. "none" opens nothing. Null when nothing could be opened; nothing is reported, as a
// program without a MIDI device simply plays without one.
std::unique_ptr<MidiInputPort> midi_input_open(const char* choice, MidiReceiver receiver, void* ctx);
