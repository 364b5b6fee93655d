#include "app/record.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/clock.h"
#include "core/errors.h"
#include "core/paths.h"
#include "player/display.h"

namespace {

bool ask_overwrite(const char* path, int yes) {
    if (yes) return true;
    if (!isatty(STDIN_FILENO)) return false;
    std::fprintf(stderr, "Overwrite '%s'? (y/n) ", path);
    std::fflush(stderr);
    char answer[16] = "";
    if (!std::fgets(answer, sizeof answer, stdin)) return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

}  // namespace

void record_open_output(Program& p, int yes) {
    Engine& e = p.engine;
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
    // Without a window nothing can start another song, so the recording ends after the tail in every
    // case (at once when no song could be opened).
    auto file = std::make_unique<FileOutput>(1);
    if (file->open(e, path) != 0) error_message(SALIR, "Can't create the file %s", path);
    p.output = std::move(file);
}

void record_show_progress(Program& p, bool done) {
    const Engine& e = p.engine;
    if (!isatty(STDERR_FILENO)) return;
    const int64_t now = monotonic_ms();
    if (now < e.record.progress_due_ms && !done) return;
    char size[32], pos[16], len[16];
    bsprintf(size, sizeof size, "%lld", record_file_size(e.record) / 1024);
    cad_group_thousands(size);
    time_text(pos, sizeof pos, e.play.song_pos);
    time_text(len, sizeof len, e.play.song_len);
    std::fprintf(stderr, "\r%s %12s Kb %s /%s", e.record.path, size, pos, len);
    if (done) std::fputc('\n', stderr);
    std::fflush(stderr);
    p.engine.record.progress_due_ms = now + 250;
}
