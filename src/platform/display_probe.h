// Whether a window can be shown: a display server that answers. The toolkit ends the process when the
// display it is pointed at cannot be opened, so the program asks first and runs without a window.
#pragma once

#include <string>

// True when QT_QPA_PLATFORM names a platform that needs no server (offscreen ...), or the Wayland
// socket of WAYLAND_DISPLAY or the X server of DISPLAY accepts a connection. `tried` gets what was
// tried, for the message.
bool display_reachable(std::string* tried);
