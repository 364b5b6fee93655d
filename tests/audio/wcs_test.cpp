/*
 * Checks WCS reading at three levels: the decoder on bytes in memory, the file header, and whole
 * blocks of one or two channels. The decoder turns commands into at most 256 values of 16 bits,
 * and the block reader then shifts or centres them and interleaves the channels. Block tests use
 * files without a header, since wcs_read_block starts at the stream's current position. Damage is
 * expected to come back as -1 with an error code, and a bad header gives a different check from a
 * bad block.
 */
#include "audio/wcs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "support/sample_files.h"

namespace {

// A failed decode becomes the single value 0xDEAD, which keeps it apart from an empty but
// successful one.
std::vector<uint16_t> decode(const Bytes& code) {
    uint16_t out[WCS_TAM_BLQ];
    int n = wcs_decode(code.data(), static_cast<int>(code.size()), out);
    if (n < 0) return {0xDEAD};
    return std::vector<uint16_t>(out, out + n);
}

// Wraps a negative value modulo 65536, so u(-1) is 0xFFFF; a braced list of uint16_t would not
// accept the negative constant itself.
uint16_t u(int v) {
    return static_cast<uint16_t>(v);
}

TEST(WcsDecode, EachOperation) {
    struct Case {
        const char* what;
        Bytes code;
        std::vector<uint16_t> values;
    };
    // A command byte holds the operation in its low 3 bits and the count in the upper 5: 0x29 is
    // operation 1, count 5. Deltas are stored with an offset and add to the previous value, which
    // starts at 0. The 2-bit codes of 0xE4, lowest first, are 0, 1, 2, 3, meaning -2, -1, 0, +1,
    // hence -2, -3, -3, -2. Two 12-bit deltas share three bytes, and an odd last one takes two: FF
    // 07 is 0x7FF - 0x800 = -1.
    const Case cases[] = {
        {"0x08 is a run of one", {0x08, 0x00}, {0}},
        {"2-bit deltas, count 5 reads two bytes",
         {0x29, 0xE4, 0xFF, 0x08},
         {u(-2), u(-3), u(-3), u(-2), u(-1), u(-1)}},
        {"4-bit deltas, low nibble first", {0x1A, 0x9F, 0x00}, {7, 8, 0}},
        {"8-bit deltas", {0x13, 0x81, 0x7E}, {1, u(-1)}},
        {"12-bit deltas with a cut pair", {0x1C, 0x01, 0x38, 0x80, 0xFF, 0x07, 0x08}, {1, 4, 3, 3}},
        {"absolute values then a run",
         {0x15, 0x34, 0x12, 0xFF, 0xFF, 0x10},
         {0x1234, 0xFFFF, 0xFFFF, 0xFFFF}},
        {"absolute value wraps with later deltas", {0x0D, 0xFF, 0x7F, 0x0B, 0x81}, {0x7FFF, 0x8000}},
        {"a byte below 8 ends the values", {0x08, 0x07, 0x08}, {0}},
        {"operation 6 stops decoding", {0x08, 0x0E, 0x08}, {0}},
        {"operation 7 stops decoding", {0x0B, 0x85, 0x0F, 0x08}, {5}},
        {"empty data", {}, {}},
        {"data ending inside a command", {0x15, 0x34, 0x12, 0xFF}, {0xDEAD}},
        {"12-bit data ending inside the cut pair", {0x1C, 0x01, 0x38, 0x80, 0xFF}, {0xDEAD}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.code), c.values) << c.what;
}

TEST(WcsDecode, AtMostOneBlockOfValues) {
    Bytes full(8, 0xF8);   // 8 runs of 31
    full.push_back(0x40);  // and 8 more: 256
    EXPECT_EQ(decode(full).size(), 256u);
    // A 257th value fails the whole decode instead of being dropped, as the output holds one block
    // only.
    full.push_back(0x08);
    EXPECT_EQ(decode(full), std::vector<uint16_t>{0xDEAD});
}

// The destructor closes f before dir is destroyed, because members go after the destructor's body.
struct WcsFile {
    ScratchDir dir;
    FILE* f = nullptr;
    explicit WcsFile(const Bytes& b) {
        bytes_write_file(dir.file("t.wcs"), b);
        f = std::fopen(dir.file("t.wcs").c_str(), "rb");
    }
    ~WcsFile() { std::fclose(f); }
};

TEST(Wcs, HeaderFields) {
    // The frame count is above 65535, so a reader taking only 16 bits of it would fail here.
    WcsFile w(wcs_header(32000, 2, 8, 3, 70000));
    uint32_t rate = 0;
    int canales = 0, bits16 = -1, shift = -1;
    long frames = 0;
    ASSERT_EQ(wcs_read_header(w.f, &rate, &canales, &bits16, &frames, &shift), 0);
    EXPECT_EQ(rate, 32000u);
    EXPECT_EQ(canales, 2);
    EXPECT_EQ(bits16, 0);
    EXPECT_EQ(frames, 70000);
    EXPECT_EQ(shift, 3);
    EXPECT_EQ(std::ftell(w.f), 16);
}

TEST(Wcs, BadHeadersAreFormatErrors) {
    struct Case {
        const char* what;
        Bytes header;
    };
    Bytes bad_magic = wcs_header(22050, 1, 16, 0, 10);
    // The fourth magic byte is 26 in a good header, as the short one below shows.
    bad_magic[3] = 0;
    const Case cases[] = {
        {"version 1", wcs_header(22050, 1, 16, 0, 10, 1)},
        {"3 channels", wcs_header(22050, 3, 16, 0, 10)},
        {"24 bits", wcs_header(22050, 1, 24, 0, 10)},
        {"magic", bad_magic},
        {"negative frame count", wcs_header(22050, 1, 16, 0, -1)},
        {"shift beyond 15", wcs_header(22050, 1, 16, 16, 10)},
        {"short header", Bytes{'W', 'C', 'S', 26, 2}},
    };
    for (const Case& c : cases) {
        WcsFile w(c.header);
        uint32_t rate;
        int canales, bits16, shift;
        long frames;
        // Cleared for each row, so a code left by the previous one cannot pass the check.
        errno = 0;
        EXPECT_EQ(wcs_read_header(w.f, &rate, &canales, &bits16, &frames, &shift), -1) << c.what;
        EXPECT_EQ(error_code_now(), ERR_FORMATO) << c.what;
    }
}

TEST(Wcs, SixteenBitBlockIsShifted) {
    WcsFile w(wcs_channel_block(0, {0x0123, 0xFFFF, 0x0001}));
    int16_t out[3] = {};
    // The shift of 4 multiplies by 16: 0x0123 becomes 0x1230, and 0xFFFF becomes 0xFFF0, which is
    // -16.
    ASSERT_EQ(wcs_read_block(w.f, out, 1, 1, 4, 3), 0);
    EXPECT_EQ(out[0], 0x1230);
    EXPECT_EQ(out[1], static_cast<int16_t>(0xFFF0));
    EXPECT_EQ(out[2], 0x10);
}

TEST(Wcs, EightBitStereoBlockIsInterleavedAndCentred) {
    // 8-bit output is the low byte of value + 0x80: 0x81 gives 1, 0x7F gives 0xFF, and 0x1FF gives
    // 0x7F. The fourth left value would give 0x80, so the 0 in its place shows that it was not
    // written.
    Bytes b = wcs_channel_block(0, {0x80, 0x81, 0x7F, 0x00});
    Bytes right = wcs_channel_block(1, {0x1FF, 0x40, 0x80, 0x80});
    b.insert(b.end(), right.begin(), right.end());
    WcsFile w(b);
    uint8_t out[8] = {};
    ASSERT_EQ(wcs_read_block(w.f, out, 2, 0, 0, 3), 0);
    const uint8_t want[8] = {0, 0x7F, 1, 0xC0, 0xFF, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(out, want, 8)) << "only mues_escr frames are written";
    // Three frames are asked for, yet all four coded ones of both channels are consumed, leaving
    // the stream at the next block.
    EXPECT_EQ(std::ftell(w.f), static_cast<long>(b.size()));
}

TEST(Wcs, DamagedBlocksFailWithoutEndingTheProgram) {
    auto with = [](auto change) {
        Bytes b = wcs_channel_block(0, {1, 2, 3});
        change(b);
        return b;
    };
    struct Case {
        const char* what;
        Bytes block;
    };
    // After the tag and channel digit comes the length, low byte first: 0x01, 0x04 is 0x0401 =
    // 1025. The data really is that long, so only the limit can refuse it.
    Bytes too_long = {'C', '0', 0x01, 0x04};  // 1025
    too_long.resize(4 + 1025, 0);
    Bytes too_many = {'C', '0', 10, 0};
    // Nine runs of 31 make 279 values within a valid length of 10 bytes.
    too_many.insert(too_many.end(), 9, 0xF8);
    too_many.push_back(0);
    const Case cases[] = {
        {"channel tag letter", with([](Bytes& b) { b[0] = 'D'; })},
        {"channel digit", with([](Bytes& b) { b[1] = '1'; })},
        {"length over 1024", too_long},
        {"more than 256 values", too_many},
        {"short data", with([](Bytes& b) { b.erase(b.end() - 2, b.end()); })},
        {"short channel head", Bytes{'C'}},
        {"length shorter than the coded values", with([](Bytes& b) { b[2] = 4; })},
    };
    for (const Case& c : cases) {
        WcsFile w(c.block);
        int16_t out[WCS_TAM_BLQ];
        errno = 0;
        EXPECT_EQ(wcs_read_block(w.f, out, 1, 1, 0, 3), -1) << c.what;
        EXPECT_EQ(error_code_now(), wcs_error_damaged()) << c.what;
        EXPECT_STREQ(error_text(wcs_error_damaged()), "El archivo WCS está dañado");
    }
}

}  // namespace
