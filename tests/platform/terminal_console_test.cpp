// The console on a real terminal: tmux runs the console demo in an 80 x 50 pane, the test presses keys
// and reads the pane back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// A tmux server of its own for every pane, so that one pane's end never races the next one's start.
std::string unique_socket() {
    static int panes = 0;
    return "kobla_console_" + std::to_string(getpid()) + "_" + std::to_string(++panes);
}

class TmuxPane {
   public:
    // The demo under a shell script that reports how it ended; or, with job_control, an interactive
    // shell that the test types into.
    explicit TmuxPane(bool job_control = false) : socket_(unique_socket()) {
        script_ = "/tmp/" + socket_ + ".sh";
        if (job_control) {
            tmux("new-session -d -x 80 -y 50 'bash --norc --noprofile -i'");
            tmux("set -g status off");
            return;
        }
        // After the program: its exit status and whether the terminal is back in line mode. The shell
        // outlives the program's Ctrl+C with a trap of its own.
        std::ofstream(script_) << "trap : INT\n\"" KOBLA_CONSOLE_DEMO "\"\necho \"status=$?\"\n"
                               << "stty -a | grep -o -e '-\\?icanon'\nsleep 60\n";
        tmux("new-session -d -x 80 -y 50 'sh " + script_ + "'");
        tmux("set -g status off");
    }
    ~TmuxPane() {
        tmux("kill-server");
        std::remove(script_.c_str());
    }
    std::string tmux(const std::string& args) { return run("tmux -L " + socket_ + " " + args); }
    std::string screen() { return tmux("capture-pane -p"); }
    // Waits until the pane shows the text (5 s at most) and returns the screen.
    std::string wait_for(const std::string& text) {
        std::string s;
        for (int i = 0; i < 100; ++i) {
            s = screen();
            if (s.find(text) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return s;
    }
    std::string row(int n) {
        std::string s = screen();
        size_t at = 0;
        for (int i = 1; i < n && at != std::string::npos; ++i) at = s.find('\n', at) + 1;
        return s.substr(at, s.find('\n', at) - at);
    }

   private:
    std::string socket_, script_;
};

bool tmux_present() {
    return run("command -v tmux").find("tmux") != std::string::npos;
}

TEST(TerminalConsole, DrawsGlyphsAndColoursOnTheAlternateScreen) {
    if (!tmux_present()) GTEST_SKIP() << "tmux is not installed";
    TmuxPane pane;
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
    TmuxPane pane;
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
        TmuxPane pane;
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
    TmuxPane pane;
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
    TmuxPane pane(true);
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
