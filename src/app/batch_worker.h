// One song of a batch run, rendered in a process forked for it from the prepared engine.
#pragma once

#include "app/batch_songs.h"
#include "front/program.h"

// In the forked process: renders the song to its output and writes "SECONDS PEAK CLIPPED SHA256\n" to
// result_fd (PEAK: the highest sample, 0 .. 32768), then ends with status 0; a failure is reported on
// standard error and ends with status 1.
[[noreturn]] void batch_render_child(Program& p, const BatchSong& song, int result_fd);
