/*
 * Ties the main window's controls and the console window together through the front end: hooks
 * carry clicks in, callbacks carry visibility and closing back. The callbacks are set before the
 * front end takes ownership of the window.
 */
#include "front/console_window_mode.h"

#include <QCheckBox>
#include <QSignalBlocker>

#include "front/console_front.h"
#include "gui/console_window.h"

void console_window_hooks(Program& p, WindowHooks& hooks) {
    hooks.console_on = [&p](bool on) { console_front_show(p, on); };
    hooks.console_screen = [&p](int screen) {
        console_front_open_screen(p, screen);
        console_front_show(p, true);
    };
}

void console_window_open(Program& p, MainWindow& main) {
    auto window = std::make_unique<ConsoleWindow>();
    window->move(main.frameGeometry().topRight() + QPoint(8, 0));  // beside the main window, not over it
    // Null when no such child exists; the callback then does nothing.
    QCheckBox* box = main.findChild<QCheckBox*>("1017");
    window->visibility_changed = [box](bool shown) {
        if (!box) return;
        const QSignalBlocker quiet(box);  // it shows the state; it does not make it again
        box->setChecked(shown);
    };
    window->closed_by_user = [&p] { console_front_show(p, false); };
    console_front_open_window(p, std::move(window));
}
