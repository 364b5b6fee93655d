// A small synthesis set-up for tests: instrument tables with samples whose data live in the rig, a bank
// set, the 16 channels wired to a voice pool, all built fresh per test.
#pragma once

#include <memory>
#include <vector>

#include "instruments/banks.h"
#include "instruments/tables.h"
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

    // A loaded sample of `length` frames (a looped one when loop_end > loop_start) recorded at the mixing
    // rate with the given root key; loaded = false leaves it without data.
    int add_sample(int length = 1000, int root_key = 60, int loop_start = 0, int loop_end = 0,
                   bool loaded = true);
    int add_envelope(int delay, int attack, int hold, int decay, int sustain, int release, int cut_release);
    // A one-zone numeric instrument at (bank, program) playing `sample` with envelope `env`.
    instrument_def& add_instrument(int bank, int program, int sample, int env);
    drum_def& add_drum(int kit, int key, int sample, int env, int exclusive_class = 0);

    Voice& voice(int n) { return pool.voices[n]; }
    // The voice number of the newest entry in the order list (the last voice taken).
    int newest() const { return pool.order[pool.count - 1]; }
    void note_on(int chan, int key, int vel = 100) { chan_note_on(chans, chan, key, vel); }
    void note_off(int chan, int key) { chan_note_off(chans, chan, key); }

   private:
    std::vector<std::unique_ptr<std::vector<int16_t>>> data_;
};
