// Remote control: the messages another program (or a second kobla started with -r) sends to the running
// player, and the replies to its questions. The messages travel as frames over a local link that the
// platform layer provides (RemoteServer); the actions run here, on the control thread, through the
// transport operations, so nothing reaches the engine from the link's side.
#pragma once

#include <cstdint>
#include <vector>

#include "player/engine.h"
#include "player/song.h"

enum RemoteCode : uint32_t {
    REMOTE_PLAY = 1,    // data: a file name without its zero (an empty one plays the current file again)
    REMOTE_PAUSE = 2,   // no data: pause/resume
    REMOTE_SKIP = 3,    // data: int32 seconds
    REMOTE_VOLUME = 4,  // data: int32 hundredths of dB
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
// Takes the first whole frame out of the bytes a peer sent so far. FRAME_BAD: the bytes cannot be a
// frame (a size above REMOTE_DATA_MAX); the peer is to be cut off.
RemoteFrameResult remote_frame_take(std::vector<uint8_t>& bytes, RemoteMessage* out);

// The link's server side, implemented by the platform (a per-user local socket; an in-memory one for
// tests). Control thread; nothing in it waits.
class RemoteServer {
   public:
    virtual ~RemoteServer() = default;
    // The next whole message any peer sent, with the peer it came from; false when none is waiting.
    virtual bool take(RemoteMessage* out, int* peer) = 0;
    virtual void reply(int peer, const RemoteMessage& m) = 0;
};

struct RemoteOutcome {
    bool handled = false;  // a code of the protocol with the right data; it acted or answered
    bool refused = false;  // a code of the protocol with data of the wrong size: nothing done
    bool song_opened = false;
    SongResult song = SONG_PLAYING;  // of the open and play, when song_opened
};

// Acts on one message (open and play, pause, skip, volume) or answers it through `reply`. Unknown codes
// are ignored. Control thread.
RemoteOutcome remote_act(Engine& e, const RemoteMessage& m, RemoteServer& link, int peer);

// Every message waiting on the link, in order; `on_outcome` sees each outcome (the program ends on a
// song whose samples could not be loaded, as at start-up). Returns the number of messages taken.
template <typename F>
int remote_serve(Engine& e, RemoteServer& link, F on_outcome) {
    RemoteMessage m;
    int peer = 0, n = 0;
    while (link.take(&m, &peer)) {
        on_outcome(remote_act(e, m, link, peer));
        n++;
    }
    return n;
}
