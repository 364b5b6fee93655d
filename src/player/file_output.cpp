#include "core/errors.h"
#include "player/output.h"

void FileOutput::open(Engine& e, const char* path, std::unique_ptr<SoundWriter> writer,
                      const SoundLayout& layout) {
    record_attach(e.record, path, std::move(writer), layout);
    e.render.output_active = 1;
}

int FileOutput::step(Engine& e) {
    if (e.run.grabar != 1) assert2_fail("disco.grabar == 1", __FILE__, __LINE__);
    EngineLock hold(e);
    record_before_render(e.record, e.play);
    engine_render_held(e, e.record.buffer, e.run.samples_per_buffer, engine_clock_us());
    return record_write(e.record, e.run, e.play, start_file_given_);
}

int FileOutput::close(Engine& e) {
    return record_close(e.record, true);
}

void FileOutput::discard(Engine& e) {
    record_close(e.record, false);
}
