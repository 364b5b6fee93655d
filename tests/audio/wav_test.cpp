/*
 * Files made with wav_create(), wav_write16() and wav_finish() are checked byte by byte, and
 * wav_read_header() is tried on them and on files built from a WavSpec. A header starts with both
 * of its sizes at zero and gets the real ones in wav_finish(), so several tests look at what a
 * file says before, after or without that step. The rest cover the reader's refusals, the 32-bit
 * limit of the sizes and the argument checks that end the program.
 */
#include "audio/wav.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "core/le_bytes.h"
#include "support/sample_files.h"

namespace {

// The starting values of -1 are ones that no good header gives, so a field the reader did not fill
// in is noticed.
struct Header {
    uint32_t frecm = 0;
    int canales = 0, bits16 = -1;
    long muestras = -1;
};

int read_header(const std::string& path, Header& h, long* data_pos = nullptr) {
    FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    int r = wav_read_header(f, &h.frecm, &h.canales, &h.bits16, &h.muestras);
    // The position is taken before closing, as it tells where the reader left the stream: at the
    // first data byte after a successful read.
    if (data_pos) *data_pos = std::ftell(f);
    std::fclose(f);
    return r;
}

TEST(Wav, EmptyFileFinishedHasBothSizesPatched) {
    ScratchDir dir;
    FILE* f = wav_create(dir.file("e.wav").c_str(), 22050, 1, 1, 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(wav_finish(f), 0);
    Bytes b = bytes_read_file(dir.file("e.wav"));
    ASSERT_EQ(b.size(), 44u);
    // With no data the RIFF size is the header without its first 8 bytes, 44 - 8 = 36.
    EXPECT_EQ(le_get32(b.data() + 4), 36u);
    EXPECT_EQ(le_get32(b.data() + 40), 0u);
}

TEST(Wav, StereoRecordingRoundTrips) {
    ScratchDir dir;
    const std::string path = dir.file("s.wav");
    FILE* f = wav_create(path.c_str(), 44100, 2, 1, 65536);
    ASSERT_NE(f, nullptr);
    int16_t buffer[2 * 300];
    // The values run from -30000 to 599 * 97 - 30000 = 28103, so the cast loses nothing.
    for (int i = 0; i < 600; i++) buffer[i] = static_cast<int16_t>(i * 97 - 30000);
    // The count is in values: 600 of them are 300 stereo frames or 1200 bytes, and the two writes
    // together give 600 frames and 2400 bytes.
    ASSERT_EQ(wav_write16(f, buffer, 600), 0);
    ASSERT_EQ(wav_write16(f, buffer, 600), 0);
    ASSERT_EQ(wav_finish(f), 0);

    Bytes b = bytes_read_file(path);
    ASSERT_EQ(b.size(), 44u + 2400u);
    EXPECT_EQ(0, std::memcmp(b.data(), "RIFF", 4));
    EXPECT_EQ(0, std::memcmp(b.data() + 8, "WAVEfmt ", 8));
    EXPECT_EQ(le_get32(b.data() + 4), b.size() - 8);
    EXPECT_EQ(le_get32(b.data() + 16), 16u);
    EXPECT_EQ(le_get16(b.data() + 20), 1);
    // Bytes per second: 44100 frames of 4 bytes.
    EXPECT_EQ(le_get32(b.data() + 28), 176400u);
    EXPECT_EQ(le_get16(b.data() + 32), 4);
    EXPECT_EQ(le_get16(b.data() + 34), 16);
    EXPECT_EQ(le_get32(b.data() + 40), 2400u);
    // The last value of the first write, just before the place where the second one continues.
    EXPECT_EQ(static_cast<int16_t>(le_get16(b.data() + 44 + 2 * 599)), buffer[599]);

    Header h;
    long data_pos = 0;
    ASSERT_EQ(read_header(path, h, &data_pos), 0);
    EXPECT_EQ(h.frecm, 44100u);
    EXPECT_EQ(h.canales, 2);
    EXPECT_EQ(h.bits16, 1);
    EXPECT_EQ(h.muestras, 600);
    EXPECT_EQ(data_pos, 44);
}

TEST(Wav, EightBitMonoHeader) {
    ScratchDir dir;
    FILE* f = wav_create(dir.file("m.wav").c_str(), 11025, 1, 0, 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(wav_finish(f), 0);
    Bytes b = bytes_read_file(dir.file("m.wav"));
    EXPECT_EQ(le_get32(b.data() + 28), 11025u);
    EXPECT_EQ(le_get16(b.data() + 32), 1);
    EXPECT_EQ(le_get16(b.data() + 34), 8);
}

// The sizes are 32-bit: a longer file is refused rather than given sizes that wrapped. The file is
// sparse, so nothing near 4 GB is written to disk.
TEST(Wav, FileLongerThanTheSizesCanSayFailsToFinish) {
    ScratchDir dir;
    const std::string path = dir.file("big.wav");
    // The largest data size gives a RIFF size of exactly FFFFFFFF. Two bytes more would make it
    // 100000001 hexadecimal, which wraps to 1 in 32 bits.
    for (long long data : {WAV_MAX_DATA_BYTES, WAV_MAX_DATA_BYTES + 2}) {
        FILE* f = wav_create(path.c_str(), 44100, 2, 1, 0);
        ASSERT_NE(f, nullptr);
        // Seeking to the last byte and writing only that one gives the file its full length.
        ASSERT_EQ(std::fseek(f, long(WAV_HEADER_SIZE + data - 1), SEEK_SET), 0);
        std::fputc(0, f);
        errno = 0;
        const bool fits = data <= WAV_MAX_DATA_BYTES;
        EXPECT_EQ(wav_finish(f), fits ? 0 : -1) << data;
        if (!fits) {
            EXPECT_EQ(error_code_now(), KERR_EFBIG);
        }
        FILE* g = std::fopen(path.c_str(), "rb");
        uint8_t h[WAV_HEADER_SIZE];
        ASSERT_EQ(std::fread(h, 1, sizeof h, g), sizeof h);
        std::fclose(g);
        // After a refusal both sizes are still the zeros of a new header, not a wrapped number.
        EXPECT_EQ(le_get32(h + 4), fits ? 0xFFFFFFFFu : 0u) << data;
        EXPECT_EQ(le_get32(h + 40), fits ? uint32_t(data) : 0u) << data;
    }
}

TEST(Wav, CreateFailureReturnsNoStream) {
    ScratchDir dir;
    errno = 0;
    // The path is the directory itself, which cannot be opened for writing.
    EXPECT_EQ(wav_create(dir.path.c_str(), 44100, 2, 1, 0), nullptr);
    EXPECT_EQ(error_code_now(), KERR_EISDIR);
}

TEST(Wav, ExtendedFmtChunkIsSkipped) {
    ScratchDir dir;
    WavSpec s;
    // Two extra bytes in the fmt chunk move the data from 44 to 46, and its 10 bytes are 5 frames
    // of 2 bytes.
    s.fmt_extra = 2;
    s.data = Bytes(10, 7);
    bytes_write_file(dir.file("x.wav"), wav_bytes(s));
    Header h;
    long data_pos = 0;
    errno = ENOENT;
    ASSERT_EQ(read_header(dir.file("x.wav"), h, &data_pos), 0);
    EXPECT_EQ(errno, ENOENT) << "the caller's error code survives a successful read";
    EXPECT_EQ(h.muestras, 5);
    EXPECT_EQ(data_pos, 46);
}

TEST(Wav, UnpatchedSizesReadAsNoFrames) {
    ScratchDir dir;
    FILE* f = wav_create(dir.file("u.wav").c_str(), 44100, 1, 1, 0);
    ASSERT_NE(f, nullptr);
    int16_t frames[8] = {};
    ASSERT_EQ(wav_write16(f, frames, 8), 0);
    // Closed without wav_finish(), so the 16 bytes are in the file while its header still says 0,
    // and the reader goes by the header.
    std::fclose(f);
    Header h;
    ASSERT_EQ(read_header(dir.file("u.wav"), h), 0);
    EXPECT_EQ(h.muestras, 0);
}

TEST(Wav, RejectedVariantsAreFormatErrors) {
    struct Case {
        const char* what;
        WavSpec spec;
        size_t cut;  // keep only this many bytes; 0 = all
    };
    // Each row starts from the same spec with 8 data bytes and changes what it is about, so the
    // refusal can be put down to that change.
    auto spec = [](auto change) {
        WavSpec s;
        s.data = Bytes(8, 1);
        change(s);
        return s;
    };
    const Case cases[] = {
        {"LIST chunk before data", spec([](WavSpec& s) { s.chunk_before_data = "LIST"; }), 0},
        {"fact chunk before data", spec([](WavSpec& s) { s.chunk_before_data = "fact"; }), 0},
        {"compressed format", spec([](WavSpec& s) { s.format = 3; }), 0},
        {"24-bit", spec([](WavSpec& s) {
             // 9 bytes are three whole 24-bit samples; with 8 the file could be refused for its
             // length instead.
             s.bits = 24;
             s.data = Bytes(9, 1);
         }),
         0},
        {"32-bit", spec([](WavSpec& s) { s.bits = 32; }), 0},
        {"3 channels", spec([](WavSpec& s) {
             // 12 bytes are two whole frames of three 16-bit samples, for the same reason.
             s.channels = 3;
             s.data = Bytes(12, 1);
         }),
         0},
        {"odd data size", spec([](WavSpec& s) { s.data_size = 7; }), 0},
        {"zero block alignment", spec([](WavSpec& s) { s.channels = 0; }), 0},
        {"truncated header", spec([](WavSpec&) {}), 30},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        Bytes b = wav_bytes(c.spec);
        if (c.cut) b.resize(c.cut);
        bytes_write_file(dir.file("bad.wav"), b);
        Header h;
        errno = 0;
        EXPECT_EQ(read_header(dir.file("bad.wav"), h), -1) << c.what;
        EXPECT_EQ(error_code_now(), ERR_FORMATO) << c.what;
    }
    // The offsets of RIFF, WAVE, fmt and data. Flipping bit 20 hexadecimal in the fourth byte
    // turns RIFF into RIFf, and the space that ends the fmt id into a zero byte.
    for (int at : {0, 8, 12, 36}) {
        Bytes b = wav_bytes(spec([](WavSpec&) {}));
        b[at + 3] ^= 0x20;  // a chunk or form id that differs in one letter
        bytes_write_file(dir.file("bad.wav"), b);
        Header h;
        EXPECT_EQ(read_header(dir.file("bad.wav"), h), -1) << "id at " << at;
    }
}

TEST(WavDeath, CreateChecksItsArguments) {
    // These calls end the process, so they run in a child; the last argument is looked for in its
    // standard error.
    EXPECT_EXIT(wav_create("x.wav", 44100, 3, 1, 0), ::testing::ExitedWithCode(255), "canales");
    EXPECT_EXIT(wav_create("x.wav", 44100, 1, 2, 0), ::testing::ExitedWithCode(255), "_16bits");
}

}  // namespace
