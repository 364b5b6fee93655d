// The terminal surface on a pseudo-terminal: what reaches the terminal for each refresh.
#include "platform/terminal_surface.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/console_keys.h"

namespace {

struct Pty {
    explicit Pty(int cols = 80, int rows = 50) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        resize(cols, rows);
    }
    void resize(int cols, int rows) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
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

// The screen takes at most 50 of the terminal's rows; a larger terminal has it in its middle, and a
// change of size is a key of its own.
TEST(TerminalSurface, LargerTerminalCentresAndAResizeIsAKey) {
    Pty pty(100, 60);
    ASSERT_GE(pty.slave, 0);
    TerminalSurface surface(pty.slave, pty.slave);
    EXPECT_EQ(surface.rows(), 50);
    surface.create();
    std::vector<ConsoleCell> cells(CON_COLS * 50);
    cells[0] = {'K', 7};
    surface.show(cells.data(), 50);
    EXPECT_NE(pty.drain().find("\x1b[6;11H\x1b[0;37;40mK"), std::string::npos);  // 5 rows, 10 columns in

    pty.resize(80, 24);
    raise(SIGWINCH);  // the terminal's own signal reaches only its foreground process group
    EXPECT_EQ(surface.rows(), 24);
    EXPECT_EQ(surface.read_code(false), 224);
    EXPECT_EQ(surface.read_code(false) * 256, KEY_RESIZE);
    EXPECT_EQ(surface.read_code(false), -1);
    surface.show(cells.data(), 24);
    EXPECT_NE(pty.drain().find("\x1b[1;1H\x1b[0;37;40mK"), std::string::npos);
    surface.release();
}

}  // namespace
