// The display refresh's texts, computed from the published read-outs for whatever front end shows
// them (the status line today; the main window and the console later). Control thread.
#pragma once

#include "core/runtime.h"
#include "player/readouts.h"

// "%3d:%02d:%02d": minutes, seconds and hundredths of `seconds`.
void time_text(char* buf, int size, double seconds);

// The CPU load of one buffer in tenths of a percent: the smoothed ticks (1 193 182 a second) against
// the ticks one buffer lasts, truncated like the read-out " CPU: %3d.%1d%%".
int cpu_tenths(int64_t ticks, int samples_per_buffer, uint32_t mixing_rate);

struct DisplayTexts {
    char position[16], length[16];
    char cpu[24];     // " CPU: %3d.%1d%%"
    char last[16];    // " ult: %d": voices sounding in the last block
    char max[40];     // " max: %d %d %d": peak voices, 0, tracks active
    char volume[16];  // "%.1f dB"
};

DisplayTexts display_texts(const Readouts& r, const RunSettings& run);
