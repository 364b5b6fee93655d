#include "render/effects.h"

#include "core/errors.h"
#include "render/chorus_group.h"
#include "render/reverb_block.h"

void effects_init(Effects& fx, uint32_t fs) {
    reverb_init(fx.reverb, fs);
    chorus_init(fx.chorus, fs, interp3_table);
    eco_init(fx.eco, fs);
    fx.built = 1;
}

void effects_free(Effects& fx) {
    if (!fx.built) return;
    reverb_free(fx.reverb);
    chorus_free(fx.chorus);
    eco_free(fx.eco);
    fx.built = 0;
}

namespace {

// Slot `slot` of n interleaved mix frames into a plain array.
void slot_gather(const float* mix, int slot, float* to, int n) {
    for (int i = 0; i < n; i++) to[i] = mix[i * MIX_SLOTS + slot];
}

template <bool ECHO>
void process_block(Effects& fx, float* mix, int n) {
    EffectsScratch& b = fx.scratch;
    float *revb = b.revb, *chorus = b.chorus, *el = b.el, *er = b.er, *rl = b.rl, *rr = b.rr, *cl = b.cl,
          *cr = b.cr;
    slot_gather(mix, MIX_SLOT_REVB, revb, n);
    slot_gather(mix, MIX_SLOT_CHORUS, chorus, n);
    if constexpr (ECHO) {
        slot_gather(mix, MIX_SLOT_ECHO, b.send, n);
        echo_block(fx.eco, b.send, el, er, n);
        const V4 k = v4_set1(fx.echo_to_revb_level * fx.reverb.revb_gain);
        for (int i = 0; i < n; i += REVB_BLQ)
            v4_store(revb + i, v4_load(revb + i) + (v4_load(el + i) + v4_load(er + i)) * k);
    }
    // The chorus runs inside the reverb's first loop, whose serial filter leaves it the time.
    ChorusRun lines = chorus_run(fx.chorus);
    reverb_block(fx.reverb, revb, rl, rr, n,
                 [&](int i) { chorus_group(lines, fx.chorus, chorus + i, cl + i, cr + i); });
    chorus_run_end(fx.chorus, lines);
    for (int i = 0; i < n; i++) {
        float* f = mix + i * MIX_SLOTS;
        if constexpr (ECHO) {
            f[MIX_SLOT_LEFT] = f[MIX_SLOT_LEFT] + el[i] + rl[i] + cl[i];
            f[MIX_SLOT_RIGHT] = f[MIX_SLOT_RIGHT] + er[i] + rr[i] + cr[i];
        } else {
            f[MIX_SLOT_LEFT] = f[MIX_SLOT_LEFT] + rl[i] + cl[i];
            f[MIX_SLOT_RIGHT] = f[MIX_SLOT_RIGHT] + rr[i] + cr[i];
        }
    }
}

}  // namespace

void effects_process(Effects& fx, float* mix, int n) {
    assert2(n % REVB_BLQ == 0 && n <= REVB_MAX_BLOCK);
    if (fx.eco.echo_switch) {
        fx.eco.feedback = fx.echo_params[0];
        fx.eco.damping = fx.echo_params[2];
        process_block<true>(fx, mix, n);
    } else {
        process_block<false>(fx, mix, n);
    }
}
