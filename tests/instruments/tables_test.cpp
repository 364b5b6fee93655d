/*
 * Checks the instrument tables at three levels: arithmetic on fractional sample positions, filling
 * and clearing a table, and the record files written by a dump. The dump test builds a small set
 * of tables with distinctive values, writes it to a scratch directory and reads the bytes back at
 * fixed offsets. Those offsets are the contract: a changed field size or order in a record makes
 * the comparisons fail. Records are handed to the tables as they are added, and a clear ends each
 * test that fills them.
 */
#include "instruments/tables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/strings.h"
#include "instruments/banks.h"

namespace {

namespace fs = std::filesystem;

TEST(SamplePos, CompareAndSubtract) {
    // The fraction counts 1/65536 of a frame, so 0x8000 is half a frame and a stands for 100.5.
    SamplePos a{100, 0x8000}, b{100, 0x9000}, c{101, 0};
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(a, (SamplePos{100, 0x8000}));
    // In numbers, 0x10000 - 0x9000 leaves 0x7000, and the whole part is 101 - 100 - 1 = 0.
    SamplePos d = c - b;  // borrows a frame from the whole part
    EXPECT_EQ(d.whole, 0);
    EXPECT_EQ(d.frac, 0x7000);
    // 100.5 - 101 is -0.5, held as -1 plus 0x8000. The sign lives in the whole part alone and the
    // fraction always counts upwards.
    SamplePos e = a - c;
    EXPECT_EQ(e.whole, -1);
    EXPECT_EQ(e.frac, 0x8000);
    // The two halves add up to 0x10000, which carries one frame: 100 + 50 + 1 = 151.
    SamplePos f = SamplePos{100, 0x8000} + SamplePos{50, 0x8000};
    EXPECT_EQ(f, (SamplePos{151, 0}));
}

TEST(Tables, AppendUpToTheLimitAndClear) {
    auto t = std::make_unique<InstrumentTables>();
    // An add returns the index of the new entry, and definitions refer to entries by that index.
    for (int i = 0; i < MAX_MODUL; i++) ASSERT_EQ(tables_add_modulator(*t, modulator_new()), i);
    // A full table refuses the entry and returns -1, so this modulator still belongs to the test
    // until it is added again further down.
    modulator_def* extra = modulator_new();
    EXPECT_EQ(tables_add_modulator(*t, extra), -1);
    EXPECT_EQ(t->total_dat_modul, MAX_MODUL);
    // A rate unlike the default makes it visible which modulator the lookup returns.
    t->modulators[0]->rate = 2.0f;
    instrument_def ins;
    ins.modul = 0;
    EXPECT_EQ(instrument_modulator(*t, ins).rate, 2.0f);
    // Index -1 means no modulator of its own; the lookup then gives a default one instead of
    // indexing the table.
    ins.modul = -1;
    EXPECT_FLOAT_EQ(instrument_modulator(*t, ins).rate, 5.376f);
    tables_clear(*t);
    EXPECT_EQ(t->total_dat_modul, 0);
    // Hands over the modulator refused earlier, so that the second clear disposes of it. It also
    // shows that a cleared table takes entries again.
    tables_add_modulator(*t, extra);
    tables_clear(*t);
}

// A file that cannot be opened gives an empty vector, so the size assertions stop the test before
// a byte is indexed.
std::vector<unsigned char> slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Low byte first, with a result of 0 to 65535. Callers that expect a negative field cast it to
// int16_t, as 0xFFFD is read back as -3.
int le16(const std::vector<unsigned char>& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}
int32_t le32(const std::vector<unsigned char>& b, size_t at) {
    // The top byte is widened to unsigned before the shift, because 0x80 or more shifted by 24
    // does not fit a signed int.
    return static_cast<int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24));
}

TEST(TablesDump, ListingAndRecordFiles) {
    auto t = std::make_unique<InstrumentTables>();
    // Names of 5 and 9 characters give records of different length, so the second one is found
    // only if the stored name length is right.
    for (const char* name : {"a.wav", "piano.wav"}) {
        sample_def* s = sample_new();
        s->nombre_arch = cad_dup(name);
        s->rate = 22050;
        s->root_key = 60;
        s->loop_end = SamplePos{2000, 0x1000};
        s->declared_info = SAMPLE_KIND_WAV;
        tables_add_sample(*t, s);
    }
    envelope_def* e = envelope_new();
    *e = envelope_def{1, 2, 3, 4, 5, 6, 7, 0};
    tables_add_envelope(*t, e);
    modulator_def* m = modulator_new();
    m->delay = 300;
    m->level_depth = -3;
    tables_add_modulator(*t, m);
    instrument_def* ins = instrument_new();
    ins->zone_count = 1;
    ins->envolv = 0;
    ins->transpose = -12;
    ins->zone_sample[0] = 1;
    // Index 191 is the last zone. Setting the far end of the arrays as well as the start pins down
    // their full extent in the record.
    ins->zone_last_key[191] = 127;
    ins->zones[0].loop_on = 1;
    ins->zones[191].env.cut_release = 9;
    tables_add_instrument(*t, ins);
    for (int i = 0; i < 2; i++) {
        drum_def* d = drum_new();
        d->sample = static_cast<int16_t>(i);
        d->pan = -64;
        tables_add_drum(*t, d);
    }

    // The process id keeps test runs that go on at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("kobla_dump_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    FILE* out = std::tmpfile();
    tables_dump(*t, dir.c_str(), out);
    std::rewind(out);
    char listing[1024] = {};
    // At most 1023 bytes are read, so the terminator still fits in the buffer.
    listing[std::fread(listing, 1, sizeof listing - 1, out)] = 0;
    std::fclose(out);
    EXPECT_NE(std::string(listing).find("memory info:\n\n  envelopes:           1 / 512     16"),
              std::string::npos)
        << listing;
    EXPECT_NE(std::string(listing).find("\n  instruments:         1 / 1024  7892"), std::string::npos);
    EXPECT_NE(std::string(listing).find("\n  samples:             2 / 4096    72"), std::string::npos);

    auto samples = slurp(dir / "SAMPLES.BIN");
    ASSERT_EQ(samples.size(), 72u + 2 + 5 + 72 + 2 + 9);
    EXPECT_EQ(le32(samples, 24), 2000);  // loop_end whole
    EXPECT_EQ(le16(samples, 28), 0x1000);
    EXPECT_EQ(le16(samples, 44), 22050);
    EXPECT_EQ(samples[48], 60);
    EXPECT_EQ(le16(samples, 54), SAMPLE_KIND_WAV);
    EXPECT_EQ(le16(samples, 72), 5);
    EXPECT_EQ(std::string(samples.begin() + 74, samples.begin() + 79), "a.wav");
    // The first record takes 72 + 2 + 5 = 79 bytes, so the second name length lies 72 bytes after
    // offset 79.
    EXPECT_EQ(le16(samples, 79 + 72), 9);

    auto env = slurp(dir / "ENVOLV.BIN");
    ASSERT_EQ(env.size(), 16u);
    for (int i = 0; i < 7; i++) EXPECT_EQ(le16(env, 2 * i), i + 1);
    auto mod = slurp(dir / "MODUL.BIN");
    ASSERT_EQ(mod.size(), 12u);
    EXPECT_EQ(le32(mod, 4), 300);
    EXPECT_EQ(static_cast<int16_t>(le16(mod, 10)), -3);

    auto inst = slurp(dir / "INSTRUM.BIN");
    ASSERT_EQ(inst.size(), 7892u);
    EXPECT_EQ(inst[4], 1);                               // zone_count
    EXPECT_EQ(static_cast<int16_t>(le16(inst, 8)), -1);  // modul
    EXPECT_EQ(le16(inst, 10), 0);                        // envolv
    EXPECT_EQ(static_cast<int8_t>(inst[18]), -12);
    EXPECT_EQ(le16(inst, 20), 1);        // zone_sample[0]
    // The last keys take one byte each from offset 788, so entry 191 is at 979 and the zones begin
    // at 980. The remaining 6912 bytes are 192 zones of 36 bytes.
    EXPECT_EQ(inst[788 + 191], 127);     // zone_last_key[191]
    EXPECT_EQ(inst[980 + 4], 1);         // zones[0].loop_on
    EXPECT_EQ(le16(inst, 7892 - 4), 9);  // zones[191].env.cut_release

    auto perc = slurp(dir / "PERCUS.BIN");
    ASSERT_EQ(perc.size(), 40u);
    EXPECT_EQ(perc[0], 1);
    // Offset 20 is the start of the second drum; its sample index lies 12 bytes in and its pan 16
    // bytes in.
    EXPECT_EQ(le16(perc, 20 + 12), 1);
    EXPECT_EQ(static_cast<int8_t>(perc[20 + 16]), -64);

    fs::remove_all(dir);
    tables_clear(*t);
}

}  // namespace
