#include "render/effects.h"

#include "core/errors.h"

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

V4 slot_load(const float* fr, int slot) {
    const float* p = fr + slot;
    return v4_set(p[0], p[MIX_SLOTS], p[2 * MIX_SLOTS], p[3 * MIX_SLOTS]);
}

void slot_store(float* fr, int slot, V4 v) {
    float t[REVB_BLQ];
    v4_store(t, v);
    for (int i = 0; i < REVB_BLQ; i++) fr[i * MIX_SLOTS + slot] = t[i];
}

template <bool ECHO>
void process_groups(Effects& fx, float* mix, int n) {
    Reverb& rv = fx.reverb;
    Chorus& ch = fx.chorus;
    const V4 k = v4_set1(fx.echo_to_revb_level * rv.revb_gain);
    for (int g = 0; g < n; g += REVB_BLQ) {
        float* fr = mix + g * MIX_SLOTS;
        V4 left = slot_load(fr, MIX_SLOT_LEFT), right = slot_load(fr, MIX_SLOT_RIGHT);
        V4 revb = slot_load(fr, MIX_SLOT_REVB);
        if constexpr (ECHO) {
            V4 el, er;
            echo_group(fx.eco, slot_load(fr, MIX_SLOT_ECHO), el, er);
            revb = revb + (el + er) * k;
            left = left + el;
            right = right + er;
        }
        v4_store(rv.in, revb);
        v4_store(ch.in, slot_load(fr, MIX_SLOT_CHORUS));
        reverb_process(rv);
        chorus_process(ch);
        slot_store(fr, MIX_SLOT_LEFT, left + v4_load(rv.out_l) + v4_load(ch.out_l));
        slot_store(fr, MIX_SLOT_RIGHT, right + v4_load(rv.out_r) + v4_load(ch.out_r));
    }
}

}  // namespace

void effects_process(Effects& fx, float* mix, int n) {
    assert2(n % REVB_BLQ == 0);
    if (fx.eco.echo_switch) {
        fx.eco.feedback = fx.echo_params[0];
        fx.eco.damping = fx.echo_params[2];
        process_groups<true>(fx, mix, n);
    } else {
        process_groups<false>(fx, mix, n);
    }
}
