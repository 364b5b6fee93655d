#include "render/renderer_record.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/errors.h"
#include "core/memory.h"

void record_alloc(RecordState& rec, const RunSettings& run) {
    // Four bytes per frame even for a mono file, since rendering is stereo and the folding happens
    // later in this same buffer.
    rec.buffer = (int16_t*)mem_alloc((long)run.samples_per_buffer * 4);
    rec.tail = 0;
}

void record_free(RecordState& rec) {
    if (rec.buffer) rec.buffer = (int16_t*)mem_free(rec.buffer);
}

SoundLayout record_layout(const RunSettings& run, SoundType type, SampleFormat format) {
    SoundLayout layout;
    layout.type = type;
    layout.format = format;
    layout.rate = run.mixing_rate;
    layout.channels = run.mono_recording ? 1 : 2;
    return layout;
}

long record_buffer_bytes(const RunSettings& run) {
    return (long)run.samples_per_buffer * (run.mono_recording ? 1 : 2) * 2;
}

void record_attach(RecordState& rec, const char* path, std::unique_ptr<SoundWriter> writer,
                   const SoundLayout& layout) {
    cad_copy(rec.path, path, PATH_SIZE);
    rec.writer = std::move(writer);
    rec.channels = layout.channels;
    rec.data_limit = sound_data_limit(layout);
    rec.bytes_written = 0;
    rec.frames_written = 0;
    rec.clipped = 0;
    rec.song = RecordState::SONG_WAITING;
    rec.tail = 0;
}

int record_close(RecordState& rec, bool keep) {
    if (!rec.writer) return 0;
    int result = 0;
    if (keep)
        result = rec.writer->finish();
    else
        rec.writer->discard();
    rec.writer.reset();
    if (keep && rec.clipped > 0)
        std::fprintf(stderr, "%s: %lld samples clipped at full scale\n", rec.path, rec.clipped);
    return result;
}

int record_blocks_for(double seconds, const RunSettings& run) {
    const double blocks = std::ceil(seconds * run.mixing_rate / run.tam_blq - 1e-9);
    return blocks >= INT32_MAX ? INT32_MAX : (int)std::max(0.0, blocks);
}

int record_step(RecordState& rec, Renderer& r, const RunSettings& run, const PlaybackState& play,
                int start_file_given) {
    if (run.grabar != 1) assert2_fail("disco.grabar == 1", __FILE__, __LINE__);
    record_before_render(rec, play);
    render_callback(r, rec.buffer, run.samples_per_buffer);
    return record_write(rec, run, play, start_file_given);
}

namespace {

// What a buffer gives the file: its first `frames` frames; `over` once the recording has nothing more to
// write.
struct WritePlan {
    int frames;
    bool over;
};

// Whole buffers: the song's and those of the tail counter.
WritePlan default_plan(RecordState& rec, const RunSettings& run, const PlaybackState& play) {
    if (play.tracks_active) rec.tail = record_tail_buffers(run);
    if (rec.tail == 0) return {0, true};
    rec.tail--;
    return {run.samples_per_buffer, false};
}

bool block_is_quiet(const int16_t* frames, int n) {
    int largest = 0;
    for (int i = 0; i < 2 * n; i++) largest = std::max(largest, std::abs((int)frames[i]));
    return largest <= SILENCE_LARGEST;
}

// Blocks of the song in this buffer, from where play.song_pos stands: it moves one block at a time while
// the song plays, and the block that plays the song's end (the last track's end) moves it no more. A
// negative count: the song ended that many blocks before the buffer.
long long song_blocks_left(const RecordState& rec, const RunSettings& run, const PlaybackState& play) {
    const long long moved =
        std::llround((play.song_pos - rec.song_start_pos) * run.mixing_rate / run.tam_blq);
    return moved + 1 - (rec.frames_written - rec.song_start_frame) / run.tam_blq;
}

// The tail's blocks from block `from` of the buffer, each one ending the quiet run or adding to it.
int tail_blocks(RecordState& rec, const RunSettings& run, int from) {
    const int quiet_needed = record_blocks_for(SILENCE_SECONDS, run);
    int b = from;
    for (; b < run.blocks_per_buffer && rec.tail_blocks_left > 0; b++) {
        rec.tail_blocks_left--;
        if (!rec.length.end_at_silence) continue;
        rec.quiet_blocks =
            block_is_quiet(rec.buffer + 2 * b * run.tam_blq, run.tam_blq) ? rec.quiet_blocks + 1 : 0;
        if (rec.quiet_blocks >= quiet_needed) rec.tail_blocks_left = 0;
    }
    return b - from;
}

void begin_song(RecordState& rec) {
    rec.song = RecordState::SONG_PLAYING;
    rec.song_start_pos = rec.song_pos_before;
    rec.song_start_frame = rec.frames_written;
}

// Whole blocks: the song's up to its end, then the tail's. A song given at start-up begins with the
// first buffer (it may end inside it); a later one with the first buffer in which it plays.
WritePlan block_plan(RecordState& rec, const RunSettings& run, const PlaybackState& play,
                     int start_file_given) {
    const bool waiting = rec.song == RecordState::SONG_WAITING;
    if (play.tracks_active ? rec.song != RecordState::SONG_PLAYING : waiting && start_file_given)
        begin_song(rec);
    if (rec.song == RecordState::SONG_WAITING) return {0, true};
    if (play.tracks_active) return {run.samples_per_buffer, false};
    int song = 0;
    if (rec.song == RecordState::SONG_PLAYING) {
        rec.song = RecordState::SONG_OVER;
        const long long left = song_blocks_left(rec, run, play);
        song = (int)std::clamp(left, 0LL, (long long)run.blocks_per_buffer);
        rec.tail_blocks_left = (int)std::max(0LL, rec.length.tail_blocks + std::min(left, 0LL));
        rec.quiet_blocks = 0;
    }
    const int tail = tail_blocks(rec, run, song);
    return {(song + tail) * run.tam_blq, rec.tail_blocks_left == 0};
}

long long count_clipped(const int16_t* values, long count) {
    long long n = 0;
    for (long i = 0; i < count; i++) n += values[i] == 32767 || values[i] == -32768;
    return n;
}

}  // namespace

int record_write(RecordState& rec, const RunSettings& run, const PlaybackState& play, int start_file_given) {
    WritePlan plan = rec.length.tail_blocks < 0 ? default_plan(rec, run, play)
                                                : block_plan(rec, run, play, start_file_given);
    bool capped = false;
    if (rec.length.max_blocks > 0) {
        const long long room = rec.length.max_blocks * run.tam_blq - rec.frames_written;
        capped = plan.frames >= room;
        plan.frames = (int)std::min<long long>(plan.frames, room);
    }
    const int frames = plan.frames;
    if (frames > 0) {
        const long long clipped = count_clipped(rec.buffer, 2L * frames);
        if (run.mono_recording)
            for (int i = 0; i < frames; i++)
                rec.buffer[i] = (int16_t)((rec.buffer[2 * i] + rec.buffer[2 * i + 1]) >> 1);
        long values = (long)frames * rec.channels;
        if (rec.bytes_written + values * 2 > rec.data_limit) {
            error_report(KERR_EFBIG, SEGUIR, " (%s)", rec.path);
            return RECORD_FULL;
        }
        if (rec.writer->write16(rec.buffer, values) != 0) {
            const int code = error_code_now();
            // A reader that went away (`-g - | head`) ends the render without a complaint.
            if (code != errno_to_code(EPIPE)) error_report(code, SEGUIR, " (%s)", rec.path);
            record_close(rec, false);
            return RECORD_WRITE_FAILED;
        }
        rec.bytes_written += values * 2;
        rec.frames_written += frames;
        rec.clipped += clipped;
    }
    if (capped && !rec.measuring)
        std::fprintf(stderr, "%s: stopped at --max-duration (%.2f s)\n", rec.path,
                     (double)rec.frames_written / run.mixing_rate);
    if (capped) return RECORD_DONE;
    return plan.over && start_file_given ? RECORD_DONE : RECORD_GO_ON;
}
