#include "app/render_path.h"

#include <cstdio>
#include <cstdlib>

#include "core/errors.h"
#include "platform/file_mark.h"
#include "render/effects_sink.h"

namespace {

void sequencer_block_step(void* ctx) {
    Engine& e = *static_cast<Engine*>(ctx);
    SeqContext c{e.mf, e.seq, e.chans, e.play};
    seq_block_step(c);
}

// The loading log belongs on the console, which is normally off; there is no console yet, so until
// there is one the log reaches standard output only when --verbose asks for it.
FILE* loading_log(const Engine& e) {
    return e.cfg.verbose ? stdout : nullptr;
}

}  // namespace

void render_path_build_tables(Engine& e) {
    voices_init(e.voices, e.run);
    build_mixer_tables();
    voices_attach(e.voices, &e.tables, &e.juego, &e.chans);
    e.voices.sf2_max_note_vel = (int)e.cfg.sf2_max_note_vel;
    e.chans.effects = effects_sink(e.fx);
    e.chans.channel_mask = (uint16_t)e.run.channel_mask;
    seq_configure(e.seq, e.run.mixing_rate, e.run.tam_blq, (int)e.cfg.max_note_on_msg);
    renderer_init(e.render, e.cfg, e.run, e.play, e.voices);
    e.render.hooks.sequencer_ctx = &e;
    e.render.hooks.sequencer_step = sequencer_block_step;
}

void render_path_init_effects(Engine& e) {
    effects_startup(e.fx, e.cfg, e.run.mixing_rate, e.chans);
    e.render.fx = &e.fx;
}

void render_path_alloc_record(Engine& e) {
    if (e.run.grabar) record_alloc(e.record, e.run);
}

void render_path_prepare_samples(Engine& e) {
    e.samples.log = loading_log(e);
    e.samples.cargar_todo = e.cfg.cargar_todo;
    e.samples.marcar_samples = e.cfg.marcar_samples;
    e.samples.mark_file = file_mark_archive;
    libraries_open(e.samples);
}

void render_path_reset(Engine& e) {
    SeqContext c{e.mf, e.seq, e.chans, e.play};
    synth_reset(c);
    renderer_reset_counts(e.render);
}
