// Remote control: the messages another program (or a second kobla started with -r) sends to the running
// player, and the replies to its questions. The messages travel as frames over a link of the host
// (RemoteServer, host/remote_link.h); the actions run here, on the control thread, through the
// transport operations, so nothing reaches the engine from the link's side.
#pragma once

#include <cstdint>
#include <vector>

#include "host/remote_link.h"
#include "player/engine.h"
#include "player/song.h"

struct RemoteOutcome {
    bool handled = false;  // a code of the protocol with the right data; it acted or answered
    bool refused = false;  // a code of the protocol with data of the wrong size: nothing done
    bool song_opened = false;
    SongResult song = SONG_PLAYING;  // of the open and play, when song_opened
    int song_step = 0;               // next (1) or previous (-1) song asked: the program's list moves
};

// Acts on one message (open and play, pause, skip, volume; next and previous are the caller's, through
// the outcome) or answers it through `reply`. Unknown codes
// are ignored. Control thread.
RemoteOutcome remote_act(Engine& e, const RemoteMessage& m, RemoteServer& link, int peer);

// The messages a turn of the control loop serves at most: the rest wait for the next turn, so a peer
// that floods the link cannot hold off signals, the display or the sound.
const int REMOTE_TURN_BUDGET = 32;

// The messages waiting on the link, in order, up to the turn's budget; `on_outcome` sees each outcome
// (the program ends on a song whose samples could not be loaded, as at start-up). Returns the number of
// messages taken.
template <typename F>
int remote_serve(Engine& e, RemoteServer& link, F on_outcome) {
    link.poll();
    RemoteMessage m;
    int peer = 0, n = 0;
    while (n < REMOTE_TURN_BUDGET && link.take(&m, &peer)) {
        on_outcome(remote_act(e, m, link, peer));
        n++;
    }
    return n;
}
