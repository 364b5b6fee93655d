// The information box titled "Message" and the key pause, as the settings code and start-up show
// them. Without a window or console the box goes to standard output and the pause does not wait;
// the program installs the console's or the window's versions when it has them.
#pragma once

#include <functional>

using InfoBoxFn = std::function<void(const char* text)>;
using KeyPauseFn = std::function<void()>;

// null restores the defaults.
void info_box_set(InfoBoxFn fn);
void key_pause_set(KeyPauseFn fn);

// Formats (at most 1023 characters) and shows the text.
void info_box(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// "\n\nPress any key to continue...", a key, "\n"; by default on standard output, without waiting.
void key_pause();
