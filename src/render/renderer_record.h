// Record mode: the record buffer, the record step (one buffer rendered, folded to mono if asked,
// handed to the output's writer while the song plays and for about two seconds after, or the length
// the command line asks for), and the count of the samples that hit full scale.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/sound_writer.h"
#include "audio/wav.h"
#include "core/runtime.h"
#include "core/strings.h"
#include "render/renderer.h"

// How long a render runs. By default the tail is the whole buffers of about two seconds after the
// last buffer in which the song played; any other length is counted in blocks from the song's end.
struct RecordLength {
    int tail_blocks = -1;         // blocks after the song's end; -1: the default tail
    bool end_at_silence = false;  // the tail ends once the output has stayed quiet for SILENCE_SECONDS
    long long max_blocks = 0;     // blocks written at most; 0: no cap
};

// The quiet that ends a tail with end_at_silence: every sample below -90 dBFS (|value| <= 1 of 32768)
// for half a second, longer than the echo's default delay (0.4 s), so an echo still to come is not cut.
const int SILENCE_LARGEST = 1;
const double SILENCE_SECONDS = 0.5;
// The longest tail with end_at_silence when no tail length is given.
const double SILENCE_TAIL_SECONDS = 30.0;

// Seconds as whole blocks, rounded up.
int record_blocks_for(double seconds, const RunSettings& run);

struct RecordState {
    int16_t* buffer = nullptr;  // samples per buffer stereo frames
    int tail = 0;               // buffers still to write after the song ended
    std::unique_ptr<SoundWriter> writer;
    char path[PATH_SIZE] = "";  // the output path, as shown and reported
    int channels = 2;
    long long bytes_written = 0;  // 16-bit data bytes handed to the writer
    long long data_limit = WAV_MAX_DATA_BYTES;
    int64_t progress_due_ms = 0;  // when the program shows its progress line next (steady clock)
    const char* pass_text = "";   // before the progress line: which pass of a two-pass render
    bool measuring = false;       // the measuring pass of such a render: nothing to say about its end
    RecordLength length;
    long long frames_written = 0;
    long long clipped = 0;  // values written at full scale (-32768 or 32767, before the fold to mono)
    // The song's extent, for lengths counted in blocks.
    enum SongStage { SONG_WAITING, SONG_PLAYING, SONG_OVER } song = SONG_WAITING;
    double song_pos_before = 0.0;  // play.song_pos before the buffer
    double song_start_pos = 0.0;   // play.song_pos when the song's first buffer began
    long long song_start_frame = 0;
    int tail_blocks_left = 0;
    int quiet_blocks = 0;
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
// the error code set. A kept output with clipped samples says how many on standard error.
int record_close(RecordState& rec, bool keep = true);

enum : int { RECORD_GO_ON = 0, RECORD_DONE = 1, RECORD_FULL = 2, RECORD_WRITE_FAILED = 3 };
// Called before each buffer is rendered: where the song stands.
inline void record_before_render(RecordState& rec, const PlaybackState& play) {
    rec.song_pos_before = play.song_pos;
}
// Renders one buffer through the block callback (asserting record mode) and writes it (record_write).
int record_step(RecordState& rec, Renderer& r, const RunSettings& run, const PlaybackState& play,
                int start_file_given);
// The rendered buffer in rec.buffer written while the song plays or its tail runs (folded to mono first
// when asked): whole buffers with the default tail, else whole blocks up to the song's end and the
// tail's length. RECORD_DONE once the tail has run out after a song given at start-up, or at once when
// max_blocks are written (said on standard error). RECORD_FULL,
// reported with the output path and nothing written, when the buffer would take the data past
// data_limit: the file stays whole and can still be closed. RECORD_WRITE_FAILED after a write error,
// reported with the output path; the file is closed (the program ends with status 1).
int record_write(RecordState& rec, const RunSettings& run, const PlaybackState& play, int start_file_given);
// Size of the output so far as a 16-bit WAV file, header included.
inline long long record_file_size(const RecordState& rec) {
    return rec.writer ? 44 + rec.bytes_written : 0;
}
