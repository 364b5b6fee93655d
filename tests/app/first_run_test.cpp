// What a new user meets first: the shipped files render the demo song, any SoundFont plays with -s, and a
// missing SoundFont says what to install.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/midi_writer.h"
#include "support/sample_files.h"
#include "support/sf2_writer.h"
#include "support/spectrum.h"

namespace {

// Renders songs to WAV with the kobla binary and measures the sound itself: level over time,
// length and pitch. A test writes its song or SoundFont to the scratch directory, calls run(),
// which waits and then loads the output into log, and decodes the WAV with read_stereo() for rms()
// or a frequency search. Tests that rely on a SoundFont installed on the system skip themselves
// when it is absent. Failure cases look in log for a message that names the file or the remedy.
const char* GM_SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Tries to open the file, so one that is there but not readable also counts as absent and the test
// is skipped.
bool exists(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}

// A rate of 0 marks a file that could not be decoded. One frame takes two entries, so the length
// in seconds is frames.size() / 2 / rate.
struct Stereo {
    int rate = 0;
    std::vector<int16_t> frames;  // interleaved left, right
};

// Expects the plain 44 byte WAV header, with the channel count at byte 22 and the rate at byte 24,
// low byte first. A shorter file, or one that is not stereo, gives the empty result.
Stereo read_stereo(const std::string& path) {
    Bytes b = bytes_read_file(path);
    Stereo w;
    if (b.size() < 44 || (b[22] | b[23] << 8) != 2) return w;
    // For 44100 the bytes are 68, 172, 0, 0: 68 + 172 * 256 = 44100.
    w.rate = b[24] | b[25] << 8 | b[26] << 16 | b[27] << 24;
    // The cast restores the sign, so bytes 255, 255 become -1. An odd last byte is dropped.
    for (size_t at = 44; at + 1 < b.size(); at += 2)
        w.frames.push_back(static_cast<int16_t>(b[at] | b[at + 1] << 8));
    return w;
}

// Level of both channels together between two times in seconds; `to` must lie after `from`. Times
// are cut to whole frames before doubling, so the span begins on a left sample: 1 to 2 s at 44100
// is entries 88200 to 176400.
double rms(const Stereo& w, double from, double to) {
    size_t a = static_cast<size_t>(from * w.rate) * 2, b = static_cast<size_t>(to * w.rate) * 2;
    double sum = 0;
    for (size_t i = a; i < b && i < w.frames.size(); i++) sum += double(w.frames[i]) * w.frames[i];
    // Divides by the span asked for and not by what was found, so time past the end of the file
    // counts as silence.
    return std::sqrt(sum / double(b - a));
}

struct FirstRun : ::testing::Test {
    ScratchDir dir;
    std::string log;

    int run(const std::string& args) {
        std::string cmd = "cd '" + dir.path + "' && '" + KOBLA_BINARY + "' " + args + " >'" +
                          dir.file("log.txt") + "' 2>&1 </dev/null";
        int status = std::system(cmd.c_str());
        Bytes b = bytes_read_file(dir.file("log.txt"));
        // Replaced on each run, so after a loop it holds the output of the last case only.
        log.assign(b.begin(), b.end());
        return WEXITSTATUS(status);
    }
};

TEST_F(FirstRun, TheDemoSongPlaysThroughTheShippedFiles) {
    if (!exists(GM_SOUNDFONT)) GTEST_SKIP() << GM_SOUNDFONT << " is not installed";
    std::string demo = std::string(KOBLA_SOURCE_DIR) + "/data/demo.mid";
    ASSERT_EQ(run("'" + demo + "' -g demo.wav -y"), 0) << log;
    Stereo w = read_stereo(dir.file("demo.wav"));
    ASSERT_EQ(w.rate, 44100) << log;
    // 16 bars and a final half note at 108 beats a minute, then about two seconds of tail.
    const double song = 66 * 60.0 / 108;
    // 66 beats at 108 a minute last 36.67 s, so the file should be about 38.67 s long.
    EXPECT_NEAR(w.frames.size() / 2.0 / w.rate, song + 2.0, 0.4);
    // Checks the 36 whole seconds one by one, so a silent gap cannot hide in the average; the last
    // fraction of a second is left out.
    for (int s = 0; s + 1 <= static_cast<int>(song); s++)
        EXPECT_GT(rms(w, s, s + 1), 200.0) << "second " << s;
}

TEST_F(FirstRun, AnySoundFontPlaysWithTheOption) {
    sf2w::Font font = sf2w::minimal_font();
    font.samples[0].frames.resize(4410);
    // One period is 100 frames, which is 441 Hz at 44100 frames a second.
    for (size_t i = 0; i < font.samples[0].frames.size(); i++)
        font.samples[0].frames[i] = static_cast<int16_t>(std::lrint(12000 * std::sin(2 * M_PI * i / 100.0)));
    // The loop spans 4300 frames, exactly 43 periods, so it joins without a jump. Unlooped, the
    // sample would end after a tenth of a second, before the level is measured.
    font.samples[0].loop_start = 100;
    font.samples[0].loop_end = 4400;
    font.instruments[0].zones[0].gens = {{54, 1}, {37, 0}};  // loop, full sustain
    sf2w::Preset kit;
    // Bank 128 is where SoundFont files keep percussion, so this preset serves as the drum kit.
    kit.bank = 128;
    kit.zones = {{{}, 0}};
    font.presets.push_back(kit);
    sf2w::write_file(dir.file("tiny.sf2"), font);
    MidiTrack t;
    t.tempo(0, 500000).on(0, 0, 60, 100).off(192, 0, 60).end(96);  // one second of middle C
    bytes_write_file(dir.file("song.mid"), midi_file_bytes({t}, 96, 0));

    ASSERT_EQ(run("song.mid -s tiny.sf2 -g out.wav -y"), 0) << log;
    Stereo w = read_stereo(dir.file("out.wav"));
    ASSERT_GT(w.frames.size(), 0u) << log;
    // Well inside the held second, clear of the attack and the release.
    double held = rms(w, 0.2, 0.8);
    EXPECT_GT(held, 300.0);
    // A hundredth of the amplitude is 40 dB down, measured a second after the note's end.
    EXPECT_LT(rms(w, 2.0, 2.5), held / 100);  // released; only the reverb's tail is left
}

// -s repeated stacks the files, the later on top; a file without a drum kit plays on its own.
TEST_F(FirstRun, RepeatedSoundFontsStackAndAPartialOnePlays) {
    // The period in frames sets the pitch, 44100 / period. 4400 frames hold 44 periods of 100 or
    // 88 of 50, so the whole sample loops smoothly for both fonts.
    auto write_font = [this](const char* name, int period, bool with_kit) {
        sf2w::Font font = sf2w::minimal_font();
        font.samples[0].frames.resize(4400);
        for (size_t i = 0; i < font.samples[0].frames.size(); i++)
            font.samples[0].frames[i] =
                static_cast<int16_t>(std::lrint(12000 * std::sin(2 * M_PI * i / period)));
        font.samples[0].loop_start = 0;
        font.samples[0].loop_end = 4400;
        font.instruments[0].zones[0].gens = {{54, 1}, {37, 0}};
        if (with_kit) font.presets.push_back(sf2w::Preset{"kit", 0, 128, false, {}, {{{}, 0}}});
        sf2w::write_file(dir.file(name), font);
    };
    write_font("gm.sf2", 100, true);      // 441 Hz
    write_font("octave.sf2", 50, false);  // 882 Hz, program 0 only
    MidiTrack t;
    t.tempo(0, 500000).on(0, 0, 60, 100).off(192, 0, 60).end(96);
    bytes_write_file(dir.file("song.mid"), midi_file_bytes({t}, 96, 0));
    // Both fonts have program 0, so the pitch tells which one played: the same pair in either
    // order must give the later file's. The second case also covers the long spelling of -s.
    struct Case {
        const char* options;
        double hz;
    } cases[] = {
        {"-s gm.sf2 -s octave.sf2", 882}, {"-s octave.sf2 --soundfont gm.sf2", 441}, {"-s octave.sf2", 882}};
    for (const Case& c : cases) {
        // out.wav remains from the case before, hence -y.
        ASSERT_EQ(run(std::string("song.mid ") + c.options + " -g out.wav -y"), 0)
            << c.options << ": " << log;
        Stereo w = read_stereo(dir.file("out.wav"));
        std::vector<double> left;
        // Starts on an even entry and steps by two, which picks the left channel from 0.2 to 0.8
        // s.
        for (size_t i = 2 * size_t(0.2 * w.rate); i < 2 * size_t(0.8 * w.rate) && i < w.frames.size(); i += 2)
            left.push_back(w.frames[i]);
        ASSERT_FALSE(left.empty()) << c.options << ": " << log;
        // The range searched takes in both 441 and 882 Hz, so the wrong font shows up as the wrong
        // peak.
        EXPECT_NEAR(peak_frequency(left, 300, 1200, w.rate), c.hz, 5) << c.options;
    }
    // Refers to the last case, octave.sf2 alone; that case has to stay last for this check to
    // hold.
    EXPECT_NE(log.find("no drum kit"), std::string::npos) << log;
}

TEST_F(FirstRun, ASongThatCannotBeReadEndsWithAFailure) {
    // Without this, a missing SoundFont could make the run fail before the song is to blame.
    if (!exists(GM_SOUNDFONT)) GTEST_SKIP() << GM_SOUNDFONT << " is not installed";
    bytes_write_file(dir.file("notes.mid"), Bytes{'n', 'o', 't', ' ', 'M', 'I', 'D', 'I'});
    EXPECT_EQ(run("notes.mid -g out.wav -y"), 1);
    EXPECT_NE(log.find("notes.mid"), std::string::npos) << log;
}

TEST_F(FirstRun, AMissingSoundFontSaysWhatToInstall) {
    MidiTrack t;
    t.tempo(0, 500000).on(0, 0, 60, 100).off(96, 0, 60).end(0);
    bytes_write_file(dir.file("song.mid"), midi_file_bytes({t}, 96, 0));
    // The song is valid, so the failure comes from the SoundFont path; the message must give both
    // that path and the package to install.
    EXPECT_NE(run("song.mid --soundfont /nonexistent/gm.sf2 -g out.wav -y"), 0);
    EXPECT_NE(log.find("timgm6mb-soundfont"), std::string::npos) << log;
    EXPECT_NE(log.find("/nonexistent/gm.sf2"), std::string::npos) << log;
}

// Debian's MuseScore General (package musescore-general-soundfont-small) is a SoundFont 3 file.
TEST_F(FirstRun, TheCompressedMuseScoreSoundFontPlaysTheDemoSong) {
    const char* sf3 = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";
    if (!exists(sf3)) GTEST_SKIP() << sf3 << " is not installed (musescore-general-soundfont-small)";
    std::string demo = std::string(KOBLA_SOURCE_DIR) + "/data/demo.mid";
    ASSERT_EQ(run("'" + demo + "' -s " + sf3 + " -g demo.wav -y"), 0) << log;
    Stereo w = read_stereo(dir.file("demo.wav"));
    ASSERT_EQ(w.rate, 44100) << log;
    for (int s = 0; s + 1 <= static_cast<int>(66 * 60.0 / 108); s++)
        EXPECT_GT(rms(w, s, s + 1), 100.0) << "second " << s;
}

// Files that are no SoundFont of a version the program reads say so in one line with their name.
TEST_F(FirstRun, WhatIsNoSoundFontIsNamedForWhatItIs) {
    MidiTrack t;
    t.tempo(0, 500000).on(0, 0, 60, 100).off(96, 0, 60).end(0);
    bytes_write_file(dir.file("song.mid"), midi_file_bytes({t}, 96, 0));
    sf2w::Font v4 = sf2w::minimal_font();
    // Only the version differs from a usable font, so the refusal has to rest on it.
    v4.version = 4;
    sf2w::write_file(dir.file("v4.sf2"), v4);
    struct Case {
        const char* file;
        const char* says;
    };
    for (const Case& c :
         {Case{"song.mid", "not a SoundFont"}, Case{"v4.sf2", "SoundFont version 4 is not supported"}}) {
        EXPECT_NE(run(std::string("song.mid -s ") + c.file + " -g out.wav -y"), 0) << c.file;
        const size_t at = log.find(c.says);
        ASSERT_NE(at, std::string::npos) << log;
        // Finds the start of the message's line; on the first line rfind gives npos, and adding 1
        // wraps to 0. The file's name must stand before the message on that same line.
        const size_t line = log.rfind('\n', at) + 1;
        EXPECT_NE(log.substr(line, at - line).find(c.file), std::string::npos) << log;
    }
}

}  // namespace

namespace {

// Files from the wild that are malformed or odd: each is refused with a message naming it or renders,
// and the program never dies on a signal or an internal check.
TEST_F(FirstRun, MalformedFilesAreRefusedOrRenderedNeverCrash) {
    const std::string bad = std::string(KOBLA_CORPUS_DIR) + "/midi-bad";
    if (!std::filesystem::is_directory(bad)) GTEST_SKIP() << bad << " is absent";
    if (!exists(GM_SOUNDFONT)) GTEST_SKIP() << GM_SOUNDFONT << " is not installed";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(bad)) {
        std::string ext = entry.path().extension().string();
        if (ext == ".md" || !entry.is_regular_file()) continue;
        files++;
        int status = run("'" + entry.path().string() + "' -g out.wav -y");
        // A crash reaches the test as the shell's 128 + signal, for example 139 for a segmentation
        // fault, and so is neither 0 nor 1.
        EXPECT_TRUE(status == 0 || status == 1) << entry.path() << " exit " << status << "\n" << log;
        if (status == 1) {
            EXPECT_NE(log.find(entry.path().filename().string()), std::string::npos) << log;
        }
    }
    // A folder with no files to try would otherwise pass without testing anything.
    EXPECT_GT(files, 0);
}

}  // namespace
