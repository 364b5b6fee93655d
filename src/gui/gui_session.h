// The program's window session: the toolkit's application object, the main window and its layout
// file, and the host loop turned into the toolkit's event loop. Without a display (no DISPLAY or
// WAYLAND_DISPLAY, and no QT_QPA_PLATFORM chosen) or with --no-window there is none, and the toolkit is
// never started, so it cannot abort for want of one.
#pragma once

#include <functional>
#include <memory>

#include "gui/info_windows.h"
#include "gui/main_window.h"

struct GuiSession;

// A display is there and "--no-window" is not among the arguments.
bool gui_wanted(int argc, char** argv);

// The application and the main window (not shown yet); the layout read from the user's "kobla.ini",
// "default.ini" from `data_dir`.
std::shared_ptr<GuiSession> gui_create(Engine& e, const char* data_dir, WindowHooks hooks);
MainWindow& gui_window(GuiSession& s);
WindowLayout& gui_layout(GuiSession& s);
// The information windows and the setup dialog beside the main window.
InfoWindows& gui_info_windows(GuiSession& s);

// Shows the window and draws it at once: start-up's loading runs before the event loop does.
void gui_show(GuiSession& s);
// The event loop until the window closes: `turn` (one turn of the host loop) every `turn_ms`; when it
// returns false the window closes.
void gui_run(GuiSession& s, const std::function<bool()>& turn, int turn_ms);
// The window gone, the layout saved (when a value changed), the application ended.
void gui_end(std::shared_ptr<GuiSession>& s, const char* current_file);
