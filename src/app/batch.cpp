/*
 * Decides from the command line whether this run is a batch and splits the arguments into songs,
 * batch options and those left for the normal start-up. batch_job_from walks them once, offering
 * each option to take_batch_option first and passing on what it declines. A batch needs an output
 * directory; a batch option without one, or with a malformed value, ends the program through
 * refuse. Only a job that is returned sets the flag batch_running reports.
 */
#include "app/batch.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "config/cmdline.h"

namespace fs = std::filesystem;

namespace {

bool batch_asked = false;

[[noreturn]] __attribute__((format(printf, 1, 2))) void refuse(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(1);
}

// The value of "--name=value", "--name value", "-xvalue" or "-x value" at argv[*i].
std::string option_value(int argc, char** argv, int* i) {
    const char* a = argv[*i];
    // For a short option eq points at its letter, so that eq + 1 is the value in both forms: "-j8"
    // gives "8", "--shard=1/4" gives "1/4".
    const char* eq = a[1] == '-' ? std::strchr(a, '=') : (a[2] != 0 ? a + 1 : nullptr);
    if (eq != nullptr) return eq + 1;
    if (*i + 1 >= argc) refuse("%s: incomplete (a value must follow)", a);
    // Moves the caller's index on to the value, so the loop in batch_job_from does not take it for
    // a song.
    return argv[++*i];
}

bool long_option(const char* a, const char* name) {
    const size_t len = std::strcspn(a, "=");
    return cmd_long_is(std::string(a, len).c_str(), name);
}

int parse_jobs(const std::string& v) {
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    // No digits, trailing text and numbers out of range all end here; strtol returns LONG_MAX or
    // LONG_MIN on overflow, which the range test catches.
    if (end == v.c_str() || *end != 0 || n < 1 || n > 4096)
        refuse("-j %s: out of range (1 .. 4096)", v.c_str());
    return int(n);
}

void parse_shard(const std::string& v, BatchJob* job) {
    int i = 0, n = 0, used = 0;
    // %n stores the characters read and does not count towards the 2. "1/4x" stops at 3 of 4
    // characters and is refused.
    if (std::sscanf(v.c_str(), "%d/%d%n", &i, &n, &used) != 2 || size_t(used) != v.size() || n < 1 || i < 0 ||
        i >= n)
        refuse("--shard %s: not I/N with 0 <= I < N", v.c_str());
    job->shard = i;
    job->shards = n;
}

double parse_timeout(const std::string& v) {
    char* end = nullptr;
    const double s = std::strtod(v.c_str(), &end);
    // Written as !(s > 0) so that NaN, which strtod accepts, is refused too.
    if (end == v.c_str() || *end != 0 || !(s > 0))
        refuse("--timeout %s: not a number of seconds above 0", v.c_str());
    return s;
}

// The batch's own options, taken out of the arguments; true when a[*i] was one.
bool take_batch_option(int argc, char** argv, int* i, BatchJob* job, std::string* out_dir) {
    const char* a = argv[*i];
    if (long_option(a, "list"))
        job->list = option_value(argc, argv, i);
    else if (long_option(a, "out-dir"))
        *out_dir = option_value(argc, argv, i);
    else if (long_option(a, "report"))
        job->report = option_value(argc, argv, i);
    else if (long_option(a, "shard"))
        parse_shard(option_value(argc, argv, i), job);
    else if (long_option(a, "timeout"))
        job->timeout_s = parse_timeout(option_value(argc, argv, i));
    else if (cmd_long_is(a, "keep-tree"))
        job->keep_tree = true;
    else if (a[0] == '-' && (a[1] == 'j' || a[1] == 'J'))
        job->jobs = parse_jobs(option_value(argc, argv, i));
    else
        return false;
    return true;
}

bool names_directory(const std::string& out) {
    std::error_code ec;
    // A trailing slash is enough, so the directory need not exist yet.
    return !out.empty() && (out.back() == '/' || fs::is_directory(out, ec));
}

}  // namespace

std::optional<BatchJob> batch_job_from(int argc, char** argv) {
    BatchJob job;
    std::string out_dir, batch_option;
    bool dir_output = false;
    job.startup_args.push_back(argv[0]);
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        // A lone "-" counts as a song, not as an option.
        if (a[0] != '-' || a[1] == 0) {
            job.songs.push_back(a);
            continue;
        }
        if (take_batch_option(argc, argv, &i, &job, &out_dir)) {
            if (batch_option.empty()) batch_option = a;
            continue;
        }
        job.startup_args.push_back(a);
        const bool output = a[1] == 'g' || a[1] == 'G';
        // Looks at the value in "-gDIR/" or "-g DIR/" without consuming it; with several -g the
        // last one decides.
        if (output) dir_output = names_directory(a[2] ? a + 2 : i + 1 < argc ? argv[i + 1] : "");
        // The value goes along with its option, or the next turn would list it as a song.
        if (cmd_value_follows(a) && i + 1 < argc) job.startup_args.push_back(argv[++i]);
    }
    if (!out_dir.empty()) {
        // --out-dir becomes a -g for the start-up, with the slash that marks a directory: "out" is
        // passed on as "out/".
        job.startup_args.push_back("-g");
        job.startup_args.push_back(out_dir.back() == '/' ? out_dir : out_dir + "/");
    }
    if (out_dir.empty() && !dir_output) {
        if (batch_option.empty()) return std::nullopt;
        refuse("%s: takes an output directory (-g DIR/ or --out-dir DIR)", batch_option.c_str());
    }
    job.startup_args.push_back("--no-window");
    batch_asked = true;
    return job;
}

bool batch_running() {
    return batch_asked;
}

int batch_usable_cores() {
    // The affinity mask can hold fewer cores than are online, so it is asked first; sysconf's -1
    // on failure becomes 1.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}
