// mix_voice per variant: time per output frame of one voice, 128-frame blocks, pitch steps 1.0 and 1.5; a
// 40000-frame loop (one span a block) and, for the 8-point variants, a 300-frame one (a wrap every few
// blocks, as short instrument loops have).
// The "frame_time" counter is the figure to compare with the targets in bench/README.md.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "render/mixer.h"

namespace {

struct KernelBench {
    std::vector<int16_t> data;
    alignas(32) float buffer[MIX_BUFFER_FLOATS] = {};
    KernelBench() {
        build_mixer_tables();
        data.resize(48000 + 8);
        for (size_t i = 0; i < data.size(); i++)
            data[i] = (int16_t)(12000 * std::sin(i * 0.05) + (i * 7919) % 301);
    }
};

void bm_mix_voice(benchmark::State& state) {
    static KernelBench bench;
    const int flags = (int)state.range(0);
    const int32_t step = (int32_t)state.range(1);
    const int32_t loop = (int32_t)state.range(2);
    MixParams p;
    p.mix_data = bench.data.data();
    p.mix_end = 48000;
    p.mix_loop_len = loop;
    p.mix_looping = 1;
    p.mix_step = step;
    p.mix_gain_l = 0.6f;
    p.mix_gain_r = 0.4f;
    p.mix_send_revb = 0.1f;
    p.mix_send_chorus = 0.05f;
    p.mix_send_echo = 0.02f;
    p.mix_flt_a = -0.8f;
    p.mix_flt_b = 1.7f;
    p.mix_vol = 0.0001f;
    p.mix_vol_step = 1e-9f;
    for (auto _ : state) {
        p.mix_out = bench.buffer;
        p.mix_count = MIX_BLOCK_MAX;
        p.mix_vol = 0.0001f;
        benchmark::DoNotOptimize(mix_voice(p, flags));
        benchmark::ClobberMemory();
        // Keep the history finite and bounded whatever the variant does to it.
        p.mix_flt_s1 = p.mix_flt_s2 = 0;
    }
    // Shown in seconds with an SI prefix: "2.1n" is 2.1 ns per voice-frame.
    state.counters["frame_time"] =
        benchmark::Counter((double)state.iterations() * MIX_BLOCK_MAX,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void variants(benchmark::internal::Benchmark* b) {
    for (int flags = MIX_ON; flags < 16; flags += 2)
        for (int step : {0x10000, 0x18000}) b->Args({flags, step, 40000});
    for (int flags : {(int)MIX_ON, MIX_ON | MIX_FILTER}) b->Args({flags, 0x10000, 300});
    b->ArgNames({"flags", "step", "loop"});
}

}  // namespace

BENCHMARK(bm_mix_voice)->Apply(variants);
