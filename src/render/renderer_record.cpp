#include "render/renderer_record.h"

#include <cerrno>

#include "core/errors.h"
#include "core/memory.h"

void record_alloc(RecordState& rec, const RunSettings& run) {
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
}

int record_close(RecordState& rec, bool keep) {
    if (!rec.writer) return 0;
    int result = 0;
    if (keep)
        result = rec.writer->finish();
    else
        rec.writer->discard();
    rec.writer.reset();
    return result;
}

int record_step(RecordState& rec, Renderer& r, const RunSettings& run, const PlaybackState& play,
                int start_file_given) {
    if (run.grabar != 1) assert2_fail("disco.grabar == 1", __FILE__, __LINE__);
    render_callback(r, rec.buffer, run.samples_per_buffer);
    return record_write(rec, run, play, start_file_given);
}

int record_write(RecordState& rec, const RunSettings& run, const PlaybackState& play, int start_file_given) {
    const int frames = run.samples_per_buffer;
    if (run.mono_recording)
        for (int i = 0; i < frames; i++)
            rec.buffer[i] = (int16_t)((rec.buffer[2 * i] + rec.buffer[2 * i + 1]) >> 1);
    if (play.tracks_active) rec.tail = record_tail_buffers(run);
    if (rec.tail > 0) {
        rec.tail--;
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
        return RECORD_GO_ON;
    }
    return start_file_given ? RECORD_DONE : RECORD_GO_ON;
}
