// Open and play: one song from its file (or its bytes) to the playing flag: stop and release the old
// song, read, parse, pre-scan, the samples it needs, the seek. Control thread; takes the engine lock
// for the loading, so the audio thread renders silence meanwhile and never sees a half-loaded song.
#pragma once

#include <cstdint>

#include "player/engine.h"

enum SongResult : int {
    SONG_PLAYING = 0,
    SONG_NOT_READ = 1,        // the file could not be read or parsed (reported): no song
    SONG_SAMPLES_FAILED = 2,  // samples failed to load (reported with the summary): the program ends
    SONG_OUT_OF_MEMORY = 3,   // out of memory even after unloading everything: the program ends
};

SongResult engine_open_song(Engine& e, const char* path);
// The same with the file's bytes already in memory; `name` is what reports and displays show.
SongResult engine_open_song_bytes(Engine& e, const uint8_t* data, long size, const char* name);
// The current song back at its start, as open and play leaves it before its seek (channels, voices cut,
// sequencer, pre-scan), without reading it again; nothing without a song. The caller holds the lock.
void engine_rewind_song(Engine& e);
// Without a song (live playing, a soft synthesizer for a keyboard): every defined sample loaded, so
// whatever program a live message selects sounds. SONG_PLAYING when they are in memory.
SongResult engine_load_every_sample(Engine& e);
// The exit status the program ends with after the result (0: it goes on).
int song_result_exit_code(SongResult r);
