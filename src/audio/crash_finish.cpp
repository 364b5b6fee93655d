#include "audio/crash_finish.h"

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

uint64_t get_be(const uint8_t* p, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; i++) v = v << 8 | p[i];
    return v;
}

uint64_t get_le(const uint8_t* p, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; i--) v = v << 8 | p[i];
    return v;
}

bool is(const uint8_t* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

// The planner fills the plan field by field; more fields than the plan holds is a header not understood.
class Fields {
   public:
    explicit Fields(CrashPlan* plan) : plan_(plan) { plan_->field_count = 0; }
    bool add(uint32_t at, uint8_t width, bool big_endian, CrashSizeField::Base base, int32_t add) {
        if (plan_->field_count == CRASH_SIZE_FIELDS) return false;
        CrashSizeField& f = plan_->fields[plan_->field_count++];
        f.at = at, f.width = width, f.big_endian = big_endian, f.base = base, f.add = add;
        return true;
    }

   private:
    CrashPlan* plan_;
};

// RIFF and RF64: the chunks after "WAVE", the data chunk last in the header. RF64's sizes live in its
// ds64 chunk, the 32-bit ones stay 0xFFFFFFFF.
bool plan_riff(const uint8_t* h, size_t n, bool rf64, Fields& f) {
    if (n < 12 || !is(h + 8, "WAVE")) return false;
    if (rf64) {
        if (n < 44 || !is(h + 12, "ds64")) return false;
        f.add(20, 8, false, CrashSizeField::FILE_LENGTH, -8);
        f.add(28, 8, false, CrashSizeField::DATA_BYTES, 0);
        f.add(36, 8, false, CrashSizeField::FRAMES, 0);
    } else {
        f.add(4, 4, false, CrashSizeField::FILE_LENGTH, -8);
    }
    for (size_t pos = 12; pos + 8 <= n;) {
        const uint64_t size = get_le(h + pos + 4, 4);
        if (is(h + pos, "data"))
            return pos + 8 == n && (rf64 || f.add(pos + 4, 4, false, CrashSizeField::DATA_BYTES, 0));
        if (!rf64 && is(h + pos, "fact") && !f.add(pos + 8, 4, false, CrashSizeField::FRAMES, 0))
            return false;
        pos += 8 + size + (size & 1);
    }
    return false;
}

// Sony Wave64: 16-byte identifiers, 64-bit sizes that count their own 24-byte chunk header, chunks on
// 8-byte boundaries.
bool plan_w64(const uint8_t* h, size_t n, Fields& f) {
    if (n < 40 || !is(h + 24, "wave")) return false;
    f.add(16, 8, false, CrashSizeField::FILE_LENGTH, 0);
    for (size_t pos = 40; pos + 24 <= n;) {
        const uint64_t size = get_le(h + pos + 16, 8);
        if (is(h + pos, "data"))
            return pos + 24 == n && f.add(pos + 16, 8, false, CrashSizeField::DATA_BYTES, 24);
        if (is(h + pos, "fact") && !f.add(pos + 24, 8, false, CrashSizeField::FRAMES, 0)) return false;
        if (size < 24) return false;
        pos += (size + 7) & ~uint64_t(7);
    }
    return false;
}

// AIFF and AIFF-C: big-endian, the frame count in COMM, SSND's size counting its offset and block size.
bool plan_aiff(const uint8_t* h, size_t n, Fields& f) {
    if (n < 12 || !(is(h + 8, "AIFF") || is(h + 8, "AIFC"))) return false;
    f.add(4, 4, true, CrashSizeField::FILE_LENGTH, -8);
    for (size_t pos = 12; pos + 8 <= n;) {
        const uint64_t size = get_be(h + pos + 4, 4);
        if (is(h + pos, "SSND"))
            return pos + 16 == n && get_be(h + pos + 8, 4) == 0 &&
                   f.add(pos + 4, 4, true, CrashSizeField::DATA_BYTES, 8);
        if (is(h + pos, "COMM") && (pos + 14 > n || !f.add(pos + 10, 4, true, CrashSizeField::FRAMES, 0)))
            return false;
        pos += 8 + size + (size & 1);
    }
    return false;
}

// CAF: 64-bit big-endian chunk sizes; the data chunk's counts its 4-byte edit count.
bool plan_caf(const uint8_t* h, size_t n, Fields& f) {
    for (size_t pos = 8; pos + 12 <= n;) {
        const uint64_t size = get_be(h + pos + 4, 8);
        if (is(h + pos, "data"))
            return pos + 16 == n && f.add(pos + 4, 8, true, CrashSizeField::DATA_BYTES, 4);
        pos += 12 + size;
    }
    return false;
}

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

void finish_slot(Slot& s) {
    const CrashPlan& plan = s.plan;
    struct stat st;
    if (fstat(s.fd, &st) != 0) return;
    uint64_t length = uint64_t(st.st_size);
    if (length < plan.data_start) {
        // The header itself was still in the stdio buffer.
        if (plan.header_copy != int(plan.data_start) || !write_at(s.fd, plan.header, plan.data_start, 0))
            return;
        length = plan.data_start;
    }
    uint64_t data = length - plan.data_start;
    if (data > s.most) data = s.most;
    data -= data % uint64_t(plan.frame_bytes);
    if (plan.data_start + data != length && ftruncate(s.fd, off_t(plan.data_start + data)) != 0) return;
    const uint64_t bases[] = {plan.data_start + data, data, data / uint64_t(plan.frame_bytes)};
    for (int i = 0; i < plan.field_count; i++) {
        const CrashSizeField& f = plan.fields[i];
        put_field(s.fd, f, bases[f.base] + uint64_t(int64_t(f.add)));
    }
    rename(s.temp, s.path);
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

}  // namespace

bool crash_plan_for(SoundType type, const uint8_t* h, size_t n, int frame_bytes, CrashPlan* plan) {
    *plan = CrashPlan{};
    if (frame_bytes <= 0 || n > UINT32_MAX) return false;
    plan->data_start = uint32_t(n);
    plan->frame_bytes = frame_bytes;
    Fields f(plan);
    switch (type) {
        case SoundType::WAV:
            return n >= 4 && is(h, "RIFF") && plan_riff(h, n, false, f);
        case SoundType::RF64:
            return n >= 4 && is(h, "RF64") && plan_riff(h, n, true, f);
        case SoundType::W64:
            return n >= 4 && is(h, "riff") && plan_w64(h, n, f);
        case SoundType::AIFF:
            return n >= 4 && is(h, "FORM") && plan_aiff(h, n, f);
        case SoundType::CAF:
            return n >= 8 && is(h, "caff") && plan_caf(h, n, f);
        case SoundType::AU:
            return n >= 24 && is(h, ".snd") && get_be(h + 4, 4) == n &&
                   f.add(8, 4, true, CrashSizeField::DATA_BYTES, 0);
        case SoundType::RAW:
            return n == 0;
        case SoundType::FLAC:
        case SoundType::OGG:
        case SoundType::OPUS:
            return false;
    }
    return false;
}

int crash_finish_arm(int fd, const CrashPlan& plan, const char* temp, const char* path) {
    if (fd < 0 || std::strlen(temp) >= size_t(NAME_SIZE) || std::strlen(path) >= size_t(NAME_SIZE)) return -1;
    for (int i = 0; i < SLOTS; i++) {
        Slot& s = slots[i];
        int expected = FREE;
        if (!s.state.compare_exchange_strong(expected, FILLING)) continue;
        s.fd = fd;
        s.plan = plan;
        s.most = largest_data(plan);
        std::snprintf(s.temp, NAME_SIZE, "%s", temp);
        std::snprintf(s.path, NAME_SIZE, "%s", path);
        s.state.store(ARMED, std::memory_order_release);
        return i;
    }
    return -1;
}

void crash_finish_disarm(int slot) {
    if (slot >= 0 && slot < SLOTS) slots[slot].state.store(FREE);
}

void crash_finish_forget_all() {
    for (Slot& s : slots) s.state.store(FREE);
}

void crash_finish_all() {
    const int saved_errno = errno;
    for (Slot& s : slots)
        if (s.state.load(std::memory_order_acquire) == ARMED) {
            finish_slot(s);
            s.state.store(FREE);
        }
    errno = saved_errno;
}

void crash_finish_install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = on_fault;
    sigemptyset(&action.sa_mask);
    for (int sig : FAULTS) sigaddset(&action.sa_mask, sig);
    for (int i = 0; i < FAULT_COUNT; i++) sigaction(FAULTS[i], &action, &previous[i]);
}
