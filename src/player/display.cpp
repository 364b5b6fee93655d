/*
 * Formats the player's read-outs as short texts, with times and load cut down to whole units
 * before they are split into digits.
 */
#include "player/display.h"

#include "core/strings.h"

namespace {
const int64_t TICKS_PER_SECOND = 1193182;
}

void time_text(char* buf, int size, double seconds) {
    // 83.456 seconds become 8345 hundredths, shown as "  1:23:45".
    const int t = (int)(seconds * 100);
    bsprintf(buf, size, "%3d:%02d:%02d", t / 6000, t / 100 % 60, t % 100);
}

int cpu_tenths(int64_t ticks, int samples_per_buffer, uint32_t mixing_rate) {
    // 1024 samples at 44100 Hz last 27705 ticks, so 2771 ticks of work give 100 tenths, 10.0%. The
    // product is 64 bits wide because 2048 samples already exceed an int. The rate must not be 0.
    const int64_t d = int64_t(samples_per_buffer) * TICKS_PER_SECOND / mixing_rate;
    return d > 0 ? int(ticks * 1000 / d) : 0;
}

DisplayTexts display_texts(const Readouts& r, const RunSettings& run) {
    DisplayTexts t;
    time_text(t.position, sizeof t.position, r.song_pos);
    time_text(t.length, sizeof t.length, r.song_len);
    const int cpu = cpu_tenths(r.cpu_ticks, run.samples_per_buffer, run.mixing_rate);
    bsprintf(t.cpu, sizeof t.cpu, " CPU: %3d.%1d%%", cpu / 10, cpu % 10);
    bsprintf(t.last, sizeof t.last, " ult: %d", r.voices_sounding);
    bsprintf(t.max, sizeof t.max, " max: %d %d %d", r.voices_peak, 0, r.tracks_active);
    bsprintf(t.volume, sizeof t.volume, "%.1f dB", run.main_volume_db);
    return t;
}
