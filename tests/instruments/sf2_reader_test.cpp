/*
 * Checks the SoundFont reader on files built in memory: a sf2w::Font is turned into bytes, some
 * tests then damage or rearrange those bytes, and the reader parses the result into an sfinfo.
 * Successful reads are judged by the record arrays, version and sample data position, and refusals
 * by the return value, the error text and, in several tests, the global error code. The byte edits
 * find their place by searching for a chunk identifier, so they depend on the layout the builder
 * writes.
 */
#include "instruments/sf2_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "instruments/sf2_mapping.h"
#include "support/sf2_writer.h"

namespace {

int read(sfinfo& sf, const std::vector<uint8_t>& bytes) {
    return sf2_read_image(&sf, bytes.data(), bytes.size());
}

// Position of a chunk identifier inside a built file.
size_t find_id(const std::vector<uint8_t>& bytes, const char* id) {
    // Adding 4 to i, rather than subtracting it from the size, keeps the unsigned arithmetic from
    // wrapping on a buffer shorter than an identifier.
    for (size_t i = 0; i + 4 <= bytes.size(); i++)
        if (std::memcmp(bytes.data() + i, id, 4) == 0) return i;
    return std::string::npos;
}

// Overwrites four bytes in place, lowest byte first as RIFF stores sizes: 17 becomes 11 00 00 00
// in hex. The buffer's length stays as it was, so a changed size field can disagree with the data.
void put_u32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(Sf2Reader, ReadsTheNineArraysAndTheSampleDataOffset) {
    sf2w::Font font = sf2w::minimal_font();
    font.samples[0].frames = {1, 2, 3, 4};
    font.samples[0].name = "abcdefghijklmnopqrstuvwxyz";  // cut at 20 characters
    std::vector<uint8_t> bytes = sf2w::build(font);
    sfinfo sf;
    ASSERT_EQ(read(sf, bytes), 0) << sf.error;
    EXPECT_EQ(sf.phdr.size(), 2u);  // the preset and the terminal record
    EXPECT_EQ(sf.inst.size(), 2u);
    EXPECT_EQ(sf.shdr.size(), 2u);
    EXPECT_EQ(sf.pmod.size(), 1u);
    // The 20 letters fill the whole name field of the record, so this comparison also needs the
    // reader to supply the terminating zero.
    EXPECT_STREQ(sf.shdr[0].name, "abcdefghijklmnopqrst");
    EXPECT_STREQ(sf.shdr[1].name, "EOS");
    size_t smpl = find_id(bytes, "smpl");
    // The data begin after the 4-byte identifier and the 4-byte size.
    EXPECT_EQ(sf.smpl_offset, static_cast<int32_t>(smpl + 8));
    EXPECT_EQ(bytes[sf.smpl_offset + 2], 2);  // second frame, little-endian
    EXPECT_EQ(sf.igen.back().oper, 0);        // terminal generator
}

TEST(Sf2Reader, SkipsUnknownChunksAndLongTexts) {
    sf2w::Font font = sf2w::minimal_font();
    font.add_sm24 = true;
    font.extra_info_text.assign(5000, 'x');
    sfinfo sf;
    ASSERT_EQ(read(sf, sf2w::build(font)), 0) << sf.error;
    EXPECT_EQ(sf.shdr.size(), 2u);
}

// What is neither SoundFont 2 nor 3 is named for what it is.
TEST(Sf2Reader, RefusesWhatIsNotASoundFontOfVersionTwoOrThree) {
    // Only the version differs from a font that loads, so the refusal can come from nothing else.
    auto with_version = [](uint16_t v) {
        sf2w::Font font = sf2w::minimal_font();
        font.version = v;
        return sf2w::build(font);
    };
    struct Case {
        std::vector<uint8_t> bytes;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
         "not a SoundFont (a RIFF file of form 'WAVE')"},
        {{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96}, "not a SoundFont (no RIFF header)"},
        {{'R', 'I', 'F'}, "not a SoundFont (3 bytes)"},
        {with_version(4), "SoundFont version 4 is not supported"},
        {with_version(1), "SoundFont version 1 is not supported"},
    };
    for (const Case& c : cases) {
        sfinfo sf;
        EXPECT_EQ(read(sf, c.bytes), -1) << c.says;
        EXPECT_STREQ(sf.error, c.says);
        EXPECT_EQ(error_code_now(), ERR_FORMATO) << c.says;
    }
}

// Ogg Vorbis streams need not end on an even byte; 16-bit frames always do.
TEST(Sf2Reader, AnOddSampleChunkIsAVersionThreeFileOnly) {
    sf2w::Font font = sf2w::minimal_font();
    font.samples[0].vorbis = true;
    font.samples[0].stream = {1, 2, 3};
    std::vector<uint8_t> bytes = sf2w::build(font);
    sfinfo sf;
    ASSERT_EQ(read(sf, bytes), 0) << sf.error;
    EXPECT_EQ(sf.version, 3);
    // The size is that of the stream itself, without the pad byte.
    EXPECT_EQ(sf.smpl_size, 3u);
    EXPECT_EQ(sf.shdr[0].sample_type & SF2_SAMPLE_VORBIS, SF2_SAMPLE_VORBIS);
    font.version = 2;
    EXPECT_EQ(read(sf, sf2w::build(font)), -1);
    EXPECT_STREQ(sf.error, "sample chunk 'smpl' has an odd size (3 bytes)");
}

// As MuseScore writes SoundFont 3 files: the odd sample data are not padded, and the terminal sample
// header has no name.
TEST(Sf2Reader, ReadsTheSoundFontThreeLayoutOfMuseScore) {
    sf2w::Font font = sf2w::minimal_font();
    font.samples[0].vorbis = true;
    font.samples[0].stream = {1, 2, 3, 4, 5};
    std::vector<uint8_t> bytes = sf2w::build(font);
    const size_t smpl = find_id(bytes, "smpl");
    bytes.erase(bytes.begin() + static_cast<long>(smpl + 8 + 5));  // the pad byte
    // The identifier found is the list's form type, which follows the word LIST and the size, 4
    // bytes each.
    const size_t sdta = find_id(bytes, "sdta") - 8;
    // The list holds its form type (4), the smpl header (8) and the stream (5), so its size
    // becomes 17.
    put_u32(bytes, sdta + 4, 4 + 8 + 5);
    // Must follow the erase, since the RIFF size is taken from the shortened buffer: everything
    // after the first 8 bytes.
    put_u32(bytes, 4, static_cast<uint32_t>(bytes.size() - 8));
    const size_t eos = find_id(bytes, "EOS");
    std::fill_n(bytes.begin() + static_cast<long>(eos), 3, 0);
    sfinfo sf;
    ASSERT_EQ(read(sf, bytes), 0) << sf.error;
    EXPECT_EQ(sf.smpl_offset, static_cast<int32_t>(smpl + 8));
    EXPECT_EQ(sf.shdr.size(), 2u);
    // Two headers are loaded but one sample is counted: the terminal record is left out even when
    // its name is blank.
    EXPECT_EQ(sf2_sample_count(&sf), 1);
}

TEST(Sf2Reader, RefusesDamagedFiles) {
    const std::vector<uint8_t> good = sf2w::build(sf2w::minimal_font());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // The cuts lose the last byte, half the file, and all but 5 bytes, which is less than a RIFF
    // header.
    for (size_t cut : {good.size() - 1, good.size() / 2, size_t{5}})
        cases.push_back({"truncated", {good.begin(), good.begin() + cut}});
    std::vector<uint8_t> odd = good;
    put_u32(odd, find_id(odd, "pbag") + 4, 6);  // not a multiple of 4
    cases.push_back({"odd-sized record chunk", odd});
    std::vector<uint8_t> twice = good;
    size_t imod = find_id(twice, "imod");
    ASSERT_LT(imod, twice.size());
    std::copy_n("ibag", 4, twice.begin() + static_cast<long>(imod));  // 10 bytes: wrong size for ibag
    cases.push_back({"second ibag of the wrong size", twice});
    std::vector<uint8_t> huge = good;
    // So close to the 32-bit limit that adding the chunk's offset in 32 bits would wrap to a small
    // number.
    put_u32(huge, find_id(huge, "shdr") + 4, 0xFFFFFFF0u);  // claims billions of records
    cases.push_back({"chunk past the end", huge});
    for (const Case& c : cases) {
        sfinfo sf;
        EXPECT_EQ(read(sf, c.bytes), -1) << c.what;
        EXPECT_NE(sf.error[0], '\0') << c.what;
        EXPECT_EQ(error_code_now(), ERR_FORMATO) << c.what;
        EXPECT_TRUE(sf.phdr.empty()) << c.what;  // nothing half-loaded is left behind
    }
}

TEST(Sf2Reader, RefusesARecordChunkSeenTwice) {
    std::vector<uint8_t> bytes = sf2w::build(sf2w::minimal_font());
    size_t pmod = find_id(bytes, "pmod");
    // Turn the 4-byte pgen chunk that follows pmod into a second pbag: same record size, second occurrence.
    size_t pgen = find_id(bytes, "pgen");
    ASSERT_GT(pgen, pmod);
    std::memcpy(bytes.data() + pgen, "pbag", 4);
    sfinfo sf;
    EXPECT_EQ(read(sf, bytes), -1);
    // The renaming also leaves the file without a pgen chunk, so the wording is checked to show
    // that the repetition caused the refusal.
    EXPECT_NE(std::strstr(sf.error, "twice"), nullptr) << sf.error;
}

// Goes through sf2_read, which takes a path, where the other tests hand over bytes already in
// memory.
TEST(Sf2Reader, FileThatCannotBeOpenedFails) {
    sfinfo sf;
    EXPECT_EQ(sf2_read(&sf, "/nonexistent/file.sf2"), -1);
    EXPECT_EQ(error_code_now(), 2);
}

}  // namespace
