#include "render/stems.h"

#include <cstring>

#include "core/memory.h"
#include "render/effects_sink.h"
#include "render/renderer.h"

void stems_create(Stems& s, StemKind kind, const CONFIG_PROG& cfg, uint32_t fs, int frames) {
    s.kind = kind;
    s.count = kind == StemKind::CHANNEL ? NUM_CHANNELS : STEM_PROGRAM_SLOTS;
    s.stem = new Stem[s.count];
    s.blank = new Stem;
    effects_prepare(s.blank->fx, cfg, fs);
    s.blank->out = (int16_t*)mem_alloc((long)frames * 4);
    s.frames = frames;
    s.cursor = 0;
    s.voices_unrouted = 0;
    for (int k = 0; k < s.count; k++) {
        Stem& st = s.stem[k];
        effects_prepare(st.fx, cfg, fs);
        st.fx.chorus_idle = true;
        st.out = (int16_t*)mem_alloc((long)frames * 4);
        std::memset(st.out, 0, (size_t)frames * 4);
        st.key = kind == StemKind::CHANNEL ? k : -1;
    }
    for (int16_t& k : s.stem_of_key) k = -1;
    for (int16_t& v : s.voice_stem) v = -1;
}

void stems_free(Stems& s) {
    for (int k = 0; k < s.count; k++) {
        effects_free(s.stem[k].fx);
        mem_free(s.stem[k].out);
    }
    delete[] s.stem;
    s.stem = nullptr;
    effects_free(s.blank->fx);
    mem_free(s.blank->out);
    delete s.blank;
    s.blank = nullptr;
    s.count = 0;
}

namespace {

template <typename F>
void each_effects(void* ctx, F&& f) {
    Stems& s = *static_cast<Stems*>(ctx);
    f(*s.mix_fx);
    f(s.blank->fx);
    for (int k = 0; k < s.count; k++) f(s.stem[k].fx);
}

void copy_floats(float* to, const float* from, long count) {
    if (to && from && count > 0) std::memcpy(to, from, sizeof(float) * (size_t)count);
}

// The chorus state (positions, modulation and the lines' contents) of `from` into `to`, built the same
// way; `to` keeps its own lines. The reverb and echo need no such copy: they are time-invariant, so a
// stem whose lines hold nothing may start them at any block.
void chorus_copy_state(Effects& to, const Effects& from) {
    float* own[2] = {to.chorus.line[0].buf, to.chorus.line[1].buf};
    to.chorus = from.chorus;
    for (int c = 0; c < 2; c++) {
        to.chorus.line[c].buf = own[c];
        copy_floats(own[c], from.chorus.line[c].buf, from.chorus.line[c].retardo + RET_MODU_GUARD);
    }
    to.tap_chorus = from.tap_chorus;
}

// The switches that the song and the windows set on the mix's effects.
void follow_switches(Effects& stem, const Effects& mix) {
    stem.effects_switch = mix.effects_switch;
    stem.soundfont_effects = mix.soundfont_effects;
    stem.eco.echo_switch = mix.eco.echo_switch;
}

// What the kernel added since `previous` into the stem's buffer; previous becomes the mix buffer.
inline void add_voice_loop(float* __restrict to, float* __restrict previous, const float* __restrict mix,
                           int floats) {
    for (int i = 0; i < floats; i++) {
        to[i] += mix[i] - previous[i];
        previous[i] = mix[i];
    }
}

#if defined(__x86_64__)
// Chosen at run time, not by target clones: their resolvers run before the thread sanitizer is set up.
__attribute__((target("avx2"))) void add_voice_avx2(float* __restrict to, float* __restrict previous,
                                                    const float* __restrict mix, int floats) {
    add_voice_loop(to, previous, mix, floats);
}
#endif

void add_voice(float* __restrict to, float* __restrict previous, const float* __restrict mix, int floats) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return add_voice_avx2(to, previous, mix, floats);
#endif
    add_voice_loop(to, previous, mix, floats);
}

// The first n frames of every row of a mix buffer.
void copy_rows(float* __restrict to, const float* __restrict from, int n) {
    for (int slot = 0; slot < MIX_SLOTS; slot++)
        std::memcpy(mix_row(to, slot), mix_row(from, slot), sizeof(float) * (size_t)n);
}

void finish_stem_block(const Renderer& r, Stem& st, int at, int n) {
    if (r.fx) follow_switches(st.fx, *r.fx);
    render_finish_mix(r, st.mix, r.fx ? &st.fx : nullptr, st.treble_prev, st.out + 2 * at, n);
}

int program_key(const Channels& cs, int channel) {
    const int program = cs.chan[channel].program;
    return chan_is_drum(cs, channel) ? STEM_KIT_KEY + program : program;
}

// The program stem of a key, taking the next unused one for a key heard for the first time.
int program_stem(Stems& s, int key) {
    if (s.stem_of_key[key] >= 0) return s.stem_of_key[key];
    for (int k = 0; k < s.count; k++) {
        if (s.stem[k].key >= 0) continue;
        s.stem[k].key = key;
        s.stem_of_key[key] = (int16_t)k;
        return k;
    }
    return -1;
}

}  // namespace

EffectSink stems_effects_sink(Stems& s, Effects& mix) {
    s.mix_fx = &mix;
    EffectSink sink;
    sink.ctx = &s;
    sink.reverb_select_macro = [](void* ctx, int macro) {
        each_effects(ctx, [macro](Effects& fx) { reverb_select_macro(fx.reverb, macro); });
    };
    sink.eco_set_connection = [](void* ctx, int v) {
        each_effects(ctx, [v](Effects& fx) { eco_set_connection(fx.eco, v); });
    };
    sink.eco_set_type = [](void* ctx, int v) {
        each_effects(ctx, [v](Effects& fx) { eco_set_type(fx.eco, v); });
    };
    sink.eco_set_delay = [](void* ctx, int num, int v) {
        each_effects(ctx, [num, v](Effects& fx) { eco_set_delay(fx.eco, num, v); });
    };
    sink.eco_reset = [](void* ctx) { each_effects(ctx, [](Effects& fx) { eco_reset(fx.eco); }); };
    sink.eco_free = [](void* ctx) { each_effects(ctx, [](Effects& fx) { eco_free(fx.eco); }); };
    return sink;
}

void stems_seed(Stems& s, const float* mix, int n) {
    s.block = n;
    copy_rows(s.previous, mix, n);
    copy_rows(s.blank->mix, mix, n);
    for (int k = 0; k < s.count; k++)
        if (s.stem[k].sounded) copy_rows(s.stem[k].mix, mix, n);
}

void stems_route_voice(Stems& s, const VoicePool& pool, int index) {
    const Voice& v = pool.voices[index];
    if (s.kind == StemKind::CHANNEL) {
        s.voice_stem[index] = v.channel;
        return;
    }
    // A voice that has not been rendered yet has used no step.
    if (v.step_used != 0) return;
    const int k = program_stem(s, program_key(*pool.channels, v.channel));
    if (k < 0) s.voices_unrouted++;
    s.voice_stem[index] = (int16_t)k;
}

void stems_take_voice(Stems& s, int index, const float* mix, bool chorus) {
    float* __restrict previous = s.previous;
    const int k = s.voice_stem[index];
    if (k < 0) {
        copy_rows(previous, mix, s.block);
        return;
    }
    Stem& st = s.stem[k];
    if (!st.sounded) {
        // The blank's buffer holds the block's seed until the effects run.
        std::memcpy(st.mix, s.blank->mix, sizeof st.mix);
        std::memcpy(st.treble_prev, s.blank->treble_prev, sizeof st.treble_prev);
        st.sounded = true;
    }
    for (int slot = 0; slot < MIX_SLOTS; slot++)
        add_voice(mix_row(st.mix, slot), mix_row(previous, slot), mix_row(mix, slot), s.block);
    if (st.fx.chorus_idle && chorus) {
        chorus_copy_state(st.fx, s.blank->fx);
        st.fx.chorus_idle = false;
    }
}

void stems_finish_block(const Renderer& r, Stems& s, int n) {
    if (s.cursor + n > s.frames) s.cursor = 0;
    finish_stem_block(r, *s.blank, 0, n);
    for (int k = 0; k < s.count; k++)
        if (s.stem[k].sounded) finish_stem_block(r, s.stem[k], s.cursor, n);
    s.cursor += n;
}
