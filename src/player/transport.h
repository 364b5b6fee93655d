// The transport operations the windows, the console and remote control call. Control thread; each takes
// the engine lock for its whole effect, so the audio thread sees it at a buffer's edge.
#pragma once

#include "player/engine.h"
#include "player/song.h"

// Toggles the playing flag; every sounding note is released either way.
void engine_pause_toggle(Engine& e);
// Seeks forward `seconds` (nothing for 0 or less): the song's events run without sound.
void engine_skip(Engine& e, int seconds);
// Opens and plays the current file again.
SongResult engine_restart(Engine& e);
// Main volume in dB (clamped to -79..24; below -78.01 dB the gain is 0).
void engine_set_volume(Engine& e, float db);
// Every sounding note of the 16 channels gets its note off. The caller holds the lock.
void engine_release_notes(Engine& e);
