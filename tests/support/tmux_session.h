// A program on a terminal for the whole-program tests: a tmux server of its own (80 x 50 unless told),
// keys sent by name (tmux's send-keys), the pane read back as text.
#pragma once

#include <string>

class TmuxSession {
   public:
    // Runs a shell command in a new detached session.
    explicit TmuxSession(const std::string& command, int cols = 80, int rows = 50);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    static bool available();
    // tmux's send-keys arguments: key names ("Down", "C-j", "Escape") or literal words.
    void send(const std::string& keys);
    std::string screen();
    // The 1-based row of the pane.
    std::string row(int n);
    // Waits (at most timeout_ms) until the pane shows the text; the pane as last read.
    std::string wait_for(const std::string& text, int timeout_ms = 10000);
    bool shows(const std::string& text) { return screen().find(text) != std::string::npos; }

   private:
    std::string tmux(const std::string& args);
    std::string socket_;
};
