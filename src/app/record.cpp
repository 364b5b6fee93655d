#include "app/record.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/errors.h"
#include "core/paths.h"

namespace {

// "%3d:%02d:%02d": minutes, seconds, hundredths.
void time_text(char* buf, int size, double seconds) {
    int t = (int)(seconds * 100);
    bsprintf(buf, size, "%3d:%02d:%02d", t / 6000, t / 100 % 60, t % 100);
}

bool ask_overwrite(const char* path, int yes) {
    if (yes) return true;
    if (!isatty(STDIN_FILENO)) return false;
    std::fprintf(stderr, "Overwrite '%s'? (y/n) ", path);
    std::fflush(stderr);
    char answer[16] = "";
    if (!std::fgets(answer, sizeof answer, stdin)) return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

void show_progress(const Engine& e) {
    char size[32], pos[16], len[16];
    bsprintf(size, sizeof size, "%lld", record_file_size(e.record) / 1024);
    cad_group_thousands(size);
    time_text(pos, sizeof pos, e.play.song_pos);
    time_text(len, sizeof len, e.play.song_len);
    std::fprintf(stderr, "\r%s %12s Kb %s /%s", e.record.path, size, pos, len);
    std::fflush(stderr);
}

}  // namespace

void record_open_output(Engine& e, int yes) {
    // Relative to the working directory at start-up (the local directory of the start-up sequence),
    // like the song's own name, not to the directory of the program's files.
    char path[PATH_SIZE];
    const char* base = e.cfg.argumentos.start_dir[0] ? e.cfg.argumentos.start_dir : nullptr;
    if (!path_resolve(path, e.cfg.arch_wav, PATH_SIZE, base))
        error_report(error_code_now(), SALIR, " ( %s )", e.cfg.arch_wav);
    if (FILE* f = std::fopen(path, "rb")) {
        std::fclose(f);
        if (!ask_overwrite(path, yes)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            std::exit(0);
        }
    }
    if (record_create(e.record, path, e.run) != 0) error_message(SALIR, "Can't create the file %s", path);
    e.render.output_active = 1;
}

int record_playback_step(Engine& e) {
    // Without a window nothing can start another song, so the record loop ends after the tail in every
    // case (at once when no song could be opened).
    int result = record_step(e.record, e.render, e.run, e.play, 1);
    if (result == RECORD_FULL) {
        // The song outlasts what a WAV file can hold: keep what was written and say it is cut short.
        e.exit_code = 1;
        result = RECORD_DONE;
    }
    if (!isatty(STDERR_FILENO)) return result;
    int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
    if (now >= e.record.progress_due_ms || result == RECORD_DONE) {
        show_progress(e);
        e.record.progress_due_ms = now + 250;
        if (result == RECORD_DONE) std::fputc('\n', stderr);
    }
    return result;
}

void record_run(Engine& e) {
    while (record_playback_step(e) == RECORD_GO_ON) {
    }
}

void record_shutdown(Engine& e) {
    if (record_close(e.record) != 0) error_report(error_code_now(), SALIR, " (%s)", e.record.path);
    record_free(e.record);
}
