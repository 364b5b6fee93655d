// The console with the main window up: a character-cell window of its own (gui/console_window.h) runs
// the console front end's screens and keys; the main window's check box turns it on and off and follows
// its visibility, the six screen buttons open their screens on it.
#pragma once

#include "front/program.h"
#include "gui/main_window.h"

// The check box and the screen buttons' hooks (they act once the console is open).
void console_window_hooks(Program& p, WindowHooks& hooks);
// Start-up: the console front end on its window, off; `main` is the window whose check box follows it.
void console_window_open(Program& p, MainWindow& main);
