#include "platform/interrupt.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t requested = 0;

void on_signal(int signal) {
    requested = signal;
}

}  // namespace

void interrupt_install(bool hangup) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    if (hangup) sigaction(SIGHUP, &action, nullptr);
}

int interrupt_signal() {
    return requested;
}
