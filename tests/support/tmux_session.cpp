/*
 * Runs a program inside a private tmux server by shelling out to the tmux command for each
 * operation. Calls pass through tmux(), which adds the socket name chosen in the constructor, then
 * run(), which returns the output; row() and wait_for() both work from a fresh screen().
 */
#include "support/tmux_session.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Stderr joins the result and the exit status is dropped, so a failure shows only as text, or as
// an empty string if popen fails.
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

// A quote can't be escaped inside single quotes, so each one closes, adds an escaped quote and
// reopens: a'b becomes 'a'\''b'.
std::string quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

TmuxSession::TmuxSession(const std::string& command, int cols, int rows) {
    static int sessions = 0;
    // Process id plus counter keeps sockets distinct, so kill-server ends this session alone.
    socket_ = "kobla_session_" + std::to_string(getpid()) + "_" + std::to_string(++sessions);
    tmux("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " + quoted(command));
    tmux("set -g status off");
}

TmuxSession::~TmuxSession() {
    tmux("kill-server");
}

bool TmuxSession::available() {
    return run("command -v tmux").find("tmux") != std::string::npos;
}

std::string TmuxSession::tmux(const std::string& args) {
    return run("tmux -L " + socket_ + " " + args);
}

void TmuxSession::send(const std::string& keys) {
    tmux("send-keys " + keys);
}

std::string TmuxSession::screen() {
    return tmux("capture-pane -p");
}

std::string TmuxSession::row(int n) {
    const std::string s = screen();
    size_t at = 0;
    // Row n starts after n - 1 newlines; too few give an empty string.
    for (int i = 1; i < n && at != std::string::npos; ++i) {
        at = s.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return "";
    return s.substr(at, s.find('\n', at) - at);
}

std::string TmuxSession::wait_for(const std::string& text, int timeout_ms) {
    std::string s;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The screen is read at least once, even with a zero timeout.
    do {
        s = screen();
        if (s.find(text) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return s;
}
