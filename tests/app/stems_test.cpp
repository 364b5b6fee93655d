// Stems in record mode: the kobla binary writes one file per channel (or program and kit) beside the
// mix; each holds only its own notes, they add up to the mix, and the mix is the file a render without
// stems writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/midi_writer.h"
#include "support/sample_files.h"
#include "support/sine_program.h"
#include "support/sound_files.h"

namespace {

const int RATE = SINE_RATE;

// Three notes, one at a time: channel 1 program 0 at 0.5 s, channel 2 program 1 at 1.5 s, channel 3
// program 0 again at 2.5 s, each 0.25 s long (division 96, 120 bpm: 96 ticks a half second), all with
// full reverb and chorus sends.
const double NOTE_AT[3] = {0.5, 1.5, 2.5};
const double NOTE_LENGTH = 0.25;

Bytes three_note_song() {
    MidiTrack t;
    t.tempo(0, 500000).program(0, 0, 0).program(0, 1, 1).program(0, 2, 0);
    for (int ch = 0; ch < 3; ch++) t.cc(0, ch, 91, 127).cc(0, ch, 93, 127);  // reverb and chorus sends
    t.on(96, 0, 69).off(48, 0, 69);
    t.on(144, 1, 69).off(48, 1, 69);
    t.on(144, 2, 69).off(48, 2, 69).end(96);
    return midi_file_bytes({t}, 96, 0);
}

// The program in dir with args; its output in log.txt. Without a config of its own (-l) it plays the
// instruments beside the binary.
int run_in(const ScratchDir& dir, const std::string& args) {
    const std::string cmd = "cd '" + dir.path + "' && '" + KOBLA_BINARY + "' " + args + " >'" +
                            dir.file("log.txt") + "' 2>&1 </dev/null";
    return std::system(cmd.c_str());
}

std::string log_of(const ScratchDir& dir) {
    Bytes b = bytes_read_file(dir.file("log.txt"));
    return std::string(b.begin(), b.end());
}

// The stem files of base (base.*.wav), by their tag.
std::map<std::string, SoundRead> stems_of(const ScratchDir& dir, const std::string& base) {
    std::map<std::string, SoundRead> stems;
    for (const auto& f : std::filesystem::directory_iterator(dir.path)) {
        const std::string name = f.path().filename();
        if (name.rfind(base + ".", 0) != 0 || name == base + ".wav") continue;
        stems[name.substr(base.size() + 1, name.size() - base.size() - 5)] = read_sound(f.path());
    }
    return stems;
}

double peak_between(const SoundRead& s, double from, double to) {
    double peak = 0;
    const size_t end = std::min(s.samples.size(), (size_t)(to * RATE) * 2);
    for (size_t i = (size_t)(from * RATE) * 2; i < end; i++)
        peak = std::max(peak, std::fabs((double)s.samples[i]));
    return peak;
}

// The sum of the stems minus the mix, in RMS over the samples where the mix does not clip, in dB of
// full scale.
double sum_error_dbfs(const SoundRead& mix, const std::map<std::string, SoundRead>& stems) {
    std::vector<double> sum(mix.samples.size(), 0.0);
    for (const auto& [tag, s] : stems) {
        EXPECT_EQ(s.samples.size(), mix.samples.size()) << tag;
        for (size_t i = 0; i < std::min(sum.size(), s.samples.size()); i++) sum[i] += s.samples[i];
    }
    double squares = 0;
    size_t counted = 0;
    for (size_t i = 0; i < sum.size(); i++) {
        if (std::abs(mix.samples[i]) >= 32767) continue;
        const double d = sum[i] - mix.samples[i];
        squares += d * d;
        counted++;
    }
    if (counted == 0) return 0;
    return 20 * std::log10(std::sqrt(squares / (double)counted) / 32768.0 + 1e-30);
}

TEST(Stems, EachStemHoldsOnlyItsOwnNotes) {
    ScratchDir dir;
    bytes_write_file(dir.file("song.mid"), three_note_song());
    struct Case {
        std::string option;
        bool effects;                                   // reverb and chorus tails overlap the next notes
        std::map<std::string, std::vector<int>> notes;  // stem tag -> the notes (of NOTE_AT) it plays
    } cases[] = {
        {"--stems", false, {{"ch01", {0}}, {"ch02", {1}}, {"ch03", {2}}}},
        {"--stems=channel", false, {{"ch01", {0}}, {"ch02", {1}}, {"ch03", {2}}}},
        {"--stems=program", false, {{"p000", {0, 2}}, {"p001", {1}}}},
        {"--stems", true, {{"ch01", {0}}, {"ch02", {1}}, {"ch03", {2}}}},
    };
    for (const Case& c : cases) {
        write_sine_program_dir(dir, c.effects);
        for (const auto& f : std::filesystem::directory_iterator(dir.path))
            if (f.path().extension() == ".wav" && f.path().filename() != "sine.wav")
                std::filesystem::remove(f);
        ASSERT_EQ(run_in(dir, "song.mid -g out.wav -y -l '" + dir.path + "' " + c.option), 0) << log_of(dir);
        const SoundRead mix = read_sound(dir.file("out.wav"));
        ASSERT_TRUE(mix.ok);
        const std::map<std::string, SoundRead> stems = stems_of(dir, "out");
        std::vector<std::string> tags, expected;
        for (const auto& s : stems) tags.push_back(s.first);
        for (const auto& n : c.notes) expected.push_back(n.first);
        ASSERT_EQ(tags, expected) << c.option;
        for (const auto& [tag, notes] : c.notes) {
            const SoundRead& s = stems.at(tag);
            EXPECT_EQ(s.frames, mix.frames) << c.option << " " << tag;
            // Loud through each of its own notes, silent through the others' and before the first.
            for (int n = 0; n < 3; n++) {
                const double peak = peak_between(s, NOTE_AT[n] + 0.01, NOTE_AT[n] + NOTE_LENGTH);
                if (std::count(notes.begin(), notes.end(), n)) {
                    EXPECT_GT(peak, 1000) << c.option << " " << tag << " note " << n;
                } else if (!c.effects || n < notes[0]) {
                    EXPECT_LE(peak, 1) << c.option << " " << tag << " note " << n;
                }
            }
            // Notes act at the start of the block they fall in, up to 128 frames early.
            EXPECT_LE(peak_between(s, 0, NOTE_AT[0] - 0.005), 1) << c.option << " " << tag;
        }
        // The stems that start late take up the effects where the others' left them.
        EXPECT_LT(sum_error_dbfs(mix, stems), -90) << c.option << (c.effects ? " with effects" : "");
    }
}

// A real song through the instruments beside the binary, reverb and chorus included.
TEST(Stems, StemsOfACorpusSongAddUpToItsMixAndLeaveItsBytesAlone) {
    const std::string song = std::string(KOBLA_CORPUS_DIR) + "/midi-good/playmidi_jazz.mid";
    if (!std::filesystem::exists(song)) GTEST_SKIP() << "no corpus song at " << song;
    ScratchDir dir;
    ASSERT_EQ(run_in(dir, "'" + song + "' -g alone.wav -y"), 0) << log_of(dir);
    ASSERT_EQ(run_in(dir, "'" + song + "' -g out.wav -y --stems"), 0) << log_of(dir);
    EXPECT_TRUE(bytes_read_file(dir.file("alone.wav")) == bytes_read_file(dir.file("out.wav")));
    const SoundRead mix = read_sound(dir.file("out.wav"));
    ASSERT_TRUE(mix.ok);
    const std::map<std::string, SoundRead> stems = stems_of(dir, "out");
    EXPECT_GE(stems.size(), 8u);
    const double error = sum_error_dbfs(mix, stems);
    EXPECT_LT(error, -90);
    std::printf("%zu stems; their sum differs from the mix by %.1f dBFS RMS\n", stems.size(), error);
}

}  // namespace
