// The text console on an ANSI/VT terminal: raw mode and the alternate screen while the console exists,
// given back however the process ends (exit, fatal error, SIGINT/TERM/HUP/QUIT/USR1/USR2/ALRM, and the
// faults SIGABRT/SEGV/BUS/FPE) and around a suspension (SIGTSTP, redrawn on resume). Only the cells
// that changed since the last show are written, in one write; a larger terminal shows the console in
// its middle, cells beyond a smaller one are clipped, and a resize redraws everything and is the key
// KEY_RESIZE. The signal actions found at create() are put back at release(); when the program had its
// own handler for an ending signal (its orderly end), that handler runs instead, the terminal stays
// taken until the program lets go, and a waiting read_code returns -1 (no key) so that the caller can
// end.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "host/console_surface.h"

class TerminalSurface : public ConsoleSurface {
   public:
    TerminalSurface(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}
    ~TerminalSurface() override;
    void create() override;
    void release() override;
    void show(const ConsoleCell* cells, int rows) override;
    int read_code(bool wait) override;
    void discard_keys() override;
    int rows() const override;

    // Bytes written by the last show (0 when nothing changed), for the benchmark and tests.
    size_t last_write_bytes() const { return last_write_bytes_; }

   private:
    void redraw_if_needed();
    void take_input(bool wait);
    void queue_key(int key);

    int in_fd_, out_fd_;
    bool created_ = false;
    int term_rows_ = 0, term_cols_ = 0;
    bool size_known_ = false;
    int rows_ = 0;
    std::vector<ConsoleCell> wanted_;  // what the console asked for last
    std::vector<int> shown_;           // what the terminal has: cell bits, or -1 for unknown
    std::string out_;
    std::string pending_;  // bytes read but not yet a whole key
    std::deque<int> codes_;
    size_t last_write_bytes_ = 0;
};
