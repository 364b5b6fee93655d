// Effects stage (echo, reverb, chorus) on one 128-frame block against the mixing of 16 voices through the
// default kernel variant (8-point interpolation, no filter) on the same block. The effects should cost at
// most a quarter of the voices: compare the two "block_time" figures of one run.
#include "render/effects.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "render/mixer.h"

namespace {

const int VOICES = 16;

struct Block {
    alignas(32) float mix[MIX_BUFFER_FLOATS] = {};
    void seed() {
        for (int f = 0; f < MIX_BLOCK_MAX; f++)
            for (int s = 0; s < MIX_SLOTS; s++) mix_row(mix, s)[f] = (float)(1000.0 * std::sin(f * 0.1 + s));
    }
};

void block_counter(benchmark::State& state) {
    state.counters["block_time"] = benchmark::Counter(
        (double)state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void bm_effects_block(benchmark::State& state) {
    build_mixer_tables();
    static Effects fx;
    if (!fx.built) {
        effects_init(fx, 44100);
        eco_set_type(fx.eco, 5);
        eco_set_connection(fx.eco, 1);
    }
    fx.eco.echo_switch = (int)state.range(0);
    Block seeded, b;
    seeded.seed();
    for (auto _ : state) {
        b = seeded;  // a copy of 2.5 KB, small next to the stage
        effects_process(fx, b.mix, MIX_BLOCK_MAX);
        benchmark::DoNotOptimize(b.mix);
        benchmark::ClobberMemory();
    }
    block_counter(state);
}

void bm_voices_block(benchmark::State& state) {
    const int flags = (int)state.range(0);
    build_mixer_tables();
    std::vector<int16_t> data(48000 + 8);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (int16_t)(12000 * std::sin(i * 0.05) + (i * 7919) % 301);
    MixParams voice[VOICES];
    for (int v = 0; v < VOICES; v++) {
        MixParams& p = voice[v];
        p.mix_data = data.data();
        p.mix_pos = v * 1000;
        p.mix_end = 48000;
        p.mix_loop_len = 40000;
        p.mix_looping = 1;
        p.mix_step = 0x10000 + v * 0x0C00;  // spread of pitches, unison to about an octave up
        p.mix_gain_l = 0.6f;
        p.mix_gain_r = 0.4f;
        p.mix_send_revb = 0.1f;
        p.mix_send_chorus = 0.05f;
        p.mix_flt_a = -0.8f;  // a stable resonant pair, used by the filter variant only
        p.mix_flt_b = 1.7f;
        p.mix_vol = 0.0001f;
    }
    Block b;
    for (auto _ : state) {
        for (MixParams& p : voice) {
            p.mix_out = b.mix;
            p.mix_count = MIX_BLOCK_MAX;
            benchmark::DoNotOptimize(mix_voice(p, flags));
        }
        benchmark::ClobberMemory();
    }
    block_counter(state);
}

}  // namespace

// MIX_ON alone is the default variant (8-point, no filter); MIX_ON | MIX_FILTER for comparison.
BENCHMARK(bm_voices_block)->Arg(MIX_ON)->Arg(MIX_ON | MIX_FILTER)->ArgName("flags");
BENCHMARK(bm_effects_block)->Arg(0)->Arg(1)->ArgName("echo");
