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

const size_t MAX_PEERS = 8;
// A peer that sends nothing for this long is let go, so idle connections cannot use up the places.
const int64_t IDLE_MS = 5000;

// The directory must be ours alone: a real directory (no link), owned by us, closed to others.
bool private_dir(const std::string& dir, std::string* why) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = dir + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0) {
        *why = dir + ": not a private directory of this user";
        return false;
    }
    return true;
}

bool same_user(int fd) {
    struct ucred cred;
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

bool socket_address(sockaddr_un* addr, std::string* why) {
    const std::string path = remote_socket_path(why);
    if (path.empty()) return false;
    if (path.size() >= sizeof addr->sun_path) {
        *why = path + ": the path is too long for a socket";
        return false;
    }
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

int connect_to(const sockaddr_un& addr) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || !same_user(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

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

    bool take(RemoteMessage* out, int* peer) override {
        accept_peers();
        read_peers();
        std::vector<int> bad;
        const bool got = inbox_.take(out, peer, &bad);
        for (int fd : bad) drop(fd);
        if (!got) drop_finished();
        return got;
    }

    // A peer that does not read its replies loses them and its connection: the player never waits.
    void reply(int peer, const RemoteMessage& m) override {
        if (peers_.count(peer) != 0 && !send_all(peer, remote_frame(m))) drop(peer);
    }

   private:
    struct Peer {
        int64_t last_ms;
        bool ended;  // the peer closed its side: what it sent is still served
    };
    int listen_fd_;
    std::string path_;
    std::map<int, Peer> peers_;
    RemoteInbox inbox_;

    void accept_peers() {
        for (;;) {
            const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            if (peers_.size() >= MAX_PEERS || !same_user(fd)) {
                close(fd);
                continue;
            }
            peers_[fd] = Peer{monotonic_ms(), false};
        }
    }

    void read_peers() {
        uint8_t buf[4096];
        for (auto& [fd, peer] : peers_) {
            while (!peer.ended) {
                const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) {
                    inbox_.add(fd, buf, size_t(n));
                    peer.last_ms = monotonic_ms();
                } else {
                    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                        peer.ended = true;
                    if (n < 0 && errno == EINTR) continue;
                    break;
                }
            }
        }
    }

    // Called once every whole frame was taken: ended peers and idle ones go.
    void drop_finished() {
        const int64_t now = monotonic_ms();
        std::vector<int> gone;
        for (auto& [fd, peer] : peers_)
            if (peer.ended || now - peer.last_ms > IDLE_MS) gone.push_back(fd);
        for (int fd : gone) drop(fd);
    }

    void drop(int fd) {
        inbox_.forget(fd);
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
            if (remote_frame_take(bytes_, out) == FRAME_WHOLE) return true;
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
        const int other = connect_to(addr);
        if (other >= 0) {  // another instance answers: it keeps the socket
            close(other);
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
