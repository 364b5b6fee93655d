// Instruments made in memory for tests, in real instrument tables and a bank set: samples whose data are
// real sample blocks (so the store can touch and release them), envelopes, one-zone instruments, drums.
#pragma once

#include <cstdint>

#include "instruments/banks.h"
#include "instruments/tables.h"

struct InstrumentMaker {
    InstrumentTables& tables;
    BankSet& juego;
    uint32_t mixing_rate;

    // A loaded sample of `length` frames, every value 1000 (a looped one when loop_end > loop_start),
    // recorded at the mixing rate with the given root key; loaded = false leaves it without data.
    int add_sample(int length = 1000, int root_key = 60, int loop_start = 0, int loop_end = 0,
                   bool loaded = true);
    int add_envelope(int delay, int attack, int hold, int decay, int sustain, int release, int cut_release);
    // A one-zone numeric instrument at (bank, program) playing `sample` with envelope `env`.
    instrument_def& add_instrument(int bank, int program, int sample, int env);
    drum_def& add_drum(int kit, int key, int sample, int env, int exclusive_class = 0);
};
