// The remote-control socket: one listener per user, a client's message and its reply, a socket left by
// a crashed instance replaced, and a directory others could enter refused.
#include "platform/remote_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/clock.h"
#include "support/sample_files.h"

namespace {

struct SocketRig {
    ScratchDir dir;
    std::string saved;
    SocketRig() {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        saved = old != nullptr ? old : "";
        setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
    }
    ~SocketRig() { setenv("XDG_RUNTIME_DIR", saved.c_str(), 1); }
    std::string socket_path() const { return dir.file("kobla/remote.sock"); }
};

// Polls the server the way the host loop does, for up to a second.
bool take_soon(RemoteServer& server, RemoteMessage* m, int* peer) {
    for (int i = 0; i < 100; i++) {
        server.poll();
        if (server.take(m, peer)) return true;
        usleep(10000);
    }
    return false;
}

TEST(RemoteSocket, OneListenerAndAMessageWithItsReply) {
    SocketRig r;
    std::string why;
    std::unique_ptr<RemoteServer> server = remote_listen(&why);
    ASSERT_TRUE(server) << why;
    struct stat st;
    ASSERT_EQ(stat(r.dir.file("kobla").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(remote_listen(&why)) << "a second instance does not take the socket";
    EXPECT_TRUE(why.empty()) << why;

    std::unique_ptr<RemoteClient> client = remote_connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send(remote_message(REMOTE_ASK_VERSION)));
    RemoteMessage m;
    int peer = 0;
    ASSERT_TRUE(take_soon(*server, &m, &peer));
    EXPECT_EQ(m.code, uint32_t(REMOTE_ASK_VERSION));
    server->reply(peer, remote_int_message(REMOTE_ASK_VERSION + REMOTE_REPLY_OFFSET, REMOTE_VERSION));
    RemoteMessage reply;
    ASSERT_TRUE(client->receive(&reply, 1000));
    int32_t v = 0;
    EXPECT_TRUE(remote_int(reply, &v));
    EXPECT_EQ(v, 204);

    server.reset();
    EXPECT_FALSE(remote_connect()) << "the socket goes with its instance";
}

TEST(RemoteSocket, SocketOfACrashedInstanceIsReplaced) {
    SocketRig r;
    std::string why;
    ASSERT_FALSE(remote_socket_path(&why).empty()) << why;  // makes the private directory
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", r.socket_path().c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);  // bound, never listening, never removed: what a crash leaves
    EXPECT_FALSE(remote_connect());
    std::unique_ptr<RemoteServer> server = remote_listen(&why);
    ASSERT_TRUE(server) << why;
    EXPECT_TRUE(remote_connect());
}

int raw_peer(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sixteen peers that each sent one byte hold every place; once they have been quiet a while a newcomer
// takes the place of one, and its question is answered.
TEST(RemoteSocket, QuietPeersGiveTheirPlacesToANewcomer) {
    SocketRig r;
    std::string why;
    std::unique_ptr<RemoteServer> server = remote_listen(&why);
    ASSERT_TRUE(server) << why;
    std::vector<int> drippers;
    for (int i = 0; i < 16; i++) {
        drippers.push_back(raw_peer(r.socket_path()));
        ASSERT_GE(drippers.back(), 0);
        ASSERT_EQ(write(drippers.back(), "x", 1), 1);
    }
    server->poll();
    usleep(600000);
    std::unique_ptr<RemoteClient> client = remote_connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send(remote_message(REMOTE_ASK_VERSION)));
    RemoteMessage m;
    int peer = 0;
    ASSERT_TRUE(take_soon(*server, &m, &peer));
    server->reply(peer, remote_int_message(REMOTE_ASK_VERSION + REMOTE_REPLY_OFFSET, REMOTE_VERSION));
    EXPECT_TRUE(client->receive(&m, 1000));
    int closed = 0;
    for (int fd : drippers) {
        char c;
        closed += read(fd, &c, 1) == 0;
        close(fd);
    }
    EXPECT_EQ(closed, 1) << "one place given up";
}

// An instance that does not take connections (stopped, its queue full) is no instance after a second,
// for a client and for a second listener alike.
TEST(RemoteSocket, ConnectingToAStuckInstanceGivesUpWithinASecond) {
    SocketRig r;
    std::string why;
    ASSERT_FALSE(remote_socket_path(&why).empty()) << why;
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", r.socket_path().c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 0), 0);
    std::vector<int> queued;
    for (int fill = raw_peer(r.socket_path()); fill >= 0 && queued.size() < 64;
         fill = raw_peer(r.socket_path()))
        queued.push_back(fill);
    ASSERT_LT(queued.size(), 64u) << "the queue never filled";
    const int64_t start = monotonic_ms();
    EXPECT_FALSE(remote_connect());
    const int64_t took = monotonic_ms() - start;
    EXPECT_GE(took, 900);
    EXPECT_LT(took, 1500);
    for (int q : queued) close(q);
    close(fd);
}

TEST(RemoteSocket, DirectoryOpenToOthersIsRefused) {
    SocketRig r;
    ASSERT_EQ(mkdir(r.dir.file("kobla").c_str(), 0755), 0);
    std::string why;
    EXPECT_FALSE(remote_listen(&why));
    EXPECT_NE(why.find("not a private directory"), std::string::npos) << why;
    EXPECT_FALSE(remote_connect());
}

}  // namespace
