/*
 * Precomputes block timing and the pitch, level and glide curves; a new mixing rate or block size
 * needs a rebuild.
 */
#include "synth/synth_tables.h"

#include <cmath>

#include "synth/sf2_voice.h"

void synth_tables_build(SynthTables& t, uint32_t mixing_rate, int tam_blq) {
    double bps = static_cast<double>(mixing_rate) / tam_blq;
    t.blocks_per_second = static_cast<float>(bps);
    // Division truncates: 200 frames give 3 substeps, anything under 128 gives 1.
    t.sf2_substeps = tam_blq >= 2 * SF2_STEP_FRAMES ? tam_blq / SF2_STEP_FRAMES : 1;
    for (int k = 0; k < 128; k++) {
        t.velocity_curve[k] = static_cast<float>(k * k * 0.000062);
        t.semitone[k] = static_cast<float>(std::pow(2.0, (k - 64) / 12.0));
        double seconds_per_semitone = 0.0036421668283124586 * std::exp(0.0414454791435101 * k);
        t.portamento_rate[k] = static_cast<float>(100.0 / (bps * seconds_per_semitone));
    }
    // The high and low bytes of a cents total pick factors to multiply: 19200 = 75 x 256 + 0 gives
    // 2^16, which is 1.0 in 16.16.
    for (int l = 0; l < 256; l++) {
        t.pitch_fine[l] = static_cast<float>(std::pow(2.0, l / 1200.0));
        t.pitch_coarse[l] = static_cast<float>(std::pow(2.0, 256.0 * l / 1200.0));
    }
    attack_offset_build(t.attack_offset);
    osc_tables_init();
}
