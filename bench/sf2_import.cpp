// Time to import a whole General MIDI SoundFont into the instrument tables.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "instruments/sf2_mapping.h"

namespace {

// The file is opened once before the loop, so a machine without this SoundFont shows an error
// entry while the other benchmarks still run.
void import_file(benchmark::State& state, const char* path) {
    if (FILE* f = std::fopen(path, "rb")) {
        std::fclose(f);
    } else {
        state.SkipWithError("SoundFont not installed");
        return;
    }
    Sf2ImportCounts counts;
    long zones = 0;
    for (auto _ : state) {
        // Each pass starts from empty tables and a new bank set. Both are released inside the
        // loop, so the measured time covers the teardown as well as the import.
        InstrumentTables t{};
        BankSet juego;
        bank_set_init(&juego);
        Sf2SampleBases bases;
        sf2_import(
            t, &juego, bases, path, 0, [](bool, const char*) {}, &counts);
        // Reset on each pass, so the counter reports the zones of one import and not a sum over
        // iterations.
        zones = 0;
        for (int i = 0; i < t.total_instruments; i++) zones += t.instruments[i]->zone_count;
        tables_clear(t);
        bank_set_free(&juego);
    }
    state.counters["instruments"] = counts.instruments;
    state.counters["kits"] = counts.kits;
    state.counters["drums"] = counts.drums;
    state.counters["samples"] = counts.samples;
    state.counters["skipped"] = counts.skipped;
    state.counters["zones"] = zones;
}

}  // namespace

BENCHMARK_CAPTURE(import_file, TimGM6mb, "/usr/share/sounds/sf2/TimGM6mb.sf2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(import_file, FluidR3_GM, "/usr/share/sounds/sf2/FluidR3_GM.sf2")
    ->Unit(benchmark::kMillisecond);
