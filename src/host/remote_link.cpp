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

RemoteFrameResult remote_frame_take(std::vector<uint8_t>& bytes, RemoteMessage* out) {
    if (bytes.size() < HEADER) return FRAME_MORE;
    const uint32_t size = le_get32(bytes.data() + 4);
    if (size > REMOTE_DATA_MAX) return FRAME_BAD;
    if (bytes.size() < HEADER + size) return FRAME_MORE;
    out->code = le_get32(bytes.data());
    out->data.assign(bytes.begin() + HEADER, bytes.begin() + HEADER + size);
    bytes.erase(bytes.begin(), bytes.begin() + HEADER + size);
    return FRAME_WHOLE;
}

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
