/*
 * Renders and writes one buffer per step on the calling thread, and keeps the optional stems in
 * line with the main file: they are written only when it grew and kept only when it closed well.
 */
#include "core/errors.h"
#include "player/output.h"

void FileOutput::open(Engine& e, const char* path, std::unique_ptr<SoundWriter> writer,
                      const SoundLayout& layout) {
    record_attach(e.record, path, std::move(writer), layout);
    e.render.output_active = 1;
}

void FileOutput::add_stems(Engine& e, StemKind kind, const SoundLayout& layout) {
    stems_ = std::make_unique<StemFiles>();
    stem_files_open(*stems_, e, kind, e.record.path, layout);
}

int FileOutput::step(Engine& e) {
    if (e.run.grabar != 1) assert2_fail("disco.grabar == 1", __FILE__, __LINE__);
    // Held to the end of the step, file writes included: engine_render_held needs it.
    EngineLock hold(e);
    record_before_render(e.record, e.play);
    engine_render_held(e, e.record.buffer, e.run.samples_per_buffer, engine_clock_us());
    // record_write may add nothing to the file; comparing the byte count makes the stems skip that
    // buffer too.
    const long long written = e.record.bytes_written;
    const int result = record_write(e.record, e.run, e.play, start_file_given_);
    if (stems_ && e.record.bytes_written != written && stem_files_write(*stems_, e) != 0) {
        discard(e);
        return RECORD_WRITE_FAILED;
    }
    return result;
}

int FileOutput::close(Engine& e) {
    int result = record_close(e.record, true);
    if (stems_ && stem_files_close(*stems_, e, result == 0) != 0) result = -1;
    stems_.reset();
    return result;
}

void FileOutput::discard(Engine& e) {
    record_close(e.record, false);
    if (stems_) stem_files_close(*stems_, e, false);
    stems_.reset();
}
