#include "platform/crash_finish.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/strings.h"

namespace {

// What the size fields can describe: the data is cut to that before they are written.
uint64_t largest_data(const CrashPlan& plan) {
    uint64_t most = UINT64_MAX / 2;
    for (int i = 0; i < plan.field_count; i++) {
        const CrashSizeField& f = plan.fields[i];
        if (f.width == 8) continue;
        const int64_t room = int64_t(0xFFFFFFFFLL) - f.add;
        const uint64_t limit = f.base == CrashSizeField::FILE_LENGTH ? uint64_t(room) - plan.data_start
                               : f.base == CrashSizeField::FRAMES    ? 0xFFFFFFFFULL * plan.frame_bytes
                                                                     : uint64_t(room);
        if (limit < most) most = limit;
    }
    return most;
}

const int SLOTS = 40;  // the output and its stems
const int NAME_SIZE = PATH_SIZE + 8;
enum SlotState : int { FREE = 0, FILLING = 1, ARMED = 2 };

struct Slot {
    std::atomic<int> state{FREE};
    int fd = -1;
    CrashPlan plan;
    uint64_t most = 0;
    char temp[NAME_SIZE] = "";
    char path[NAME_SIZE] = "";
};
Slot slots[SLOTS];
static_assert(std::atomic<int>::is_always_lock_free);

// Only async-signal-safe calls from here to the end of the handler.
bool write_at(int fd, const uint8_t* bytes, size_t n, off_t at) {
    while (n > 0) {
        const ssize_t done = pwrite(fd, bytes, n, at);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done, n -= size_t(done), at += done;
    }
    return true;
}

void put_field(int fd, const CrashSizeField& f, uint64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < f.width; i++) {
        const int shift = 8 * (f.big_endian ? f.width - 1 - i : i);
        bytes[i] = uint8_t(value >> shift);
    }
    write_at(fd, bytes, f.width, f.at);
}

// The file's length as finished, or -1 when it could not be.
off_t finish_slot(const Slot& s) {
    const CrashPlan& plan = s.plan;
    struct stat st;
    if (fstat(s.fd, &st) != 0) return -1;
    uint64_t length = uint64_t(st.st_size);
    if (length < plan.data_start) {
        // The header itself was still in the stdio buffer.
        if (plan.header_copy != int(plan.data_start) || !write_at(s.fd, plan.header, plan.data_start, 0))
            return -1;
        length = plan.data_start;
    }
    uint64_t data = length - plan.data_start;
    if (data > s.most) data = s.most;
    data -= data % uint64_t(plan.frame_bytes);
    if (plan.data_start + data != length && ftruncate(s.fd, off_t(plan.data_start + data)) != 0) return -1;
    const uint64_t bases[] = {plan.data_start + data, data, data / uint64_t(plan.frame_bytes)};
    for (int i = 0; i < plan.field_count; i++) {
        const CrashSizeField& f = plan.fields[i];
        put_field(s.fd, f, bases[f.base] + uint64_t(int64_t(f.add)));
    }
    return off_t(plan.data_start + data);
}

// A fault in another thread may come while the control thread is still writing: the file is finished
// again while it grew meanwhile, a few times at most.
void finish_and_rename(const Slot& s) {
    off_t length = -1;
    struct stat st;
    for (int round = 0; round < 3; round++) {
        length = finish_slot(s);
        if (length < 0 || fstat(s.fd, &st) != 0 || st.st_size == length) break;
    }
    if (length >= 0) rename(s.temp, s.path);
}

const int FAULTS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT};
const int FAULT_COUNT = sizeof FAULTS / sizeof FAULTS[0];
struct sigaction previous[FAULT_COUNT];
enum : int { NOT_BEGUN = 0, RUNNING = 1, DONE = 2 };
std::atomic<int> finishing{NOT_BEGUN};

// The first fault finishes the files; one in another thread meanwhile waits for it (a second or so at
// most), then each takes its signal with the action found before, or the default when that ignored it,
// so the status is still the signal's and a core can still be dumped. A fault sent by kill() comes again
// when this returns; a real one when its instruction runs again.
void on_fault(int sig) {
    int expected = NOT_BEGUN;
    if (finishing.compare_exchange_strong(expected, RUNNING)) {
        crash_finish_all();
        finishing.store(DONE);
    } else {
        const timespec millisecond{0, 1000000};
        for (int i = 0; i < 1500 && finishing.load() != DONE; i++) nanosleep(&millisecond, nullptr);
    }
    struct sigaction again {};
    for (int i = 0; i < FAULT_COUNT; i++)
        if (FAULTS[i] == sig) again = previous[i];
    if ((again.sa_flags & SA_SIGINFO) == 0 && (again.sa_handler == SIG_IGN || again.sa_handler == on_fault))
        again.sa_handler = SIG_DFL;
    sigaction(sig, &again, nullptr);
    raise(sig);
}

// A descriptor of the slot's own onto the temporary file: the writer's may be a libsndfile one.
int arm(const CrashPlan& plan, const char* temp, const char* path) {
    if (plan.frame_bytes <= 0 || std::strlen(temp) >= size_t(NAME_SIZE) ||
        std::strlen(path) >= size_t(NAME_SIZE))
        return -1;
    for (int i = 0; i < SLOTS; i++) {
        Slot& s = slots[i];
        int expected = FREE;
        if (!s.state.compare_exchange_strong(expected, FILLING)) continue;
        s.fd = open(temp, O_WRONLY | O_CLOEXEC);
        if (s.fd < 0) {
            s.state.store(FREE);
            return -1;
        }
        s.plan = plan;
        s.most = largest_data(plan);
        std::snprintf(s.temp, NAME_SIZE, "%s", temp);
        std::snprintf(s.path, NAME_SIZE, "%s", path);
        s.state.store(ARMED, std::memory_order_release);
        return i;
    }
    return -1;
}

void disarm(int slot) {
    if (slot < 0 || slot >= SLOTS) return;
    Slot& s = slots[slot];
    if (s.state.load() != ARMED) return;
    const int fd = s.fd;
    s.state.store(FREE);
    close(fd);
}

const FileRescueHooks HOOKS = {arm, disarm};

}  // namespace

void crash_finish_forget_all() {
    for (Slot& s : slots) s.state.store(FREE);
}

void crash_finish_all() {
    const int saved_errno = errno;
    for (Slot& s : slots)
        if (s.state.load(std::memory_order_acquire) == ARMED) {
            finish_and_rename(s);
            s.state.store(FREE);
        }
    errno = saved_errno;
}

void crash_finish_install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    file_rescue_set(&HOOKS);
    struct sigaction action {};
    action.sa_handler = on_fault;
    sigemptyset(&action.sa_mask);
    for (int sig : FAULTS) sigaddset(&action.sa_mask, sig);
    for (int i = 0; i < FAULT_COUNT; i++) sigaction(FAULTS[i], &action, &previous[i]);
}
