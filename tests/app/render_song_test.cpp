// The whole program in record mode: a generated one-note song over a generated sine sample, rendered to
// a WAV file by the kobla binary and checked by its timing and spectrum.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "support/midi_writer.h"
#include "support/sample_files.h"
#include "support/sine_program.h"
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
    int render(const std::string& out, const std::string& options = "") {
        std::string cmd = "cd '" + dir.path + "' && '" + KOBLA_BINARY + "' song.mid -g " + out + " -y -l '" +
                          dir.path + "' " + options + " >'" + dir.file("log.txt") + "' 2>&1 </dev/null";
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

TEST_F(RenderSong, ExistingOutputIsKeptWhenNobodyAnswersYes) {
    write_config(false);
    bytes_write_file(dir.file("keep.wav"), Bytes{1, 2, 3});
    std::string cmd = "cd '" + dir.path + "' && '" + KOBLA_BINARY + "' song.mid -g keep.wav -l '" + dir.path +
                      "' >/dev/null 2>&1 </dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 0);
    EXPECT_EQ(bytes_read_file(dir.file("keep.wav")), (Bytes{1, 2, 3}));
}

}  // namespace
