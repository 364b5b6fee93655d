/*
 * Renders one song in a forked child and sends its figures back as a line of text. The song's
 * paths go into the engine's settings first, since opening the output reads them; then the song is
 * opened, stepped to its end and measured block by block. The file is closed and given its final
 * name before it is hashed. Each way out of this code is _exit, so exit handlers inherited from
 * the parent do not run.
 */
#include "app/batch_worker.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/batch_report.h"
#include "app/record.h"
#include "core/errors.h"
#include "core/strings.h"
#include "player/song.h"

namespace fs = std::filesystem;

namespace {

struct Level {
    int peak = 0;
    long long clipped = 0;
};

void measure(const int16_t* samples, long long count, Level* level) {
    for (long long i = 0; i < count; i++) {
        // Widened to int first, so -32768 gives 32768, which int16_t cannot hold.
        const int v = std::abs(int(samples[i]));
        if (v > level->peak) level->peak = v;
        if (v >= 32767) level->clipped++;
    }
}

[[noreturn]] void fail(Program& p) {
    if (p.output) p.output->discard(p.engine);
    // _exit does not flush stdio, so pending messages would be lost without this.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(1);
}

// The song to its end and tail; the written samples measured as they go.
bool render(Program& p, Level* level) {
    Engine& e = p.engine;
    for (;;) {
        const long long before = e.record.bytes_written;
        const int result = p.output->step(e);
        // Bytes to 16-bit samples: 4096 new bytes are 2048 values. Measured before the result is
        // tested, so the last block counts too.
        measure(e.record.buffer, (e.record.bytes_written - before) / 2, level);
        if (result == RECORD_GO_ON) continue;
        return result == RECORD_DONE;
    }
}

}  // namespace

void batch_render_child(Program& p, const BatchSong& song, int result_fd) {
    Engine& e = p.engine;
    // The output is named relative to its folder; a name that looks like a pattern (a song called
    // "take [2]") is written under a plain one and renamed at the end.
    const fs::path out(song.output);
    const std::string name = out.filename().string();
    const bool pattern_like = name.find_first_of("*?[") != std::string::npos;
    // record_open_output refuses pattern characters. The extension stays because the file type may
    // be chosen from it: "take [2].flac" in process 812 is written as .kobla-812.flac.
    const std::string written =
        pattern_like ? ".kobla-" + std::to_string(getpid()) + out.extension().string() : name;
    cad_copy(e.cfg.argumentos.start_dir, out.parent_path().c_str(), PATH_SIZE);
    cad_copy(e.cfg.arch_wav, written.c_str(), PATH_SIZE);
    // Must be set before the output is opened, which checks it for a song to render.
    cad_copy(e.run.start_file, song.input.c_str(), PATH_SIZE);
    record_open_output(p, 1);
    const int seek = e.run.seek_seconds;
    if (engine_open_song(e, song.input.c_str()) != SONG_PLAYING) fail(p);
    if (seek > 0 && seek >= e.play.song_len) {
        error_message(SEGUIR, "-e %d is past the end of %s", seek, song.input.c_str());
        fail(p);
    }
    Level level;
    if (!render(p, &level)) fail(p);
    const long long bytes = e.record.bytes_written;
    const std::string written_path = (out.parent_path() / written).string();
    // The rename is tried only after a successful close.
    if (p.output->close(e) != 0 ||
        (pattern_like && std::rename(written_path.c_str(), song.output.c_str()) != 0)) {
        error_report(error_code_now(), SEGUIR, " (%s)", song.output.c_str());
        fail(p);
    }
    // Two bytes per sample: 176400 bytes in stereo at 44100 Hz make 1 second.
    const double seconds = double(bytes) / (2.0 * e.record.channels * e.run.mixing_rate);
    const std::string sha = batch_sha256_file(song.output);
    char line[256];
    // A missing hash is sent as "-", so the line still has four fields.
    const int len = std::snprintf(line, sizeof line, "%.6f %d %lld %s\n", seconds, level.peak, level.clipped,
                                  sha.empty() ? "-" : sha.c_str());
    const bool sent = write(result_fd, line, size_t(len)) == len;
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(sent ? 0 : 1);
}
