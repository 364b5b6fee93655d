// The link remote control travels over, as the player sees it: the protocol's codes and frames, the
// server side (RemoteServer) and the client side (RemoteClient) of a link, and the in-memory link the
// tests use. The host's link (a local socket private to the user) is src/platform/remote_socket.h.
// The server side never waits: the program's control thread polls it once per turn of its loop, so a
// peer that connects and sends nothing, or garbage, costs nothing and stops nothing. What one peer may
// cost is bounded: its unserved bytes (REMOTE_PEER_BYTES, more and it is cut off) and its share of each
// turn (peers take turns, one message each).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

enum RemoteCode : uint32_t {
    REMOTE_PLAY = 1,      // data: a file name without its zero (an empty one plays the current file again)
    REMOTE_PAUSE = 2,     // no data: pause/resume
    REMOTE_SKIP = 3,      // data: int32 seconds
    REMOTE_VOLUME = 4,    // data: int32 hundredths of dB
    REMOTE_NEXT = 5,      // no data: the next song of continuous mode
    REMOTE_PREVIOUS = 6,  // no data: the previous song of continuous mode
    REMOTE_ASK_VERSION = 20,
    REMOTE_ASK_STATE = 21,
    REMOTE_ASK_FILE = 22,
    REMOTE_ASK_TIMES = 23,
    REMOTE_ASK_VOLUME = 24,
};
const uint32_t REMOTE_REPLY_OFFSET = 100;  // the reply to question n has the code n + 100
const int32_t REMOTE_VERSION = 204;
// No message of the protocol carries more than a file name; a frame that claims more is garbage.
const uint32_t REMOTE_DATA_MAX = 4096;
// The bytes a peer may have sent and not yet had served: a few hundred messages, far more than a script
// sends before it reads a reply.
const size_t REMOTE_PEER_BYTES = 64 * 1024;

struct RemoteMessage {
    uint32_t code = 0;
    std::vector<uint8_t> data;
};

// A frame: the code and the data size as 32-bit little-endian numbers, then the data.
std::vector<uint8_t> remote_frame(const RemoteMessage& m);
RemoteMessage remote_message(uint32_t code, const void* data = nullptr, uint32_t size = 0);
RemoteMessage remote_int_message(uint32_t code, int32_t value);
// The int32 of a message whose data is exactly one.
bool remote_int(const RemoteMessage& m, int32_t* value);

enum RemoteFrameResult { FRAME_MORE, FRAME_WHOLE, FRAME_BAD };
// Reads the frame at the start of `n` bytes a peer sent; FRAME_WHOLE sets `used` to its length.
// FRAME_BAD: the bytes cannot be a frame (a size above REMOTE_DATA_MAX); the peer is to be cut off.
RemoteFrameResult remote_frame_take(const uint8_t* bytes, size_t n, RemoteMessage* out, size_t* used);

// The link's server side, implemented by the platform (a per-user local socket; an in-memory one for
// tests). Control thread; nothing in it waits.
class RemoteServer {
   public:
    virtual ~RemoteServer() = default;
    // Once per turn, before the takes: new peers, what they sent, and the peers that are to go.
    virtual void poll() {}
    // The next whole message any peer sent, with the peer it came from; false when none is waiting.
    // Peers take turns: each call starts after the peer served last.
    virtual bool take(RemoteMessage* out, int* peer) = 0;
    virtual void reply(int peer, const RemoteMessage& m) = 0;
};

// The bytes each peer sent, cut into frames; shared by both links. A frame is taken by moving past
// it; the served bytes are dropped once they are half of what is held, so each byte is moved at most
// once on average.
class RemoteInbox {
   public:
    // False when the peer's unserved bytes would pass REMOTE_PEER_BYTES: it is to be cut off.
    bool add(int peer, const uint8_t* bytes, size_t n);
    // The next peer's first whole frame, in turns; a peer whose bytes cannot be a frame goes into `bad`.
    bool take(RemoteMessage* out, int* peer, std::vector<int>* bad);
    bool has_frame(int peer) const;
    void forget(int peer) { peers_.erase(peer); }

   private:
    struct Bytes {
        std::vector<uint8_t> held;
        size_t start = 0;  // the first unserved byte
        size_t unserved() const { return held.size() - start; }
    };
    std::map<int, Bytes> peers_;
    int last_ = 0;  // the peer served last
    RemoteFrameResult take_from(Bytes& b, RemoteMessage* out);
};

class RemoteClient {
   public:
    virtual ~RemoteClient() = default;
    virtual bool send(const RemoteMessage& m) = 0;
    // The next message from the server, waiting at most `timeout_ms`.
    virtual bool receive(RemoteMessage* out, int timeout_ms) = 0;
};
// The in-memory link: tests play the peers.
class MemoryRemote : public RemoteServer {
   public:
    int connect() { return next_peer_++; }
    // Bytes past what a peer may hold cut it off, as on the socket.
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
