// The program started on a small definition: the dump switch, errors and warnings at start-up.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "def_helpers.h"
#include "support/sine_program.h"

namespace {

const char* SMALL =
    "SAMPLE_WAV { S0 = { \"s0.wav\", 0, 60, 0, 0 } S1 = { \"s1.wav\", 0, 60, 10, 20 } }\n"
    "ENVOLV { E0 = { 0, 1, 0, 120, 80, 20, 4 } }\n"
    "MODUL { M0 = { 5000, 0, 10, 0 } }\n"
    "INSTRUM { 0 = { M0, E0, -1, -1, 0, 0, 0, 0, 1, S0, 64, 127, 60, S1, 64, 127, 127 } }\n"
    "PERCUSION { 42 = { E0, -1, -1, 0, 0, 0, 0, S1, 64, 127, 0 } 36 = { E0, -1, -1, 0, 0, 0, 0, S0, 64, 127, "
    "0 } }\n";

struct ProgramRun {
    int status;
    // Standard output and standard error together, in the order they were written, because the
    // command ends in 2>&1.
    std::string out;
};

// Runs the program with `dir` as its local directory, in record mode so no sound card is needed.
ProgramRun run_kobla(const DefFiles& files, const std::string& definition, const char* extra) {
    // The configuration names the definition without its extension, while the file written below
    // and the messages checked later both use small.dat.
    files.write("KOBLA.CFG", "[kobla_config]\nversion = 1\ndat_file = small\nsamples_dir = .\n");
    files.write("small.dat", definition);
    // Input comes from /dev/null, so a read from standard input meets end of file instead of
    // waiting for a terminal.
    std::string cmd = std::string(KOBLA_BINARY) + " -l " + files.dir.string() + " " + extra + " -g " +
                      (files.dir / "out.wav").string() + " </dev/null 2>&1";
    // The status stays -1 unless shell_output stores a real one, so a run that never reported
    // cannot pass for a success.
    ProgramRun r{-1, ""};
    r.out = shell_output(cmd, &r.status);
    return r;
}

TEST(Program, DumpSwitchListsTheTablesAndWritesTheFiles) {
    DefFiles files;
    ProgramRun r = run_kobla(files, SMALL, "-d");
    ASSERT_EQ(r.status, 0) << r.out;
    // The columns are entries in use, table limit and bytes per record, so one envelope of 512
    // takes 16 bytes.
    EXPECT_NE(r.out.find("memory info:\n\n  envelopes:           1 / 512     16"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n  drums:               2 / 1024    20"), std::string::npos) << r.out;
    namespace fs = std::filesystem;
    // A sample record has 72 fixed bytes, a 2-byte name length and the name without a terminator.
    // "s0.wav" has 6 characters, which gives 80 bytes per sample and 160 for the two.
    EXPECT_EQ(fs::file_size(files.dir / "SAMPLES.BIN"), 2u * (72 + 2 + 6));
    EXPECT_EQ(fs::file_size(files.dir / "ENVOLV.BIN"), 16u);
    EXPECT_EQ(fs::file_size(files.dir / "MODUL.BIN"), 12u);
    EXPECT_EQ(fs::file_size(files.dir / "INSTRUM.BIN"), 7892u);
    // Two drums of 20 bytes, the record size that the listing shows.
    EXPECT_EQ(fs::file_size(files.dir / "PERCUS.BIN"), 40u);
}

TEST(Program, ErrorsStopTheStartWarningsDoNot) {
    DefFiles files;
    ProgramRun bad = run_kobla(files, std::string(SMALL) + "DEFINE { X = Y }\nFOO { }\n", "");
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.out.find("small.dat (6): Error: Symbol 'Y' not defined"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("small.dat (7): Error: Unknown block type: 'FOO'"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("2 errors parsing '" + (files.dir / "small.dat").string() + "'"),
              std::string::npos)
        << bad.out;
    EXPECT_FALSE(std::filesystem::exists(files.dir / "SAMPLES.BIN"));

    DefFiles files2;
    ProgramRun warned = run_kobla(files2, std::string(SMALL) + "DEFINE { X = 1.5 }\n", "");
    EXPECT_EQ(warned.status, 0) << warned.out;
    EXPECT_NE(warned.out.find("small.dat (6): Warning: Double to integer conversion: '1.5'"),
              std::string::npos)
        << warned.out;

    DefFiles files3;
    // This definition parses but has no PERCUSION block, so the start fails later, when a drum is
    // looked for in kit 0.
    ProgramRun nodrum =
        run_kobla(files3,
                  "SAMPLE_WAV { S0 = { \"s0.wav\", 0, 60, 0, 0 } }\nENVOLV { E0 = { 0, 1, 0, 1, 1, 1, 1 } }\n"
                  "INSTRUM { 0 = { -1, E0, -1, -1, 0, 0, 0, 0, 1, S0, 64, 127, 127 } }\n",
                  "");
    EXPECT_NE(nodrum.status, 0);
    EXPECT_NE(nodrum.out.find("No drum for key 42 of kit 0"), std::string::npos) << nodrum.out;
}

}  // namespace
