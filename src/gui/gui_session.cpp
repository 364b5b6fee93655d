/*
 * Holds the toolkit's application, the layout, the main window and the information windows in one
 * session object, which each call after gui_create() takes. The order is gui_wanted(),
 * gui_create(), gui_show(), gui_run(), gui_end(); creating the session already starts the toolkit,
 * so the display check has to come first.
 */
#include "gui/gui_session.h"

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <cstring>

#include "config/cmdline.h"

struct GuiSession {
    // QApplication keeps references to argc and argv, so they are members declared before it and
    // outlive it.
    int argc = 1;
    char name[8] = "kobla";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
    WindowLayout layout;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<InfoWindows> info;  // after the window: they go before it
};

bool gui_wanted(int argc, char** argv) {
    for (int i = 1; i < argc; i++)
        if (cmd_long_is(argv[i], "no-window")) return false;
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && v[0] != 0) return true;
    }
    return false;
}

std::shared_ptr<GuiSession> gui_create(Engine& e, const char* data_dir, WindowHooks hooks) {
    auto s = std::make_shared<GuiSession>();
    s->layout.path = layout_user_path();
    s->layout.default_path = std::string(data_dir) + "/default.ini";
    layout_read(s->layout, s->layout.path);
    s->window = std::make_unique<MainWindow>(e, s->layout, std::move(hooks));
    s->info = std::make_unique<InfoWindows>(e, s->layout, s->window.get());
    return s;
}

MainWindow& gui_window(GuiSession& s) {
    return *s.window;
}

InfoWindows& gui_info_windows(GuiSession& s) {
    return *s.info;
}

WindowLayout& gui_layout(GuiSession& s) {
    return s.layout;
}

void gui_show(GuiSession& s) {
    s.window->show();
    QApplication::processEvents();
}

void gui_run(GuiSession& s, const std::function<bool()>& turn, int turn_ms) {
    if (!s.window->isVisible()) return;
    QTimer host;
    QObject::connect(&host, &QTimer::timeout, s.window.get(), [&] {
        // Information windows left open do not keep the program alive.
        if (!s.window->isVisible()) return s.app.quit();
        // Closing hides the window; the next tick finds it invisible and quits the loop.
        if (!turn()) s.window->close();
    });
    host.start(turn_ms);
    QObject::connect(&s.app, &QApplication::lastWindowClosed, &s.app, &QApplication::quit);
    s.app.exec();
}

void gui_end(std::shared_ptr<GuiSession>& s, const char* current_file) {
    if (!s) return;
    // The information windows record their places while still open, and the main window's close
    // records its own; saving the layout before either would write old places.
    s->info->close_at_exit();
    if (s->window->isVisible()) s->window->close();
    layout_save(s->layout, current_file);
    s->info.reset();
    s->window.reset();
    s.reset();
}
