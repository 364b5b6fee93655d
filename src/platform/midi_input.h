// Live MIDI input from the host's MIDI layer: JACK MIDI (through libjack), or the ALSA sequencer
// (through RtMidi).
#pragma once

#include "host/midi_input.h"

// Opens the program's input port ("kobla:midi_in" on JACK when a server runs, else the ALSA sequencer
// port "Kobla") and connects it to a source: with `choice` empty the first source there is (none is
// fine: others can connect later), with a number that source, with a text the first source whose name
// contains it. "none" opens nothing. Null when nothing could be opened; nothing is reported, as a
// program without a MIDI device simply plays without one.
std::unique_ptr<MidiInputPort> midi_input_open(const char* choice, MidiReceiver receiver, void* ctx);
