// The start-up steps that build and connect the render path: synthesis tables, effects, the record
// buffer, the sample store, and the synthesis reset. Start-up calls them in
// its fixed order; each is one step of that order.
#pragma once

#include "app/engine.h"

// Pitch, velocity, pan, filter and interpolation tables; connects voices, channels, sequencer, effects
// and renderer to each other.
void render_path_build_tables(Engine& e);
// Reverb, chorus and echo for the mixing rate when digital effects are on (the reverb presets always).
void render_path_init_effects(Engine& e);
// In record mode, the record buffer.
void render_path_alloc_record(Engine& e);
// The store's switches and the sample library archives the definitions named (their index files).
void render_path_prepare_samples(Engine& e);
// The synthesis reset: channels (with the reverb macro), voices, sequencer, voice counts.
void render_path_reset(Engine& e);
