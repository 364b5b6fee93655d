// Record mode: the record buffer, the record step (one buffer rendered, folded to mono if asked,
// written while the song plays and for about two seconds after) and the WAV output file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "audio/wav.h"
#include "core/runtime.h"
#include "core/strings.h"
#include "render/renderer.h"

struct RecordState {
    int16_t* buffer = nullptr;  // samples per buffer stereo frames
    int tail = 0;               // buffers still to write after the song ended
    FILE* wav = nullptr;
    char path[PATH_SIZE] = "";  // the output path, as shown and reported
    int channels = 2;
    long long bytes_written = 0;  // data bytes after the header
    long long data_limit = WAV_MAX_DATA_BYTES;
    int64_t progress_due_ms = 0;  // when the program shows its progress line next (steady clock)
};

// Buffers written after the song's last active buffer: about two seconds.
inline int record_tail_buffers(const RunSettings& run) {
    return (int)(2 * run.mixing_rate / (uint32_t)run.samples_per_buffer + 1);
}

void record_alloc(RecordState& rec, const RunSettings& run);
void record_free(RecordState& rec);
// Creates the WAV file at the mixing rate, 16-bit, one channel with mono recording, else two; with a
// stdio buffer of one record buffer so that every step is one write. 0, or -1 with the error code set.
int record_create(RecordState& rec, const char* path, const RunSettings& run);
// Closes the WAV file, patching its sizes. 0, or -1 with the error code set.
int record_close(RecordState& rec);

enum : int { RECORD_GO_ON = 0, RECORD_DONE = 1, RECORD_FULL = 2, RECORD_WRITE_FAILED = 3 };
// Renders one buffer through the block callback (asserting record mode) and writes it (record_write).
int record_step(RecordState& rec, Renderer& r, const RunSettings& run, const PlaybackState& play,
                int start_file_given);
// The rendered buffer in rec.buffer written while the song plays or its tail runs (folded to mono first
// when asked). RECORD_DONE once the tail has run out after a song given at start-up. RECORD_FULL,
// reported with the output path and nothing written, when the buffer would take the data past
// data_limit: the file stays whole and can still be closed. RECORD_WRITE_FAILED after a write error,
// reported with the output path; the file is closed (the program ends with status 1).
int record_write(RecordState& rec, const RunSettings& run, const PlaybackState& play, int start_file_given);
// Size of the output file so far, header included.
inline long long record_file_size(const RecordState& rec) {
    return rec.wav ? 44 + rec.bytes_written : 0;
}
