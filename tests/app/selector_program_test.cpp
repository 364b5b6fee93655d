// The whole program on a terminal (tmux) started without a song, playing into a private JACK server on
// the dummy driver: the file selector over a directory of small songs, the playlist edited and kept
// between runs, a song played with Enter (recorded by jack_capture), continuous mode down the playlist,
// the selector back after every song, and Ctrl+C in the selector and during a song ending the run in
// order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/midi_writer.h"
#include "support/sample_files.h"
#include "support/terminal_program.h"

namespace {

const char* const TITLE = " KOBLA - file selector";

// A song of one note of n halves of a second (division 100 at 120 bpm: a tick is 5 ms): its length
// tells the songs apart on the status line.
Bytes song_of_halves(int n) {
    MidiTrack t;
    t.tempo(0, 500000);
    t.on(0, 0, SINE_ROOT_KEY, 100).off(uint32_t(100 * n), 0, SINE_ROOT_KEY);
    t.end(0);
    return midi_file_bytes({t}, 100, 0);
}

Bytes playlist_bytes(const std::string& dir, const std::vector<std::string>& names83) {
    Bytes b;
    bytes_put_text(b, "KOBLA - 1 - lista de reproducci\xA2n de archivos\x1A");
    b.resize(48, 0);
    bytes_put32(b, 1);
    bytes_put16(b, uint16_t(dir.size()));
    bytes_put_text(b, dir.c_str());
    bytes_put32(b, uint32_t(names83.size()));
    for (const std::string& n : names83) {
        bytes_put_text(b, n.c_str());
        bytes_put16(b, 0);
    }
    return b;
}

class SelectorProgram : public TerminalProgramTest {
   protected:
    std::string songs = dir.file("songs");

    void SetUp() override {
        TerminalProgramTest::SetUp();
        if (IsSkipped()) return;
        mkdir(songs.c_str(), 0755);
        bytes_write_file(songs + "/one.mid", song_of_halves(1));
        bytes_write_file(songs + "/two.mid", song_of_halves(2));
        bytes_write_file(songs + "/three.mid", song_of_halves(3));
        bytes_write_file(songs + "/notes.txt", Bytes(3, 'x'));
    }

    // kobla with no song, in the songs directory; the shell says how it ended and stays.
    std::unique_ptr<TmuxPane> start() {
        auto s = std::make_unique<TmuxPane>("cd '" + songs + "' && " + jack_env(server) + "'" + KOBLA_BINARY +
                                            "' -l '" + dir.path + "'");
        EXPECT_NE(s->wait_for(TITLE).find(TITLE), std::string::npos) << s->screen();
        return s;
    }

    // The songs' lengths as the status line shows them, in the order they first appear, until the
    // selector is back (at most timeout_ms).
    static std::vector<std::string> lengths_until_selector(TmuxPane& s, int timeout_ms) {
        const char* lengths[] = {"/  0:00:50", "/  0:01:00", "/  0:01:50"};
        std::vector<std::string> seen;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            const std::string screen = s.screen();
            for (const char* l : lengths)
                if (screen.find(l) != std::string::npos && (seen.empty() || seen.back() != l))
                    seen.push_back(l);
            if (!seen.empty() && screen.find(TITLE) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        return seen;
    }
};

TEST_F(SelectorProgram, PicksPlaysAndKeepsThePlaylistBetweenRuns) {
    auto s = start();
    // The listing: MIDI files sorted, the text file left out, then the directories.
    EXPECT_NE(s->row(5).find("1  >  ONE      MID"), std::string::npos) << s->screen();
    EXPECT_NE(s->row(6).find("2     THREE    MID"), std::string::npos);
    EXPECT_NE(s->row(7).find("3     TWO      MID"), std::string::npos);
    EXPECT_EQ(s->screen().find("NOTES"), std::string::npos);
    EXPECT_NE(s->row(3).find(songs + "/"), std::string::npos);

    s->keys("Right Down Right Down Right");
    s->wait_for("3     TWO      MID    ");
    EXPECT_NE(s->row(4).find("*"), std::string::npos) << s->screen();
    EXPECT_NE(s->row(5).find("│     1     ONE      MID"), std::string::npos) << s->screen();
    EXPECT_NE(s->row(7).find("│     3     TWO      MID"), std::string::npos);

    // Enter plays ONE; the status line shows it, the sound reaches the server, the selector comes back.
    {
        JackCapture capture(server, dir.file("cap.wav"), dir.file("capture.log"));
        s->keys("Home Enter");
        EXPECT_EQ(lengths_until_selector(*s, 15000), std::vector<std::string>{"/  0:00:50"}) << s->screen();
        capture.stop();
        double peak = 0;
        for (double x : read_wav_left(dir.file("cap.wav")).left) peak = std::max(peak, std::abs(x));
        EXPECT_GT(peak, 3000) << capture.log();
    }
    EXPECT_NE(s->wait_for(TITLE).find(TITLE), std::string::npos);

    // Ctrl+Enter in the playlist plays it down to its last entry, then the selector is back.
    s->keys("Tab Home C-j");
    EXPECT_EQ(lengths_until_selector(*s, 30000),
              (std::vector<std::string>{"/  0:00:50", "/  0:01:50", "/  0:01:00"}))
        << s->screen();

    // Escape in the selector the run began in ends it; the playlist is saved.
    s->keys("Escape");
    EXPECT_NE(s->wait_for("status=0").find("status=0"), std::string::npos) << s->screen();
    const Bytes saved = playlist_bytes(songs + "/", {"ONE     MID", "THREE   MID", "TWO     MID"});
    EXPECT_EQ(bytes_read_file(dir.file("kbl_repr.lst")), saved);

    // The next run shows it again; Ctrl+C in the selector still saves the edit made before it.
    s = start();
    EXPECT_NE(s->row(6).find("│     2     THREE    MID"), std::string::npos) << s->screen();
    EXPECT_EQ(s->row(4).find("*"), std::string::npos);
    s->keys("Right");
    s->wait_for("│     4     ONE      MID");
    s->keys("C-c");
    EXPECT_NE(s->wait_for("status=").find("status=0"), std::string::npos) << s->screen();
    EXPECT_EQ(bytes_read_file(dir.file("kbl_repr.lst")),
              playlist_bytes(songs + "/", {"ONE     MID", "THREE   MID", "TWO     MID", "ONE     MID"}));
    EXPECT_EQ(bytes_read_file(dir.file("kbl_repr.BAK")), saved);

    // The selector gives back the program's own Ctrl+C handling: during a song it ends the run in order.
    s = start();
    s->keys("Down Enter");
    EXPECT_NE(s->wait_for("/  0:01:50").find("/  0:01:50"), std::string::npos) << s->screen();
    s->keys("C-c");
    EXPECT_NE(s->wait_for("status=").find("status=0"), std::string::npos) << s->screen();
}

// n and p during a song of continuous mode: the walk goes on from the next or the previous entry.
TEST_F(SelectorProgram, NextAndPreviousSongOfContinuousMode) {
    bytes_write_file(dir.file("kbl_repr.lst"),
                     playlist_bytes(songs + "/", {"ONE     MID", "THREE   MID", "TWO     MID"}));
    auto s = start();
    s->keys("Tab Down C-j");  // THREE, then on down the playlist
    EXPECT_NE(s->wait_for("/  0:01:50").find("/  0:01:50"), std::string::npos) << s->screen();
    s->keys("p");  // ONE, then THREE and TWO again
    EXPECT_EQ(lengths_until_selector(*s, 30000),
              (std::vector<std::string>{"/  0:01:50", "/  0:00:50", "/  0:01:50", "/  0:01:00"}))
        << s->screen();
    s->keys("Up C-j");  // the bar is on the last song played: THREE again
    EXPECT_NE(s->wait_for("/  0:01:50").find("/  0:01:50"), std::string::npos) << s->screen();
    s->keys("n");  // TWO, the last
    EXPECT_EQ(lengths_until_selector(*s, 30000), (std::vector<std::string>{"/  0:01:50", "/  0:01:00"}))
        << s->screen();
    s->keys("Escape");
    EXPECT_NE(s->wait_for("status=0").find("status=0"), std::string::npos) << s->screen();
}

}  // namespace
