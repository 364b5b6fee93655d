/*
 * Decodes a compressed stream held in memory to 16-bit mono frames through libvorbisfile. The
 * library reads through callbacks that move a position over the caller's bytes, and the decoding
 * loop writes straight into the output vector, growing it as needed. The stream is refused if it
 * is damaged, not mono or too long, and the vector is then left empty.
 */
#include "samples/vorbis_decode.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

struct Memory {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

size_t read_cb(void* dest, size_t size, size_t count, void* user) {
    auto* m = static_cast<Memory*>(user);
    // Cut to what is left, so a read at the end returns 0, which the library takes as the end of
    // the stream.
    const size_t n = std::min(size * count, m->size - m->pos);
    if (n == 0) return 0;  // an empty stream has no bytes to copy from
    std::memcpy(dest, m->data + m->pos, n);
    m->pos += n;
    return size == 0 ? 0 : n / size;
}

int seek_cb(void* user, ogg_int64_t offset, int whence) {
    auto* m = static_cast<Memory*>(user);
    const ogg_int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<ogg_int64_t>(m->pos)
                                                  : static_cast<ogg_int64_t>(m->size);
    const ogg_int64_t to = base + offset;
    // The position just past the last byte is allowed, as the library seeks there to learn the
    // size. A refused seek leaves the position unchanged.
    if (to < 0 || to > static_cast<ogg_int64_t>(m->size)) return -1;
    m->pos = static_cast<size_t>(to);
    return 0;
}

long tell_cb(void* user) {
    return static_cast<long>(static_cast<Memory*>(user)->pos);
}

// Decodes straight into `frames`, sized once from the stream's own length (which a damaged stream may
// misstate: it grows or shrinks to what really decodes).
VorbisResult decode_open(OggVorbis_File& vf, std::vector<int16_t>& frames) {
    const int big_endian = std::endian::native == std::endian::big ? 1 : 0;
    const ogg_int64_t total = ov_pcm_total(&vf, -1);
    // A negative total is an error code from the library; the clamp turns it into the starting
    // size of 4096 frames.
    frames.resize(static_cast<size_t>(std::clamp<ogg_int64_t>(total, 4096, VORBIS_MAX_FRAMES)));
    size_t done = 0;
    for (;;) {
        // Each read gets room for at least 4096 frames. The buffer doubles up to the limit, and a
        // stream that fills it to there is given up.
        if (frames.size() - done < 4096) {
            if (frames.size() >= static_cast<size_t>(VORBIS_MAX_FRAMES)) return VorbisResult::too_long;
            frames.resize(std::min<size_t>(frames.size() * 2, VORBIS_MAX_FRAMES));
        }
        int section = 0;
        // In bytes, two per frame; the cap of 1 << 20 frames keeps the value at 2 MiB, well inside
        // an int.
        const int room = static_cast<int>(std::min<size_t>(frames.size() - done, 1 << 20) * 2);
        const long got =
            ov_read(&vf, reinterpret_cast<char*>(frames.data() + done), room, big_endian, 2, 1, &section);
        if (got == 0) break;
        if (got < 0) return VorbisResult::damaged;
        // A chained stream can change its format between sections, so the channel count is checked
        // after every read.
        const vorbis_info* info = ov_info(&vf, section);
        if (info == nullptr || info->channels != 1) return VorbisResult::not_mono;
        done += static_cast<size_t>(got) / 2;
    }
    frames.resize(done);
    return VorbisResult::ok;
}

}  // namespace

VorbisResult vorbis_decode(const uint8_t* data, size_t size, std::vector<int16_t>& frames) {
    frames.clear();
    Memory m{data, size};
    // No close callback: the bytes belong to the caller.
    const ov_callbacks callbacks{read_cb, seek_cb, nullptr, tell_cb};
    OggVorbis_File vf;
    if (ov_open_callbacks(&m, &vf, nullptr, 0, callbacks) != 0) return VorbisResult::damaged;
    const vorbis_info* info = ov_info(&vf, -1);
    VorbisResult r =
        info != nullptr && info->channels == 1 ? decode_open(vf, frames) : VorbisResult::not_mono;
    ov_clear(&vf);
    if (r != VorbisResult::ok) frames.clear();
    return r;
}
