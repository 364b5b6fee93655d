// Whether a recorded window place can still be used: a place off every screen (a monitor gone, a
// damaged kobla.ini) is ignored and the window placed as if none had been recorded.
#pragma once

#include <QGuiApplication>
#include <QPoint>
#include <QScreen>

// A window whose top-left corner is there can be reached and moved: the grip of its title bar, a
// little inside the corner, is on some screen.
inline bool on_a_screen(QPoint corner) {
    const QPoint grip = corner + QPoint(40, 10);
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(grip)) return true;
    return false;
}
