// The sine that sweeps a delay line's read position in the reference player's chorus and reverb: a
// recurrence y(n) = 2 cos(w) y(n-1) - y(n-2), held on its peaks where rounding would carry it past them.
#pragma once

#include <cmath>

struct SweptSine {
    double a1 = 0.0, y1 = 0.0, y2 = 0.0, reset = 0.0;
};

// Starts at `degrees`, advancing by `hz` per step at `steps_per_second`.
inline void swept_sine_start(SweptSine& s, double hz, double steps_per_second, double degrees) {
    const double w = 2.0 * M_PI * hz / steps_per_second, a = 2.0 * M_PI * degrees / 360.0;
    s.a1 = 2.0 * std::cos(w);
    s.y2 = std::sin(a - w);
    s.y1 = std::sin(a);
    s.reset = std::sin(M_PI / 2.0 - w);
}

inline double swept_sine_next(SweptSine& s) {
    double y = s.a1 * s.y1 - s.y2;
    s.y2 = s.y1;
    if (y >= 1.0) {
        y = 1.0;
        s.y2 = s.reset;
    } else if (y <= -1.0) {
        y = -1.0;
        s.y2 = -s.reset;
    }
    s.y1 = y;
    return y;
}
