// Cost of one note-on: the full set-up of a voice from the instrument tables, on a pool that is full so
// that every note also walks the whole order list and steals. Time per iteration = ns per note-on.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "instruments/banks.h"
#include "instruments/tables.h"
#include "synth/channels.h"
#include "synth/voices.h"

namespace {

// The pool is attached to the addresses of members here, so a NoteOnBench has to stay where it was
// built. The sample, envelopes and modulator are added first because the instrument and the drum
// hold their table indices.
struct NoteOnBench {
    std::unique_ptr<InstrumentTables> tables = std::make_unique<InstrumentTables>();
    BankSet juego;
    Channels chans;
    VoicePool pool;
    std::vector<int16_t> data = std::vector<int16_t>(20000 + 7, 100);

    NoteOnBench() {
        bank_set_init(&juego);
        sample_def* s = sample_new();
        s->datos = data.data();
        s->length = 20000;
        s->root_key = 60;
        s->tuning_cents = -6000;
        s->loop_start = {1000, 0};
        s->loop_end = {19000, 0};
        s->loop_length = s->loop_end - s->loop_start;
        s->looped = 1;
        s->end_pos = s->loop_end;
        int si = tables_add_sample(*tables, s);
        envelope_def* e = envelope_new();
        *e = envelope_def{0, 3, 0, 40, 90, 20, 2, 0};
        int ei = tables_add_envelope(*tables, e);
        int ei2 = tables_add_envelope(*tables, envelope_new());
        modulator_def* m = modulator_new();
        *m = modulator_def{5.5f, 200, 10, 5};
        int mi = tables_add_modulator(*tables, m);
        instrument_def* ins = instrument_new();
        ins->zone_count = 8;
        // Eight zones of 16 keys end at 15, 31 and so on to 127, so no key is left without a zone;
        // key 100 lies in zone 6, 96 to 111. All share one sample.
        for (int z = 0; z < 8; z++) {
            ins->zone_sample[z] = static_cast<int16_t>(si);
            ins->zone_level[z] = 64;
            ins->zone_cutoff[z] = 100;
            ins->zone_last_key[z] = static_cast<uint8_t>(z * 16 + 15);
            ins->zones[z].loop_on = 1;
        }
        ins->envolv = static_cast<int16_t>(ei);
        ins->env_flt = static_cast<int16_t>(ei2);
        ins->flt_env_depth = 20;
        ins->modul = static_cast<int16_t>(mi);
        set_instrument(tables_add_instrument(*tables, ins), &juego, 0, 0);
        drum_def* d = drum_new();
        d->sample = static_cast<int16_t>(si);
        d->envolv = static_cast<int16_t>(ei);
        set_drum(tables_add_drum(*tables, d), &juego, 0, 42);
        // Comes after the two explicit entries: only drum 42 is set by hand, while channel 9 is
        // played on keys 0 to 127.
        bank_fill_defaults(&juego);
        voices_attach(pool, tables.get(), &juego, &chans);
        voices_init(pool, RunSettings{});
    }
    ~NoteOnBench() {
        tables_clear(*tables);
        bank_set_free(&juego);
    }
};

void bm_note_on(benchmark::State& state) {
    NoteOnBench b;
    const int channel = static_cast<int>(state.range(0));
    int key = 0;
    for (int i = 0; i < MAX_VOICES; i++) note_on(b.pool, channel, i, 100);
    for (auto _ : state) {
        note_on(b.pool, channel, key, 100);
        // 37 shares no factor with 128, so the keys 0, 37, 74, 111, 20 and on pass through all 128
        // before one repeats, and successive notes fall in different zones.
        key = (key + 37) & 127;
    }
    benchmark::DoNotOptimize(b.pool.voices[0].step);
}
// Channels count from 0, so 9 is the percussion channel of General MIDI and 0 a melodic one.
BENCHMARK(bm_note_on)->Arg(0)->Arg(9)->ArgName("channel");

// A note-on followed by its note-off, on a half-full pool: the pair the sequencer delivers for a note.
void bm_note_on_off(benchmark::State& state) {
    NoteOnBench b;
    // The held notes are on channel 1, so the timed note-offs on channel 0 are not meant for them.
    for (int i = 0; i < MAX_VOICES / 2; i++) note_on(b.pool, 1, i, 100);
    int key = 64;
    for (auto _ : state) {
        note_on(b.pool, 0, key, 100);
        note_off(b.pool, 0, key);
        // Stays within 64 to 127 and visits all 64 keys: 64 gives 69, and 127 gives 64 + (132 &
        // 63) = 68.
        key = 64 + ((key + 5) & 63);
    }
    benchmark::DoNotOptimize(b.pool.voices[0].step);
}
BENCHMARK(bm_note_on_off);

}  // namespace
