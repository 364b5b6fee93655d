// A whole engine wired as the program wires it (engine_wire), with instruments made in memory instead of
// compiled, songs opened from bytes (engine_open_song_bytes) and buffers rendered as the audio thread
// renders them (engine_render). Open and play does not wait, and every sample counts as needed (the
// in-memory samples have no file to reload).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "player/engine.h"
#include "player/song.h"
#include "support/instrument_maker.h"

struct EngineRig {
    std::unique_ptr<Engine> engine = std::make_unique<Engine>();
    Engine& e = *engine;

    // Buffers of `blocks_per_buffer` blocks of 128 frames at 44100 Hz; `settings` adjusts the settings
    // before the engine is wired. The output is active.
    explicit EngineRig(int blocks_per_buffer, const std::function<void(CONFIG_PROG&)>& settings = {});
    ~EngineRig();
    EngineRig(const EngineRig&) = delete;
    EngineRig& operator=(const EngineRig&) = delete;

    InstrumentMaker maker() { return InstrumentMaker{e.tables, e.juego, e.run.mixing_rate}; }
    SongResult open(const std::vector<uint8_t>& file) {
        return engine_open_song_bytes(e, file.data(), long(file.size()), "song.mid");
    }
    // One buffer, as the audio thread renders it at `now_us`.
    void render(int16_t* buffer, int64_t now_us = 0) {
        engine_render(e, buffer, e.run.samples_per_buffer, now_us);
    }
};
