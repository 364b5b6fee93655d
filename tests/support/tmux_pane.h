// A real terminal for whole-program tests: a command in a tmux pane (80 x 50 unless told) on a tmux
// server of its own, keys sent to it and the screen read back.
#pragma once

#include <string>

class TmuxPane {
   public:
    // Runs `command` under sh; when it ends, the pane shows "status=N" and the terminal's line mode
    // ("icanon" when restored, "-icanon" when left raw) and stays open.
    explicit TmuxPane(const std::string& command, int cols = 80, int rows = 50);
    // An interactive shell with job control, for the test to type into.
    struct InteractiveShell {};
    explicit TmuxPane(InteractiveShell);
    ~TmuxPane();
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    std::string tmux(const std::string& args);
    std::string screen();
    // Waits until the pane shows the text (within `ms`) and returns the screen.
    std::string wait_for(const std::string& text, int ms = 10000);
    // One row of the screen (1-based).
    std::string row(int n);
    void keys(const std::string& keys) { tmux("send-keys " + keys); }
    // The terminal changes its size (the program gets SIGWINCH).
    void resize(int cols, int rows);

   private:
    std::string socket_, script_;
};

// Whether tmux is installed.
bool tmux_present();
