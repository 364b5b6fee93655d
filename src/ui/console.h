// The text console: an 80-column screen of 25 or 50 rows of code page 850 cells with PC colour
// attributes, printed at positions, filled, framed, streamed into, and read from the keyboard. The cells
// are the truth; con_refresh hands them to the surface (a terminal, or memory in the tests).
//
// Threads: the main thread only.
#pragma once

#include <cstdarg>

#include "host/console_keys.h"
#include "host/console_surface.h"

struct ConsolePos {
    int col = 1, row = 1;  // 1-based
};

// Flags of con_box.
enum : int { BOX_DOUBLE = 2, BOX_NO_FRAME = 4 };

struct ConsoleScreen {
    int con_filas = 25;  // rows: the mode's 25 or 50, or the surface's when it shows fewer; 80 columns
    int mode_rows = 25;  // the mode's
    int con_attr = 7;    // attribute of position printing
    ConsolePos con_pos;  // next position of position printing
    int con_activa = 0;  // the console exists
    ConsolePos cursor;   // the console's own cursor, where con_printf writes
    ConsoleCell cells[CON_COLS * CON_MAX_ROWS];
    ConsoleSurface* surface = nullptr;
};

void con_enable(ConsoleScreen& con, int on);
// Mode 2 is 80 x 50, modes 0 and 1 80 x 25; a surface that shows fewer rows (a terminal of 24 to 49)
// makes the screen that high, so that every screen lays itself out for the rows there are.
void con_set_mode(ConsoleScreen& con, int mode);
// After the surface changed its size: the rows of the mode that fit it now. True when they changed
// (the cells are kept; whoever draws lays the screen out again).
bool con_fit(ConsoleScreen& con);
void con_clear(ConsoleScreen& con);
int con_fill(ConsoleScreen& con, int col, int row, int width, int height, int attr, int ch);
int con_box(ConsoleScreen& con, int col, int row, int width, int height, int flags, int attr,
            const char* title);
int con_printf(ConsoleScreen& con, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int con_vprintf(ConsoleScreen& con, const char* fmt, va_list args);
int con_print_at(ConsoleScreen& con, int col, int row, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
int con_print_attr(ConsoleScreen& con, int col, int row, int attr, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
int con_print_fit(ConsoleScreen& con, int col, int row, int width, int left, const char* text);
int std_print_fit(int width, const char* text);
int con_getkey(ConsoleScreen& con, int wait);
void con_pause(ConsoleScreen& con);
// Shows the cells on the surface (the display refresh; waiting for a key and the stream do it too).
void con_refresh(ConsoleScreen& con);
