#include "host/memory_surface.h"

void MemorySurface::show(const ConsoleCell* cells, int rows) {
    ++shows;
    shown_rows = rows;
    shown.assign(cells, cells + rows * CON_COLS);
}

int MemorySurface::read_code(bool) {
    // Nothing can arrive while a test waits, so an empty queue answers at once.
    if (keys.empty()) return -1;
    int code = keys.front();
    keys.pop_front();
    return code;
}

void MemorySurface::press(int key) {
    if (key < 256) {
        keys.push_back(key);
        return;
    }
    keys.push_back(0);
    keys.push_back(key >> 8);
}

std::string MemorySurface::row_text(int row) const {
    std::string text;
    for (int col = 1; col <= CON_COLS; ++col) text += static_cast<char>(at(col, row).ch);
    return text;
}
