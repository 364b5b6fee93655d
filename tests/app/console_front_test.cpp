// The whole program on a terminal: kobla plays a generated song through a private JACK server (the
// dummy driver; the test command starts them) in a tmux pane, with the text console as its display.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/midi_writer.h"
#include "support/sample_files.h"
#include "support/terminal_program.h"

namespace {

// The song position the second row shows, in seconds; -1 when it shows none.
double shown_position(const std::string& row) {
    int minutes = 0, seconds = 0, hundredths = 0;
    if (std::sscanf(row.c_str(), " %d:%d:%d", &minutes, &seconds, &hundredths) != 3) return -1;
    return minutes * 60 + seconds + hundredths / 100.0;
}

class ConsoleFront : public TerminalProgramTest {
   protected:
    void SetUp() override {
        TerminalProgramTest::SetUp();
        if (IsSkipped()) return;
        // 150 BPM; program 1 on channel 1, a held note of 6 s; a named drum track on channel 10.
        MidiTrack melody;
        melody.tempo(0, 400000)
            .meta(0, 3, "Melody")
            .program(0, 0, 1)
            .on(0, 0, 69, 100)
            .off(1500, 0, 69)
            .end();
        MidiTrack drums;
        drums.meta(0, 3, "Drums").on(0, 9, 42, 100).off(50, 9, 42).end(1450);
        bytes_write_file(dir.file("song.mid"), midi_file_bytes({melody, drums}, 100, 1));
    }

    std::string command(const std::string& options) {
        return "cd '" + dir.path + "' && " + jack_env(server) + "'" + KOBLA_BINARY + "' song.mid -l '" +
               dir.path + "' " + options;
    }
};

TEST_F(ConsoleFront, StartsOnTheChannelsScreenTakesKeysAndGivesTheTerminalBack) {
    TmuxPane pane(command(""));
    std::string s = pane.wait_for("BPM: 150");
    ASSERT_NE(s.find(" KOBLA v"), std::string::npos) << s;
    EXPECT_EQ(pane.row(1).substr(0, 25), " KOBLA v2.04 - MIDI info.") << s;
    EXPECT_NE(pane.row(1).find("F1 = Help   ESC = exit"), std::string::npos);
    EXPECT_EQ(pane.row(10).substr(0, 20), "chn   instrum       ") << s;
    // The 16 channels, a blank row after every four; program names from the shipped GM.NOM.
    EXPECT_EQ(pane.row(11).substr(0, 20), "> 1  BrPiano    1   ") << s;
    EXPECT_EQ(pane.row(22).substr(0, 4), " 10P") << s;
    EXPECT_EQ(pane.row(29).substr(0, 3), " 16") << s;
    EXPECT_NE(pane.wait_for("CPU:").find("CPU:"), std::string::npos);
    EXPECT_NE(pane.row(2).find("playing"), std::string::npos) << pane.screen();

    pane.keys("1");
    s = pane.wait_for("tracks info.");
    EXPECT_NE(s.find(" 0|Melody"), std::string::npos) << s;
    EXPECT_NE(s.find(" 1|Drums"), std::string::npos) << s;
    pane.keys("3");
    s = pane.wait_for("synthesis channels info.");
    EXPECT_NE(s.find("instr: "), std::string::npos) << s;
    pane.keys("4");
    EXPECT_NE(pane.wait_for("instruments info.").find("last_note:"), std::string::npos);
    pane.keys("6");  // the lyrics: the song's position and name on the first row
    EXPECT_NE(pane.wait_for("song.mid").find("song.mid"), std::string::npos);
    pane.keys("5");
    EXPECT_NE(pane.wait_for("NRPN 18rrH").find("(pitch coarse of drum instrument)"), std::string::npos);
    pane.keys("2");
    EXPECT_NE(pane.wait_for("BPM: 150").find("MIDI info."), std::string::npos);

    pane.keys("Space");
    s = pane.wait_for("paused");
    EXPECT_NE(pane.row(2).find("paused"), std::string::npos) << s;
    pane.keys("Space");
    s = pane.wait_for("playing");
    EXPECT_NE(pane.row(2).find("playing"), std::string::npos) << s;
    // Right skips 2 s, Backspace starts the song again.
    pane.keys("Space");
    pane.wait_for("paused");
    const double before = shown_position(pane.row(2));
    pane.keys("Right");
    s = pane.wait_for("paused");
    for (int i = 0; i < 40 && shown_position(pane.row(2)) < before + 1.9; ++i)
        s = pane.wait_for("no such text", 50);
    EXPECT_NEAR(shown_position(pane.row(2)), before + 2, 0.1) << s;
    pane.keys("BSpace");
    s = pane.wait_for("playing");
    EXPECT_LT(shown_position(pane.row(2)), before + 1) << s;
    pane.keys("+");
    EXPECT_NE(pane.wait_for("1.0 dB").find("1.0 dB"), std::string::npos);

    pane.keys("F1");
    s = pane.wait_for("this help");
    EXPECT_NE(s.find("pause / resume"), std::string::npos) << s;
    pane.keys("Escape");  // closes the help only
    EXPECT_NE(pane.wait_for("BPM: 150").find("MIDI info."), std::string::npos);

    pane.keys("q");
    s = pane.wait_for("status=");
    EXPECT_NE(s.find("status=0"), std::string::npos) << s;
    EXPECT_NE(pane.wait_for("icanon").find("\nicanon"), std::string::npos)
        << "the terminal is back in line mode";
    EXPECT_EQ(s.find("MIDI info."), std::string::npos) << "the normal screen is back: " << s;
}

TEST_F(ConsoleFront, StaysAfterTheSongAndEndsInOrderAtCtrlCOrEscape) {
    struct Case {
        const char* key;
    } cases[] = {{"C-c"}, {"Escape"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        TmuxPane pane(command("-e 5"));  // one second of the song left
        std::string s = pane.wait_for("ended", 15000);
        ASSERT_NE(pane.row(2).find("ended"), std::string::npos) << s;
        EXPECT_NE(s.find("MIDI info."), std::string::npos) << "the console stays: " << s;
        pane.keys(c.key);
        s = pane.wait_for("status=");
        EXPECT_NE(s.find("status=0"), std::string::npos) << s;
        EXPECT_NE(pane.wait_for("icanon").find("\nicanon"), std::string::npos);
    }
}

// 'o' and F3 bring the file selector over the screens: Escape goes back to the song, a chosen file plays.
TEST_F(ConsoleFront, OpenKeysBringTheFileSelectorOverTheScreens) {
    MidiTrack one_second;
    one_second.tempo(0, 500000).on(0, 0, 64, 100).off(200, 0, 64).end();
    bytes_write_file(dir.file("two.mid"), midi_file_bytes({one_second}, 100, 0));
    TmuxPane pane(command(""));
    pane.wait_for("BPM: 150");
    pane.keys("o");
    std::string s = pane.wait_for("TWO      MID");
    EXPECT_NE(s.find("KOBLA - file selector"), std::string::npos) << s;
    pane.keys("Escape");
    s = pane.wait_for("MIDI info.");
    EXPECT_NE(pane.row(2).find("/  0:06:00"), std::string::npos) << s;

    pane.keys("F3");
    pane.wait_for("TWO      MID");
    pane.keys("Home Down Enter");  // the listing: SONG.MID, then TWO.MID
    s = pane.wait_for("/  0:01:00");
    EXPECT_NE(pane.row(2).find("/  0:01:00"), std::string::npos) << s;
    EXPECT_NE(s.find("MIDI info."), std::string::npos) << s;
    pane.keys("q");
    EXPECT_NE(pane.wait_for("status=").find("status=0"), std::string::npos);
}

// Without a song the run begins in the selector on the console; the song chosen takes the whole screen
// (the loading's messages go through the console too, never behind its back).
TEST_F(ConsoleFront, ARunBegunInTheSelectorShowsTheChosenSongAlone) {
    TmuxPane pane("cd '" + dir.path + "' && " + jack_env(server) + "'" + KOBLA_BINARY + "' -l '" + dir.path +
                  "'");
    pane.wait_for("SONG     MID");
    pane.keys("Home Enter");
    const std::string s = pane.wait_for("BPM: 150");
    EXPECT_EQ(pane.row(1).substr(0, 25), " KOBLA v2.04 - MIDI info.") << s;
    EXPECT_EQ(s.find("\u2500"), std::string::npos) << "the selector's frame is gone: " << s;
    pane.keys("q");
    EXPECT_NE(pane.wait_for("status=").find("status=0"), std::string::npos);
}

// A fatal report while the console is up: the terminal is given back and the report repeated there.
TEST_F(ConsoleFront, FatalReportIsRepeatedOnTheNormalScreen) {
    std::remove(dir.file("sine.wav").c_str());
    TmuxPane pane(command(""));
    const std::string s = pane.wait_for("status=");
    EXPECT_NE(s.find("status=255"), std::string::npos) << s;
    EXPECT_NE(s.find("(sine.wav)"), std::string::npos) << s;
    EXPECT_NE(s.find("during the sample loading"), std::string::npos) << s;
    EXPECT_NE(pane.wait_for("icanon").find("\nicanon"), std::string::npos);
}

// A terminal of 80 x 24: the channels screen's 16 rows, the level meter and the CPU line at the bottom,
// the voices screen, and the file selector's bar in a folder of 40 songs; grown to 100 x 30, the console
// takes the new rows and stands in the middle of the columns.
TEST_F(ConsoleFront, FitsA24RowTerminalAndLaysOutAgainWhenResized) {
    MidiTrack short_song;
    short_song.tempo(0, 500000).on(0, 0, 64, 100).off(200, 0, 64).end();
    for (int i = 0; i < 40; ++i)
        bytes_write_file(dir.file("s" + std::to_string(10 + i) + ".mid"),
                         midi_file_bytes({short_song}, 100, 0));
    TmuxPane pane(command(""), 80, 24);
    pane.wait_for("(dB)");
    std::string s = pane.wait_for("/  0:06:00");
    EXPECT_EQ(pane.row(1).substr(0, 25), " KOBLA v2.04 - MIDI info.") << s;
    EXPECT_NE(pane.row(2).find("/  0:06:00"), std::string::npos) << s;
    EXPECT_EQ(pane.row(5).substr(0, 3), "> 1") << s;
    EXPECT_EQ(pane.row(20).substr(0, 3), " 16") << s;
    EXPECT_NE(pane.row(21).find("(dB)"), std::string::npos) << s;
    EXPECT_NE(pane.row(23).find("CPU:"), std::string::npos) << s;

    pane.keys("3");
    s = pane.wait_for("synthesis channels info.");
    EXPECT_NE(pane.row(5).find("vol_"), std::string::npos) << s;
    EXPECT_NE(pane.row(23).find("CPU:"), std::string::npos) << s;

    pane.keys("o");
    s = pane.wait_for("S10      MID");
    EXPECT_NE(pane.row(23).find("F1 = help"), std::string::npos) << s;
    pane.keys("End");
    s = pane.wait_for("  >  ..");
    bool bar_shown = false;
    for (int row = 5; row <= 21; ++row)
        bar_shown = bar_shown || pane.row(row).find("  >  ..") != std::string::npos;
    EXPECT_TRUE(bar_shown) << s;
    pane.keys("Escape");  // back to the voices screen
    pane.wait_for("synthesis channels info.");

    pane.resize(100, 30);
    pane.keys("2");
    // The key may come before the new size is taken: wait for the screen laid out for 30 rows.
    for (int tries = 0; tries < 100 && pane.row(27).find("(dB)") == std::string::npos; ++tries)
        pane.wait_for("no such text", 50);
    s = pane.screen();
    EXPECT_EQ(pane.row(1).substr(0, 35), "           KOBLA v2.04 - MIDI info.") << s;
    EXPECT_EQ(pane.row(30 - 3 - 4).substr(10, 3), " 16") << s;  // a blank row after every four again
    EXPECT_NE(pane.row(27).find("(dB)"), std::string::npos) << s;
    EXPECT_NE(pane.row(29).find("CPU:"), std::string::npos) << s;
    pane.keys("q");
    EXPECT_NE(pane.wait_for("status=").find("status=0"), std::string::npos);
}

// With -d start-up pauses twice: before the console on the normal screen, then on the console itself,
// which then shows its screen whole (nothing written behind its back has scrolled it).
TEST_F(ConsoleFront, TheKeyPauseWaitsOnTheConsole) {
    TmuxPane pane(command("-d"), 80, 24);
    std::string s = pane.wait_for("memory info:");
    EXPECT_NE(s.find("Press any key to continue..."), std::string::npos) << s;
    pane.keys("Enter");
    // The console's screen: its banner line, then the prompt under it (not on the terminal's last row).
    int prompt_row = 0;
    for (int tries = 0; tries < 100 && prompt_row == 0; ++tries) {
        s = pane.wait_for("no such text", 50);
        for (int row = 1; row <= 24 && s.find("memory info:") == std::string::npos; ++row)
            if (pane.row(row).find("Press any key to continue...") == 0) prompt_row = row;
    }
    EXPECT_GT(prompt_row, 2) << s;
    EXPECT_LT(prompt_row, 10) << s;
    EXPECT_EQ(pane.row(2).find("KOBLA v2.04  (comp."), 0u) << s;
    pane.keys("Enter");
    s = pane.wait_for("(dB)");
    EXPECT_EQ(pane.row(1).substr(0, 25), " KOBLA v2.04 - MIDI info.") << s;
    EXPECT_EQ(pane.row(20).substr(0, 3), " 16") << s;
    pane.keys("q");
    EXPECT_NE(pane.wait_for("status=").find("status=0"), std::string::npos);
}

TEST_F(ConsoleFront, NoConsoleKeepsTheStatusLine) {
    TmuxPane pane(command("--no-console"));
    const std::string s = pane.wait_for("status=", 20000);
    EXPECT_NE(s.find("status=0"), std::string::npos) << s;
    EXPECT_EQ(s.find("MIDI info."), std::string::npos) << s;
    EXPECT_NE(s.find("CPU:"), std::string::npos) << s;
}

// Every signal that ends the program, the faults included, leaves the terminal as it found it: line
// mode and every other setting (stty -a), the normal screen, the cursor shown.
TEST_F(ConsoleFront, EveryEndingSignalGivesTheTerminalBack) {
    for (int sig :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) {
        SCOPED_TRACE("signal " + std::to_string(sig));
        std::remove(dir.file("pid").c_str());
        std::ofstream(dir.file("run.sh"))
            << "cd '" << dir.path << "'\necho $$ >pid\nexec env " << jack_env(server) << "'" << KOBLA_BINARY
            << "' song.mid -l '" << dir.path << "'\n";
        TmuxPane pane("stty -a >'" + dir.file("before") + "'; sh '" + dir.file("run.sh") + "'; stty -a >'" +
                      dir.file("after") + "'");
        std::string s = pane.wait_for("BPM: 150");
        ASSERT_NE(s.find("MIDI info."), std::string::npos) << s;
        const Bytes pid_text = bytes_read_file(dir.file("pid"));
        const int pid = std::atoi(std::string(pid_text.begin(), pid_text.end()).c_str());
        ASSERT_GT(pid, 0);
        kill(pid, sig);
        s = pane.wait_for("status=");
        ASSERT_NE(s.find("status="), std::string::npos) << s;
        EXPECT_EQ(s.find("MIDI info."), std::string::npos) << "the normal screen is back: " << s;
        EXPECT_EQ(pane.tmux("display -p '#{cursor_flag}'"), "1\n");
        const Bytes before = bytes_read_file(dir.file("before")), after = bytes_read_file(dir.file("after"));
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(std::string(after.begin(), after.end()), std::string(before.begin(), before.end()));
    }
}

}  // namespace
