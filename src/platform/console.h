// The process's view of its host without a window: its own path and a text terminal.
#pragma once

// The running executable's absolute path; 0, or -1 when the host does not tell.
int platform_exe_path(char* dest, int size);
// The key pause on the terminal: waits for one key only when standard input is a terminal.
void platform_key_pause();
