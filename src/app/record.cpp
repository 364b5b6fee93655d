#include "app/record.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "app/record_level.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/paths.h"
#include "gui/message_boxes.h"
#include "platform/crash_finish.h"
#include "platform/interrupt.h"
#include "player/display.h"

namespace {

FILE* sound_stdout = nullptr;  // the real standard output, when a render streams to it

bool names_stdout(const char* name) {
    return std::strcmp(name, "-") == 0 || std::strcmp(name, "/dev/stdout") == 0;
}

void claim_stdout() {
    if (sound_stdout) return;
    std::fflush(stdout);
    const int fd = dup(STDOUT_FILENO);
    if (fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return;
    sound_stdout = fdopen(fd, "wb");
}

// One line naming the output (or the option) and why; nothing was created.
[[noreturn]] __attribute__((format(printf, 1, 2))) void refuse(const char* fmt, ...) {
    char text[2 * PATH_SIZE + 160];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    error_message(SEGUIR, "%s", text);
    std::exit(1);
}

bool ask_overwrite(const char* path, bool window) {
    if (window) {
        const std::string question = "Overwrite '" + std::string(path) + "'?";
        return message_box_ask(nullptr, question.c_str());
    }
    std::fprintf(stderr, "Overwrite '%s'? (y/n) ", path);
    std::fflush(stderr);
    char answer[16] = "";
    if (!std::fgets(answer, sizeof answer, stdin)) return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

// An existing regular file is overwritten only when -y, the window or the terminal says so; a device or
// FIFO is written, not overwritten.
void check_overwrite(const char* path, int yes, bool window) {
    std::error_code ec;
    if (yes || !std::filesystem::is_regular_file(path, ec)) return;
    if (!window && !isatty(STDIN_FILENO)) refuse("%s exists: use -y to overwrite", path);
    if (!ask_overwrite(path, window)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::exit(0);
    }
}

void check_file_name(const char* name, const char* path) {
    std::error_code ec;
    const size_t len = std::strlen(name);
    if ((len > 0 && name[len - 1] == '/') || std::filesystem::is_directory(path, ec))
        refuse("%s: is a directory, not an output file", name);
    if (std::strpbrk(name, "*?[")) refuse("%s: is a pattern: -g takes one output file", name);
}

SoundLayout chosen_layout(const Engine& e, bool streamed) {
    const CONFIG_PROG& cfg = e.cfg;
    SoundType type = SoundType::WAV;
    if (cfg.output_format[0]) {
        if (!sound_type_from_name(cfg.output_format, &type))
            refuse("--format %s: unknown type (wav, flac, ogg, opus, aiff, caf, w64, rf64, au, raw)",
                   cfg.output_format);
    } else if (!sound_type_from_path(cfg.arch_wav, &type) && !streamed) {
        refuse(
            "%s: unknown output type: name it .wav, .flac, .ogg, .opus, .aiff, .caf, .w64 or .rf64, or "
            "use --format",
            cfg.arch_wav);
    }
    SampleFormat format = SampleFormat::S16;
    if (cfg.sample_format[0] && !sample_format_from_name(cfg.sample_format, &format))
        refuse("--sample-format %s: unknown sample format (s16, s24, s32, f32)", cfg.sample_format);
    const SoundLayout layout = record_layout(e.run, type, format);
    if (const char* why = sound_layout_refusal(layout, streamed)) refuse("%s: %s", cfg.arch_wav, why);
    return layout;
}

// Whether stems are asked for, and of which kind; they need a file of their own beside a named output.
bool stems_wanted(const CONFIG_PROG& cfg, bool streamed, StemKind* kind) {
    if (!cfg.stems[0]) return false;
    if (!stem_kind_from_name(cfg.stems, kind))
        refuse("--stems=%s: unknown kind (channel or program)", cfg.stems);
    if (streamed) refuse("%s: --stems writes files beside a named output file, not a stream", cfg.arch_wav);
    return true;
}

// Every stem file the render could make is checked as the output is.
void check_stem_overwrites(const char* path, StemKind kind, int yes, bool window) {
    const int keys = kind == StemKind::CHANNEL ? NUM_CHANNELS : STEM_PROGRAM_KEYS;
    char name[PATH_SIZE];
    for (int key = 0; key < keys; key++) {
        stem_file_name(name, path, kind, key);
        check_overwrite(name, yes, window);
    }
}

std::unique_ptr<SoundWriter> create_writer(Engine& e, const SoundLayout& layout, bool streamed, char* path) {
    const char* why = nullptr;
    std::unique_ptr<SoundWriter> w;
    if (streamed) {
        claim_stdout();
        cad_copy(path, "standard output", PATH_SIZE);
        if (sound_stdout) w = sound_writer_stream(sound_stdout, layout, &why);
    } else {
        w = sound_writer_create(path, layout, record_buffer_bytes(e.run), &why);
    }
    if (!w) refuse("Can't create the file %s: %s", path, why ? why : error_text(error_code_now()));
    return w;
}

}  // namespace

void record_claim_stdout(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (a[0] != '-' || (a[1] != 'g' && a[1] != 'G')) continue;
        if (a[2] ? names_stdout(a + 2) : i + 1 < argc && names_stdout(argv[i + 1])) claim_stdout();
    }
}

void record_open_output(Program& p, int yes) {
    Engine& e = p.engine;
    const char* name = e.cfg.arch_wav;
    if (e.cfg.song_args > 1) refuse("%s: one output file takes one song (%d given)", name, e.cfg.song_args);
    // Without a window nothing can start a song later.
    const bool no_song = e.run.start_file[0] == 0 && !p.gui;
    if (no_song && e.cfg.listing_args > 0)
        refuse("%s: no song to render (a directory or a pattern names none)", name);
    const bool streamed = names_stdout(name);
    // Relative to the working directory at start-up (the local directory of the start-up sequence),
    // like the song's own name, not to the directory of the program's files.
    char path[PATH_SIZE];
    const char* base = e.cfg.argumentos.start_dir[0] ? e.cfg.argumentos.start_dir : nullptr;
    if (!streamed) {
        if (!path_resolve(path, name, PATH_SIZE, base))
            error_report(error_code_now(), SALIR, " ( %s )", name);
        check_file_name(name, path);
    }
    // A device or FIFO (/dev/null) cannot seek: it takes what standard output takes.
    const bool device = streamed || sound_path_is_device(path);
    const SoundLayout layout = chosen_layout(e, device);
    if (const char* why = record_read_level_options(p)) refuse("%s", why);
    if (no_song && !sound_type_holds_no_frames(layout.type))
        refuse("%s: no song to render, and a %s file cannot be empty", name, sound_type_name(layout.type));
    StemKind stem_kind;
    const bool stems = stems_wanted(e.cfg, device, &stem_kind);
    const bool window = p.gui != nullptr;
    if (!streamed) check_overwrite(path, yes, window);
    if (stems) check_stem_overwrites(path, stem_kind, yes, window);
    std::unique_ptr<SoundWriter> writer = create_writer(e, layout, streamed, path);
    // Without a window nothing can start another song, so the recording ends after the tail in every
    // case (at once when no song could be opened); with one and no start file it goes on, writing what
    // the songs opened from the window play, until the window is closed.
    auto file = std::make_unique<FileOutput>(e.run.start_file[0] != 0 || !p.gui);
    file->open(e, path, std::move(writer), layout);
    if (stems) file->add_stems(e, stem_kind, layout);
    p.output = std::move(file);
}

void record_catch_signals() {
    interrupt_install(true);
    crash_finish_install();
}

bool record_interrupted(Program& p) {
    const int sig = interrupt_signal();
    if (sig == 0) return false;
    const RecordState& rec = p.engine.record;
    p.exit_code = 128 + sig;
    p.closing = true;
    if (sig == SIGPIPE) {  // the reader went away: nothing more can reach it, nothing to say
        p.output->discard(p.engine);
        return true;
    }
    // Some types cannot hold no frames at all (sound_type_holds_no_frames).
    if (rec.bytes_written == 0) {
        std::fprintf(stderr, "\nStopped by signal %d (%s) before anything was rendered: no %s.\n", sig,
                     strsignal(sig), rec.path);
        p.output->discard(p.engine);
        return true;
    }
    const double seconds = (double)rec.bytes_written / (2.0 * rec.channels * p.engine.run.mixing_rate);
    std::fprintf(stderr, "\nStopped by signal %d (%s): %s keeps the %.2f s rendered.\n", sig, strsignal(sig),
                 rec.path, seconds);
    return true;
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
    std::fprintf(stderr, "\r%s%s %12s Kb %s /%s", e.record.pass_text, e.record.path, size, pos, len);
    if (done) std::fputc('\n', stderr);
    std::fflush(stderr);
    p.engine.record.progress_due_ms = now + 250;
}
