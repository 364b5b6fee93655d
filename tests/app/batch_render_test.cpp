// The whole program in batch mode: generated songs over the generated sine program, rendered to an
// output directory by the kobla binary, with their report, workers, resumption, shards and timeouts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/midi_writer.h"
#include "support/sample_files.h"
#include "support/sine_program.h"

namespace fs = std::filesystem;

namespace {

// Runs the kobla binary through the shell and judges a batch by what it leaves behind: exit
// status, log, output files and JSON report. A test starts from a sine program written to its
// scratch directory, adds songs or lists, calls run() and then reads the results back. Each run()
// waits for the program to end and replaces the log, so log() has to be read before the next one.
// The parsed report lines are checked against the files on disk and against the log.
struct ReportLine {
    // An empty sha256 stands for null in the report. report() fills the members by position, so
    // their order matters.
    std::string input, output, status, message, sha256;
    double audio_seconds = 0;
};

class BatchRender : public ::testing::Test {
   protected:
    ScratchDir dir;

    void SetUp() override { write_sine_program_dir(dir, true); }
    // A song of one note of the key, `beats` long (division 96, 120 bpm).
    void song(const std::string& name, int key, int beats = 2) {
        // The name may hold folders, as "sub/b.mid" does, and they must exist before the file is
        // written.
        fs::create_directories(fs::path(dir.file(name)).parent_path());
        MidiTrack t;
        // Times are ticks since the event before: 2 beats give 48 + 192 + 48 = 288 ticks, which is
        // 3 beats of half a second, or 1.5 s.
        t.tempo(0, 500000).on(48, 0, key, 100).off(96 * uint32_t(beats), 0, key).end(48);
        bytes_write_file(dir.file(name), midi_file_bytes({t}, 96, 0));
    }
    void text(const std::string& name, const std::string& s) {
        bytes_write_file(dir.file(name), Bytes(s.begin(), s.end()));
    }
    int run(const std::string& args) {
        // The cd lets arguments name files relative to the scratch directory. They go in unquoted,
        // so a test must quote whatever the shell should not expand. A read from stdin meets end
        // of file at once instead of waiting for a key.
        const std::string cmd = "cd '" + dir.path + "' && '" + KOBLA_BINARY + "' " + args + " -l '" +
                                dir.path + "' >'" + dir.file("log.txt") + "' 2>&1 </dev/null";
        const int status = std::system(cmd.c_str());
        // A program killed by a signal normally comes back as the shell's 128 + signal; -1 means
        // the shell itself did not exit normally. Neither can pass for the 0 or 1 the tests
        // expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string log() {
        const Bytes b = bytes_read_file(dir.file("log.txt"));
        return std::string(b.begin(), b.end());
    }
    // Every file below the folder, by its relative name.
    std::map<std::string, Bytes> files(const std::string& folder) {
        // Being ordered by name, two such maps compare equal exactly when both folders hold the
        // same names with the same bytes.
        std::map<std::string, Bytes> out;
        for (const auto& f : fs::recursive_directory_iterator(dir.file(folder)))
            if (f.is_regular_file())
                out[fs::relative(f.path(), dir.file(folder)).string()] = bytes_read_file(f.path());
        return out;
    }
    std::vector<ReportLine> report(const std::string& name) {
        const Bytes b = bytes_read_file(dir.file(name));
        std::vector<ReportLine> lines;
        // The whole line must match, so a renamed, missing or reordered field fails the test, as
        // does a hash that is neither null nor 64 lower-case hex digits.
        const std::regex fields(
            R"re(\{"input":"([^"]*)","output":"([^"]*)","status":"([^"]*)","message":"([^"]*)","audio_seconds":([0-9.]+),)re"
            R"re("cpu_seconds":[0-9.]+,"peak_dbfs":[^,]+,"clipped":[^,]+,"sha256":(null|"[0-9a-f]{64}")\})re");
        std::string all(b.begin(), b.end()), line;
        for (size_t at = 0; at < all.size(); at = all.find('\n', at) + 1) {
            line = all.substr(at, all.find('\n', at) - at);
            std::smatch m;
            EXPECT_TRUE(std::regex_match(line, m, fields)) << line;
            // A line that does not match has already failed the test; its empty groups must not
            // reach stod, which would throw.
            if (m.empty()) continue;
            // The group still has its quotes, 66 characters in all; the 64 after the first quote
            // are the digest.
            const std::string sha = m[6] == "null" ? "" : std::string(m[6]).substr(1, 64);
            lines.push_back({m[1], m[2], m[3], m[4], sha, std::stod(m[5])});
        }
        return lines;
    }
    std::string sha256_of(const std::string& path) {
        // sha256sum prints the digest before the file name. It gives a hash computed apart from
        // the program's own.
        return shell_output("sha256sum '" + path + "'").substr(0, 64);
    }
};

// A song listed twice for one output is one song; under another output name it is another.
TEST_F(BatchRender, ABadSongFailsAloneAndEverySongHasItsReportLine) {
    song("a.mid", 69);
    song("sub/b.mid", 72);
    text("bad.mid", "not a MIDI file");
    // Six lines make four songs: the empty one is passed over and the second plain a.mid is a
    // repeat. The carriage return after bad.mid must not become part of its name, and the text
    // after a tab names the output.
    text("list.txt", "a.mid\nbad.mid\r\n\nsub/b.mid\tnamed [2]\na.mid\na.mid\tcopy\n");
    ASSERT_EQ(run("--list list.txt -g out/ --report run.jsonl"), 1) << log();
    EXPECT_NE(log().find("4 songs: 3 rendered, 0 skipped, 1 failed"), std::string::npos) << log();

    std::map<std::string, Bytes> out = files("out");
    // In the map's sorted order. Without --keep-tree, the song from sub/ lands directly in out/.
    const std::vector<std::string> names = {"a.wav", "copy.wav", "named [2].wav"};  // no bad.wav, no .part
    std::vector<std::string> got;
    for (const auto& [name, bytes] : out) got.push_back(name);
    EXPECT_EQ(got, names) << log();
    const std::vector<ReportLine> lines = report("run.jsonl");
    ASSERT_EQ(lines.size(), 4u);
    for (const ReportLine& l : lines) {
        if (fs::path(l.input).filename() == "bad.mid") {
            EXPECT_EQ(l.status, "failed");
            EXPECT_FALSE(l.message.empty());
            // The log must give the same reason as the report, after the input's name.
            EXPECT_NE(log().find(l.input + ": " + l.message), std::string::npos) << log();
            EXPECT_EQ(l.sha256, "");
            EXPECT_FALSE(fs::exists(l.output));
            continue;
        }
        EXPECT_EQ(l.status, "rendered") << l.input;
        // Behind the 44 byte header a frame takes 4 bytes, two channels of 16 bits. The path is
        // opened from the test's own working directory, so the report has to give one that
        // resolves there.
        EXPECT_NEAR(l.audio_seconds, (fs::file_size(l.output) - 44) / (4.0 * SINE_RATE), 0.01) << l.output;
        EXPECT_EQ(l.sha256, sha256_of(l.output)) << l.output;
    }
    EXPECT_EQ(out["copy.wav"], out["a.wav"]);
}

// Each song's bytes are those of rendering it alone, whatever the number of workers and the songs
// rendered before it in the run.
TEST_F(BatchRender, BytesDoNotDependOnTheWorkersAndEqualASingleRender) {
    const int keys[] = {60, 64, 67, 69, 72, 76};
    // Songs 1, 3 and 5 go into deep/, and the lengths run from 1 to 6 beats, so the songs differ
    // in both pitch and duration.
    for (int i = 0; i < 6; i++)
        song("songs/" + std::string(i % 2 ? "deep/" : "") + "s" + std::to_string(i) + ".mid", keys[i], 1 + i);
    ASSERT_EQ(run("songs -g one/ -j 1 --keep-tree"), 0) << log();
    // Also covers --out-dir as the other spelling of -g with a folder.
    ASSERT_EQ(run("songs --out-dir four -j 4 --keep-tree"), 0) << log();
    // The name ends in .wav, so this is a single output file and not a folder.
    ASSERT_EQ(run("songs/deep/s3.mid -g alone.wav -y"), 0) << log();
    const std::map<std::string, Bytes> one = files("one");
    EXPECT_EQ(one.size(), 6u);
    EXPECT_TRUE(one.count("deep/s3.wav"));
    EXPECT_EQ(files("four"), one);
    EXPECT_EQ(bytes_read_file(dir.file("alone.wav")), one.at("deep/s3.wav"));
}

// The largest song files are begun first, so a run does not end on a long song begun last; one worker
// shows the order in the report.
TEST_F(BatchRender, TheLargestSongsAreRenderedFirst) {
    // The sizes rank s1, s2, s0, which differs from the order on the command line, so keeping the
    // given order would fail.
    const int notes[] = {1, 40, 12};
    for (int i = 0; i < 3; i++) {
        MidiTrack t;
        t.tempo(0, 500000);
        // Only the first note waits 48 ticks; the others follow at once, 4 ticks each. More notes
        // mean more events and so a larger file.
        for (int n = 0; n < notes[i]; n++) t.on(n ? 0 : 48, 0, 60 + n % 12, 100).off(4, 0, 60 + n % 12);
        bytes_write_file(dir.file("s" + std::to_string(i) + ".mid"), midi_file_bytes({t.end(48)}, 96, 0));
    }
    ASSERT_EQ(run("s0.mid s1.mid s2.mid -g out/ -j 1 --report run.jsonl"), 0) << log();
    std::vector<std::string> order;
    for (const ReportLine& l : report("run.jsonl")) order.push_back(fs::path(l.input).filename().string());
    EXPECT_EQ(order, (std::vector<std::string>{"s1.mid", "s2.mid", "s0.mid"}));
}

TEST_F(BatchRender, ARerunSkipsTheOutputsThatExistUnlessYes) {
    song("a.mid", 69);
    song("b.mid", 72);
    ASSERT_EQ(run("a.mid b.mid -g out/"), 0) << log();
    const Bytes rendered = bytes_read_file(dir.file("out/a.wav"));
    // Three bytes that are no WAV file show whether the output is touched: a skip goes by the
    // file's existence and not its content.
    bytes_write_file(dir.file("out/a.wav"), Bytes{1, 2, 3});
    ASSERT_EQ(run("a.mid b.mid -g out/ --report again.jsonl"), 0) << log();
    EXPECT_NE(log().find("2 songs: 0 rendered, 2 skipped, 0 failed"), std::string::npos) << log();
    for (const ReportLine& l : report("again.jsonl")) EXPECT_EQ(l.status, "skipped") << l.input;
    EXPECT_EQ(bytes_read_file(dir.file("out/a.wav")), (Bytes{1, 2, 3}));
    ASSERT_EQ(run("a.mid b.mid -g out/ -y"), 0) << log();
    EXPECT_EQ(bytes_read_file(dir.file("out/a.wav")), rendered);
}

TEST_F(BatchRender, ShardsTakeEverySongExactlyOnce) {
    // Filled in sorted order, so it can be compared with the sorted inputs of the shards; a song
    // missed or taken twice makes the two differ.
    std::vector<std::string> all;
    for (int i = 0; i < 7; i++) {
        song("s" + std::to_string(i) + ".mid", 60 + i);
        all.push_back(dir.file("s" + std::to_string(i) + ".mid"));
    }
    // Covers fewer shards than songs, as many, and more. With 9 shards for 7 songs at least two
    // are empty, and they still have to exit with 0.
    for (const int n : {1, 2, 3, 7, 9}) {
        std::vector<std::string> seen;
        for (int i = 0; i < n; i++) {
            const std::string shard = std::to_string(i) + "/" + std::to_string(n);
            // The quotes leave the pattern for the program to expand. The shards of one n share an
            // output folder, while r.jsonl must be started anew by each run or songs would be
            // counted twice.
            ASSERT_EQ(run("'*.mid' -g out" + std::to_string(n) + "/ --shard " + shard + " --report r.jsonl"),
                      0)
                << shard << "\n"
                << log();
            const std::vector<ReportLine> lines = report("r.jsonl");
            // The bound is 7 / n rounded up: 4 songs for 2 shards, 3 for 3, and 1 for 9.
            EXPECT_LE(lines.size(), size_t((7 + n - 1) / n)) << shard;  // equal shares, to a song
            for (const ReportLine& l : lines) seen.push_back(l.input);
        }
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, all) << n << " shards";
        EXPECT_EQ(files("out" + std::to_string(n)).size(), 7u);
    }
}

TEST_F(BatchRender, MalformedBatchOptionsAreRefused) {
    song("a.mid", 69);
    struct Case {
        std::string args, message;
    } cases[] = {
        {"a.mid -g out/ --shard 2/2", "--shard 2/2: not I/N with 0 <= I < N"},
        {"a.mid -g out/ --shard 1", "--shard 1: not I/N"},
        {"a.mid -g out/ -j 0", "-j 0: out of range"},
        {"a.mid -g out/ --timeout 0", "--timeout 0: not a number of seconds above 0"},
        {"a.mid -g out.wav --report r.jsonl", "--report: takes an output directory"},
        {"--list missing.txt -g out/", "--list missing.txt: cannot be read"},
        {"a.mid nothing.mid -g out/", "nothing.mid: no such file or directory"},
        {"a.mid -g out/ -j x", "-j x: out of range"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), 1) << c.args << "\n" << log();
        EXPECT_NE(log().find(c.message), std::string::npos) << c.args << "\n" << log();
    }
    // Several cases name the good a.mid beside the bad option or missing file, so refusal has to
    // come before any rendering.
    EXPECT_FALSE(fs::exists(dir.file("out/a.wav")));
}

TEST_F(BatchRender, ASongThatRendersTooLongIsStoppedAndTheRunGoesOn) {
    song("a.mid", 69);
    // Two beats a second for 8 hours is 57600 beats, or 5529600 ticks in the one note.
    song("long.mid", 69, 2 * 3600 * 8);  // eight hours
    ASSERT_EQ(run("a.mid long.mid -g out/ -j 2 --timeout 1 --report run.jsonl"), 1) << log();
    // The stopped song must leave nothing behind, not even a partial file under another name.
    EXPECT_EQ(files("out").size(), 1u);
    EXPECT_TRUE(fs::exists(dir.file("out/a.wav")));
    for (const ReportLine& l : report("run.jsonl")) {
        const bool is_long = fs::path(l.input).filename() == "long.mid";
        EXPECT_EQ(l.status, is_long ? "failed" : "rendered") << l.input;
        if (is_long) {
            EXPECT_EQ(l.message, "took longer than 1 s to render: stopped");
        }
    }
}

// GNU parallel runs two shards of the list at once: the same files and bytes as one run, and their
// reports together name the same songs.
TEST_F(BatchRender, GnuParallelShardsGiveTheFilesOfOneRun) {
    if (shell_output("command -v parallel").empty()) GTEST_SKIP() << "GNU parallel is not installed";
    std::string list;
    for (int i = 0; i < 5; i++) {
        // Each song has its own key and length, so equal hashes point to the same song.
        song("s" + std::to_string(i) + ".mid", 62 + 2 * i, 1 + i);
        list += "s" + std::to_string(i) + ".mid\n";
    }
    text("list.txt", list);
    ASSERT_EQ(run("--list list.txt -g one/ --report one.jsonl"), 0) << log();
    int status = 0;
    // parallel puts 0 and 1 in place of {}, giving shards 0/2 and 1/2 with a report each and one
    // shared output folder. Its exit status is 0 only if both jobs succeed.
    shell_output("cd '" + dir.path + "' && parallel --will-cite '" + KOBLA_BINARY +
                     "' --list list.txt --shard {}/2 -g par/ " +
                     "--report par{}.jsonl -l . ::: 0 1 >log.txt 2>&1",
                 &status);
    ASSERT_EQ(status, 0) << log();
    EXPECT_EQ(files("par"), files("one"));
    // Hashes are compared because the output paths differ between the two folders, and sorted
    // because the reports may list songs in another order.
    std::vector<std::string> one, par;
    for (const ReportLine& l : report("one.jsonl")) one.push_back(l.sha256);
    for (const char* r : {"par0.jsonl", "par1.jsonl"})
        for (const ReportLine& l : report(r)) par.push_back(l.sha256);
    std::sort(one.begin(), one.end());
    std::sort(par.begin(), par.end());
    EXPECT_EQ(par, one);
}

}  // namespace
