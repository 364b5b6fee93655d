// The batch run's scheduler: a process forked per song from the prepared engine (its samples and
// effects exactly as a single render finds them, so a song's bytes never depend on the others), at most
// -j at once, each one's standard error and result collected over pipes.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <utility>

#include "app/batch.h"
#include "app/batch_progress.h"
#include "app/batch_report.h"
#include "app/batch_songs.h"
#include "app/batch_worker.h"
#include "core/clock.h"
#include "platform/huge_pages.h"
#include "player/song.h"
#include "samples/sample_store.h"

namespace fs = std::filesystem;

namespace {

struct Worker {
    pid_t pid = -1;
    size_t song = 0;
    int err_fd = -1, res_fd = -1;  // -1 once at its end
    std::string err, res;
    int64_t started_ms = 0;
    bool timed_out = false;
};

struct Run {
    Program& p;
    const BatchJob& job;
    std::vector<BatchSong> songs;
    std::FILE* report = nullptr;
    BatchProgress progress;
    std::vector<Worker> workers;
};

void record(Run& run, const BatchResult& r) {
    run.progress.count(r);
    if (run.report) {
        std::fputs(batch_report_line(r).c_str(), run.report);
        std::fflush(run.report);
    }
    if (r.status == "failed") {
        if (run.progress.terminal) std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "%s: %s\n", r.input.c_str(), r.message.c_str());
    }
    run.progress.show(r.status == "failed");
}

[[noreturn]] void child(Run& run, const BatchSong& song, int err_fd, int res_fd) {
    dup2(err_fd, STDERR_FILENO);
    dup2(err_fd, STDOUT_FILENO);
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    for (const Worker& w : run.workers) {
        close(w.err_fd);
        close(w.res_fd);
    }
    std::error_code ec;
    fs::create_directories(fs::path(song.output).parent_path(), ec);
    batch_render_child(run.p, song, res_fd);
}

void spawn_failed(Run& run, size_t index) {
    BatchResult r;
    r.input = run.songs[index].input;
    r.output = run.songs[index].output;
    r.message = std::string("no process to render it: ") + std::strerror(errno);
    record(run, r);
}

void spawn(Run& run, size_t index) {
    int err[2], res[2];
    if (pipe2(err, O_CLOEXEC) != 0) return spawn_failed(run, index);
    if (pipe2(res, O_CLOEXEC) != 0) {
        close(err[0]);
        close(err[1]);
        return spawn_failed(run, index);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    if (run.report) std::fflush(run.report);
    const pid_t pid = fork();
    if (pid == 0) {
        close(err[0]);
        close(res[0]);
        child(run, run.songs[index], err[1], res[1]);
    }
    close(err[1]);
    close(res[1]);
    if (pid < 0) {
        close(err[0]);
        close(res[0]);
        return spawn_failed(run, index);
    }
    Worker w;
    w.pid = pid;
    w.song = index;
    w.err_fd = err[0];
    w.res_fd = res[0];
    w.started_ms = monotonic_ms();
    run.workers.push_back(w);
}

// Reads what is there; false at the end of the stream.
bool drain(int fd, std::string* into) {
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) into->append(buf, size_t(n));
    return n > 0 || (n < 0 && errno == EINTR);
}

std::string last_line(const std::string& text) {
    std::istringstream in(text);
    std::string line, last;
    while (std::getline(in, line)) {
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        const size_t start = line.find_first_not_of(" \t\r");
        if (start != std::string::npos) last = line.substr(start);
    }
    return last;
}

std::string why_failed(const Run& run, const Worker& w, int status) {
    char text[160];
    if (w.timed_out) {
        std::snprintf(text, sizeof text, "took longer than %g s to render: stopped", run.job.timeout_s);
        return text;
    }
    const std::string said = last_line(w.err);
    if (!said.empty()) return said;
    if (WIFSIGNALED(status)) {
        std::snprintf(text, sizeof text, "ended by signal %d (%s)", WTERMSIG(status),
                      strsignal(WTERMSIG(status)));
        return text;
    }
    std::snprintf(text, sizeof text, "ended with status %d", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return text;
}

BatchResult result_of(const Run& run, const Worker& w, int status, const rusage& use) {
    const BatchSong& song = run.songs[w.song];
    BatchResult r;
    r.input = song.input;
    r.output = song.output;
    r.cpu_s = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
              (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    std::istringstream in(w.res);
    std::string sha;
    int peak = 0;
    const bool ok = !w.timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                    (in >> r.audio_s >> peak >> r.clipped >> sha);
    if (!ok) {
        r.audio_s = 0;
        r.message = why_failed(run, w, status);
        std::error_code ec;
        fs::remove(song.output + ".part", ec);
        return r;
    }
    r.status = "rendered";
    r.has_level = true;
    r.peak_dbfs = peak > 0 ? 20 * std::log10(peak / 32768.0) : -INFINITY;
    if (sha != "-") r.sha256 = sha;
    return r;
}

void end_worker(Run& run, size_t i) {
    const Worker w = run.workers[i];
    run.workers.erase(run.workers.begin() + long(i));
    int status = 0;
    rusage use{};
    while (wait4(w.pid, &status, 0, &use) < 0 && errno == EINTR) {
    }
    record(run, result_of(run, w, status, use));
}

void stop_late_workers(Run& run) {
    if (run.job.timeout_s <= 0) return;
    const int64_t now = monotonic_ms();
    for (Worker& w : run.workers) {
        if (w.timed_out || double(now - w.started_ms) < run.job.timeout_s * 1000) continue;
        kill(w.pid, SIGKILL);
        w.timed_out = true;
    }
}

// One wait for any worker's output (at most a tenth of a second, for the clock's sake).
void serve_workers(Run& run) {
    std::vector<pollfd> fds;
    for (const Worker& w : run.workers) {
        fds.push_back({w.err_fd, POLLIN, 0});
        fds.push_back({w.res_fd, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), 100) > 0) {
        for (size_t i = 0; i < run.workers.size(); i++) {
            Worker& w = run.workers[i];
            int* fd[2] = {&w.err_fd, &w.res_fd};
            std::string* text[2] = {&w.err, &w.res};
            for (int k = 0; k < 2; k++) {
                if (*fd[k] < 0 || fds[2 * i + size_t(k)].revents == 0) continue;
                if (drain(*fd[k], text[k])) continue;
                close(*fd[k]);
                *fd[k] = -1;
            }
        }
    }
    for (size_t i = run.workers.size(); i-- > 0;)
        if (run.workers[i].err_fd < 0 && run.workers[i].res_fd < 0) end_worker(run, i);
    stop_late_workers(run);
    run.progress.show(false);
}

// The songs already done (resumed) or that cannot be rendered are recorded; the rest are to render.
std::vector<size_t> plan(Run& run, bool overwrite) {
    std::vector<size_t> todo;
    for (size_t i = 0; i < run.songs.size(); i++) {
        const BatchSong& s = run.songs[i];
        BatchResult r;
        r.input = s.input;
        r.output = s.output;
        std::error_code ec;
        if (!s.clash.empty()) {
            r.message = s.clash;
        } else if (!overwrite && fs::exists(s.output, ec)) {
            r.status = "skipped";
            r.message = "the output exists";
        } else {
            todo.push_back(i);
            continue;
        }
        record(run, r);
    }
    return todo;
}

// Every sample loaded before the workers fork shares one copy among them all and leaves no song any
// loading to do; where they do not fit (or one fails) each song loads its own, as a single render does.
// Which samples are loaded does not change a song's bytes. In huge pages, each fork copies one
// page-table entry per 2 MB of them rather than 512.
void load_every_sample(Engine& e) {
    const int load_all = e.samples.cargar_todo;
    sample_blocks_in_regions(&huge_page_regions());
    const SongResult loaded = engine_load_every_sample(e);
    sample_blocks_in_regions(nullptr);
    if (loaded == SONG_PLAYING) {
        e.samples.cargar_todo = 1;
        e.sample_touch_passes = 0;  // done here, once for every worker
        return;
    }
    samples_release(e.tables, 1);
    e.samples.cargar_todo = load_all;
}

// The largest song files (their size stands for the work of rendering them) go first, so that the run
// does not end on one long song begun last while the other workers wait. No song's bytes depend on it.
void largest_first(const Run& run, std::vector<size_t>* todo) {
    std::vector<std::pair<uintmax_t, size_t>> by_size;
    for (size_t i : *todo) {
        std::error_code ec;
        const uintmax_t size = fs::file_size(run.songs[i].input, ec);
        by_size.push_back({ec ? 0 : size, i});
    }
    std::stable_sort(by_size.begin(), by_size.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t k = 0; k < by_size.size(); k++) (*todo)[k] = by_size[k].second;
}

std::string output_extension(const CONFIG_PROG& cfg) {
    std::string ext = cfg.output_format[0] ? cfg.output_format : "wav";
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

int batch_run(Program& p, const BatchJob& job) {
    const CONFIG_PROG& cfg = p.engine.cfg;
    const fs::path base =
        cfg.argumentos.start_dir[0] ? fs::path(cfg.argumentos.start_dir) : fs::current_path();
    const std::string out_dir = (base / cfg.arch_wav).lexically_normal().string();
    Run run{p, job, {}, nullptr, {}, {}};
    std::string why;
    if (!batch_collect_songs(job, base.string(), out_dir, output_extension(cfg), &run.songs, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    if (job.songs.empty() && job.list.empty()) {
        std::fprintf(stderr, "%s: no song to render\n", cfg.arch_wav);
        return 1;
    }
    std::error_code ec;
    fs::create_directories(out_dir, ec);  // a report may go into it
    if (!job.report.empty() && !(run.report = std::fopen((base / job.report).c_str(), "w"))) {
        std::fprintf(stderr, "--report %s: %s\n", job.report.c_str(), std::strerror(errno));
        return 1;
    }
    run.progress.total = int(run.songs.size());
    run.progress.terminal = isatty(STDERR_FILENO);
    run.progress.started_ms = monotonic_ms();
    std::vector<size_t> todo = plan(run, cfg.overwrite_output != 0);
    largest_first(run, &todo);
    if (!todo.empty()) load_every_sample(p.engine);
    const size_t jobs = size_t(job.jobs > 0 ? job.jobs : batch_usable_cores());
    size_t next = 0;
    while (next < todo.size() || !run.workers.empty()) {
        while (run.workers.size() < jobs && next < todo.size()) spawn(run, todo[next++]);
        if (!run.workers.empty()) serve_workers(run);
    }
    run.progress.finish(stderr);
    if (run.report) std::fclose(run.report);
    return run.progress.failed > 0 ? 1 : 0;
}
