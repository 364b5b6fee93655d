// Ctrl-C (SIGINT) and SIGTERM as a request to end: the host loop looks at it each turn and shuts down
// in order instead of the process dying with the sound device open.
#pragma once

// hangup: SIGHUP too (a render whose terminal went away still finishes its file).
void interrupt_install(bool hangup = false);
// The signal that asked the program to end, or 0.
int interrupt_signal();
