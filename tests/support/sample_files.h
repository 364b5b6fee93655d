// Writers of small sample files for the tests: WAV variants, WCS files (absolute-value coding only),
// and a scratch directory per test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A fresh empty directory under the system's temporary directory, removed by ~ScratchDir.
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void bytes_write_file(const std::string& path, const Bytes& bytes);
Bytes bytes_read_file(const std::string& path);
// Everything written so far to a read/write stream (such as a tmpfile log).
std::string stream_text(FILE* f);
void bytes_put16(Bytes& b, uint16_t v);
void bytes_put32(Bytes& b, uint32_t v);
void bytes_put_text(Bytes& b, const char* text);

struct WavSpec {
    uint32_t rate = 22050;
    uint16_t channels = 1;
    uint16_t bits = 16;
    uint16_t format = 1;
    uint16_t fmt_extra = 0;                   // bytes appended to a 16-byte fmt chunk
    const char* chunk_before_data = nullptr;  // e.g. "LIST": a 4-byte chunk put between fmt and data
    Bytes data;
    int64_t data_size = -1;  // the size field; -1 = the real size of data
};
Bytes wav_bytes(const WavSpec& spec);

// A WCS file whose blocks code every value with the absolute-value command (channel values are
// given per channel, all of the same length).
Bytes wcs_bytes(uint32_t rate, int bits, int shift, const std::vector<std::vector<uint16_t>>& channels);
// One channel's part of a block: tag, length and the coded values.
Bytes wcs_channel_block(int canal, const std::vector<uint16_t>& values);
Bytes wcs_header(uint32_t rate, int channels, int bits, int shift, int32_t frames, int version = 2);

// Sample library archives and their index files.
struct LibObject {
    std::string name;
    std::string text;  // the second text
    Bytes data;
};
// Object header bytes 2..9 and 14..15 (not interpreted by the reader) get distinct values per object,
// and the header's last 20 bytes the value `rest`.
Bytes lbr_bytes(const std::vector<LibObject>& objects, uint16_t version = 2, uint8_t rest = 0x5A);
// The index file of an archive built by lbr_bytes.
Bytes ind_bytes(const Bytes& lbr);
