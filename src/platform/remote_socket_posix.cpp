// The remote-control link on a Unix-domain stream socket.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/clock.h"
#include "platform/remote_socket.h"

namespace {

// Places are cheap (each holds REMOTE_PEER_BYTES at most): enough that a handful of bad peers leaves
// room for the good ones.
const size_t MAX_PEERS = 16;
// A peer that has sent no whole message for this long is let go, so idle connections, and ones that
// drip a byte at a time, cannot keep the places.
const int64_t IDLE_MS = 5000;
// With every place taken, a newcomer takes the place of the peer longest without a whole message, if
// that one has been quiet for this long.
const int64_t YIELD_MS = 500;
// Connections taken per turn: a peer that connects in a loop costs a bounded share of it.
const int ACCEPTS_PER_TURN = 16;
// How long a client waits for the running instance to take its connection.
const int CONNECT_MS = 1000;

// The directory must be ours alone: a real directory (no link), owned by us, closed to others.
bool private_dir(const std::string& dir, std::string* why) {
    // A directory that already exists is no error here; the check below decides whether it may be
    // used.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = dir + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    // lstat does not follow a symbolic link, so a link to a directory fails S_ISDIR. The mask 077
    // covers group and others: mode 0700 leaves 0 and passes, 0750 leaves 050 and is refused.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0) {
        *why = dir + ": not a private directory of this user";
        return false;
    }
    return true;
}

// Asks the kernel who is at the other end, so the answer does not rest on anything the peer sends.
// A failed query counts as another user.
bool same_user(int fd) {
    struct ucred cred;
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

bool socket_address(sockaddr_un* addr, std::string* why) {
    const std::string path = remote_socket_path(why);
    if (path.empty()) return false;
    // The comparison is >= because the terminating zero copied below needs a place too: an array
    // of 108 bytes takes a path of at most 107.
    if (path.size() >= sizeof addr->sun_path) {
        *why = path + ": the path is too long for a socket";
        return false;
    }
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool wait_connected(int fd, int64_t until) {
    pollfd p{fd, POLLOUT, 0};
    for (;;) {
        const int64_t left = until - monotonic_ms();
        if (left <= 0) return false;
        const int n = poll(&p, 1, int(left));
        if (n > 0) break;
        if (n < 0 && errno != EINTR) return false;
    }
    int err = 0;
    socklen_t len = sizeof err;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

// A full queue (EAGAIN on a local socket) is tried again until the time is up; `stuck` says that was
// the reason (someone listens but does not take connections).
bool connect_within(int fd, const sockaddr_un& addr, int64_t until, bool* stuck) {
    for (;;) {
        if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return true;
        if (errno == EINPROGRESS) return *stuck = !wait_connected(fd, until), !*stuck;
        if (errno != EAGAIN && errno != EINTR) return false;
        if (monotonic_ms() >= until) return *stuck = true, false;
        usleep(10000);
    }
}

// Never waits more than CONNECT_MS: an instance that is stopped, or too busy to take connections, is
// as good as none to a client (but it keeps its socket). The socket is left blocking for the client's
// own sends and reads.
int connect_to(const sockaddr_un& addr, bool* stuck = nullptr) {
    bool ignored = false;
    if (stuck == nullptr) stuck = &ignored;
    *stuck = false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (!connect_within(fd, addr, monotonic_ms() + CONNECT_MS, stuck) || !same_user(fd) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends without waiting: when the socket's buffer is full, send fails and so does the whole call,
// perhaps with part of the frame already gone. The caller must then drop the connection, since the
// next frame would start in the middle of this one. MSG_NOSIGNAL turns a closed peer into an error
// instead of a SIGPIPE.
bool send_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

class SocketServer : public RemoteServer {
   public:
    SocketServer(int fd, std::string path) : listen_fd_(fd), path_(std::move(path)) {}
    ~SocketServer() override {
        for (auto& [fd, peer] : peers_) close(fd);
        close(listen_fd_);
        unlink(path_.c_str());
    }

    void poll() override {
        drop_finished();
        accept_peers();
        for (auto it = peers_.begin(); it != peers_.end();) {
            const int fd = (it++)->first;  // read_peer may drop it
            read_peer(fd);
        }
    }

    bool take(RemoteMessage* out, int* peer) override {
        std::vector<int> bad;
        const bool got = inbox_.take(out, peer, &bad);
        for (int fd : bad) drop(fd);
        if (got) peers_[*peer].last_frame_ms = monotonic_ms();
        return got;
    }

    // A peer that does not read its replies loses them and its connection: the player never waits.
    void reply(int peer, const RemoteMessage& m) override {
        // The peer may have been dropped since its message was taken; its reply is then discarded.
        if (peers_.count(peer) != 0 && !send_all(peer, remote_frame(m))) drop(peer);
    }

   private:
    struct Peer {
        int64_t last_frame_ms;  // when its last whole message was taken (or it came)
        bool ended;             // the peer closed its side: what it sent is still served
    };
    int listen_fd_;
    std::string path_;
    std::map<int, Peer> peers_;
    RemoteInbox inbox_;

    void accept_peers() {
        for (int i = 0; i < ACCEPTS_PER_TURN; i++) {
            const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            if (!same_user(fd) || !make_room()) {
                close(fd);
                continue;
            }
            peers_[fd] = Peer{monotonic_ms(), false};
        }
    }

    bool make_room() {
        if (peers_.size() < MAX_PEERS) return true;
        auto quietest = peers_.begin();
        for (auto it = peers_.begin(); it != peers_.end(); ++it)
            if (it->second.last_frame_ms < quietest->second.last_frame_ms) quietest = it;
        if (monotonic_ms() - quietest->second.last_frame_ms < YIELD_MS) return false;
        drop(quietest->first);
        return true;
    }

    // Everything the peer sent so far, as long as it stays within what it may hold.
    void read_peer(int fd) {
        Peer& peer = peers_[fd];
        uint8_t buf[4096];
        while (!peer.ended) {
            const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                if (!inbox_.add(fd, buf, size_t(n))) return drop(fd);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) peer.ended = true;
            return;
        }
    }

    // Ended peers once their last whole message was served, and idle ones.
    void drop_finished() {
        const int64_t now = monotonic_ms();
        std::vector<int> gone;
        for (auto& [fd, peer] : peers_)
            if ((peer.ended && !inbox_.has_frame(fd)) || now - peer.last_frame_ms > IDLE_MS)
                gone.push_back(fd);
        for (int fd : gone) drop(fd);
    }

    void drop(int fd) {
        inbox_.forget(fd);
        // Closes only a descriptor still listed, so a second drop of the same peer does nothing.
        if (peers_.erase(fd) != 0) close(fd);
    }
};

class SocketClient : public RemoteClient {
   public:
    explicit SocketClient(int fd) : fd_(fd) {}
    ~SocketClient() override { close(fd_); }
    bool send(const RemoteMessage& m) override {
        const std::vector<uint8_t> bytes = remote_frame(m);
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
    bool receive(RemoteMessage* out, int timeout_ms) override {
        const int64_t until = monotonic_ms() + timeout_ms;
        for (;;) {
            size_t used = 0;
            if (remote_frame_take(bytes_.data(), bytes_.size(), out, &used) == FRAME_WHOLE) {
                bytes_.erase(bytes_.begin(), bytes_.begin() + long(used));
                return true;
            }
            const int64_t left = until - monotonic_ms();
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, int(left)) <= 0) return false;
            uint8_t buf[4096];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return false;
            bytes_.insert(bytes_.end(), buf, buf + n);
        }
    }

   private:
    int fd_;
    std::vector<uint8_t> bytes_;
};

}  // namespace

std::string remote_socket_path(std::string* why) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute runtime directory is used; an unset, empty or relative one leads to the
    // /tmp name with the user's number.
    std::string dir = runtime != nullptr && runtime[0] == '/' ? std::string(runtime) + "/kobla"
                                                              : "/tmp/kobla-" + std::to_string(getuid());
    if (!private_dir(dir, why)) return "";
    return dir + "/remote.sock";
}

std::unique_ptr<RemoteServer> remote_listen(std::string* why) {
    why->clear();
    sockaddr_un addr;
    if (!socket_address(&addr, why)) return nullptr;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    int bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    if (bound != 0 && errno == EADDRINUSE) {
        bool stuck = false;
        const int other = connect_to(addr, &stuck);
        if (other >= 0 || stuck) {  // another instance listens: it keeps the socket
            if (other >= 0) close(other);
            close(fd);
            return nullptr;
        }
        unlink(addr.sun_path);  // left by an instance that died
        bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    }
    if (bound != 0 || listen(fd, 16) != 0) {
        *why = std::string(addr.sun_path) + ": " + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    return std::make_unique<SocketServer>(fd, addr.sun_path);
}

std::unique_ptr<RemoteClient> remote_connect() {
    sockaddr_un addr;
    std::string why;
    if (!socket_address(&addr, &why)) return nullptr;
    const int fd = connect_to(addr);
    if (fd < 0) return nullptr;
    return std::make_unique<SocketClient>(fd);
}
