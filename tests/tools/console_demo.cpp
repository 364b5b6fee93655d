// A small program on the terminal console for the tmux tests: draws a framed screen with colours and
// code page 850 glyphs, then writes the code of every key until 'q' ('x' ends through a fatal error).
#include <cstdio>

#include "core/errors.h"
#include "platform/terminal_surface.h"
#include "ui/console.h"

int main() {
    std::printf("before the console\n");
    std::fflush(stdout);
    TerminalSurface surface(0, 1);
    ConsoleScreen con;
    con.surface = &surface;
    con_enable(con, 1);
    con_box(con, 1, 1, 80, 5, BOX_DOUBLE, 48, " console demo ");
    con_print_attr(con, 3, 3, 10, "green \xA4\xA5 \xB0\xB1\xB2\xDB \x82");
    con_print_attr(con, 40, 3, 112, "black on light grey");
    con_print_attr(con, 3, 50, 12, "last row");
    con.cursor = {1, 7};
    con_printf(con, "press keys, q ends\n");
    for (;;) {
        int key = con_getkey(con, 1);
        if (key == 'q') break;
        if (key == 'x') error_message(SALIR, "fatal end");
        con_printf(con, "key %d\n", key);
    }
    con_enable(con, 0);
    std::printf("after the console\n");
    return 0;
}
