#include "render/effects.h"

#include <algorithm>

#include "core/errors.h"
#include "render/chorus_group.h"
#include "render/reverb_block.h"

void effects_init(Effects& fx, uint32_t fs) {
    reverb_init(fx.reverb, fs);
    chorus_init(fx.chorus, fs, interp3_table);
    tap_chorus_init(fx.tap_chorus, fs, SOUNDFONT_CHORUS_GAIN);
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

// Left and right gains of an image: l' = a l + b r, r' = a r + b l.
struct ImageGains {
    float a, b;
};
ImageGains image_gains(StereoImage im) {
    return {(im.mid + im.side) * 0.5f, (im.mid - im.side) * 0.5f};
}

// The returns of reverb and chorus into the mix, as they are or (SoundFont instruments) with the reverb
// through its image; the tap chorus has its own stereo unit.
template <bool SOUNDFONT>
void add_returns(float* __restrict left, float* __restrict right, const float* rl, const float* rr,
                 const float* cl, const float* cr, int n) {
    if constexpr (SOUNDFONT) {
        const ImageGains r = image_gains(SOUNDFONT_REVERB_IMAGE);
        for (int i = 0; i < n; i++) {
            left[i] += (r.a * rl[i] + r.b * rr[i]) + cl[i];
            right[i] += (r.a * rr[i] + r.b * rl[i]) + cr[i];
        }
    } else {
        for (int i = 0; i < n; i++) {
            left[i] = left[i] + rl[i] + cl[i];
            right[i] = right[i] + rr[i] + cr[i];
        }
    }
}

template <bool ECHO, bool SOUNDFONT, bool CHORUS>
void process_block(Effects& fx, float* mix, int n) {
    EffectsScratch& b = fx.scratch;
    float *el = b.el, *er = b.er, *rl = b.rl, *rr = b.rr, *cl = b.cl, *cr = b.cr;
    float *left = mix_row(mix, MIX_SLOT_LEFT), *right = mix_row(mix, MIX_SLOT_RIGHT);
    // The sends are read where the kernel left them; the echo's returns join the reverb's send in the
    // scratch, so the mix's own rows stay as the voices made them.
    const float* revb = mix_row(mix, MIX_SLOT_REVB);
    const float* chorus = mix_row(mix, MIX_SLOT_CHORUS);
    if constexpr (ECHO) {
        echo_block(fx.eco, mix_row(mix, MIX_SLOT_ECHO), el, er, n);
        const V4 k = v4_set1(fx.echo_to_revb_level * fx.reverb.revb_gain);
        for (int i = 0; i < n; i += REVB_BLQ)
            v4_store(b.revb + i, v4_load(revb + i) + (v4_load(el + i) + v4_load(er + i)) * k);
        revb = b.revb;
    }
    if constexpr (!CHORUS) {
        reverb_block(fx.reverb, revb, rl, rr, n, [](int) {});
        std::fill(cl, cl + n, 0.0f);
        std::fill(cr, cr + n, 0.0f);
    } else if constexpr (SOUNDFONT) {
        reverb_block(fx.reverb, revb, rl, rr, n, [](int) {});
        tap_chorus_block(fx.tap_chorus, chorus, cl, cr, n);
    } else {
        // The chorus runs inside the reverb's first loop, whose serial filter leaves it the time.
        ChorusRun lines = chorus_run(fx.chorus);
        reverb_block(fx.reverb, revb, rl, rr, n,
                     [&](int i) { chorus_group(lines, fx.chorus, chorus + i, cl + i, cr + i); });
        chorus_run_end(fx.chorus, lines);
    }
    if constexpr (ECHO) {
        for (int i = 0; i < n; i++) {
            left[i] += el[i];
            right[i] += er[i];
        }
    }
    add_returns<SOUNDFONT>(left, right, rl, rr, cl, cr, n);
}

template <bool ECHO>
void process_for_the_instruments(Effects& fx, float* mix, int n) {
    if (fx.chorus_idle) {
        if (fx.soundfont_effects)
            process_block<ECHO, true, false>(fx, mix, n);
        else
            process_block<ECHO, false, false>(fx, mix, n);
    } else if (fx.soundfont_effects) {
        process_block<ECHO, true, true>(fx, mix, n);
    } else {
        process_block<ECHO, false, true>(fx, mix, n);
    }
}

}  // namespace

void effects_process(Effects& fx, float* mix, int n) {
    assert2(n % REVB_BLQ == 0 && n <= REVB_MAX_BLOCK);
    if (fx.eco.echo_switch) {
        fx.eco.feedback = fx.echo_params[0];
        fx.eco.damping = fx.echo_params[2];
        process_for_the_instruments<true>(fx, mix, n);
    } else {
        process_for_the_instruments<false>(fx, mix, n);
    }
}
