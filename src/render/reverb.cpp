/*
 * Sets up the reverb's delay lines and input filter, runs them block by block and keeps the
 * presets. reverb_init comes first, then reverb_presets_init, which copies the live settings into
 * every preset and changes parts of the first three. Loading a preset or selecting a macro copies
 * those settings back. Filter history, delay contents and positions are running state that presets
 * leave alone, so changing preset does not clear the sound already in the lines.
 */
#include "render/reverb.h"

#include <algorithm>

#include "core/errors.h"
#include "core/strings.h"
#include "render/mixer.h"
#include "render/reverb_block.h"

namespace {

struct StageBase {
    int len;
    float coef;
};

// Lengths at 44100 Hz and feedback gains, per channel (left, right) and stage.
const StageBase STAGE_BASE[2][REVB_STAGES] = {
    {{384, -0.62f}, {708, -0.62f}, {988, -0.58f}, {1516, -0.54f}},
    {{424, -0.62f}, {668, -0.62f}, {1136, -0.58f}, {1596, -0.54f}},
};
const int FLT_BASE[2] = {4124, 3340};
const float FLT_COEF = -0.53f;
const float FLT_DAMP = 0.45f;
const double FILTER_CUTOFF = 80.0;  // degrees at 44100 Hz (9800 Hz)
const double FILTER_RIPPLE = 0.3;

struct NamedPreset {
    const char* name;
    double level;
    float coef_l, coef_r, damp;
    double cutoff;  // degrees at 44100 Hz
};

// The position here is the preset number: reverb_presets_init reads exactly three entries, and
// reverb_select_macro relies on the first two.
const NamedPreset NAMED_PRESETS[] = {
    {"normal", 4.2, -0.53f, -0.6f, 0.4f, 80.0},
    {"Hall (prb)", 5.4, -0.65f, -0.65f, 0.45f, 65.0},
    {"normal2", 4.2, -0.53f, -0.6f, 0.4f, 80.0},
};
const double NAMED_RIPPLE = 0.2;

// Keeps the cutoff at the same frequency in Hz when the rate changes: 80 degrees at 44100 Hz
// become 73.5 at 48000 Hz.
double cutoff_at(double degrees_44100, uint32_t fs) {
    return degrees_44100 * 44100.0 / fs;
}

}  // namespace

void reverb_filter_design(ReverbFilter& f, double cutoff, double ripple) {
    double c = std::min(cutoff, 170.0);
    lowpass_design(c, ripple, &f.a, &f.b);
    // The input gain is (c / 180) squared, so it falls with the cutoff: 80 degrees give 6400 /
    // 32400, about 0.198.
    f.G = (float)(c * c / 32400.0);
    reverb_filter_prepare(f);
}

// Must follow every change of a or b, because filter_group adds these responses to carry the
// history from one group into the next.
void reverb_filter_prepare(ReverbFilter& f) {
    // Zero-input response of y[k] = b y[k-1] + a y[k-2] to s1 = 1 and to s2 = 1.
    float y1[REVB_BLQ + 2] = {0.0f, 1.0f}, y2[REVB_BLQ + 2] = {1.0f, 0.0f};
    // The arrays are shifted by two so that indices 0 and 1 hold y[-2] and y[-1]. The first frame
    // therefore answers with b to s1 and with a to s2.
    for (int k = 0; k < REVB_BLQ; k++) {
        y1[k + 2] = f.b * y1[k + 1] + f.a * y1[k];
        y2[k + 2] = f.b * y2[k + 1] + f.a * y2[k];
        f.from_s1[k] = y1[k + 2];
        f.from_s2[k] = y2[k + 2];
    }
}

void reverb_init(Reverb& rv, uint32_t fs) {
    for (int ch = 0; ch < 2; ch++) {
        for (int s = 0; s < REVB_STAGES; s++)
            revb_ret_init(rv.stage[ch][s], STAGE_BASE[ch][s].len, STAGE_BASE[ch][s].coef, fs);
        ret_flt_init(rv.flt[ch], FLT_BASE[ch], FLT_COEF, FLT_DAMP, fs);
        std::fill(std::begin(rv.z[ch]), std::end(rv.z[ch]), 0.0f);
    }
    // Clears the history s1 and s2, which reverb_filter_design does not touch.
    rv.filter = ReverbFilter{};
    reverb_filter_design(rv.filter, cutoff_at(FILTER_CUTOFF, fs), FILTER_RIPPLE);
    std::fill(std::begin(rv.in), std::end(rv.in), 0.0f);
    std::fill(std::begin(rv.out_l), std::end(rv.out_l), 0.0f);
    std::fill(std::begin(rv.out_r), std::end(rv.out_r), 0.0f);
    reverb_set_level(rv, REVB_DEFAULT_LEVEL);
}

void reverb_free(Reverb& rv) {
    for (int ch = 0; ch < 2; ch++) {
        for (int s = 0; s < REVB_STAGES; s++) revb_ret_free(rv.stage[ch][s]);
        ret_flt_free(rv.flt[ch]);
    }
}

void reverb_process_block(Reverb& rv, const float* in, float* out_l, float* out_r, int n) {
    reverb_block(rv, in, out_l, out_r, n, [](int) {});
}

void reverb_process(Reverb& rv) {
    reverb_process_block(rv, rv.in, rv.out_l, rv.out_r, REVB_BLQ);
}

void reverb_set_level(Reverb& rv, double level) {
    rv.level = std::clamp(level, 0.0, 32.0);
    // The default level of 4.6 gives a gain of about 0.068.
    rv.revb_gain = (float)(rv.level * RET_FLT_GAIN * 0.1);
}

void reverb_preset_save(Reverb& rv, int num) {
    // The unsigned cast makes a negative number fail the same test as one that is too large.
    assert2((uint32_t)num < MAX_DAT_REVB);
    ReverbPreset& p = rv.presets[num];
    for (int ch = 0; ch < 2; ch++) {
        for (int s = 0; s < REVB_STAGES; s++) {
            p.stage_retardo[ch][s] = rv.stage[ch][s].retardo;
            p.stage_coef[ch][s] = rv.stage[ch][s].coef;
        }
        p.flt_retardo[ch] = rv.flt[ch].retardo;
        p.flt_coef[ch] = rv.flt[ch].coef;
        p.flt_damp[ch] = rv.flt[ch].damp;
        p.flt_gain[ch] = rv.flt[ch].gain;
    }
    p.a = rv.filter.a;
    p.b = rv.filter.b;
    p.G = rv.filter.G;
    p.level = rv.level;
}

// Lengths are copied without reallocating the lines, so a preset must hold lengths that fit the
// buffers reverb_init allocated.
void reverb_preset_load(Reverb& rv, int num) {
    assert2((uint32_t)num < MAX_DAT_REVB);
    const ReverbPreset& p = rv.presets[num];
    for (int ch = 0; ch < 2; ch++) {
        for (int s = 0; s < REVB_STAGES; s++) {
            rv.stage[ch][s].retardo = p.stage_retardo[ch][s];
            rv.stage[ch][s].coef = p.stage_coef[ch][s];
        }
        rv.flt[ch].retardo = p.flt_retardo[ch];
        rv.flt[ch].coef = p.flt_coef[ch];
        rv.flt[ch].damp = p.flt_damp[ch];
        rv.flt[ch].gain = p.flt_gain[ch];
    }
    rv.filter.a = p.a;
    rv.filter.b = p.b;
    rv.filter.G = p.G;
    // Presets store only a, b and G, so the history responses have to be derived again here.
    reverb_filter_prepare(rv.filter);
    // Goes through the setter so that the level is clamped and revb_gain follows it.
    reverb_set_level(rv, p.level);
    rv.preset_loaded = num;
}

// Needs a reverb already initialised at the same rate, since stage settings and delay lengths of
// all presets, named ones included, come from the live record.
void reverb_presets_init(Reverb& rv, uint32_t fs) {
    for (int n = 0; n < MAX_DAT_REVB; n++) {
        cad_copy(rv.presets[n].name, "def.", sizeof rv.presets[n].name);
        reverb_preset_save(rv, n);
    }
    for (int n = 0; n < 3; n++) {
        const NamedPreset& np = NAMED_PRESETS[n];
        ReverbPreset& p = rv.presets[n];
        cad_copy(p.name, np.name, sizeof p.name);
        p.level = np.level;
        p.flt_coef[0] = np.coef_l;
        p.flt_coef[1] = np.coef_r;
        for (int ch = 0; ch < 2; ch++) {
            p.flt_damp[ch] = np.damp;
            // The coefficients above were written directly, so the gain is derived here;
            // reverb_preset_load copies it as stored.
            p.flt_gain[ch] = (float)(p.flt_coef[ch] * RET_FLT_GAIN);
        }
        // A local filter takes the design, leaving the live one untouched until the load below.
        ReverbFilter f;
        reverb_filter_design(f, cutoff_at(np.cutoff, fs), NAMED_RIPPLE);
        p.a = f.a;
        p.b = f.b;
        p.G = f.G;
    }
    reverb_preset_load(rv, 0);
}

// Types 3 and 4 take preset 1 and any other number takes preset 0. The load also replaces the
// current level with the preset's.
void reverb_select_macro(Reverb& rv, int type) {
    reverb_preset_load(rv, (type == 3 || type == 4) ? 1 : 0);
    rv.macro = type;
}
