/*
 * Turns the settings record into the values the run works with. run_settings_from_cfg fills in the
 * mixing rate and run_set_record_mode the recording flag; run_set_block_geometry reads both, so it
 * has to come after them. The volume is kept both in decibels and as a linear gain.
 */
#include "config/run_settings.h"

#include <cmath>
#include <cstdint>

#include "core/errors.h"
#include "core/paths.h"

void run_settings_from_cfg(const CONFIG_PROG* cfg, RunSettings* run) {
    assert2(cfg && run);
    run->mixing_rate = cfg->mixing_freq;
    run->mono_recording = cfg->mono_recording;
    run->start_file[0] = 0;
    if (cfg->arch_mid[0] != 0 &&
        path_resolve(run->start_file, cfg->arch_mid, PATH_SIZE, cfg->dir_mid) == nullptr)
        error_report(error_code_now(), SALIR, " (%s)", cfg->arch_mid);
    run->seek_seconds = static_cast<int>(cfg->avance);
    run->digital_effects = cfg->use_digital_effects;
    run->channel_mask = static_cast<uint16_t>(cfg->mascara_canales);
    main_volume_set(run, cfg->main_volume);
}

void run_set_record_mode(const CONFIG_PROG* cfg, RunSettings* run) {
    run->grabar = cfg->arch_wav[0] != 0;
    // Without recording, cpu_level keeps the value it had.
    if (run->grabar) run->cpu_level = 5;
}

void run_set_block_geometry(const CONFIG_PROG* cfg, RunSettings* run) {
    run->tam_blq = block_size_for(run->mixing_rate, run->grabar);
    assert2(run->tam_blq % REVB_BLQ == 0);
    // The file allows up to 2^31-1 blocks; keep the product within an int.
    uint32_t max_bloques = static_cast<uint32_t>(INT32_MAX / run->tam_blq);
    uint32_t bloques = cfg->blocks_per_buffer < max_bloques ? cfg->blocks_per_buffer : max_bloques;
    // Recording uses 64 blocks whatever the settings record asks for.
    run->blocks_per_buffer = run->grabar ? 64 : static_cast<int>(bloques);
    run->samples_per_buffer = run->tam_blq * run->blocks_per_buffer;
    run->voice_count = voice_count_for(static_cast<int>(cfg->channels));
}

void main_volume_set(RunSettings* run, float db) {
    if (db < -79) db = -79;
    if (db > 24) db = 24;
    run->main_volume_db = db;
    // -20 dB gives 0.1 and 6 dB about 1.995; a request at or below the -79 clamp ends as silence.
    run->main_gain = db < -78.01f ? 0.0f : std::pow(10.0f, db / 20.0f);
}
