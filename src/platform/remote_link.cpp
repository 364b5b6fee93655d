/*
 * Collects each peer's bytes until a whole frame stands at the front, and lets the in-memory link
 * ignore a peer once its bytes have proved not to be a frame.
 */
#include "platform/remote_link.h"

#include <algorithm>

void RemoteInbox::add(int peer, const uint8_t* bytes, size_t n) {
    std::vector<uint8_t>& b = bytes_[peer];
    b.insert(b.end(), bytes, bytes + n);
}

bool RemoteInbox::take(RemoteMessage* out, int* peer, std::vector<int>* bad) {
    for (auto it = bytes_.begin(); it != bytes_.end();) {
        const RemoteFrameResult r = remote_frame_take(it->second, out);
        if (r == FRAME_WHOLE) {
            *peer = it->first;
            return true;
        }
        if (r == FRAME_BAD) {
            bad->push_back(it->first);
            // The bad bytes are erased at once so that the next take does not report the peer
            // again; erase returns the following entry, so the other peers still get their turn.
            it = bytes_.erase(it);
            continue;
        }
        ++it;
    }
    return false;
}

void MemoryRemote::send_bytes(int peer, const std::vector<uint8_t>& bytes) {
    if (!cut_off(peer)) inbox_.add(peer, bytes.data(), bytes.size());
}

bool MemoryRemote::cut_off(int peer) const {
    return std::find(cut_.begin(), cut_.end(), peer) != cut_.end();
}

bool MemoryRemote::take(RemoteMessage* out, int* peer) {
    return inbox_.take(out, peer, &cut_);
}

void MemoryRemote::reply(int peer, const RemoteMessage& m) {
    if (!cut_off(peer)) replies_[peer].push_back(m);
}
