// The SoundFont voices in the pool: a note-on of a SoundFont instrument or drum starts one voice per zone
// whose key and velocity ranges hold the note, all of one `note_id`, each set up from its zone (sample
// addresses and loop, and the zone's own state, src/synth/sf2_voice.h); the channel's volume, pan and
// sends reach them by the SoundFont default modulators, and the zone's own modulators follow the
// controllers they read.
#pragma once

#include "synth/voices.h"

// The instrument (drum) index is a valid one of the tables and has SoundFont zones. A melodic note-on
// becomes the channel's last key (portamento) when it is played.
void sf2_note_on_melodic(VoicePool& pool, int channel, int key, int velocity, int instrument);
void sf2_note_on_drum(VoicePool& pool, int channel, int key, int velocity, int drum);

extern const VoiceModel SF2_VOICE_MODEL;
