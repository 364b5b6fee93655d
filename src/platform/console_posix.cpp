/*
 * Reads the executable's path from /proc/self/exe, and holds the program at a prompt by switching
 * the terminal to single-key input and back.
 */
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "platform/console.h"

int platform_exe_path(char* dest, int size) {
    // readlink adds no terminating zero, so one byte is kept back for it.
    ssize_t n = readlink("/proc/self/exe", dest, size - 1);
    if (n <= 0) return -1;
    dest[n] = 0;
    return 0;
}

namespace {

// One key without waiting for Enter; pending keys are discarded first.
void wait_one_key() {
    termios old{};
    if (tcgetattr(STDIN_FILENO, &old) != 0) return;
    termios raw = old;
    // Without canonical mode read returns at the first byte, not after Enter.
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    tcflush(STDIN_FILENO, TCIFLUSH);
    char c = 0;
    if (read(STDIN_FILENO, &c, 1) < 0) c = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
}

}  // namespace

void platform_key_pause() {
    std::fputs("\n\nPress any key to continue...", stdout);
    std::fflush(stdout);
    if (isatty(STDIN_FILENO)) wait_one_key();
    std::fputs("\n", stdout);
    std::fflush(stdout);
}
