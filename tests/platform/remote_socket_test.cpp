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

TEST(RemoteSocket, DirectoryOpenToOthersIsRefused) {
    SocketRig r;
    ASSERT_EQ(mkdir(r.dir.file("kobla").c_str(), 0755), 0);
    std::string why;
    EXPECT_FALSE(remote_listen(&why));
    EXPECT_NE(why.find("not a private directory"), std::string::npos) << why;
    EXPECT_FALSE(remote_connect());
}

}  // namespace
