// The figures behind the console's processor-load line and level meter: the load of the last buffer
// against its duration, and the two output levels in dB with their decay and held peaks. Nothing here
// draws (src/ui/screen_meters.cpp does).
//
// Threads: the control thread; the peaks come from the engine's peak hold.
#pragma once

#include <cstdint>

// The processor-time counter is taken to run at this many ticks a second.
const int64_t CPU_TICKS_PER_SECOND = 1193182;
const int CPU_BAR_CELLS = 25;

struct CpuFigures {
    int percent = 0, tenth = 0;  // "CPU: %3d.%1d%%"
    int bar = 0;                 // full cells of the 25-cell bar
};

// The last buffer's processor time in ticks against the ticks the buffer lasts.
CpuFigures cpu_figures(int64_t ticks, int samples_per_buffer, int mixing_rate);

const float LEVEL_FLOOR_DB = -1000.0f;
const float LEVEL_DECAY_DB_PER_MS = 0.03f;  // 30 dB a second
const int LEVEL_HOLD_MS = 2000;
const int LEVEL_METER_CELLS = 36;  // one cell per dB from -36 to 0

// A peak register (0..32767) in dB: 0 counts as 1, 32767 is 0 dB.
float peak_to_db(uint16_t peak);

struct LevelMeter {
    bool open = false;
    float level[2] = {LEVEL_FLOOR_DB, LEVEL_FLOOR_DB};  // left, right
    float held[2] = {LEVEL_FLOOR_DB, LEVEL_FLOOR_DB};
    int64_t hold_reset_ms = 0, decay_ms = 0;
    bool changed = true;  // something to redraw
};

void level_meter_open(LevelMeter& m, int64_t now_ms);
void level_meter_close(LevelMeter& m);
// Takes the peaks since the last update (src/analysis/peak_hold.h), then decays the levels by the time
// gone and lets the held levels go every two seconds.
void level_meter_update(LevelMeter& m, uint16_t peak_left, uint16_t peak_right, int64_t now_ms);
// Cells of a bar for a level: round(db + 36.5) within 0..36.
int level_meter_cells(float db);
