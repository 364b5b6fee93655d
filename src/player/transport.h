// The transport operations the windows, the console and remote control call. Control thread; each takes
// the engine lock for its whole effect, so the audio thread sees it at a buffer's edge.
#pragma once

#include "player/engine.h"
#include "player/song.h"

// Toggles the playing flag; every sounding note is released either way.
void engine_pause_toggle(Engine& e);
// Seeks `seconds` forward, or back when negative (to the start at most): the song's events up to the new
// position run without sound, from the start when going back; the sounding notes are cut going back.
void engine_skip(Engine& e, int seconds);
// The song ends now, as at its last event: the notes are released and no track stays active, so the
// run goes on as after any song's end (the next of continuous mode, or the end).
void engine_end_song(Engine& e);
// Opens and plays the current file again.
SongResult engine_restart(Engine& e);
// Main volume in dB (clamped to -79..24; below -78.01 dB the gain is 0).
void engine_set_volume(Engine& e, float db);
// Every sounding note of the 16 channels gets its note off. The caller holds the lock.
void engine_release_notes(Engine& e);
