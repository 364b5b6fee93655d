// The start-up steps that build and connect the render path: synthesis tables, effects, the record
// buffer, the instrument definitions, the sample store, and the synthesis reset. Start-up calls them in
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
// Sets the samples directory and compiles the definition file; errors end the process with -1.
void render_path_compile_instruments(Engine& e);
// Completes bank 0 and kit 0 from program 0 and key 42; a definition without them ends with -1.
void render_path_fill_default_banks(Engine& e);
// The sample library archives the definitions named (their index files).
void render_path_prepare_samples(Engine& e);
// The synthesis reset: channels (with the reverb macro), voices, sequencer, voice counts.
void render_path_reset(Engine& e);
// Closes the output and frees what the render path holds (at shutdown).
void render_path_shutdown(Engine& e);
