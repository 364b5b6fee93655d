// Ctrl-C (SIGINT), SIGTERM and the other signals that would end the process (SIGQUIT, SIGUSR1,
// SIGUSR2, SIGALRM) as a request to end: the host loop looks at it each turn and shuts down in order
// instead of the process dying with the sound device open or the terminal raw.
#pragma once

// hangup: SIGHUP and SIGPIPE too (a render whose terminal or reader went away still finishes); without
// it SIGPIPE is ignored.
void interrupt_install(bool hangup = false);
// The signal that asked the program to end, or 0.
int interrupt_signal();
