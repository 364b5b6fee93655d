// The link remote control travels over: a local socket private to the user (a directory of mode 0700
// in $XDG_RUNTIME_DIR, else /tmp/kobla-UID; peers of another user are turned away), and an in-memory
// link for tests. The server side never waits: the program's control thread polls it once per turn of
// its loop, so a peer that connects and sends nothing, or garbage, costs nothing and stops nothing.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "player/remote.h"

// The bytes each peer sent, cut into frames; shared by both links.
class RemoteInbox {
   public:
    void add(int peer, const uint8_t* bytes, size_t n);
    // The first whole frame of any peer; a peer whose bytes cannot be a frame goes into `bad`.
    bool take(RemoteMessage* out, int* peer, std::vector<int>* bad);
    void forget(int peer) { bytes_.erase(peer); }

   private:
    std::map<int, std::vector<uint8_t>> bytes_;
};

// The socket's path; empty with `why` filled when no safe place for it exists.
std::string remote_socket_path(std::string* why);

// Listens on the socket. Null when another instance already listens (`why` empty) or the socket cannot
// be made (`why` says why). A socket left behind by a crashed instance is replaced.
std::unique_ptr<RemoteServer> remote_listen(std::string* why);

class RemoteClient {
   public:
    virtual ~RemoteClient() = default;
    virtual bool send(const RemoteMessage& m) = 0;
    // The next message from the server, waiting at most `timeout_ms`.
    virtual bool receive(RemoteMessage* out, int timeout_ms) = 0;
};
// Null when no instance listens.
std::unique_ptr<RemoteClient> remote_connect();

// The in-memory link: tests play the peers.
class MemoryRemote : public RemoteServer {
   public:
    int connect() { return next_peer_++; }
    void send_bytes(int peer, const std::vector<uint8_t>& bytes);
    void send(int peer, const RemoteMessage& m) { send_bytes(peer, remote_frame(m)); }
    // What the server answered the peer so far.
    const std::vector<RemoteMessage>& replies(int peer) { return replies_[peer]; }
    bool cut_off(int peer) const;

    bool take(RemoteMessage* out, int* peer) override;
    void reply(int peer, const RemoteMessage& m) override;

   private:
    int next_peer_ = 1;
    RemoteInbox inbox_;
    std::map<int, std::vector<RemoteMessage>> replies_;
    std::vector<int> cut_;
};
