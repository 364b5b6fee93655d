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

template <bool ECHO>
void process_groups(Effects& fx, float* mix, int n) {
    Reverb& rv = fx.reverb;
    Chorus& ch = fx.chorus;
    const float k = fx.echo_to_revb_level * rv.revb_gain;
    float el[REVB_BLQ] = {}, er[REVB_BLQ] = {};
    for (int g = 0; g < n; g += REVB_BLQ) {
        float* fr = mix + g * MIX_SLOTS;
        if constexpr (ECHO) {
            echo_process(fx.eco, fr, el, er);
            for (int i = 0; i < REVB_BLQ; i++)
                rv.in[i] = fr[i * MIX_SLOTS + MIX_SLOT_REVB] + (el[i] + er[i]) * k;
        } else {
            for (int i = 0; i < REVB_BLQ; i++) rv.in[i] = fr[i * MIX_SLOTS + MIX_SLOT_REVB];
        }
        for (int i = 0; i < REVB_BLQ; i++) ch.in[i] = fr[i * MIX_SLOTS + MIX_SLOT_CHORUS];
        reverb_process(rv);
        chorus_process(ch);
        for (int i = 0; i < REVB_BLQ; i++) {
            float* f = fr + i * MIX_SLOTS;
            f[MIX_SLOT_LEFT] = f[MIX_SLOT_LEFT] + el[i] + rv.out_l[i] + ch.out_l[i];
            f[MIX_SLOT_RIGHT] = f[MIX_SLOT_RIGHT] + er[i] + rv.out_r[i] + ch.out_r[i];
        }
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
