// The run-time settings that start-up derives from the settings record.
#pragma once

#include "config/cfg.h"
#include "core/runtime.h"

// Mixing rate, mono recording, start file, seek, effects and channel mask from cfg, then the main
// volume. The start file is arch_mid made absolute against dir_mid (empty when none was named).
void run_settings_from_cfg(const CONFIG_PROG* cfg, RunSettings* run);
// Record mode from the WAV output name; record mode measures the CPU at level 5.
void run_set_record_mode(const CONFIG_PROG* cfg, RunSettings* run);
// tam_blq, blocks per buffer, samples per buffer, then the voice count.
void run_set_block_geometry(const CONFIG_PROG* cfg, RunSettings* run);
// Clamped to -79..24 dB; the gain is 10^(dB/20), exactly 0 below -78.01 dB.
void main_volume_set(RunSettings* run, float db);
