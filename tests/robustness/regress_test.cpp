// Inputs that once broke a parser, each run again through the road the fuzzer found it on, and the
// specific refusal each fix brought checked where it happens.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "config/proc_dat.h"
#include "core/errors.h"
#include "instruments/sf2_reader.h"
#include "samples/library.h"
#include "support/capture_sink.h"
#include "support/fuzz_inputs.h"
#include "support/sample_files.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRegress = fs::path(KOBLA_FIXTURES_DIR) / "regress";

using Road = std::function<int(const uint8_t*, size_t)>;

// Files are named <harness>-<what>.
const std::map<std::string, Road> kRoads = {
    {"fuzz_midi", fuzz_midi_input},         {"fuzz_sf2", fuzz_sf2_input},
    {"fuzz_wav", fuzz_wav_input},           {"fuzz_wcs", fuzz_wcs_input},
    {"fuzz_library", fuzz_library_input},   {"fuzz_definitions", fuzz_definitions_input},
    {"fuzz_datafile", fuzz_datafile_input}, {"fuzz_config", fuzz_config_input},
    {"fuzz_sf3", fuzz_sf3_input},
};

// What each stored input must come to: taken (0) or refused (-1).
const std::map<std::string, int> kExpected = {
    {"fuzz_sf2-empty-chunk", -1},
    {"fuzz_sf2-empty-vorbis-stream", -1},
    {"fuzz_library-object-past-end", -1},
    {"fuzz_definitions-refused-header", -1},
    {"fuzz_definitions-nul-in-list", -1},
    {"fuzz_definitions-refused-inside-include", -1},
    {"fuzz_definitions-include-of-a-device", -1},
    {"fuzz_datafile-huge-octave", 0},
    {"fuzz_definitions-huge-real", 0},
    {"fuzz_definitions-loop-end-past-range", 0},
};

Bytes regress_file(const std::string& name) {
    return bytes_read_file((kRegress / name).string());
}

TEST(Regress, EveryStoredInputComesToItsResult) {
    std::set<std::string> seen;
    for (const auto& entry : fs::directory_iterator(kRegress)) {
        const std::string name = entry.path().filename().string();
        const auto road = kRoads.find(name.substr(0, name.find('-')));
        ASSERT_NE(road, kRoads.end()) << name << " names no harness";
        const auto expected = kExpected.find(name);
        ASSERT_NE(expected, kExpected.end()) << name << " has no expected result";
        const Bytes input = regress_file(name);
        CaptureSink sink;
        EXPECT_EQ(road->second(input.data(), input.size()), expected->second) << name;
        seen.insert(name);
    }
    EXPECT_EQ(seen.size(), kExpected.size());
}

// A preset chunk of no records: read as an empty array (copying nothing into no buffer, which the
// sanitizer build checks), and refused by the mapping.
TEST(Regress, EmptyRecordChunkReadsAsAnEmptyArray) {
    const Bytes input = regress_file("fuzz_sf2-empty-chunk");
    sfinfo sf;
    sf2_init(&sf);
    ASSERT_EQ(sf2_read_image(&sf, input.data(), input.size()), 0);
    EXPECT_TRUE(sf.present & SF2_PHDR);
    EXPECT_TRUE(sf.phdr.empty());
    sf2_free(&sf);
}

// An object that claims 1.8 GB inside a 64-byte archive: the sample store used to allocate the claim.
TEST(Regress, LibraryObjectLongerThanItsArchiveIsRefused) {
    const Bytes input = regress_file("fuzz_library-object-past-end");
    ScratchDir dir;
    const std::string lbr = dir.file("X.LBR");
    bytes_write_file(lbr, Bytes(input.begin() + 2, input.end()));
    CaptureSink sink;
    LIBRERIA_T* lib = lib_open(lbr.c_str());
    ASSERT_NE(lib, nullptr);
    long tam = 0;
    errno = 0;
    EXPECT_EQ(lib_find(lib, "piano", &tam), nullptr);
    EXPECT_EQ(error_code_now(), ERR_FORMATO);
    lib_close(lib);
}

// A note name whose octave does not fit any key number is no note; the sum used to overflow.
TEST(Regress, NoteWithAHugeOctaveIsNoNote) {
    char out[16];
    EXPECT_EQ(tipo_nota_convert("C9223372036854775807", nullptr, out, sizeof out), -1);
    EXPECT_EQ(tipo_nota_convert("C#4", nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "61");
}

}  // namespace
