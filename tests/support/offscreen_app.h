// The toolkit's application for the window tests, on the offscreen platform. Made once and kept to
// the end of the process: destroyed among the statics at exit it would outlive parts of the toolkit.
#pragma once

#include <QApplication>
#include <cstdlib>

inline void ensure_offscreen_app() {
    static int argc = 1;
    static char name[] = "test_gui";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}
