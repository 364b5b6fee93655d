/*
 * Keeps a batch run's tallies and writes them as a progress line on standard error and a closing
 * summary. count must see each result once, since the songs left are the total less those counted.
 */
#include "app/batch_progress.h"

#include "core/clock.h"

namespace {

void time_left_text(char* text, size_t size, double seconds) {
    // Rounds to the nearest second: 3725.6 becomes 3726, shown as 1:02:06.
    const long s = long(seconds + 0.5);
    std::snprintf(text, size, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
}

}  // namespace

void BatchProgress::count(const BatchResult& r) {
    if (r.status == "rendered")
        rendered++;
    else if (r.status == "skipped")
        skipped++;
    else
        failed++;
    audio_s += r.audio_s;
}

void BatchProgress::show(bool force) {
    const int64_t now = monotonic_ms();
    if (!terminal || (!force && now - shown_ms < 250)) return;
    shown_ms = now;
    const double elapsed = double(now - started_ms) / 1000.0;
    const int worked = rendered + failed;
    const int left = total - worked - skipped;
    char eta[32] = "?";
    // Skipped songs take no rendering time and stay out of the average: 3 worked in 60 s with 5
    // left gives 0:01:40.
    if (worked > 0) time_left_text(eta, sizeof eta, elapsed / worked * left);
    // \r rewrites the same line and \033[K erases what a longer one left behind.
    std::fprintf(stderr, "\r%d/%d done, %d failed, %.2f h of audio, %.1fx real time, %s left \033[K",
                 worked + skipped, total, failed, audio_s / 3600, elapsed > 0 ? audio_s / elapsed : 0.0, eta);
    std::fflush(stderr);
}

void BatchProgress::finish(std::FILE* out) {
    if (terminal) std::fputs("\r\033[K", stderr);
    const double elapsed = double(monotonic_ms() - started_ms) / 1000.0;
    std::fprintf(
        out, "%d songs: %d rendered, %d skipped, %d failed; %.2f h of audio in %.1f s (%.1fx real time)\n",
        total, rendered, skipped, failed, audio_s / 3600, elapsed, elapsed > 0 ? audio_s / elapsed : 0.0);
    std::fflush(out);
}
