// Where the text console's cells are shown and its keys come from: a terminal, a window, or memory in
// the tests. The console (src/ui/console.h) keeps the truth; a surface only shows it.
#pragma once

#include <cstdint>

const int CON_COLS = 80;
const int CON_MAX_ROWS = 50;
// The fewest rows the screens lay themselves out for; a shorter terminal shows their top part.
const int CON_MIN_ROWS = 24;

// One character cell: a code page 850 code and a PC text attribute (low 4 bits the foreground colour,
// high 4 bits the background).
struct ConsoleCell {
    uint8_t ch = ' ';
    uint8_t attr = 7;
    bool operator==(const ConsoleCell&) const = default;
};

class ConsoleSurface {
   public:
    virtual ~ConsoleSurface() = default;
    // The console appears or goes away (the terminal is taken over or given back).
    virtual void create() = 0;
    virtual void release() = 0;
    // Shows rows x CON_COLS cells, row by row.
    virtual void show(const ConsoleCell* cells, int rows) = 0;
    // The next keyboard code in the PC's form (a character, or 0 or 224 followed by a scan code);
    // -1 when none is pending and wait is false.
    virtual int read_code(bool wait) = 0;
    virtual void discard_keys() = 0;
    // The rows it can show now (a terminal's height, up to CON_MAX_ROWS): the console's full screen
    // takes no more. A change of it while read_code waits is the key KEY_RESIZE.
    virtual int rows() const { return CON_MAX_ROWS; }
};
