// Open and play: one song from its file to the playing flag (read, parse, pre-scan, samples, seek).
#pragma once

#include "app/engine.h"

// Stops the current song and plays the named file. A file that cannot be read or parsed is reported
// and leaves the program without a song; sample loading failures follow the store's rules (fatal).
void open_and_play(Engine& e, const char* name);
// Every sounding note of the 16 channels gets its note off.
void release_all_notes(Engine& e);
