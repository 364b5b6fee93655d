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

// Slot `slot` of n interleaved mix frames into a plain array.
void slot_gather(const float* mix, int slot, float* to, int n) {
    for (int i = 0; i < n; i++) to[i] = mix[i * MIX_SLOTS + slot];
}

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
void add_returns(float* mix, const float* rl, const float* rr, const float* cl, const float* cr, int n) {
    if constexpr (SOUNDFONT) {
        const ImageGains r = image_gains(SOUNDFONT_REVERB_IMAGE);
        for (int i = 0; i < n; i++) {
            float* f = mix + i * MIX_SLOTS;
            f[MIX_SLOT_LEFT] += (r.a * rl[i] + r.b * rr[i]) + cl[i];
            f[MIX_SLOT_RIGHT] += (r.a * rr[i] + r.b * rl[i]) + cr[i];
        }
    } else {
        for (int i = 0; i < n; i++) {
            float* f = mix + i * MIX_SLOTS;
            f[MIX_SLOT_LEFT] = f[MIX_SLOT_LEFT] + rl[i] + cl[i];
            f[MIX_SLOT_RIGHT] = f[MIX_SLOT_RIGHT] + rr[i] + cr[i];
        }
    }
}

template <bool ECHO, bool SOUNDFONT, bool CHORUS>
void process_block(Effects& fx, float* mix, int n) {
    EffectsScratch& b = fx.scratch;
    float *revb = b.revb, *chorus = b.chorus, *el = b.el, *er = b.er, *rl = b.rl, *rr = b.rr, *cl = b.cl,
          *cr = b.cr;
    slot_gather(mix, MIX_SLOT_REVB, revb, n);
    if constexpr (CHORUS) slot_gather(mix, MIX_SLOT_CHORUS, chorus, n);
    if constexpr (ECHO) {
        slot_gather(mix, MIX_SLOT_ECHO, b.send, n);
        echo_block(fx.eco, b.send, el, er, n);
        const V4 k = v4_set1(fx.echo_to_revb_level * fx.reverb.revb_gain);
        for (int i = 0; i < n; i += REVB_BLQ)
            v4_store(revb + i, v4_load(revb + i) + (v4_load(el + i) + v4_load(er + i)) * k);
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
            float* f = mix + i * MIX_SLOTS;
            f[MIX_SLOT_LEFT] += el[i];
            f[MIX_SLOT_RIGHT] += er[i];
        }
    }
    add_returns<SOUNDFONT>(mix, rl, rr, cl, cr, n);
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
