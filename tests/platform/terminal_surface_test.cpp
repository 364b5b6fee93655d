// The terminal surface on a pseudo-terminal: what reaches the terminal for each refresh.
#include "platform/terminal_surface.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct Pty {
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        winsize ws{};
        ws.ws_row = 50;
        ws.ws_col = 80;
        ioctl(master, TIOCSWINSZ, &ws);
    }
    ~Pty() {
        close(slave);
        close(master);
    }
    std::string drain() {
        std::string out;
        char buf[65536];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 50) > 0) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    int master = -1, slave = -1;
};

TEST(TerminalSurface, WritesOnlyTheCellsThatChanged) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    TerminalSurface surface(pty.slave, pty.slave);
    surface.create();
    std::vector<ConsoleCell> cells(CON_COLS * 25);
    surface.show(cells.data(), 25);
    EXPECT_GE(surface.last_write_bytes(), 80u * 25u);  // the first refresh draws every cell
    pty.drain();

    surface.show(cells.data(), 25);
    EXPECT_EQ(surface.last_write_bytes(), 0u);

    cells[3 * CON_COLS + 10] = {0xC9, 0x1C};  // row 4, column 11: a double corner, light red on blue
    cells[3 * CON_COLS + 11] = {0xA4, 0x1C};  // and an ñ after it
    surface.show(cells.data(), 25);
    std::string out = pty.drain();
    EXPECT_EQ(out, "\x1b[4;11H\x1b[0;91;44m╔ñ");
    EXPECT_EQ(surface.last_write_bytes(), out.size());
    surface.release();
}

}  // namespace
