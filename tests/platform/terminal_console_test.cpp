// The console on a real terminal: tmux runs the console demo in an 80 x 50 pane, the test presses keys
// and reads the pane back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "support/tmux_pane.h"

namespace {

// The demo under a shell that reports how it ended (status=N, and icanon when the terminal is back).
const char* const DEMO = "'" KOBLA_CONSOLE_DEMO "'";

TEST(TerminalConsole, DrawsGlyphsAndColoursOnTheAlternateScreen) {
    if (!tmux_present()) GTEST_SKIP() << "tmux is not installed";
    TmuxPane pane(DEMO);
    std::string s = pane.wait_for("press keys");
    EXPECT_EQ(s.find("before the console"), std::string::npos);  // the alternate screen is up
    EXPECT_EQ(pane.row(1).rfind("╔════", 0), 0u) << pane.row(1);
    EXPECT_NE(pane.row(1).find("═ console demo ═"), std::string::npos);
    EXPECT_NE(pane.row(3).find("║ green ñÑ ░▒▓█ é"), std::string::npos) << pane.row(3);
    EXPECT_EQ(pane.row(50), "  last row");
    std::string colours = pane.tmux("capture-pane -p -e");
    EXPECT_NE(colours.find("46m"), std::string::npos);  // cyan background of the frame
    EXPECT_NE(colours.find("92m"), std::string::npos);  // light green
    EXPECT_NE(colours.find("47m"), std::string::npos);  // light grey background
    EXPECT_NE(colours.find("91m"), std::string::npos);  // light red
}

TEST(TerminalConsole, KeysArriveAsPcCodesAndQuitRestoresTheTerminal) {
    if (!tmux_present()) GTEST_SKIP() << "tmux is not installed";
    TmuxPane pane(DEMO);
    pane.wait_for("press keys");
    struct Case {
        const char* keys;
        const char* shown;
    } cases[] = {
        {"Right", "key 19712"},   {"Escape", "key 27"},   {"M-a", "key 7680"},   {"F1", "key 15104"},
        {"C-Right", "key 29696"}, {"NPage", "key 20736"}, {"Home", "key 18176"}, {"DC", "key 21248"},
        {"Enter", "key 13"},      {"BSpace", "key 8"},    {"z", "key 122"},
    };
    for (const Case& c : cases) {
        pane.tmux(std::string("send-keys ") + c.keys);
        EXPECT_NE(pane.wait_for(c.shown).find(c.shown), std::string::npos) << c.keys;
    }
    pane.tmux("send-keys q");
    std::string s = pane.wait_for("icanon");  // the last line the script prints
    EXPECT_NE(s.find("before the console"), std::string::npos);
    EXPECT_NE(s.find("after the console"), std::string::npos);
    EXPECT_NE(s.find("status=0"), std::string::npos);
    EXPECT_NE(s.find("icanon"), std::string::npos);
    EXPECT_EQ(s.find("-icanon"), std::string::npos);
}

TEST(TerminalConsole, InterruptAndFatalErrorRestoreTheTerminal) {
    if (!tmux_present()) GTEST_SKIP() << "tmux is not installed";
    struct Case {
        const char* keys;
        const char* status;
    } cases[] = {{"C-c", "status=130"}, {"x", "status=255"}};
    for (const Case& c : cases) {
        TmuxPane pane(DEMO);
        pane.wait_for("press keys");
        pane.tmux(std::string("send-keys ") + c.keys);
        std::string s = pane.wait_for("icanon");  // the last line the script prints
        EXPECT_NE(s.find(c.status), std::string::npos) << s;
        EXPECT_NE(s.find("before the console"), std::string::npos);
        EXPECT_EQ(s.find("-icanon"), std::string::npos) << s;
    }
}

TEST(TerminalConsole, SmallerTerminalClipsAndAResizeRedraws) {
    if (!tmux_present()) GTEST_SKIP() << "tmux is not installed";
    TmuxPane pane(DEMO);
    pane.wait_for("press keys");
    pane.tmux("resize-window -x 60 -y 20");
    pane.tmux("send-keys z");  // the console redraws when it next waits
    pane.wait_for("key 122");
    auto frame = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "═";
        return s;
    };
    // The title sits at column 34; the 60 columns cut the frame after 13 more cells.
    EXPECT_EQ(pane.row(1), "╔" + frame(32) + " console demo " + frame(13));
    pane.tmux("resize-window -x 80 -y 50");
    pane.tmux("send-keys z");
    pane.wait_for("last row");
    EXPECT_EQ(pane.row(50), "  last row");
    EXPECT_EQ(pane.row(3).substr(pane.row(3).size() - 3), "║");
}

TEST(TerminalConsole, SuspendGivesTheTerminalBackAndResumeRedraws) {
    if (!tmux_present()) GTEST_SKIP() << "tmux is not installed";
    TmuxPane pane{TmuxPane::InteractiveShell{}};
    pane.tmux("send-keys '\"" KOBLA_CONSOLE_DEMO "\"' Enter");
    pane.wait_for("press keys");
    pane.tmux("send-keys C-z");
    pane.wait_for("Stopped");
    pane.tmux("send-keys 'echo RESULT$(stty -a | grep -o -e -icanon -e icanon)' Enter");
    std::string s = pane.wait_for("RESULTicanon");
    EXPECT_NE(s.find("RESULTicanon"), std::string::npos) << s;
    pane.tmux("send-keys fg Enter");
    s = pane.wait_for("press keys");
    EXPECT_NE(s.find("console demo"), std::string::npos) << s;
    pane.tmux("send-keys q");
    EXPECT_NE(pane.wait_for("after the console").find("after the console"), std::string::npos);
}

}  // namespace
