// Record mode: the record buffer, the record step (one buffer rendered, folded to mono if asked,
// handed to the output's writer while the song plays and for about two seconds after).
#pragma once

#include <cstdint>
#include <memory>

#include "audio/sound_writer.h"
#include "audio/wav.h"
#include "core/runtime.h"
#include "core/strings.h"
#include "render/renderer.h"

struct RecordState {
    int16_t* buffer = nullptr;  // samples per buffer stereo frames
    int tail = 0;               // buffers still to write after the song ended
    std::unique_ptr<SoundWriter> writer;
    char path[PATH_SIZE] = "";  // the output path, as shown and reported
    int channels = 2;
    long long bytes_written = 0;  // 16-bit data bytes handed to the writer
    long long data_limit = WAV_MAX_DATA_BYTES;
    int64_t progress_due_ms = 0;  // when the program shows its progress line next (steady clock)
};

// Buffers written after the song's last active buffer: about two seconds.
inline int record_tail_buffers(const RunSettings& run) {
    return (int)(2 * run.mixing_rate / (uint32_t)run.samples_per_buffer + 1);
}

void record_alloc(RecordState& rec, const RunSettings& run);
void record_free(RecordState& rec);
// The layout of the output: the mixing rate, one channel with mono recording, else two.
SoundLayout record_layout(const RunSettings& run, SoundType type, SampleFormat format);
// The record buffer's size in bytes of 16-bit frames: our WAV writer's stdio buffer, one write a step.
long record_buffer_bytes(const RunSettings& run);
// Takes the writer of the output shown as path, made for layout.
void record_attach(RecordState& rec, const char* path, std::unique_ptr<SoundWriter> writer,
                   const SoundLayout& layout);
// Finishes the output (keep) or drops it, leaving no file and an earlier one as it was. 0, or -1 with
// the error code set.
int record_close(RecordState& rec, bool keep = true);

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
// Size of the output so far as a 16-bit WAV file, header included.
inline long long record_file_size(const RecordState& rec) {
    return rec.writer ? 44 + rec.bytes_written : 0;
}
