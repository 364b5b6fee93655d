/*
 * Sizes the buffers, lets the caller edit the settings before they are used for wiring, then sets
 * the output, loading and waiting fields of the engine.
 */
#include "support/engine_rig.h"

EngineRig::EngineRig(int blocks_per_buffer, const std::function<void(CONFIG_PROG&)>& settings) {
    e.run.blocks_per_buffer = blocks_per_buffer;
    e.run.samples_per_buffer = blocks_per_buffer * e.run.tam_blq;
    if (settings) settings(e.cfg);
    e.run.digital_effects = e.cfg.use_digital_effects;
    bank_set_init(&e.juego);
    engine_wire(e);
    e.render.output_active = 1;
    e.samples.cargar_todo = 1;
    e.stop_wait_ms = 0;
}

EngineRig::~EngineRig() {
    engine_free(e);
}
