// The live MIDI input port on JACK, through libjack itself: the port's events reach the receiver on
// JACK's thread, system-exclusive messages joined and an unterminated one dropped at the next status
// byte (live_join_event), where a layer that waits for its F7 would swallow everything after it.
#pragma once

#include "host/midi_input.h"

// "kobla:midi_in", connected to the source `choice` names (as midi_input_open says); null when no
// JACK server answers or the named source is not there.
std::unique_ptr<MidiInputPort> jack_midi_input_open(const char* choice, MidiReceiver receiver, void* ctx);
