#include "python/synth_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "config/cmdline.h"
#include "config/file_lookup.h"
#include "config/run_settings.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/strings.h"
#include "player/engine.h"
#include "player/output.h"
#include "player/song.h"

namespace {

std::atomic<bool> host_alive{false};

// ---- Loading, in the module's process ----

// A fatal report while loading ends the load, not the Python process.
struct FatalReport {};
[[noreturn]] void throw_fatal(int) {
    throw FatalReport{};
}

// The reports of a load, kept for the exception; standard error again afterwards.
class ReportCapture {
   public:
    ReportCapture() {
        error_set_sink([this](const char* text) {
            if (!text_.empty()) text_ += '\n';
            text_ += text;
        });
        error_set_exit(throw_fatal);
    }
    ~ReportCapture() {
        error_set_sink(error_sink_stderr);
        error_set_exit(nullptr);
    }
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;
    [[noreturn]] void fail(const char* fallback) const { throw KoblaError(text_.empty() ? fallback : text_); }

   private:
    std::string text_;
};

// The program's command line for these options: a render to a file, so that the settings are record
// mode's.
std::vector<std::string> command_line(const SynthOptions& o) {
    std::vector<std::string> args = {o.program, "-g", "render.wav", "-m" + std::to_string(o.rate)};
    for (const std::string& sf : o.soundfonts) {
        args.push_back("-s");
        args.push_back(sf);
    }
    return args;
}

void take_arguments(Engine& e, std::vector<char*>& argv, const SynthOptions& o) {
    CfgArgs& args = e.cfg.argumentos;
    args.argc = int(argv.size()) - 1;
    args.argv = argv.data();
    cad_copy(args.exe_path, o.program.c_str(), PATH_SIZE);
    if (path_resolve(args.start_dir, "", PATH_SIZE - 1, nullptr) == nullptr ||
        !path_check_dir(args.start_dir))
        args.start_dir[0] = 0;
}

// The program's configuration order (app/startup.cpp), with the voices of the options.
void configure(Engine& e, const SynthOptions& o) {
    cfg_defaults(&e.cfg, e.cfg.argumentos);
    cmd_first_pass(&e.cfg);
    cfg_read_file(&e.cfg);
    cmd_second_pass(&e.cfg);
    if (o.voices > 0) e.cfg.channels = uint32_t(o.voices);
    run_settings_from_cfg(&e.cfg, &e.run);
    run_set_record_mode(&e.cfg, &e.run);
    main_volume_set(&e.run, e.cfg.main_volume);
    run_set_block_geometry(&e.cfg, &e.run);
    engine_wire(e);
}

// The definition file, or the SoundFonts as given (the module passes absolute names).
bool load_instruments(Engine& e, const SynthOptions& o) {
    samples_set_dir(e.samples, &e.cfg, e.cfg.samples_dir);
    const bool soundfont = !o.soundfonts.empty();
    if (soundfont) return engine_load_instruments(e, o.soundfonts, true, e.cfg.soundfont);
    char path[PATH_SIZE];
    if (!cfg_find_file(&e.cfg, path, e.cfg.dat_file, PATH_SIZE)) {
        error_message(SEGUIR, "%s (%s)\nlooked in: %s", error_text(KERR_ENOENT), e.cfg.dat_file,
                      cfg_search_text(&e.cfg).c_str());
        return false;
    }
    return engine_load_instruments(e, {path}, false, e.cfg.dat_file);
}

// ---- The render, in the child ----

int message_fd = -1;
// The child's last bytes when its file is finished: the parent knows so even when someone else reaps
// the child (a host that ignores SIGCHLD) and its status is lost.
const char RENDERED[] = "\n\x01rendered";

void child_sink(const char* text) {
    const size_t len = std::strlen(text);
    if (write(message_fd, text, len) < 0 || write(message_fd, "\n", 1) < 0) _exit(3);
}
[[noreturn]] void child_exit(int) {
    _exit(2);
}

// The program's progress lines (the song being loaded) are not the caller's output.
void quiet_stdout() {
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd < 0) return;
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
}

SoundLayout render_layout(const Engine& e, const RenderRequest& r) {
    SoundType type = SoundType::WAV;
    if (r.format.empty() ? !sound_type_from_path(r.output.c_str(), &type)
                         : !sound_type_from_name(r.format.c_str(), &type)) {
        error_message(SEGUIR, "%s: unknown output type", r.output.c_str());
        _exit(1);
    }
    return record_layout(e.run, type, SampleFormat::S16);
}

SongResult open_song(Engine& e, const SongSource& song) {
    if (!song.in_memory) return engine_open_song(e, song.path.c_str());
    const auto* bytes = reinterpret_cast<const uint8_t*>(song.bytes.data());
    return engine_open_song_bytes(e, bytes, long(song.bytes.size()), song.name.c_str());
}

// What the program does with one song and -g: the output, the synthesis reset, open and play, the
// record steps to the end of the tail, the file finished.
[[noreturn]] void render_in_child(Engine& e, const SongSource& song, const RenderRequest& r) {
    const SoundLayout layout = render_layout(e, r);
    const char* why = nullptr;
    std::unique_ptr<SoundWriter> writer =
        sound_writer_create(r.output.c_str(), layout, record_buffer_bytes(e.run), &why);
    if (!writer) {
        error_message(SEGUIR, "Can't create the file %s: %s", r.output.c_str(),
                      why ? why : error_text(error_code_now()));
        _exit(1);
    }
    FileOutput out(1);
    out.open(e, r.output.c_str(), std::move(writer), layout);
    if (r.stems) out.add_stems(e, StemKind::CHANNEL, layout);
    engine_reset(e);
    e.stop_wait_ms = 0;  // no sound thread plays the released notes
    if (open_song(e, song) != SONG_PLAYING) {
        out.discard(e);
        _exit(1);
    }
    int step = RECORD_GO_ON;
    while (step == RECORD_GO_ON) step = out.step(e);
    if (step == RECORD_WRITE_FAILED) _exit(1);
    if (out.close(e) != 0) {
        error_report(error_code_now(), SEGUIR, " (%s)", r.output.c_str());
        _exit(1);
    }
    if (step != RECORD_DONE) _exit(1);
    if (write(message_fd, RENDERED, sizeof RENDERED) < 0) _exit(3);
    _exit(0);
}

// ---- The parent's side of a render ----

// Reads the child's messages until it closes its end; past the deadline the child is killed.
bool collect_messages(int fd, pid_t child, double timeout_s, std::string& text) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration<double>(timeout_s);
    char chunk[4096];
    for (;;) {
        int wait_ms = -1;
        if (timeout_s > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            if (left.count() <= 0) {
                kill(child, SIGKILL);
                return false;
            }
            wait_ms = int(left.count());
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        text.append(chunk, size_t(n));
    }
}

int wait_child(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

bool take_rendered_mark(std::string& text) {
    const size_t len = sizeof RENDERED;
    if (text.size() < len || text.compare(text.size() - len, len, RENDERED, len) != 0) return false;
    text.resize(text.size() - len);
    return true;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

SynthHost::SynthHost(const SynthOptions& options) {
    if (host_alive.exchange(true))
        throw KoblaError("one Synth per process: the engine's tables are the process's");
    engine_ = std::make_unique<Engine>();
    Engine& e = *engine_;
    std::vector<std::string> args = command_line(options);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ReportCapture reports;
    try {
        take_arguments(e, argv, options);
        configure(e, options);
        if (!load_instruments(e, options)) reports.fail("the instruments could not be loaded");
        e.samples.log = nullptr;
        engine_open_libraries(e);
    } catch (const FatalReport&) {
        release();
        reports.fail("the settings could not be read");
    } catch (...) {
        release();
        throw;
    }
    // The arguments live in this function only.
    e.cfg.argumentos.argc = 0;
    e.cfg.argumentos.argv = nullptr;
}

SynthHost::~SynthHost() {
    release();
}

void SynthHost::release() {
    if (!engine_) return;
    engine_free(*engine_);
    engine_.reset();
    host_alive = false;
}

int SynthHost::rate() const {
    return int(engine_->run.mixing_rate);
}

int SynthHost::channels() const {
    return engine_->run.mono_recording ? 1 : 2;
}

namespace {
// One fork at a time, each parent closing its pipe's write end before the next: a child forked for
// another render would otherwise hold that end open, and this render would wait for its end too.
std::mutex fork_lock;
}  // namespace

RenderOutcome SynthHost::render(const SongSource& song, const RenderRequest& request) const {
    int pipe_fd[2];
    pid_t child;
    {
        std::lock_guard<std::mutex> forking(fork_lock);
        if (pipe(pipe_fd) != 0) return {false, std::strerror(errno)};
        std::fflush(nullptr);  // nothing buffered is written twice
        child = fork();
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            quiet_stdout();
            close(pipe_fd[0]);
            message_fd = pipe_fd[1];
            error_set_sink(child_sink);
            error_set_exit(child_exit);
            render_in_child(*engine_, song, request);
        }
        close(pipe_fd[1]);
    }
    if (child < 0) {
        close(pipe_fd[0]);
        return {false, std::strerror(errno)};
    }
    RenderOutcome outcome;
    const bool in_time = collect_messages(pipe_fd[0], child, request.timeout_s, outcome.message);
    close(pipe_fd[0]);
    const int status = wait_child(child);
    const bool rendered = take_rendered_mark(outcome.message);
    outcome.message = trimmed(outcome.message);
    outcome.ok = in_time && rendered && (status < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    if (!in_time) {
        std::remove((request.output + ".part").c_str());
        char text[PATH_SIZE + 64];
        std::snprintf(text, sizeof text, "stopped after %g s (%s)", request.timeout_s,
                      request.output.c_str());
        outcome.message = text;
    } else if (!outcome.ok && outcome.message.empty()) {
        outcome.message = status >= 0 && WIFSIGNALED(status)
                              ? std::string("the render ended on signal ") + strsignal(WTERMSIG(status))
                              : "the render failed";
    }
    return outcome;
}

bool synth_format_known(const std::string& format) {
    SoundType type;
    return sound_type_from_name(format.c_str(), &type);
}
