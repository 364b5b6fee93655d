#include "app/record_level.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/record.h"
#include "audio/level_meter.h"
#include "core/errors.h"
#include "platform/crash_finish.h"
#include "platform/interrupt.h"

namespace {

enum class LevelKind { NONE, PEAK, LOUDNESS };

// What --normalize or --loudness asks for: a peak in dBFS or an integrated loudness in LUFS.
struct LevelTarget {
    LevelKind kind = LevelKind::NONE;
    double value = 0.0;
    const char* option = "";
    const char* text = "";
};
LevelTarget target;

// The measuring pass renders this far below the volume asked for, so that a song that clips at that
// volume is measured whole; a render that still clips is measured again further down.
const double MEASURE_HEADROOM_DB = 12.0;
const double MEASURE_RETRY_DB = 24.0;
const int MEASURE_TRIES = 3;

char refusal[2 * PATH_SIZE + 96];

const char* refused(const char* option, const char* value, const char* expected) {
    std::snprintf(refusal, sizeof refusal, "%s %s: expected %s", option, value, expected);
    return refusal;
}

// A number, then nothing but the unit (any letter case, blanks allowed before it; it may be left out).
bool read_number(const char* text, const char* unit, double* value) {
    char* end = nullptr;
    errno = 0;
    *value = std::strtod(text, &end);
    if (end == text || errno == ERANGE || !std::isfinite(*value)) return false;
    while (*end == ' ') end++;
    return *end == 0 || strcasecmp(end, unit) == 0;
}

const char* read_seconds(const char* option, const char* text, bool zero_allowed, double* seconds) {
    if (!read_number(text, "s", seconds) || *seconds < 0 || (*seconds == 0 && !zero_allowed) ||
        *seconds > 1e7)
        return refused(option, text,
                       zero_allowed ? "seconds, 0 or more, like 2.5" : "seconds above 0, like 600");
    return nullptr;
}

const char* read_target(const CONFIG_PROG& cfg) {
    if (cfg.normalize[0] && cfg.loudness[0]) return "--normalize and --loudness: one level at a time";
    double v = 0;
    if (cfg.normalize[0]) {
        if (!read_number(cfg.normalize, "dB", &v) || v > 0 || v < -90)
            return refused("--normalize", cfg.normalize, "a peak from -90dB to 0dB, like -1dB");
        target = LevelTarget{LevelKind::PEAK, v, "--normalize", cfg.normalize};
    }
    if (cfg.loudness[0]) {
        if (!read_number(cfg.loudness, "LUFS", &v) || v > 0 || v < -70)
            return refused("--loudness", cfg.loudness,
                           "an integrated loudness from -70LUFS to 0LUFS, like -16LUFS");
        target = LevelTarget{LevelKind::LOUDNESS, v, "--loudness", cfg.loudness};
    }
    return nullptr;
}

// The volume in dB as a render at -n gives it, without its range: a quiet song may need more than +24.
void set_volume(RunSettings& run, double db) {
    run.main_volume_db = (float)db;
    run.main_gain = db < -78.01 ? 0.0f : std::pow(10.0f, (float)db / 20.0f);
}

struct Measure {
    int done = 0;  // the pass reached the render's end
    double level = 0.0;
    long long clipped = 0;
};

// In the copy of the process: the whole render into a meter. The parent's file is never touched here
// (its writer is let go of unclosed), and the copy ends with _exit so nothing of the parent's is run.
[[noreturn]] void measure_in_child(Program& p, double volume_db, int fd) {
    RecordState& rec = p.engine.record;
    crash_finish_forget_all();
    (void)rec.writer.release();
    auto meter = std::make_unique<LevelMeter>(rec.channels, p.engine.run.mixing_rate,
                                              target.kind == LevelKind::LOUDNESS);
    const LevelMeter& m = *meter;
    rec.writer = std::move(meter);
    rec.measuring = true;
    set_volume(p.engine.run, volume_db);
    int result = RECORD_GO_ON;
    while (result == RECORD_GO_ON) {
        if (interrupt_signal() != 0) _exit(1);
        result = p.output->step(p.engine);
        record_show_progress(p, result != RECORD_GO_ON);
    }
    Measure out;
    out.done = result == RECORD_DONE || result == RECORD_FULL;
    out.level = target.kind == LevelKind::PEAK ? m.peak_dbfs() : m.loudness_lufs();
    out.clipped = rec.clipped;
    const bool sent = write(fd, &out, sizeof out) == (ssize_t)sizeof out;
    _exit(sent ? 0 : 1);
}

// The child's measure, or done = 0 when it did not finish (a signal: the child is stopped too).
Measure measure_at(Program& p, double volume_db) {
    Measure got;
    int fds[2];
    if (pipe(fds) != 0) return got;
    std::fflush(nullptr);
    Engine& e = p.engine;
    e.lock.lock();  // no other thread holds it in the copy
    const pid_t pid = fork();
    e.lock.unlock();
    if (pid == 0) {
        close(fds[0]);
        measure_in_child(p, volume_db, fds[1]);
    }
    close(fds[1]);
    ssize_t n = -1;
    while (pid > 0 && (n = read(fds[0], &got, sizeof got)) < 0 && errno == EINTR)
        if (interrupt_signal() != 0) kill(pid, SIGKILL);
    close(fds[0]);
    if (pid > 0)
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    if (n != (ssize_t)sizeof got) got = Measure{};
    return got;
}

const char* level_unit() {
    return target.kind == LevelKind::PEAK ? "dBFS (peak)" : "LUFS";
}

}  // namespace

const char* record_read_level_options(Program& p) {
    const CONFIG_PROG& cfg = p.engine.cfg;
    const RunSettings& run = p.engine.run;
    RecordLength& length = p.engine.record.length;
    double seconds = 0;
    if (cfg.tail_seconds[0]) {
        if (const char* why = read_seconds("--tail", cfg.tail_seconds, true, &seconds)) return why;
        length.tail_blocks = record_blocks_for(seconds, run);
    } else if (cfg.end_at_silence) {
        length.tail_blocks = record_blocks_for(SILENCE_TAIL_SECONDS, run);
    }
    length.end_at_silence = cfg.end_at_silence != 0;
    if (cfg.max_duration[0]) {
        if (const char* why = read_seconds("--max-duration", cfg.max_duration, false, &seconds)) return why;
        length.max_blocks = record_blocks_for(seconds, run);
    }
    if (const char* why = read_target(cfg)) return why;
    if (target.kind != LevelKind::NONE && p.gui)
        return target.kind == LevelKind::PEAK ? "--normalize: renders without a window only (--no-window)"
                                              : "--loudness: renders without a window only (--no-window)";
    return nullptr;
}

void record_measure_level(Program& p) {
    Engine& e = p.engine;
    if (target.kind == LevelKind::NONE || !e.play.playing) return;
    const double volume = e.run.main_volume_db;
    double headroom = MEASURE_HEADROOM_DB;
    Measure m;
    e.record.pass_text = "pass 1/2 ";
    for (int i = 0;; i++, headroom += MEASURE_RETRY_DB) {
        m = measure_at(p, volume - headroom);
        if (!m.done || m.clipped == 0 || i + 1 == MEASURE_TRIES) break;
    }
    e.record.pass_text = "pass 2/2 ";
    if (!m.done) {
        if (interrupt_signal() != 0) return;  // the run ends with no file, as before any frame
        error_message(SEGUIR, "%s %s: the measuring pass did not finish", target.option, target.text);
        program_failed(p, 1);
        return;
    }
    if (!std::isfinite(m.level)) {
        std::fprintf(stderr, "%s %s: the render is silent: it keeps the volume of %.2f dB\n", target.option,
                     target.text, volume);
        return;
    }
    const double gain = target.value - (m.level + headroom);
    std::fprintf(stderr, "%s %s: %.2f %s at a volume of %.2f dB: rendered at %.2f dB (%+.2f dB)\n",
                 target.option, target.text, m.level + headroom, level_unit(), volume, volume + gain, gain);
    set_volume(e.run, volume + gain);
}
