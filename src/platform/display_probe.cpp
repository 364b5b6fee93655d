/*
 * Tests the display servers named in the environment by connecting to their sockets and closing
 * the connection at once, with nothing sent. display_reachable settles the question by
 * QT_QPA_PLATFORM if it can, then asks Wayland, then X, and stops at the first that answers. Each
 * failure on the way is added to tried.
 */
#include "platform/display_probe.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

bool unix_connects(const std::string& path, bool abstract) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte, which addr already holds from its initialisation,
    // and its length counts no terminator; a file path counts one. /tmp/.X11-unix/X0 has 17
    // characters, so both forms come to 2 + 18 = 20 bytes.
    const size_t at = abstract ? 1 : 0;
    if (path.size() + at >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path + at, path.data(), path.size());
    const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    close(fd);
    return ok;
}

bool tcp_connects(const std::string& host, int port) {
    addrinfo hints{}, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool ok = false;
    // A host may resolve to several addresses; the first that accepts ends the loop.
    for (addrinfo* a = found; a != nullptr && !ok; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        ok = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        close(fd);
    }
    freeaddrinfo(found);
    return ok;
}

// "[host]:number[.screen]": a local server listens on /tmp/.X11-unix/Xnumber (or the abstract socket of
// that name), a remote one on TCP port 6000 + number.
bool x_server_answers(const std::string& display) {
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string host = display.substr(0, colon);
    // atoi stops at the dot: "box:10.0" gives 10 and so TCP port 6010.
    const int number = std::atoi(display.c_str() + colon + 1);
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        return unix_connects(path, true) || unix_connects(path, false);
    }
    return tcp_connects(host, 6000 + number);
}

bool wayland_answers(const std::string& name) {
    if (name[0] == '/') return unix_connects(name, false);
    const std::string runtime = env("XDG_RUNTIME_DIR");
    return !runtime.empty() && unix_connects(runtime + "/" + name, false);
}

}  // namespace

bool display_reachable(std::string* tried) {
    const std::string platform = env("QT_QPA_PLATFORM");
    // rfind at position 0 tests for a prefix, so "wayland-egl" is probed too. An early return here
    // leaves tried untouched.
    if (!platform.empty() && platform.rfind("xcb", 0) != 0 && platform.rfind("wayland", 0) != 0) return true;
    const std::string wayland = env("WAYLAND_DISPLAY"), x = env("DISPLAY");
    tried->clear();
    if (!wayland.empty()) {
        if (wayland_answers(wayland)) return true;
        *tried = "WAYLAND_DISPLAY=" + wayland;
    }
    if (!x.empty()) {
        if (x_server_answers(x)) return true;
        *tried += (tried->empty() ? "" : ", ") + std::string("DISPLAY=") + x;
    }
    return false;
}
