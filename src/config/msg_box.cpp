/*
 * Holds two replaceable callbacks, one that shows a text and one for the key pause; info_box
 * formats its message before passing it to the first.
 */
#include "config/msg_box.h"

#include <cstdarg>
#include <cstdio>

#include "core/strings.h"

namespace {

void box_stdout(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void pause_stdout() {
    std::fputs("\n\nPress any key to continue...\n", stdout);
    std::fflush(stdout);
}

InfoBoxFn box_fn = box_stdout;
KeyPauseFn pause_fn = pause_stdout;

}  // namespace

void info_box_set(InfoBoxFn fn) {
    // An empty function falls back to the default, so box_fn can always be called.
    box_fn = fn ? std::move(fn) : InfoBoxFn(box_stdout);
}

void key_pause_set(KeyPauseFn fn) {
    pause_fn = fn ? std::move(fn) : KeyPauseFn(pause_stdout);
}

void info_box(const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    bprintf(text, sizeof text, fmt, args);
    va_end(args);
    box_fn(text);
}

void key_pause() {
    pause_fn();
}
