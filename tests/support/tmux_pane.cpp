/*
 * Drives a tmux server through shell commands, one tmux call for each action. The socket name ties
 * a pane's calls together and also names its script, and the destructor ends the server and
 * removes the script.
 */
#include "support/tmux_pane.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "support/sine_program.h"

namespace {

std::string run(const std::string& command) {
    return shell_output(command + " 2>&1");
}

std::string unique_socket() {
    static int panes = 0;
    // The process id separates test programs running side by side, the counter the panes within
    // one.
    return "kobla_pane_" + std::to_string(getpid()) + "_" + std::to_string(++panes);
}

}  // namespace

TmuxPane::TmuxPane(const std::string& command, int cols, int rows) : socket_(unique_socket()) {
    script_ = "/tmp/" + socket_ + ".sh";
    // The shell outlives the program's Ctrl+C with a trap of its own.
    std::ofstream(script_) << "trap : INT\n"
                           << command << "\necho \"status=$?\"\n"
                           << "stty -a | grep -o -e '-\\?icanon'\nsleep 120\n";
    tmux("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " 'sh " + script_ +
         "'");
    tmux("set -g status off");
}

void TmuxPane::resize(int cols, int rows) {
    tmux("resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}

// No script is written here, so script_ stays empty and the destructor has nothing to remove.
TmuxPane::TmuxPane(InteractiveShell) : socket_(unique_socket()) {
    tmux("new-session -d -x 80 -y 50 'bash --norc --noprofile -i'");
    tmux("set -g status off");
}

TmuxPane::~TmuxPane() {
    tmux("kill-server");
    if (!script_.empty()) std::remove(script_.c_str());
}

std::string TmuxPane::tmux(const std::string& args) {
    return run("tmux -L " + socket_ + " " + args);
}

std::string TmuxPane::screen() {
    return tmux("capture-pane -p");
}

// A timeout is not reported: the caller gets the last screen and must look for the text itself.
// With ms at 100 the screen is read three times, at 0, 50 and 100.
std::string TmuxPane::wait_for(const std::string& text, int ms) {
    std::string s;
    for (int waited = 0; waited <= ms; waited += 50) {
        s = screen();
        if (s.find(text) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return s;
}

std::string TmuxPane::row(int n) {
    const std::string s = screen();
    size_t at = 0;
    for (int i = 1; i < n && at != std::string::npos; ++i) at = s.find('\n', at) + 1;
    return s.substr(at, s.find('\n', at) - at);
}

bool tmux_present() {
    return run("command -v tmux").find("tmux") != std::string::npos;
}
