#include "platform/terminal_surface.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/cp850.h"
#include "host/console_keys.h"
#include "platform/terminal_keys.h"

namespace {

// How long the bytes of one escape sequence may be apart: a lone Escape waits this long.
const int ESCAPE_WAIT_MS = 30;

// Alternate screen, no cursor, no automatic wrap (the bottom-right cell must not scroll), and back.
const char ENTER_SEQ[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
const char LEAVE_SEQ[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// The PC's colour numbers in the order of the terminal's: blue and red, cyan and brown swap places.
const int PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The faults among them end the process at once, after the terminal is given back.
const int HANDLED_SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                               SIGALRM, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE};
const int SIGNAL_COUNT = sizeof HANDLED_SIGNALS / sizeof HANDLED_SIGNALS[0];

// The actions installed before the console took the terminal: given back when it lets go, and the
// program's own handler (its orderly end) still runs for an ending signal.
struct sigaction previous_actions[SIGNAL_COUNT], previous_tstp, previous_winch;
volatile sig_atomic_t interrupted = 0;

// The terminal is the process's by nature: one saved mode, reached from signal handlers.
termios saved_mode;
int term_in_fd = -1, term_out_fd = -1;
volatile sig_atomic_t term_taken = 0;
volatile sig_atomic_t redraw_wanted = 0;
volatile sig_atomic_t resized = 0;  // the console is to lay itself out again (KEY_RESIZE)

// Only async-signal-safe calls: the handlers use these.
void write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void take_terminal() {
    termios raw = saved_mode;
    raw.c_iflag &= ~(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_lflag &= ~(ECHO | ICANON | IEXTEN);  // ISIG stays: Ctrl+C still interrupts, and restores
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(term_in_fd, TCSANOW, &raw);
    write_all(term_out_fd, ENTER_SEQ, sizeof ENTER_SEQ - 1);
    term_taken = 1;
    redraw_wanted = 1;
}

void give_back_terminal() {
    if (!term_taken) return;
    term_taken = 0;
    write_all(term_out_fd, LEAVE_SEQ, sizeof LEAVE_SEQ - 1);
    tcsetattr(term_in_fd, TCSANOW, &saved_mode);
}

bool is_fault(int sig) {
    return sig == SIGABRT || sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE;
}

// A fault is never survived here: the terminal is given back and the action found before (a debugger's,
// a sanitizer's, or the default) takes the signal again when this handler returns.
void pass_fault_on(int sig, const struct sigaction& before) {
    give_back_terminal();
    struct sigaction again = before;
    if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_IGN) again.sa_handler = SIG_DFL;
    sigaction(sig, &again, nullptr);
    raise(sig);  // for a fault sent by kill(); a real one recurs when the instruction runs again
}

void on_ending_signal(int sig) {
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        const struct sigaction& before = previous_actions[i];
        if (HANDLED_SIGNALS[i] != sig) continue;
        if (is_fault(sig)) return pass_fault_on(sig, before);
        if ((before.sa_flags & SA_SIGINFO) != 0) break;
        if (before.sa_handler == SIG_DFL || before.sa_handler == SIG_IGN) break;
        // The program ends in order by itself (and gives the terminal back then); a waiting key read
        // returns without a key so that it can.
        before.sa_handler(sig);
        interrupted = 1;
        return;
    }
    give_back_terminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

void on_suspend(int) {
    int saved_errno = errno;
    bool taken = term_taken;
    give_back_terminal();
    signal(SIGTSTP, SIG_DFL);
    // The signal is blocked while its handler runs: let the stop through now, not after the return.
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);
    // Resumed (SIGCONT), perhaps in a terminal of another size.
    signal(SIGTSTP, on_suspend);
    resized = 1;
    if (taken) take_terminal();
    errno = saved_errno;
}

void on_resize(int) {
    redraw_wanted = 1;
    resized = 1;
}

void install_handlers() {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_ending_signal;
    for (int i = 0; i < SIGNAL_COUNT; ++i) sigaction(HANDLED_SIGNALS[i], &sa, &previous_actions[i]);
    sa.sa_handler = on_suspend;
    sigaction(SIGTSTP, &sa, &previous_tstp);
    sa.sa_handler = on_resize;
    sigaction(SIGWINCH, &sa, &previous_winch);
    static const bool at_exit = std::atexit(give_back_terminal) == 0;
    (void)at_exit;
}

void remove_handlers() {
    for (int i = 0; i < SIGNAL_COUNT; ++i) sigaction(HANDLED_SIGNALS[i], &previous_actions[i], nullptr);
    sigaction(SIGTSTP, &previous_tstp, nullptr);
    sigaction(SIGWINCH, &previous_winch, nullptr);
}

int cell_bits(ConsoleCell c) {
    return c.ch | c.attr << 8;
}

void append_sgr(std::string& out, int attr) {
    int fg = attr & 15, bg = attr >> 4 & 15;
    out += "\x1b[0;";
    out += std::to_string((fg & 8 ? 90 : 30) + PC_TO_ANSI[fg & 7]);
    out += ';';
    out += std::to_string((bg & 8 ? 100 : 40) + PC_TO_ANSI[bg & 7]);
    out += 'm';
}

// Where the console's top-left cell stands: a larger terminal has the console in its middle.
int centre_offset(int terminal, int console) {
    return terminal > console ? (terminal - console) / 2 : 0;
}

void append_move(std::string& out, int row0, int col0) {
    out += "\x1b[";
    out += std::to_string(row0 + 1);
    out += ';';
    out += std::to_string(col0 + 1);
    out += 'H';
}

}  // namespace

TerminalSurface::~TerminalSurface() {
    if (created_) release();
}

void TerminalSurface::create() {
    if (created_) return;
    if (tcgetattr(in_fd_, &saved_mode) != 0) return;  // not a terminal: nothing to take over
    term_in_fd = in_fd_;
    term_out_fd = out_fd_;
    install_handlers();
    take_terminal();
    created_ = true;
}

void TerminalSurface::release() {
    if (!created_) return;
    give_back_terminal();
    remove_handlers();
    created_ = false;
}

int TerminalSurface::rows() const {
    winsize ws{};
    if (ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0) return CON_MAX_ROWS;
    return ws.ws_row < CON_MAX_ROWS ? ws.ws_row : CON_MAX_ROWS;
}

void TerminalSurface::redraw_if_needed() {
    if (!redraw_wanted) return;
    redraw_wanted = 0;
    winsize ws{};
    size_known_ = ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0;
    if (size_known_) {
        term_rows_ = ws.ws_row;
        term_cols_ = ws.ws_col;
    } else {
        term_rows_ = CON_MAX_ROWS;
        term_cols_ = CON_COLS;
    }
    shown_.assign(CON_COLS * CON_MAX_ROWS, -1);
    out_ += "\x1b[0m\x1b[2J";
}

void TerminalSurface::show(const ConsoleCell* cells, int rows) {
    if (!created_) return;
    wanted_.assign(cells, cells + rows * CON_COLS);
    if (rows != rows_) redraw_wanted = 1;
    rows_ = rows;
    redraw_if_needed();
    int attr = -1, at_row = -1, at_col = -1;
    int vis_rows = rows < term_rows_ ? rows : term_rows_;
    int vis_cols = CON_COLS < term_cols_ ? CON_COLS : term_cols_;
    // A terminal that does not tell its size shows the console from its top-left corner; one of up to 50
    // rows has the screen as high as itself (con_fit), so only a taller one centres it.
    const int top = size_known_ && term_rows_ > CON_MAX_ROWS ? centre_offset(term_rows_, rows) : 0;
    const int left = size_known_ ? centre_offset(term_cols_, CON_COLS) : 0;
    for (int r = 0; r < vis_rows; ++r)
        for (int c = 0; c < vis_cols; ++c) {
            int i = r * CON_COLS + c;
            if (shown_[i] == cell_bits(cells[i])) continue;
            if (r != at_row || c != at_col) append_move(out_, top + r, left + c);
            if (cells[i].attr != attr) append_sgr(out_, attr = cells[i].attr);
            char glyph[4];
            out_.append(glyph, cp850_to_utf8(cells[i].ch, glyph));
            shown_[i] = cell_bits(cells[i]);
            at_row = r;
            at_col = c + 1;
        }
    last_write_bytes_ = out_.size();
    if (!out_.empty()) write_all(out_fd_, out_.data(), out_.size());
    out_.clear();
}

void TerminalSurface::queue_key(int key) {
    if (key == 0) return;  // a sequence of a key the console does not know
    if (key < 256) {
        codes_.push_back(key);
        return;
    }
    // The PC's prefix: 224 for the grey editing keys and arrows, 0 for function keys and Alt.
    int scan = key >> 8;
    codes_.push_back((scan >= 71 && scan <= 83) || scan >= 115 ? 224 : 0);
    codes_.push_back(scan);
}

// Reads what the terminal has sent (waiting for it when asked) and turns whole keys into codes.
void TerminalSurface::take_input(bool wait) {
    for (;;) {
        if (resized) {
            resized = 0;
            queue_key(KEY_RESIZE);
            return;
        }
        if (wait && !wanted_.empty()) {
            if (redraw_wanted) {
                std::vector<ConsoleCell> cells = wanted_;
                show(cells.data(), rows_);
            }
        }
        pollfd p{in_fd_, POLLIN, 0};
        int timeout = !pending_.empty() ? ESCAPE_WAIT_MS : (wait ? -1 : 0);
        int ready = poll(&p, 1, timeout);
        if (ready < 0 && errno == EINTR) {
            if (interrupted) {  // the program was asked to end: no key, so the caller can
                interrupted = 0;
                return;
            }
            continue;  // a resize or a resume: redraw and wait on
        }
        bool settled = ready <= 0;
        if (ready > 0) {
            char buf[256];
            ssize_t n = read(in_fd_, buf, sizeof buf);
            if (n <= 0) return;
            pending_.append(buf, static_cast<size_t>(n));
        }
        while (!pending_.empty()) {
            DecodedKey k = decode_terminal_key(reinterpret_cast<const unsigned char*>(pending_.data()),
                                               static_cast<int>(pending_.size()), settled);
            if (k.consumed == 0) break;
            queue_key(k.key);
            pending_.erase(0, static_cast<size_t>(k.consumed));
        }
        if (!codes_.empty() || (!wait && pending_.empty()) || (!wait && settled)) return;
    }
}

int TerminalSurface::read_code(bool wait) {
    if (codes_.empty()) take_input(wait);
    if (codes_.empty()) return -1;
    int code = codes_.front();
    codes_.pop_front();
    return code;
}

void TerminalSurface::discard_keys() {
    codes_.clear();
    pending_.clear();
    tcflush(in_fd_, TCIFLUSH);
}
