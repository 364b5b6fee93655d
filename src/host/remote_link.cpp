/*
 * Builds and parses length-prefixed frames, and holds what each peer sent until it is taken as
 * messages. Bytes enter a per-peer buffer through RemoteInbox::add(), and RemoteInbox::take() cuts
 * frames from these buffers with remote_frame_take(), going round the peers. MemoryRemote works on
 * such an inbox and keeps a list of cut-off peers, whose later bytes and replies are dropped.
 */
#include "host/remote_link.h"

#include <algorithm>

#include "core/le_bytes.h"

namespace {
const uint32_t HEADER = 8;
}

RemoteMessage remote_message(uint32_t code, const void* data, uint32_t size) {
    RemoteMessage m;
    m.code = code;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // With size 0 data may be null, so it is not touched.
    if (size > 0) m.data.assign(bytes, bytes + size);
    return m;
}

RemoteMessage remote_int_message(uint32_t code, int32_t value) {
    uint8_t four[4];
    le_put32(four, uint32_t(value));
    return remote_message(code, four, 4);
}

bool remote_int(const RemoteMessage& m, int32_t* value) {
    if (m.data.size() != 4) return false;
    *value = int32_t(le_get32(m.data.data()));
    return true;
}

std::vector<uint8_t> remote_frame(const RemoteMessage& m) {
    std::vector<uint8_t> frame(HEADER + m.data.size());
    le_put32(frame.data(), m.code);
    le_put32(frame.data() + 4, uint32_t(m.data.size()));
    std::copy(m.data.begin(), m.data.end(), frame.begin() + HEADER);
    return frame;
}

RemoteFrameResult remote_frame_take(const uint8_t* bytes, size_t n, RemoteMessage* out, size_t* used) {
    if (n < HEADER) return FRAME_MORE;
    const uint32_t size = le_get32(bytes + 4);
    // The size is judged before the data has arrived; otherwise an impossible claim would keep
    // answering FRAME_MORE. The limit also keeps HEADER + size from wrapping below.
    if (size > REMOTE_DATA_MAX) return FRAME_BAD;
    if (n < HEADER + size) return FRAME_MORE;
    out->code = le_get32(bytes);
    out->data.assign(bytes + HEADER, bytes + HEADER + size);
    *used = HEADER + size;
    return FRAME_WHOLE;
}

bool RemoteInbox::add(int peer, const uint8_t* bytes, size_t n) {
    Bytes& b = peers_[peer];
    if (b.unserved() + n > REMOTE_PEER_BYTES) return false;
    // Erasing only once the served part is at least half keeps the bytes moved no more than the
    // bytes dropped: with 100 held, a start of 49 waits, while 50 drops 50 and moves 50.
    if (b.start > 0 && b.start * 2 >= b.held.size()) {
        b.held.erase(b.held.begin(), b.held.begin() + long(b.start));
        b.start = 0;
    }
    b.held.insert(b.held.end(), bytes, bytes + n);
    return true;
}

RemoteFrameResult RemoteInbox::take_from(Bytes& b, RemoteMessage* out) {
    size_t used = 0;
    const RemoteFrameResult r = remote_frame_take(b.held.data() + b.start, b.unserved(), out, &used);
    if (r == FRAME_WHOLE) b.start += used;
    return r;
}

bool RemoteInbox::take(RemoteMessage* out, int* peer, std::vector<int>* bad) {
    // One round from the peer after the last one served, wrapping to the first.
    auto it = peers_.upper_bound(last_);
    // count is fixed before the loop because erasing shrinks the map; each peer is tried at most
    // once per call. With peers 1, 2, 3 and last_ 2 the order is 3, 1, 2.
    for (size_t seen = 0, count = peers_.size(); seen < count; seen++) {
        if (it == peers_.end()) it = peers_.begin();
        const RemoteFrameResult r = take_from(it->second, out);
        // last_ keeps the peer's number, not an iterator, so it still marks the place in the round
        // after that peer has been forgotten.
        if (r == FRAME_WHOLE) {
            *peer = last_ = it->first;
            return true;
        }
        if (r == FRAME_BAD) {
            bad->push_back(it->first);
            it = peers_.erase(it);
            continue;
        }
        ++it;
    }
    return false;
}

bool RemoteInbox::has_frame(int peer) const {
    const auto it = peers_.find(peer);
    if (it == peers_.end()) return false;
    // Parses into a throwaway message and leaves start alone, so the frame is still there for
    // take().
    RemoteMessage m;
    size_t used = 0;
    return remote_frame_take(it->second.held.data() + it->second.start, it->second.unserved(), &m, &used) ==
           FRAME_WHOLE;
}

void MemoryRemote::send_bytes(int peer, const std::vector<uint8_t>& bytes) {
    if (cut_off(peer)) return;
    // Cutting a peer off also discards whole frames it sent earlier that were not yet taken.
    if (!inbox_.add(peer, bytes.data(), bytes.size())) {
        inbox_.forget(peer);
        cut_.push_back(peer);
    }
}
bool MemoryRemote::cut_off(int peer) const {
    return std::find(cut_.begin(), cut_.end(), peer) != cut_.end();
}

bool MemoryRemote::take(RemoteMessage* out, int* peer) {
    // cut_ serves as the list of bad peers, so a malformed frame cuts its sender off at once.
    return inbox_.take(out, peer, &cut_);
}

void MemoryRemote::reply(int peer, const RemoteMessage& m) {
    if (!cut_off(peer)) replies_[peer].push_back(m);
}
