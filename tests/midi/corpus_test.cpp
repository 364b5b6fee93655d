// Real files from the shared corpus: measured lengths, and robustness on malformed files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "instruments/banks.h"
#include "support/midi_song.h"

namespace fs = std::filesystem;

namespace {

// One instrument (bank 0) and one drum (kit 0), spread over every program and key.
struct SmallBankSet {
    std::unique_ptr<InstrumentTables> tables = std::make_unique<InstrumentTables>();
    BankSet juego;
    SmallBankSet() {
        bank_set_init(&juego);
        // The entry goes into the table first, and the index returned by that add is what the bank
        // stores.
        set_instrument(tables_add_instrument(*tables, instrument_new()), &juego, 0, 0);
        set_drum(tables_add_drum(*tables, drum_new()), &juego, 0, 42);
        // Must follow both set calls, because it spreads the entries already present over the
        // empty places.
        bank_fill_defaults(&juego);
    }
    ~SmallBankSet() {
        tables_clear(*tables);
        bank_set_free(&juego);
    }
};

fs::path corpus(const char* sub) {
    return fs::path(KOBLA_CORPUS_DIR) / sub;
}

struct Expected {
    double seconds = -1.0;  // negative: the reader must refuse the file
    std::string reason;     // what LENGTHS.md says after "refused:"
};

// Reads the rows of a Markdown table by splitting them at blanks, so "| a.mid | 12.5 |" gives
// a.mid a length of 12.5 seconds. Prose, the heading row, the rule below it and names that contain
// a blank fail the test on the bars or the name and are passed over. A missing file gives an empty
// map.
std::map<std::string, Expected> expected_lengths(const fs::path& dir) {
    std::map<std::string, Expected> out;
    std::ifstream in(dir / "LENGTHS.md");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string bar, name, sep, value;
        if (!(row >> bar >> name >> sep >> value) || bar != "|" || sep != "|" || name == "file") continue;
        if (value == "refused:") {
            std::string reason;
            // Takes the text up to the next bar and keeps its leading blank, which the sscanf
            // pattern below allows for.
            std::getline(row, reason, '|');
            out[name] = Expected{-1.0, reason};
        } else if (value.find_first_not_of("0123456789.") == std::string::npos) {
            out[name] = Expected{std::stod(value), ""};
        }
    }
    return out;
}

// Read, parse and pre-scan; the result of the first step that fails, else 0.
int open_song(Song& song, SmallBankSet& banks, const fs::path& file) {
    if (midi_read_file(song.mf, file.c_str()) < 0) return -1;
    // The context is reset between reading and parsing, and the pre-scan comes last because it
    // walks the tracks that the parse has set up.
    synth_reset(song.ctx);
    if (seq_parse(song.ctx) < 0) return -1;
    seq_prescan(song.ctx, *banks.tables, banks.juego);
    return 0;
}

TEST(MidiCorpus, GoodFilesHaveTheirMeasuredLengths) {
    const fs::path dir = corpus("midi-good");
    if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
    const auto lengths = expected_lengths(dir);
    // Guards against a LENGTHS.md that is missing or has changed its layout, which would otherwise
    // leave the loop with nothing to check.
    ASSERT_GE(lengths.size(), 10u);
    SmallBankSet banks;
    for (const auto& [name, expected] : lengths) {
        SCOPED_TRACE(name);
        // A new sink for each file, so the messages counted belong to this file alone.
        CaptureSink msgs;
        Song song;
        const int r = open_song(song, banks, dir / name);
        if (expected.seconds < 0) {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(error_code_now(), ERR_FORMATO);
            int tracks = 0;
            // When the listed reason gives a track count, the message must show the same number;
            // for other refusals one message of some kind is enough.
            if (std::sscanf(expected.reason.c_str(), " too many tracks (%d)", &tracks) == 1)
                EXPECT_TRUE(msgs.contains("has too many tracks (" + std::to_string(tracks) + ", max. 128)"))
                    << msgs.last();
            else
                EXPECT_GT(msgs.count(), 0u);
            continue;
        }
        ASSERT_EQ(r, 0);
        EXPECT_NEAR(song.play.song_len, expected.seconds, 0.005);
        EXPECT_TRUE(banks.tables->instruments[0]->used);  // every song plays melodic notes
    }
}

// Every malformed file gives a clear refusal or plays to its end.
void run_folder(const char* sub) {
    const fs::path dir = corpus(sub);
    // The skip returns from this helper only, so the tests that call it do nothing afterwards.
    if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
    SmallBankSet banks;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".md") continue;
        SCOPED_TRACE(entry.path().filename().string());
        files++;
        CaptureSink msgs;
        Song song;
        if (open_song(song, banks, entry.path()) < 0) {
            // A clear refusal means an error code that is set and has a text that is not empty.
            EXPECT_NE(error_code_now(), 0);
            EXPECT_NE(error_text(error_code_now())[0], '\0');
            continue;
        }
        const double len = song.play.song_len;
        EXPECT_GE(len, 0.0);
        // The division drops a partial block, and ten more blocks leave room for the end. A song
        // of 2 seconds with blocks of 0.01 seconds would run for 210 blocks.
        song.run(int(len / song.seq.secs_per_block) + 10);
        EXPECT_EQ(song.seq.tracks_active, 0);
        // Playback moves on in whole blocks, so the final position may be one block away from the
        // measured length.
        EXPECT_NEAR(song.play.song_pos, len, 0.01 + song.seq.secs_per_block);
    }
    // A folder without songs fails instead of passing with nothing tested.
    EXPECT_GT(files, 0);
}

TEST(MidiCorpus, BadFilesAreRefusedOrPlayCleanly) {
    run_folder("midi-bad");
}

TEST(MidiCorpus, FeatureFilesPlayToTheirEnd) {
    run_folder("midi-features");
}

}  // namespace
