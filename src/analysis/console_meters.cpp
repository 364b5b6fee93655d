/*
 * Turns raw measurements into what the console shows: processor ticks become a load figure and a
 * bar, output peaks become dB levels. level_meter_open resets a LevelMeter and starts both its
 * clocks, and level_meter_update then raises, holds and decays it by the time gone. An update sets
 * the changed flag but does not clear it.
 */
#include "analysis/console_meters.h"

#include <algorithm>
#include <cmath>

CpuFigures cpu_figures(int64_t ticks, int samples_per_buffer, int mixing_rate) {
    CpuFigures f;
    if (mixing_rate <= 0) return f;
    // 1024 samples at 44100 last 27705 ticks, so 3000 ticks give 10.8% and 3 cells. Above full
    // load percent goes on rising while the bar stops at 25.
    const int64_t duration = int64_t(samples_per_buffer) * CPU_TICKS_PER_SECOND / mixing_rate;
    if (duration <= 0) return f;
    f.percent = int(ticks * 100 / duration);
    f.tenth = int(ticks * 1000 / duration % 10);
    const int64_t bar = std::llround(double(ticks) * CPU_BAR_CELLS / double(duration));
    f.bar = int(std::clamp<int64_t>(bar, 0, CPU_BAR_CELLS));
    return f;
}

float peak_to_db(uint16_t peak) {
    const int value = peak == 0 ? 1 : peak;
    return float(20.0 * std::log10(value / 32767.0));
}

void level_meter_open(LevelMeter& m, int64_t now_ms) {
    m = LevelMeter{};
    m.open = true;
    m.hold_reset_ms = m.decay_ms = now_ms;
}

void level_meter_close(LevelMeter& m) {
    m.open = false;
}

void level_meter_update(LevelMeter& m, uint16_t peak_left, uint16_t peak_right, int64_t now_ms) {
    const float before[4] = {m.level[0], m.level[1], m.held[0], m.held[1]};
    const uint16_t peaks[2] = {peak_left, peak_right};
    for (int c = 0; c < 2; ++c) {
        // Peaks go in before the fall below, so held keeps the level as it was before decaying.
        m.level[c] = std::max(m.level[c], peak_to_db(peaks[c]));
        m.held[c] = std::max(m.held[c], m.level[c]);
    }
    if (now_ms - m.hold_reset_ms >= LEVEL_HOLD_MS) {
        m.hold_reset_ms = now_ms;
        m.held[0] = m.held[1] = LEVEL_FLOOR_DB;
    }
    const float fall = float(now_ms - m.decay_ms) * LEVEL_DECAY_DB_PER_MS;
    m.decay_ms = now_ms;
    for (float& level : m.level) level = std::max(LEVEL_FLOOR_DB, level - fall);
    const float after[4] = {m.level[0], m.level[1], m.held[0], m.held[1]};
    for (int i = 0; i < 4; ++i)
        if (level_meter_cells(before[i]) != level_meter_cells(after[i])) m.changed = true;
}

int level_meter_cells(float db) {
    // -12 dB gives 24.5, rounded to 25; 0 dB gives 37, cut to 36.
    const long cells = std::lround(db + 36.5f);
    return int(std::clamp<long>(cells, 0, LEVEL_METER_CELLS));
}
