/*
 * Builds test files as byte vectors in memory and moves files between memory and disk. Multi-byte
 * numbers are appended low byte first, so the order of the append calls is the layout of the file.
 * The WCS writer nests a header, blocks and per-channel command runs. The archive writer lays out
 * objects one after another, and the index writer walks that same layout to find each object
 * header.
 */
#include "support/sample_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

ScratchDir::ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "kobla-test-XXXXXX").string();
    // mkdtemp replaces the X characters inside templ itself, so the path is taken from it only
    // after the call succeeds.
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = templ;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::filesystem::remove_all(path, ec);
}

void bytes_write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes bytes_read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, not an exception.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string stream_text(FILE* f) {
    // Pending output is flushed before the stream turns from writing to reading; the loop then
    // leaves the position at the end.
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buf[1024];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    return text;
}

void bytes_put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void bytes_put32(Bytes& b, uint32_t v) {
    bytes_put16(b, static_cast<uint16_t>(v));
    bytes_put16(b, static_cast<uint16_t>(v >> 16));
}

void bytes_put_text(Bytes& b, const char* text) {
    b.insert(b.end(), text, text + std::strlen(text));
}

Bytes wav_bytes(const WavSpec& s) {
    Bytes b;
    // Bytes per frame over all channels: 2 channels of 16 bits give 4.
    const uint16_t align = static_cast<uint16_t>(s.channels * s.bits / 8);
    bytes_put_text(b, "RIFF");
    // The RIFF size is not known yet; these four bytes are overwritten at the end.
    bytes_put32(b, 0);
    bytes_put_text(b, "WAVEfmt ");
    bytes_put32(b, 16u + s.fmt_extra);
    bytes_put16(b, s.format);
    bytes_put16(b, s.channels);
    bytes_put32(b, s.rate);
    bytes_put32(b, s.rate * align);
    bytes_put16(b, align);
    bytes_put16(b, s.bits);
    b.insert(b.end(), s.fmt_extra, 0);
    if (s.chunk_before_data) {
        bytes_put_text(b, s.chunk_before_data);
        bytes_put32(b, 4);
        bytes_put32(b, 0);
    }
    bytes_put_text(b, "data");
    // A data_size of 0 or more is declared as given, even when it disagrees with the bytes that
    // follow.
    bytes_put32(b,
                static_cast<uint32_t>(s.data_size >= 0 ? s.data_size : static_cast<int64_t>(s.data.size())));
    b.insert(b.end(), s.data.begin(), s.data.end());
    // The RIFF size leaves out its own tag and size field: a default spec without data makes 44
    // bytes and declares 36.
    const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
    std::memcpy(b.data() + 4, &riff, 4);
    return b;
}

Bytes wcs_header(uint32_t rate, int channels, int bits, int shift, int32_t frames, int version) {
    Bytes b{'W', 'C', 'S', 26, static_cast<uint8_t>(version), static_cast<uint8_t>(channels)};
    bytes_put32(b, rate);
    b.push_back(static_cast<uint8_t>(bits));
    b.push_back(static_cast<uint8_t>(shift));
    bytes_put32(b, static_cast<uint32_t>(frames));
    return b;
}

Bytes wcs_channel_block(int canal, const std::vector<uint16_t>& values) {
    Bytes code;
    // The count sits in the upper five bits of the command byte, so one command carries at most 31
    // values. Forty values become a run of 31 (byte 253) and a run of 9 (byte 77).
    for (size_t i = 0; i < values.size(); i += 31) {
        const size_t n = values.size() - i < 31 ? values.size() - i : 31;
        code.push_back(static_cast<uint8_t>((n << 3) | 5));
        for (size_t k = 0; k < n; k++) bytes_put16(code, values[i + k]);
    }
    // A zero byte closes the commands and is counted in the block length.
    code.push_back(0);
    Bytes b{'C', static_cast<uint8_t>('0' + canal)};
    bytes_put16(b, static_cast<uint16_t>(code.size()));
    b.insert(b.end(), code.begin(), code.end());
    return b;
}

Bytes wcs_bytes(uint32_t rate, int bits, int shift, const std::vector<std::vector<uint16_t>>& channels) {
    // The first channel sets the frame count, so there must be at least one channel and no other
    // may be shorter.
    const size_t frames = channels[0].size();
    Bytes b = wcs_header(rate, static_cast<int>(channels.size()), bits, shift, static_cast<int32_t>(frames));
    // Each block covers up to 256 frames, with the channels one after another inside it: 600
    // frames give blocks of 256, 256 and 88.
    for (size_t start = 0; start < frames; start += 256) {
        const size_t end = frames - start < 256 ? frames : start + 256;
        for (size_t c = 0; c < channels.size(); c++) {
            std::vector<uint16_t> part(channels[c].begin() + static_cast<long>(start),
                                       channels[c].begin() + static_cast<long>(end));
            Bytes block = wcs_channel_block(static_cast<int>(c), part);
            b.insert(b.end(), block.begin(), block.end());
        }
    }
    return b;
}

Bytes lbr_bytes(const std::vector<LibObject>& objects, uint16_t version, uint8_t rest) {
    Bytes b{'L', 'I', 'B', 'R', 26, 0};
    bytes_put16(b, version);
    bytes_put32(b, static_cast<uint32_t>(objects.size()));
    b.insert(b.end(), 20, rest);
    uint8_t mark = 1;
    for (const LibObject& o : objects) {
        // Both lengths are single bytes, so name and text can hold at most 255 characters each.
        // They must not contain a zero character either, because the text is copied only up to the
        // first one while the length counts them all.
        b.push_back(static_cast<uint8_t>(o.name.size()));
        b.push_back(static_cast<uint8_t>(o.text.size()));
        for (int i = 0; i < 8; i++) b.push_back(mark++);
        bytes_put32(b, static_cast<uint32_t>(o.data.size()));
        b.push_back(mark++);
        b.push_back(mark++);
        bytes_put_text(b, o.name.c_str());
        bytes_put_text(b, o.text.c_str());
        b.insert(b.end(), o.data.begin(), o.data.end());
    }
    return b;
}

Bytes ind_bytes(const Bytes& lbr) {
    static const uint8_t title[32] = {'L', 'I', 'B', 'R', ' ', '-', ' ', '1', ' ', '-', ' ',
                                      161, 'n', 'd', 'i', 'c', 'e', ' ', 'd', 'e', ' ', 'l',
                                      'i', 'b', 'r', 'e', 'r', 161, 'a', 26,  0,   0};
    // The index starts with its title and a copy of the archive's 32-byte header.
    Bytes b(64);
    std::copy(std::begin(title), std::end(title), b.begin());
    std::copy(lbr.begin(), lbr.begin() + 32, b.begin() + 32);
    // The archive must hold at least its 32-byte header. The top byte is widened to unsigned
    // before the shift so that it cannot land in the sign bit of an int.
    uint32_t count = lbr[8] | (lbr[9] << 8) | (lbr[10] << 16) | (static_cast<uint32_t>(lbr[11]) << 24);
    size_t p = 32;
    for (uint32_t i = 0; i < count; i++) {
        const size_t n = lbr[p], m = lbr[p + 1];
        const uint32_t d = lbr[p + 10] | (lbr[p + 11] << 8) | (lbr[p + 12] << 16) |
                           (static_cast<uint32_t>(lbr[p + 13]) << 24);
        // The 16-byte object header and the name are copied; the second text and the data are only
        // stepped over. With a name of 3, a text of 5 and 100 data bytes, 19 bytes are copied and
        // p moves on by 124.
        b.insert(b.end(), lbr.begin() + static_cast<long>(p), lbr.begin() + static_cast<long>(p + 16 + n));
        p += 16 + n + m + d;
    }
    return b;
}
