// A small synthesis set-up for tests: instrument tables made in memory, a bank set, the 16 channels
// wired to a voice pool, all built fresh per test.
#pragma once

#include <memory>

#include "instruments/banks.h"
#include "instruments/tables.h"
#include "support/instrument_maker.h"
#include "synth/channels.h"
#include "synth/voices.h"

struct VoiceRig {
    std::unique_ptr<InstrumentTables> tables;
    BankSet juego;
    Channels chans;
    VoicePool pool;
    RunSettings run;

    explicit VoiceRig(uint32_t mixing_rate = 44100, int tam_blq = 128);
    ~VoiceRig();
    VoiceRig(const VoiceRig&) = delete;
    VoiceRig& operator=(const VoiceRig&) = delete;

    InstrumentMaker maker() { return InstrumentMaker{*tables, juego, run.mixing_rate}; }
    int add_sample(int length = 1000, int root_key = 60, int loop_start = 0, int loop_end = 0,
                   bool loaded = true) {
        return maker().add_sample(length, root_key, loop_start, loop_end, loaded);
    }
    int add_envelope(int delay, int attack, int hold, int decay, int sustain, int release, int cut_release) {
        return maker().add_envelope(delay, attack, hold, decay, sustain, release, cut_release);
    }
    instrument_def& add_instrument(int bank, int program, int sample, int env) {
        return maker().add_instrument(bank, program, sample, env);
    }
    drum_def& add_drum(int kit, int key, int sample, int env, int exclusive_class = 0) {
        return maker().add_drum(kit, key, sample, env, exclusive_class);
    }

    Voice& voice(int n) { return pool.voices[n]; }
    // The voice number of the newest entry in the order list (the last voice taken).
    int newest() const { return pool.order[pool.count - 1]; }
    void note_on(int chan, int key, int vel = 100) { chan_note_on(chans, chan, key, vel); }
    void note_off(int chan, int key) { chan_note_off(chans, chan, key); }
};
