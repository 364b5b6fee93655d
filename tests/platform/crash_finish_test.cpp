#include "platform/crash_finish.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/crash_plan.h"
#include "audio/wav.h"
#include "support/sample_files.h"
#include "support/sound_files.h"

namespace {

const int BUFFER_FRAMES = 1000;

std::vector<int16_t> tone(int frames) {
    std::vector<int16_t> v(2 * frames);
    for (int i = 0; i < frames; i++) {
        v[2 * i] = (int16_t)std::lround(20000 * std::sin(i * 0.05));
        v[2 * i + 1] = (int16_t)(-i);
    }
    return v;
}

struct Written {
    int frames;
    bool odd_bytes;  // a few bytes past the last whole frame, as from a write cut short
};

// The fault itself, not sent: the handler returns and the instruction faults again (abort() raises
// again), now with the default action. Division by zero is checked by UBSan in the sanitizer build.
volatile int zero = 0, one = 1;  // 1 / x is compiled without a division
volatile int sink = 0;
__attribute__((no_sanitize_undefined)) void fault_for_real(int sig, const std::string& dir) {
    if (sig == SIGSEGV) *(volatile int*)(uintptr_t)zero = 1;
    if (sig == SIGFPE) sink = one / zero;
    if (sig == SIGABRT) abort();
    if (sig == SIGBUS) {  // a mapped page past the end of its file
        const int fd = open((dir + "/empty").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        void* page = fd < 0 ? MAP_FAILED : mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
        if (page != MAP_FAILED) sink = *(volatile char*)page;
    }
}

// In a child: the handlers installed over the default actions (a sanitizer's would otherwise take the
// fault), a writer of path made as record mode makes it, `frames` written, then the fault, by kill()
// or for real. The status of the child.
int write_then_fault(const std::string& path, const SoundLayout& layout, Written w, int sig,
                     bool real = false) {
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT}) signal(s, SIG_DFL);
        crash_finish_install();
        std::unique_ptr<SoundWriter> writer =
            sound_writer_create(path.c_str(), layout, BUFFER_FRAMES * 2 * layout.channels);
        if (!writer) _exit(90);
        const std::vector<int16_t> v = tone(w.frames);
        for (int at = 0; at < w.frames; at += BUFFER_FRAMES)
            if (writer->write16(v.data() + 2 * at, 2L * std::min(BUFFER_FRAMES, w.frames - at)) != 0)
                _exit(91);
        if (w.odd_bytes) {
            const int fd = open((path + ".part").c_str(), O_WRONLY | O_APPEND);
            if (fd < 0 || write(fd, "abc", 3) != 3) _exit(92);
        }
        if (real)
            fault_for_real(sig, std::filesystem::path(path).parent_path().string());
        else
            kill(getpid(), sig);
        _exit(93);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
}

SoundLayout layout_of(SoundType type, SampleFormat format) {
    SoundLayout s;
    s.type = type;
    s.format = format;
    return s;
}

struct Case {
    const char* name;
    SoundType type;
    SampleFormat format;
    Written written;
    long long frames_min, frames_max;  // what the file can hold: ours keeps up to a buffer in stdio
};

}  // namespace

// Each type that a fault can finish: the file takes its name, its sizes agree with its length, and its
// frames are the first ones written, whatever the signal.
TEST(CrashFinish, AFaultLeavesEachSeekableTypeWholeUnderItsName) {
    const int n = 7 * BUFFER_FRAMES + 300;
    const Case cases[] = {
        // Ours buffers in stdio: what reached the file, in whole buffers but for the header's 44 bytes.
        {"a.wav", SoundType::WAV, SampleFormat::S16, {n, false}, n - 2 * BUFFER_FRAMES, n},
        {"early.wav", SoundType::WAV, SampleFormat::S16, {300, false}, 0, 0},  // the header not yet out
        {"odd.wav", SoundType::WAV, SampleFormat::S16, {n, true}, n - 2 * BUFFER_FRAMES, n},
        {"b.wav", SoundType::WAV, SampleFormat::S24, {n, false}, n, n},
        {"oddb.wav", SoundType::WAV, SampleFormat::S24, {n, true}, n, n},
        {"c.wav", SoundType::WAV, SampleFormat::F32, {n, false}, n, n},
        {"d.rf64", SoundType::RF64, SampleFormat::S16, {n, false}, n, n},
        {"e.w64", SoundType::W64, SampleFormat::S16, {n, false}, n, n},
        {"f.w64", SoundType::W64, SampleFormat::F32, {n, true}, n, n},
        {"g.aiff", SoundType::AIFF, SampleFormat::S16, {n, false}, n, n},
        {"h.aiff", SoundType::AIFF, SampleFormat::F32, {n, true}, n, n},
        {"i.caf", SoundType::CAF, SampleFormat::S24, {n, false}, n, n},
        {"j.au", SoundType::AU, SampleFormat::S32, {n, true}, n, n},
    };
    const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT};
    ScratchDir dir;
    const std::vector<int16_t> written = tone(n);
    int k = 0;
    for (const Case& c : cases) {
        const int sig = signals[k++ % 4];
        SCOPED_TRACE(std::string(c.name) + " signal " + std::to_string(sig));
        const std::string path = dir.file(c.name);
        const int status = write_then_fault(path, layout_of(c.type, c.format), c.written, sig);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_FALSE(std::filesystem::exists(path + ".part"));
        const SoundRead r = read_sound(path);
        ASSERT_TRUE(r.ok);
        EXPECT_GE(r.frames, c.frames_min);
        EXPECT_LE(r.frames, c.frames_max);
        EXPECT_EQ(sound_file_repairs(path), "");
        const size_t values = std::min(r.samples.size(), written.size());
        int differ = 0;
        for (size_t i = 0; i < values; i++) differ += std::abs(r.samples[i] - written[i]) > 1;
        EXPECT_EQ(differ, 0);
    }
}

// A fault that really happens (its instruction faults again once the handler returns) ends the same way.
TEST(CrashFinish, ARealFaultEndsByItsSignalWithTheFileWhole) {
    ScratchDir dir;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT}) {
        SCOPED_TRACE("signal " + std::to_string(sig));
        const std::string path = dir.file("out" + std::to_string(sig) + ".wav");
        const int n = 5 * BUFFER_FRAMES;
        const int status =
            write_then_fault(path, layout_of(SoundType::WAV, SampleFormat::S16), {n, false}, sig, true);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        const SoundRead r = read_sound(path);
        ASSERT_TRUE(r.ok);
        EXPECT_GE(r.frames, n - 2 * BUFFER_FRAMES);
        EXPECT_EQ(sound_file_repairs(path), "");
    }
}

// Our WAV's two sizes are read as they lie: libsndfile would repair a WAV left open without a word.
TEST(CrashFinish, OurWavSizesMatchItsLength) {
    ScratchDir dir;
    const std::string path = dir.file("out.wav");
    const int status = write_then_fault(path, layout_of(SoundType::WAV, SampleFormat::S16),
                                        {5 * BUFFER_FRAMES, true}, SIGSEGV);
    ASSERT_TRUE(WIFSIGNALED(status));
    const Bytes b = bytes_read_file(path);
    ASSERT_GT(b.size(), (size_t)WAV_HEADER_SIZE);
    const auto le32 = [&](size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
    };
    EXPECT_EQ(le32(4), b.size() - 8);
    EXPECT_EQ(le32(40), b.size() - WAV_HEADER_SIZE);
    EXPECT_EQ((b.size() - WAV_HEADER_SIZE) % 4, 0u);
}

// The codecs cannot be finished without their library: the temporary file is left as it lies, nothing
// takes the output's name, and the fault still ends the process.
TEST(CrashFinish, CodecFilesAreLeftUnderTheTemporaryName) {
    ScratchDir dir;
    const std::string path = dir.file("out.flac");
    const int status = write_then_fault(path, layout_of(SoundType::FLAC, SampleFormat::S16),
                                        {5 * BUFFER_FRAMES, false}, SIGABRT);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::exists(path + ".part"));
}

// Headers the plan cannot trust are refused rather than patched at a guessed place.
TEST(CrashFinish, HeadersNotUnderstoodAreRefused) {
    uint8_t wav[WAV_HEADER_SIZE + 4] = {};
    wav_build_header(wav, 44100, 2, 1);
    CrashPlan plan;
    ASSERT_TRUE(crash_plan_for(SoundType::WAV, wav, WAV_HEADER_SIZE, 4, &plan));
    EXPECT_EQ(plan.data_start, 44u);
    EXPECT_EQ(plan.field_count, 2);
    struct Bad {
        const char* why;
        SoundType type;
        size_t n;
        int frame_bytes;
    } bad[] = {
        {"bytes after the data chunk's header", SoundType::WAV, sizeof wav, 4},
        {"cut before the data chunk", SoundType::WAV, WAV_HEADER_SIZE - 8, 4},
        {"another type's magic", SoundType::AIFF, WAV_HEADER_SIZE, 4},
        {"a codec", SoundType::FLAC, WAV_HEADER_SIZE, 4},
        {"no frame size", SoundType::WAV, WAV_HEADER_SIZE, 0},
    };
    for (const Bad& c : bad) EXPECT_FALSE(crash_plan_for(c.type, wav, c.n, c.frame_bytes, &plan)) << c.why;
    wav[16] = 200;  // a fmt chunk that runs past the header
    EXPECT_FALSE(crash_plan_for(SoundType::WAV, wav, WAV_HEADER_SIZE, 4, &plan));
}

// Raw output has no sizes: it is cut to whole frames and takes its name.
TEST(CrashFinish, RawOutputIsCutToWholeFrames) {
    ScratchDir dir;
    const std::string path = dir.file("out.raw");
    const int frames = 3 * BUFFER_FRAMES + 7;
    const int status =
        write_then_fault(path, layout_of(SoundType::RAW, SampleFormat::S16), {frames, true}, SIGBUS);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGBUS);
    EXPECT_EQ(bytes_read_file(path).size(), (size_t)frames * 4);
}
