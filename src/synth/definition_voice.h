// The definition language's voice model: a note-on of an instrument or drum of the definition file (and
// of the SoundFont form of INSTRUM, whose zones it maps onto its own) becomes one voice with its three
// envelopes (amplitude, second amplitude, filter), its modulator's oscillator, portamento and the
// definition's filter; the channel's volume, pan and sends reach it by the definition language's curves.
#pragma once

#include "synth/voices.h"

// The instrument (drum) index is a valid one of the tables; a note whose first amplitude envelope names
// none is dropped (`notes_dropped`) before any voice is taken or cut.
void definition_note_on_melodic(VoicePool& pool, int channel, int key, int velocity, int instrument);
void definition_note_on_drum(VoicePool& pool, int channel, int key, int velocity, int drum);

extern const VoiceModel DEFINITION_VOICE_MODEL;
