// A console surface in memory: what was shown last, and keys a test puts in.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "host/console_surface.h"

class MemorySurface : public ConsoleSurface {
   public:
    void create() override { ++creations; }
    void release() override { ++releases; }
    void show(const ConsoleCell* cells, int rows) override;
    int read_code(bool wait) override;
    void discard_keys() override { keys.clear(); }
    int rows() const override { return height; }

    // Queues a key as con_getkey expects it: below 256 one code, else 0 and the scan code.
    void press(int key);
    // The characters shown on a 1-based row, as code page 850 bytes.
    std::string row_text(int row) const;
    ConsoleCell at(int col, int row) const { return shown[(row - 1) * CON_COLS + col - 1]; }

    int height = CON_MAX_ROWS;  // the rows it can show, as a terminal's height
    int creations = 0, releases = 0, shows = 0, shown_rows = 0;
    std::vector<ConsoleCell> shown;
    std::deque<int> keys;
};
