// Frames of the remote protocol cut from arbitrary bytes sent by a few peers in arbitrary pieces. Each
// input byte p is followed by a piece of (p >> 2) bytes for peer (p & 3). Every message the link hands
// out must be the next whole frame that peer sent, and once a peer's stream is drained nothing whole
// may be left waiting.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/le_bytes.h"
#include "host/remote_link.h"

namespace {

const int PEERS = 4;

struct Shadow {
    std::vector<uint8_t> bytes;
    size_t at = 0;  // the start of the first frame not yet handed out
    bool gone = false;

    // The next whole frame, decoded the plain way; false when it is not all there (or is garbage).
    bool garbage() const {
        return bytes.size() - at >= 8 && le_get32(bytes.data() + at + 4) > REMOTE_DATA_MAX;
    }
    bool next(RemoteMessage* m) const {
        if (bytes.size() - at < 8) return false;
        const uint32_t size = le_get32(bytes.data() + at + 4);
        if (size > REMOTE_DATA_MAX || bytes.size() - at - 8 < size) return false;
        m->code = le_get32(bytes.data() + at);
        m->data.assign(bytes.begin() + long(at) + 8, bytes.begin() + long(at) + 8 + size);
        return true;
    }
};

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void drain(MemoryRemote& link, Shadow* peers, const int* ids) {
    RemoteMessage m;
    int from = 0;
    while (link.take(&m, &from)) {
        int p = 0;
        while (p < PEERS && ids[p] != from) p++;
        check(p < PEERS && !peers[p].gone);
        RemoteMessage want;
        check(peers[p].next(&want));
        check(want.code == m.code && want.data == m.data);
        peers[p].at += 8 + want.data.size();
        int32_t value;
        if (remote_int(m, &value)) link.reply(from, remote_int_message(m.code + REMOTE_REPLY_OFFSET, value));
    }
    for (int p = 0; p < PEERS; p++) {
        if (peers[p].gone || (peers[p].gone = link.cut_off(ids[p]))) continue;
        RemoteMessage left;
        check(!peers[p].next(&left) && !peers[p].garbage());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryRemote link;
    Shadow peers[PEERS];
    int ids[PEERS];
    for (int& id : ids) id = link.connect();
    size_t i = 0;
    while (i < size) {
        const int p = data[i] & 3;
        const size_t n = std::min<size_t>(data[i] >> 2, size - i - 1);
        const std::vector<uint8_t> piece(data + i + 1, data + i + 1 + n);
        i += 1 + n;
        link.send_bytes(ids[p], piece);
        if (!peers[p].gone) peers[p].bytes.insert(peers[p].bytes.end(), piece.begin(), piece.end());
        drain(link, peers, ids);
    }
    // The plain encoder and the link agree both ways.
    RemoteMessage m;
    m.code = size > 4 ? le_get32(data) : 0;
    m.data.assign(data, data + std::min<size_t>(size, REMOTE_DATA_MAX));
    std::vector<uint8_t> frame = remote_frame(m);
    RemoteMessage back;
    size_t used = 0;
    check(remote_frame_take(frame.data(), frame.size(), &back, &used) == FRAME_WHOLE &&
          used == frame.size() && back.code == m.code && back.data == m.data);
    return 0;
}
