// The whole program in record mode: a generated one-note song over a generated sine sample, rendered to
// a WAV file by the kobla binary and checked by its timing and spectrum.
#include <ebur128.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/midi_writer.h"
#include "support/sample_files.h"
#include "support/sine_program.h"
#include "support/sound_files.h"
#include "support/spectrum.h"

namespace {

const int RATE = SINE_RATE;
const int BUFFER_FRAMES = 128 * 64;  // record mode: blocks of 128, 64 blocks per buffer
const int KEY = 76;                  // seven semitones above the recorded pitch
const double NOTE_ON = 0.5, NOTE_OFF = 1.5, SONG_END = 2.0;  // seconds (division 96, 120 bpm)

class RenderSong : public ::testing::Test {
   protected:
    ScratchDir dir;

    void SetUp() override {
        MidiTrack t;
        t.tempo(0, 500000).on(96, 0, KEY, 100).off(192, 0, KEY).end(96);
        bytes_write_file(dir.file("song.mid"), midi_file_bytes({t}, 96, 0));
    }
    void write_config(bool effects) { write_sine_program_dir(dir, effects); }
    // The program with args in the scratch directory, its standard output and error in log.txt (or
    // standard output in stdout_to).
    int run(const std::string& args, const std::string& stdout_to = "") {
        const std::string log = "'" + dir.file("log.txt") + "'";
        const std::string out = stdout_to.empty() ? ">" + log + " 2>&1" : ">'" + stdout_to + "' 2>" + log;
        std::string cmd = "cd '" + dir.path + "' && '" + KOBLA_BINARY + "' " + args + " -l '" + dir.path +
                          "' " + out + " </dev/null";
        return std::system(cmd.c_str());
    }
    // long.mid: 2000 notes, 1000 s.
    void write_long_song() {
        MidiTrack t;
        t.tempo(0, 500000);
        for (int i = 0; i < 2000; i++) t.on(i == 0 ? 0 : 48, 0, 60 + i % 12, 100).off(48, 0, 60 + i % 12);
        t.end(0);
        bytes_write_file(dir.file("long.mid"), midi_file_bytes({t}, 96, 0));
    }
    int render(const std::string& out, const std::string& options = "") {
        return run("song.mid -g " + out + " -y " + options);
    }
    // long.mid rendered to a loudness in the background; `then` runs once the measuring copy ($c, a
    // child of $pid) is there, and its status is the command's.
    int render_to_level_then(const std::string& then) {
        const std::string cmd = "ulimit -c 0; cd '" + dir.path + "' && { '" + KOBLA_BINARY +
                                "' long.mid -g out.wav -y --loudness -16LUFS -l '" + dir.path + "' >'" +
                                dir.file("log.txt") + "' 2>&1 </dev/null & pid=$!; " +
                                "until c=$(pgrep -P $pid); do sleep 0.01; done; " + then + " }";
        return std::system(cmd.c_str());
    }
    std::string log() {
        Bytes b = bytes_read_file(dir.file("log.txt"));
        return std::string(b.begin(), b.end());
    }
};

TEST_F(RenderSong, OneNoteHasItsDurationOnsetPitchAndSilenceAfterRelease) {
    write_config(false);
    ASSERT_EQ(render("out.wav"), 0) << log();
    WavLeft w = read_wav_left(dir.file("out.wav"));
    ASSERT_EQ(w.channels, 2) << log();
    const int block = 128;

    // The buffers that end with the song still playing, then the tail counter's remaining buffers
    // (about two seconds; the first of them holds the song's end).
    const int tail_buffers = 2 * RATE / BUFFER_FRAMES + 1 - 1;
    const int song_buffers = (int)std::floor(SONG_END * RATE / BUFFER_FRAMES);
    EXPECT_NEAR((double)w.left.size(), (double)(song_buffers + tail_buffers) * BUFFER_FRAMES, BUFFER_FRAMES);
    EXPECT_EQ(w.left.size() % BUFFER_FRAMES, 0u);

    size_t onset = 0;
    while (onset < w.left.size() && std::abs(w.left[onset]) < 200) onset++;
    EXPECT_NEAR((double)onset, NOTE_ON * RATE, block);

    std::vector<double> held(w.left.begin() + (long)(0.7 * RATE), w.left.begin() + (long)(1.4 * RATE));
    const double want = SINE_HZ * std::pow(2.0, (KEY - SINE_ROOT_KEY) / 12.0);
    double got = peak_frequency(held, want * 0.97, want * 1.03, RATE);
    EXPECT_NEAR(1200 * std::log2(got / want), 0.0, 1.0) << got << " Hz";

    // Release 1 falls 84 dB in 36 ms; a block later the voice is gone and only zeros remain.
    double after = 0;
    for (size_t i = (size_t)((NOTE_OFF + 0.1) * RATE); i < w.left.size(); i++)
        after = std::max(after, std::abs(w.left[i]));
    EXPECT_LE(after, 1);
    double before = 0;
    for (size_t i = (size_t)(1.2 * RATE); i < (size_t)(1.4 * RATE); i++)
        before = std::max(before, std::abs(w.left[i]));
    EXPECT_GT(before, 1000);
}

TEST_F(RenderSong, SameInputGivesTheSameBytesWithEffectsOn) {
    write_config(true);
    ASSERT_EQ(render("a.wav"), 0) << log();
    ASSERT_EQ(render("b.wav"), 0) << log();
    Bytes a = bytes_read_file(dir.file("a.wav")), b = bytes_read_file(dir.file("b.wav"));
    ASSERT_GT(a.size(), 44u);
    EXPECT_TRUE(a == b);
}

// Without a terminal nothing shows progress, so the whole output is the banner's line and the song's
// size line; the loading log adds a line per sample with --verbose only.
TEST_F(RenderSong, TheLoadingLogIsShownOnlyWhenVerbose) {
    write_config(false);
    const std::string size_line = dir.file("song.mid") + "  " +
                                  std::to_string(bytes_read_file(dir.file("song.mid")).size()) + " bytes\n";
    ASSERT_EQ(render("quiet.wav"), 0) << log();
    const std::string quiet = log();
    EXPECT_EQ(quiet.rfind("\nKOBLA v2.04  (comp. ", 0), 0u) << quiet;
    const std::string tail = "  English version\n" + size_line;
    ASSERT_GE(quiet.size(), tail.size()) << quiet;
    EXPECT_EQ(quiet.substr(quiet.size() - tail.size()), tail) << quiet;
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), '\n'), 3) << quiet;

    ASSERT_EQ(render("verbose.wav", "--verbose"), 0) << log();
    const std::string verbose = log();
    const std::regex loading_line("\n[^\n]*sine\\.wav +  16  mn  44100 Hz        4000\n");
    EXPECT_TRUE(std::regex_search(verbose, loading_line)) << verbose;
    EXPECT_NE(verbose.find(tail), std::string::npos) << verbose;
    EXPECT_LT(verbose.find(size_line), verbose.find("sine.wav")) << verbose;
}

// The loading stops at a sample whose data do not fit its format: its message is the last, with no
// summary, and the run ends with the status a fatal report has.
TEST_F(RenderSong, SampleDataThatDoNotFitTheirFormatEndTheRunAtTheirMessage) {
    write_config(false);
    bytes_write_file(dir.file("odd.raw"), Bytes(4001, 0x10));
    std::string dat = R"(SAMPLE_RAW { ODD = { "odd.raw", 16, 0, 0, 44100, 0, 69, 0, 0 } })";
    const Bytes sine_dat = bytes_read_file(dir.file("test.dat"));
    dat += "\n" + std::string(sine_dat.begin(), sine_dat.end());
    const size_t sine = dat.find("SINE, 64, 127, 127");  // program 0 plays the odd sample
    dat.replace(sine, 4, "ODD ");
    bytes_write_file(dir.file("test.dat"), Bytes(dat.begin(), dat.end()));
    const int status = render("odd.wav");
    ASSERT_TRUE(WIFEXITED(status)) << log();
    EXPECT_EQ(WEXITSTATUS(status), 255) << log();
    const std::string text =
        "The length of the sample should be a multiple of 2 (" + dir.file("odd.raw") + ")\n";
    EXPECT_NE(log().find(text), std::string::npos) << log();
    EXPECT_EQ(log().find("during the sample loading"), std::string::npos) << log();
}

// Each one line naming the output (or the option) and why, status 1, and no file.
TEST_F(RenderSong, OutputsThatCannotBeMadeAreRefusedWithAMessage) {
    write_config(false);
    bytes_write_file(dir.file("keep.wav"), Bytes{1, 2, 3});
    bytes_write_file(dir.file("out.ch05.wav"), Bytes{1, 2, 3});
    std::filesystem::create_directory(dir.file("sub"));
    bytes_write_file(dir.file("other.mid"), bytes_read_file(dir.file("song.mid")));
    struct Case {
        std::string args, message;
    } cases[] = {
        {"song.mid -g keep.wav", "keep.wav exists: use -y to overwrite"},
        {"song.mid -g 'x*' -y", "x*: is a pattern"},
        {"song.mid -g out.mp3 -y", "out.mp3: unknown output type"},
        {"song.mid -g out.wav --format mp3 -y", "--format mp3: unknown type"},
        {"song.mid -g out.wav --sample-format s8 -y", "--sample-format s8: unknown sample format"},
        {"song.mid -g out.flac --sample-format f32 -y", "out.flac: FLAC holds s16 or s24 samples"},
        {"song.mid -g nodir/out.wav -y", "Can't create the file " + dir.file("nodir/out.wav") + ": "},
        {"song.mid other.mid -g out.wav -y", "out.wav: one output file takes one song (2 given)"},
        {"song.mid -g out.wav -e 3 -y", "-e 3 is past the end of " + dir.file("song.mid")},
        {"sub -g out.wav -y", "out.wav: no song to render (a directory or a pattern names none)"},
        {"'*.kar' -g out.wav -y", "out.wav: no song to render (a directory or a pattern names none)"},
        {"-g out.flac -y", "out.flac: no song to render, and a flac file cannot be empty"},
        {"song.mid -g - --stems -y", "-: --stems writes files beside a named output file, not a stream"},
        {"song.mid -g out.wav --stems=kit -y", "--stems=kit: unknown kind (channel or program)"},
        {"song.mid -g out.wav --stems", "out.ch05.wav exists: use -y to overwrite"},
        {"song.mid -g out.wav --tail x -y", "--tail x: expected seconds, 0 or more, like 2.5"},
        {"song.mid -g out.wav --tail=-1 -y", "--tail -1: expected seconds"},
        {"song.mid -g out.wav --max-duration 0 -y", "--max-duration 0: expected seconds above 0"},
        {"song.mid -g out.wav --loudness -16dB -y", "--loudness -16dB: expected an integrated loudness"},
        {"song.mid -g out.wav --loudness 3LUFS -y", "like -16LUFS"},
        {"song.mid -g out.wav --normalize loud -y", "--normalize loud: expected a peak from -90dB to 0dB"},
        {"song.mid -g out.wav --normalize 1dB -y", "like -1dB"},
        {"song.mid -g out.wav --normalize -1dB --loudness -16LUFS -y", "one level at a time"},
        {"song.mid --tail 3", "--tail shapes a rendered file: give it with -g FILE"},
        {"song.mid --stems", "--stems shapes a rendered file"},
        {"song.mid --format flac", "--format shapes a rendered file"},
    };
    for (const Case& c : cases) {
        const int status = run(c.args);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.args << "\n" << log();
        EXPECT_NE(log().find(c.message), std::string::npos) << c.args << "\n" << log();
    }
    EXPECT_EQ(bytes_read_file(dir.file("keep.wav")), (Bytes{1, 2, 3}));
    std::vector<std::string> left;
    for (const auto& f : std::filesystem::directory_iterator(dir.path)) left.push_back(f.path().filename());
    std::sort(left.begin(), left.end());
    const std::vector<std::string> before = {"KOBLA.CFG", "keep.wav", "log.txt", "other.mid", "out.ch05.wav",
                                             "sine.wav",  "song.mid", "sub",     "test.dat"};
    EXPECT_EQ(left, before);
}

// A song that cannot be rendered leaves no file, and an earlier file of the output's name as it was.
TEST_F(RenderSong, AFailingRenderLeavesNoFileAndKeepsAnEarlierOne) {
    write_config(false);
    const Bytes song = bytes_read_file(dir.file("song.mid"));
    bytes_write_file(dir.file("text.mid"), Bytes{'n', 'o', 't', ' ', 'M', 'I', 'D', 'I'});
    bytes_write_file(dir.file("cut.mid"), Bytes(song.begin(), song.begin() + 30));
    for (const char* input : {"missing.mid", "text.mid", "cut.mid"}) {
        for (bool earlier : {false, true}) {
            std::filesystem::remove(dir.file("out.flac"));
            if (earlier) bytes_write_file(dir.file("out.flac"), Bytes{1, 2, 3});
            const int status = run(std::string(input) + " -g out.flac -y");
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << input << "\n" << log();
            EXPECT_EQ(std::filesystem::exists(dir.file("out.flac")), earlier) << input;
            if (earlier) {
                EXPECT_EQ(bytes_read_file(dir.file("out.flac")), (Bytes{1, 2, 3})) << input;
            }
            EXPECT_FALSE(std::filesystem::exists(dir.file("out.flac.part"))) << input;
        }
    }
}

// Every type holds the samples of the 16-bit WAV: exactly where it is lossless, the length where not.
TEST_F(RenderSong, EachTypeHoldsTheSamplesOfTheWav) {
    write_config(true);
    ASSERT_EQ(render("ref.wav"), 0) << log();
    const SoundRead ref = read_sound(dir.file("ref.wav"));
    ASSERT_TRUE(ref.ok && ref.frames > 0);
    struct Case {
        std::string out, options, file;
        bool lossless;
    } cases[] = {
        {"out.flac", "", "out.flac", true},
        {"s24.flac", "--sample-format s24", "s24.flac", true},
        {"out.ogg", "", "out.ogg", false},
        {"out.aiff", "--sample-format s32", "out.aiff", true},
        {"out.caf", "--sample-format f32", "out.caf", true},
        {"out.w64", "", "out.w64", true},
        {"out.rf64", "--sample-format s24", "out.rf64", true},
        {"f32.wav", "--sample-format f32", "f32.wav", true},
        {"named", "--format au", "named.au", true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(render(c.out, c.options), 0) << c.out << "\n" << log();
        const SoundRead r = read_sound(dir.file(c.file));
        ASSERT_TRUE(r.ok) << c.file;
        EXPECT_EQ(r.frames, ref.frames) << c.file;
        if (c.lossless) {
            EXPECT_TRUE(r.samples == ref.samples) << c.file;
        }
    }
}

// Standard output carries the WAV and nothing else, with the sizes of a stream; the messages go to
// standard error.
TEST_F(RenderSong, StandardOutputCarriesTheWavAlone) {
    write_config(false);
    ASSERT_EQ(render("ref.wav"), 0) << log();
    const Bytes ref = bytes_read_file(dir.file("ref.wav"));
    for (const char* out : {"-", "/dev/stdout"}) {
        ASSERT_EQ(run(std::string("song.mid -g ") + out, dir.file("piped")), 0) << out << "\n" << log();
        const Bytes got = bytes_read_file(dir.file("piped"));
        ASSERT_EQ(got.size(), ref.size()) << out;
        EXPECT_TRUE(std::equal(ref.begin() + 44, ref.end(), got.begin() + 44)) << out;
        EXPECT_EQ(std::memcmp(got.data() + 4, "\xff\xff\xff\xff", 4), 0) << out;
        EXPECT_EQ(std::memcmp(got.data() + 40, "\xff\xff\xff\xff", 4), 0) << out;
        EXPECT_NE(log().find("KOBLA v"), std::string::npos) << log();
        EXPECT_FALSE(std::filesystem::exists(dir.file("-")) || std::filesystem::exists(dir.file("-.wav")));
    }
    if (std::system("command -v sox >/dev/null") != 0) GTEST_SKIP() << "no sox";
    const std::string cmd = "cd '" + dir.path + "' && '" + KOBLA_BINARY + "' song.mid -g - -l '" + dir.path +
                            "' 2>/dev/null | sox -t wav - -n stat 2>'" + dir.file("sox.txt") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const Bytes sox = bytes_read_file(dir.file("sox.txt"));
    const std::string text(sox.begin(), sox.end());
    const std::regex samples("Samples read: +([0-9]+)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, samples)) << text;
    EXPECT_EQ(std::stoll(m[1]), (long long)(ref.size() - 44) / 2) << text;
}

// A render stopped by a signal at a random moment once it has begun to write ends with a whole file of what
// it rendered, says so, and has the status of the signal.
TEST_F(RenderSong, ASignalFinishesAFileOfWhatWasRendered) {
    write_config(true);
    write_long_song();
    std::mt19937 random(std::random_device{}());
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
        const double delay = std::uniform_real_distribution<double>(0.05, 0.8)(random);
        std::filesystem::remove(dir.file("out.flac"));
        const std::string cmd = "cd '" + dir.path + "' && { '" + KOBLA_BINARY +
                                "' long.mid -g out.flac -y -l '" + dir.path + "' >'" + dir.file("log.txt") +
                                "' 2>&1 </dev/null & pid=$!; "
                                "while [ ! -s out.flac.part ]; do sleep 0.01; done; sleep " +
                                std::to_string(delay) + "; kill -" + std::to_string(sig) +
                                " $pid; wait $pid; exit $?; }";
        const int status = std::system(cmd.c_str());
        SCOPED_TRACE("signal " + std::to_string(sig) + " after " + std::to_string(delay) + " s");
        ASSERT_TRUE(WIFEXITED(status)) << log();
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig) << log();
        const std::regex said("Stopped by signal " + std::to_string(sig) +
                              " \\([^)]*\\): " + dir.file("out.flac") + " keeps the ([0-9.]+) s rendered\\.");
        std::smatch m;
        const std::string text = log();
        ASSERT_TRUE(std::regex_search(text, m, said)) << text;
        const SoundRead r = read_sound(dir.file("out.flac"));
        ASSERT_TRUE(r.ok) << text;
        EXPECT_EQ(r.frames % BUFFER_FRAMES, 0);
        EXPECT_NEAR((double)r.frames / RATE, std::stod(m[1]), 0.006);
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.flac.part")));
    }
}

// kobla with args in dir, its output in log.txt, without a core dump: a fault kills it with the
// default action or, in the sanitizer build, would kill it by the sanitizer's report unless told not to.
pid_t start_without_core(const ScratchDir& dir, const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    const char* faults = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0";
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char* was = std::getenv(name);
        setenv(name, (was && *was ? std::string(was) + ":" + faults : std::string(faults)).c_str(), 1);
    }
    const int log = open(dir.file("log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (log < 0 || in < 0 || chdir(dir.path.c_str()) != 0) _exit(120);
    dup2(in, 0), dup2(log, 1), dup2(log, 2);
    std::vector<char*> argv{const_cast<char*>(KOBLA_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KOBLA_BINARY, argv.data());
    _exit(121);
}

// The size of a file, or -1.
long long size_of(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? -1 : (long long)n;
}

// A fault in the middle of a render still ends the process by its signal, and leaves each file that can
// be finished without its library whole under its name: sizes that agree with its length, the frames
// rendered so far. A FLAC file cannot be: it stays under the temporary name.
TEST_F(RenderSong, AFaultLeavesAWholeFileAndEndsByItsSignal) {
    write_config(true);
    write_long_song();
    std::mt19937 random(std::random_device{}());
    struct Case {
        int sig;
        std::string out, options;
        std::vector<std::string> also;  // stems beside the output
    } cases[] = {
        {SIGSEGV, "out.wav", "", {}},
        {SIGBUS, "out.wav", "", {}},
        {SIGFPE, "out.wav", "", {}},
        {SIGABRT, "out.wav", "", {}},
        {SIGSEGV, "out.aiff", "--sample-format=s24", {}},
        {SIGBUS, "out.wav", "--stems", {"out.ch01.wav"}},
        {SIGABRT, "out.flac", "", {}},
    };
    for (const Case& c : cases) {
        const double delay = std::uniform_real_distribution<double>(0.05, 0.5)(random);
        SCOPED_TRACE(c.out + " " + c.options + ", signal " + std::to_string(c.sig) + " after " +
                     std::to_string(delay) + " s");
        for (const auto& entry : std::filesystem::directory_iterator(dir.path))
            if (entry.path().string().find("out.") != std::string::npos)
                std::filesystem::remove(entry.path());
        std::vector<std::string> args{"long.mid", "-g", c.out, "-y", "-l", dir.path};
        if (!c.options.empty()) args.push_back(c.options);
        const pid_t pid = start_without_core(dir, args);
        ASSERT_GT(pid, 0);
        const std::string part = dir.file(c.out + ".part");
        for (int i = 0; i < 2000 && size_of(part) < 200000; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        kill(pid, c.sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << log();
        EXPECT_EQ(WTERMSIG(status), c.sig) << log();
        const std::string out = dir.file(c.out);
        if (c.out.ends_with(".flac")) {
            EXPECT_FALSE(std::filesystem::exists(out));
            EXPECT_TRUE(std::filesystem::exists(part));
            continue;
        }
        EXPECT_FALSE(std::filesystem::exists(part));
        const SoundRead r = read_sound(out);
        ASSERT_TRUE(r.ok) << log();
        EXPECT_GT(r.frames, RATE / 2);
        EXPECT_EQ(sound_file_repairs(out), "");
        int loudest = 0;
        for (short v : r.samples) loudest = std::max(loudest, std::abs((int)v));
        EXPECT_GT(loudest, 1000);
        if (c.out.ends_with(".wav")) {
            // Ours: libsndfile would repair sizes left wrong, so they are read as they lie.
            const Bytes b = bytes_read_file(out);
            ASSERT_GT(b.size(), 44u);
            const auto le32 = [&](size_t at) {
                return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
            };
            EXPECT_EQ(le32(4), b.size() - 8);
            EXPECT_EQ(le32(40), b.size() - 44);
            EXPECT_EQ(r.frames, (long long)(b.size() - 44) / 4);
        }
        for (const std::string& stem : c.also) {
            const SoundRead s = read_sound(dir.file(stem));
            ASSERT_TRUE(s.ok) << stem;
            EXPECT_FALSE(std::filesystem::exists(dir.file(stem + ".part")));
            EXPECT_EQ(sound_file_repairs(dir.file(stem)), "");
            EXPECT_NEAR((double)s.frames, (double)r.frames, BUFFER_FRAMES) << stem;
        }
    }
}

// A reader that stops reading a streamed render ends it without a word.
TEST_F(RenderSong, AReaderThatGoesAwayEndsAStreamedRenderQuietly) {
    write_config(false);
    MidiTrack t;
    t.tempo(0, 500000).on(0, 0, 60, 100).off(96 * 400, 0, 60).end(0);
    bytes_write_file(dir.file("long.mid"), midi_file_bytes({t}, 96, 0));  // 200 s
    const std::string cmd = "cd '" + dir.path + "' && '" + KOBLA_BINARY + "' long.mid -g - -l '" + dir.path +
                            "' 2>'" + dir.file("log.txt") + "' | head -c 100000 >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string text = log();
    EXPECT_NE(text.find("KOBLA v"), std::string::npos) << text;
    EXPECT_EQ(text.find("pipe"), std::string::npos) << text;
    EXPECT_EQ(text.find("Stopped"), std::string::npos) << text;
}

// The length options count whole blocks of 128 frames from the song's end (2 s; the note is released at
// 1.5 s and silent 0.1 s later, effects off).
TEST_F(RenderSong, LengthOptionsGiveLengthsExactToABlock) {
    write_config(false);
    const int block = 128;
    ASSERT_EQ(render("song.wav", "--tail 0"), 0) << log();
    const long long song = read_sound(dir.file("song.wav")).frames;
    EXPECT_EQ(song % block, 0);
    EXPECT_NEAR((double)song, SONG_END * RATE, block);
    const auto blocks = [](double seconds) { return (long long)std::ceil(seconds * RATE / 128); };
    struct Case {
        std::string options;
        long long frames;
        std::string said;
    } cases[] = {
        {"--tail 1", song + blocks(1) * block, ""},
        {"--tail 3.5", song + blocks(3.5) * block, ""},
        // Already quiet at the song's end: the half second of silence that ends the tail.
        {"--end-at-silence", song + blocks(0.5) * block, ""},
        {"--end-at-silence --tail 0.1", song + blocks(0.1) * block, ""},
        {"--max-duration 1", blocks(1) * block, "out.wav: stopped at --max-duration (1.00 s)"},
        {"--max-duration 1 -m 22050", (long long)std::ceil(22050.0 / 128) * block,
         "stopped at --max-duration (1.00 s)"},
        {"--max-duration 60 --tail 0", song, ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(render("out.wav", c.options), 0) << c.options << "\n" << log();
        const SoundRead r = read_sound(dir.file("out.wav"));
        EXPECT_EQ(r.frames, c.frames) << c.options;
        EXPECT_EQ(log().find("stopped at") != std::string::npos, !c.said.empty()) << c.options << log();
        if (!c.said.empty()) {
            EXPECT_NE(log().find(c.said), std::string::npos) << c.options << log();
        }
    }
}

// Stopped while the measuring pass runs, a render made to a level has written nothing: no file.
TEST_F(RenderSong, ASignalDuringTheMeasureLeavesNoFile) {
    write_config(true);
    write_long_song();  // seconds to measure
    // Afterwards the measuring copy is gone too.
    const int status = render_to_level_then(
        "kill -INT $pid; wait $pid; s=$?; sleep 0.2; kill -0 $c 2>/dev/null && exit 99; exit $s;");
    ASSERT_TRUE(WIFEXITED(status)) << log();
    EXPECT_EQ(WEXITSTATUS(status), 130) << log();
    EXPECT_NE(log().find("before anything was rendered: no " + dir.file("out.wav")), std::string::npos)
        << log();
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav.part")));
}

// A fault in the measuring copy is the copy's: the parent's file, not yet written, is neither
// finished nor renamed by it, and the run fails with no file.
TEST_F(RenderSong, AFaultInTheMeasuringCopyLeavesNoFile) {
    write_config(true);
    write_long_song();
    const int status = render_to_level_then("sleep 0.2; kill -SEGV $c; wait $pid;");
    ASSERT_TRUE(WIFEXITED(status)) << log();
    EXPECT_EQ(WEXITSTATUS(status), 1) << log();
    EXPECT_NE(log().find("the measuring pass did not finish"), std::string::npos) << log();
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav.part")));
}

// Samples at full scale are counted on one line at the end; a render that stays below says nothing.
TEST_F(RenderSong, ClippedSamplesAreCountedAtTheEnd) {
    write_config(false);
    ASSERT_EQ(render("quiet.wav"), 0) << log();
    EXPECT_EQ(log().find("clipped"), std::string::npos) << log();
    ASSERT_EQ(render("loud.wav", "-n 24"), 0) << log();
    const SoundRead r = read_sound(dir.file("loud.wav"));
    const long long at_limit =
        std::count_if(r.samples.begin(), r.samples.end(), [](short v) { return v == 32767 || v == -32768; });
    ASSERT_GT(at_limit, 0);
    EXPECT_NE(log().find("loud.wav: " + std::to_string(at_limit) + " samples clipped at full scale\n"),
              std::string::npos)
        << log();
}

double peak_dbfs(const SoundRead& r) {
    int peak = 0;
    for (short v : r.samples) peak = std::max(peak, std::abs((int)v));
    return 20 * std::log10(peak / 32768.0);
}

double loudness_lufs(const SoundRead& r) {
    ebur128_state* st = ebur128_init((unsigned)r.channels, (unsigned)r.rate, EBUR128_MODE_I);
    ebur128_add_frames_short(st, r.samples.data(), (size_t)r.frames);
    double lufs = 0;
    ebur128_loudness_global(st, &lufs);
    ebur128_destroy(&st);
    return lufs;
}

// Renders made to a level, from a render that is quiet, one that clips at the volume given, and with the
// effects' tail: the written file has the level asked for.
TEST_F(RenderSong, NormalizeAndLoudnessGiveTheLevelAskedFor) {
    for (bool effects : {false, true}) {
        write_config(effects);
        for (const char* volume : {"-n -20", "-n 24"}) {
            const std::string at = std::string(volume) + (effects ? ", effects" : "");
            ASSERT_EQ(render("peak.flac", std::string(volume) + " --normalize -1dB"), 0) << at << log();
            EXPECT_NE(log().find("--normalize -1dB: "), std::string::npos) << log();
            EXPECT_EQ(log().find("clipped"), std::string::npos) << at << log();
            EXPECT_NEAR(peak_dbfs(read_sound(dir.file("peak.flac"))), -1.0, 0.05) << at;
            ASSERT_EQ(render("loud.wav", std::string(volume) + " --loudness -16LUFS"), 0) << at << log();
            EXPECT_NEAR(loudness_lufs(read_sound(dir.file("loud.wav"))), -16.0, 0.1) << at;
        }
    }
}

// The measuring pass changes nothing but the volume: a render to the level a render already has is
// that render, to the bit where the gain rounds to nothing.
TEST_F(RenderSong, TheSecondPassIsTheRenderAtItsVolume) {
    write_config(true);
    ASSERT_EQ(render("plain.wav"), 0) << log();
    const SoundRead plain = read_sound(dir.file("plain.wav"));
    ASSERT_EQ(render("same.wav", "--normalize " + std::to_string(peak_dbfs(plain)) + "dB"), 0) << log();
    const SoundRead same = read_sound(dir.file("same.wav"));
    ASSERT_EQ(same.frames, plain.frames);
    int largest = 0;
    for (size_t i = 0; i < plain.samples.size(); i++)
        largest = std::max(largest, std::abs(plain.samples[i] - same.samples[i]));
    EXPECT_LE(largest, 1);
}

}  // namespace
