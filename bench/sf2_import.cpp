// Time to import a whole General MIDI SoundFont into the instrument tables.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "samples/sf2_mapping.h"

namespace {

void import_file(benchmark::State& state, const char* path) {
    if (FILE* f = std::fopen(path, "rb")) {
        std::fclose(f);
    } else {
        state.SkipWithError("SoundFont not installed");
        return;
    }
    Sf2ImportCounts counts;
    for (auto _ : state) {
        InstrumentTables t{};
        BankSet juego;
        bank_set_init(&juego);
        Sf2SampleBases bases;
        sf2_import(
            t, &juego, bases, path, 0, [](bool, const char*) {}, &counts);
        tables_clear(t);
        bank_set_free(&juego);
    }
    state.counters["instruments"] = counts.instruments;
    state.counters["kits"] = counts.kits;
    state.counters["drums"] = counts.drums;
    state.counters["samples"] = counts.samples;
    state.counters["skipped"] = counts.skipped;
}

}  // namespace

BENCHMARK_CAPTURE(import_file, TimGM6mb, "/usr/share/sounds/sf2/TimGM6mb.sf2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(import_file, FluidR3_GM, "/usr/share/sounds/sf2/FluidR3_GM.sf2")
    ->Unit(benchmark::kMillisecond);
