#include "platform/interrupt.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t requested = 0;

void on_signal(int signal) {
    requested = signal;
}

// Every signal whose default is to end the process without a core: each becomes a request to end in
// order, so the terminal is given back and the output file finished.
const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

}  // namespace

void interrupt_install(bool hangup) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : ENDING_SIGNALS) sigaction(sig, &action, nullptr);
    if (hangup) sigaction(SIGHUP, &action, nullptr);
    // A render's reader that went away ends the render; elsewhere a closed pipe (a log reader, a sound
    // server's socket) is only a failed write.
    if (!hangup) action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
}

int interrupt_signal() {
    return requested;
}
