// Hostile sizes: each input either works within bounded memory and time or is refused with a message.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/errors.h"
#include "instruments/definitions.h"
#include "instruments/sf2_reader.h"
#include "midi/sequencer.h"
#include "support/capture_sink.h"
#include "support/midi_writer.h"
#include "support/sample_files.h"
#include "support/sf2_writer.h"

namespace {

void put_be32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

struct SongScan {
    MidiFile mf;
    Sequencer seq;
    Channels chans;
    PlaybackState play;
    SeqContext ctx{mf, seq, chans, play};
    std::unique_ptr<InstrumentTables> tables = std::make_unique<InstrumentTables>();
    BankSet juego;
    SongScan() { bank_set_init(&juego); }
    ~SongScan() {
        midi_free(mf);
        bank_set_free(&juego);
    }
    int load(const Bytes& file) {
        if (midi_load_bytes(mf, file.data(), long(file.size()), "hostile.mid") < 0) return -1;
        synth_reset(ctx);
        return seq_parse(ctx);
    }
};

TEST(Limits, MidiChunkSizesBeyondTheFileAreRefused) {
    MidiTrack t;
    t.on(0, 0, 60).off(96, 0, 60).end();
    const Bytes good = midi_file_bytes({t}, 96, 0);
    const size_t track_size_at = 14 + 4;  // after the 14-byte header chunk and "MTrk"
    struct Case {
        const char* what;
        size_t at;
        uint32_t size;
        int result;
    } cases[] = {
        {"header claims 4 GB", 4, 0xFFFFFFFF, -1},
        {"track claims 4 GB", track_size_at, 0xFFFFFFFF, -1},
        {"track claims a little more than is there", track_size_at, uint32_t(good.size()), -1},
        {"track as written", track_size_at, uint32_t(good.size() - 22), 0},
    };
    for (const Case& c : cases) {
        Bytes file = good;
        put_be32(file, c.at, c.size);
        CaptureSink sink;
        SongScan s;
        ASSERT_EQ(s.load(file), c.result) << c.what;
        if (c.result != 0) {
            EXPECT_EQ(error_code_now(), ERR_FORMATO) << c.what;
            continue;
        }
        seq_prescan(s.ctx, *s.tables, s.juego);
        EXPECT_NEAR(s.play.song_len, 0.5, 1e-9) << c.what;  // 96 ticks at 120 bpm
    }
}

// Nothing but zeros: an empty chunk of unknown type every 8 bytes. The reports are held back as under
// the engine lock, so everything they cost stays allocated until the hold ends.
TEST(Limits, MidiFileOfZerosSaysAFewWarningsAndCountsTheRest) {
    const Bytes zeros(1 << 20, 0);
    CaptureSink sink;
    SongScan s;
    error_hold_begin();
    const size_t heap_before = mallinfo2().uordblks;
    EXPECT_EQ(s.load(zeros), -1);
    const size_t grown = mallinfo2().uordblks - heap_before;
    error_hold_end();
    EXPECT_LT(grown, zeros.size() + (64u << 10));  // the file's image and little else
    EXPECT_EQ(error_code_now(), ERR_FORMATO);
    ASSERT_EQ(sink.count(), 11u);
    EXPECT_EQ(sink.texts()[0], "Unknown chunk type (hostile.mid -> , 0 bytes)");
    EXPECT_EQ(sink.last(), "... and 131062 more (hostile.mid)");
}

// A million note events one tick apart: the pre-scan walks them all once and finds the song's length.
TEST(Limits, TrackOfAMillionTinyEventsIsScannedWhole) {
    const int events = 1000000;
    MidiTrack t;
    t.on(0, 0, 60, 64);
    t.bytes.reserve(size_t(events) * 3 + 16);
    for (int i = 1; i < events; i++) t.raw(1, {60, uint8_t(i % 2 ? 0 : 64)});  // running status
    t.end();
    SongScan s;
    CaptureSink sink;
    ASSERT_EQ(s.load(midi_file_bytes({t}, 96, 0)), 0);
    seq_prescan(s.ctx, *s.tables, s.juego);
    EXPECT_NEAR(s.play.song_len, (events - 1) * 0.5 / 96, 1e-3);
    EXPECT_EQ(s.seq.tracks_active, 1);  // rewound for playback
}

// Deltas near the 28-bit maximum add up past 32 bits of ticks: the track's clock stops at the top
// instead of wrapping back before the other track's events.
TEST(Limits, DeltaTimesSummingPast32BitsSaturate) {
    MidiTrack slow, other;
    for (int i = 0; i < 20; i++) slow.program(0x0FFFFFFF, 0, i);
    slow.end();
    other.on(10, 1, 60).off(10, 1, 60).end();
    SongScan s;
    CaptureSink sink;
    ASSERT_EQ(s.load(midi_file_bytes({slow, other}, 96, 1)), 0);
    seq_prescan(s.ctx, *s.tables, s.juego);
    EXPECT_NEAR(s.play.song_len, UINT32_MAX * 0.5 / 96, 0.01);
}

// A record chunk that claims billions of records in a small file is refused before anything is read.
TEST(Limits, SoundFontRecordChunkClaimingBillionsIsRefused) {
    Bytes font = sf2w::build(sf2w::minimal_font());
    const Bytes tag{'s', 'h', 'd', 'r'};
    const auto at = std::search(font.begin(), font.end(), tag.begin(), tag.end()) - font.begin();
    ASSERT_LT(size_t(at), font.size());
    for (int i = 0; i < 4; i++) font[at + 4 + i] = 0xF0;  // 0xF0F0F0F0 bytes: 87 million records
    sfinfo sf;
    sf2_init(&sf);
    EXPECT_EQ(sf2_read_image(&sf, font.data(), font.size()), -1);
    EXPECT_NE(std::string(sf.error).find("shdr"), std::string::npos) << sf.error;
    EXPECT_TRUE(sf.shdr.empty());
    sf2_free(&sf);
}

struct DefRun {
    ScratchDir dir;
    std::string out;
    int cancelled = 0;
    bool compile(const std::string& text) {
        const std::string path = dir.file("main.dat");
        bytes_write_file(path, Bytes(text.begin(), text.end()));
        auto t = std::make_unique<InstrumentTables>();
        BankSet juego;
        bank_set_init(&juego);
        FILE* f = std::tmpfile();
        DefinitionHooks hooks;
        hooks.out = f;
        hooks.cancelled = [this] { cancelled++; };
        CaptureSink sink;
        const bool ok = compile_definitions(*t, &juego, path.c_str(), hooks);
        std::rewind(f);
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        std::fclose(f);
        tables_clear(*t);
        bank_set_free(&juego);
        return ok;
    }
    size_t said(const std::string& text) const {
        size_t n = 0;
        for (size_t p = out.find(text); p != std::string::npos; p = out.find(text, p + 1)) n++;
        return n;
    }
};

TEST(Limits, DefinitionThatIncludesItselfStopsAtTheNestingLimit) {
    DefRun once;
    EXPECT_FALSE(once.compile("#inc \"main.dat\"\nDEFINE { A = 1 }\n"));
    EXPECT_EQ(once.said("Include files nested too deeply (max. 16): 'main.dat'"), 1u) << once.out;
    EXPECT_EQ(once.cancelled, 0);
    // Twice per file would open 2^16 files; the errors of the deepest level cancel the analysis first.
    DefRun twice;
    EXPECT_FALSE(twice.compile("#inc \"main.dat\"\n#inc \"main.dat\"\n"));
    EXPECT_EQ(twice.said("Include files nested too deeply"), 20u);
    EXPECT_EQ(twice.said("Too many errors: analysis cancelled"), 1u) << twice.out;
    EXPECT_EQ(twice.cancelled, 1);
}

// The header's refusal ends the process at start-up; a caller with the hook gets a failed compilation.
TEST(Limits, RefusedDefinitionHeaderHandsOverToTheHook) {
    for (const char* header : {"INFO_DAT { \"KOBLA\", \"0.17\" }", "INFO_DAT { \"OTHER\", \"0.18\" }"}) {
        DefRun run;
        EXPECT_FALSE(run.compile(std::string(header) + "\nENVOLV { E = { 0, 1, 0, 120, 80, 20, 4 } }\n"));
        EXPECT_EQ(run.cancelled, 1) << header;
        EXPECT_EQ(run.said("Error: "), 1u) << run.out;
    }
}

// A NUL byte inside a list is one bad item that is skipped, not a place the list stops at for good.
TEST(Limits, NulCharacterInAListIsSkipped) {
    DefRun run;
    EXPECT_FALSE(run.compile(std::string("DEFINE { \0 }\nDEFINE { A = 1 }\nMOSTRAR { A }\n", 44)));
    EXPECT_EQ(run.said("Error: "), 1u) << run.out;
    EXPECT_EQ(run.said("A = 1"), 1u) << run.out;
    EXPECT_EQ(run.cancelled, 0);
}

TEST(LimitsDeathTest, TooManyErrorsEndTheProcessWithoutTheHook) {
    ScratchDir dir;
    const std::string path = dir.file("main.dat");
    std::string text;
    for (int i = 0; i < 25; i++) text += "/ ";  // "Invalid character: '/'" each
    bytes_write_file(path, Bytes(text.begin(), text.end()));
    EXPECT_EXIT(
        {
            auto t = std::make_unique<InstrumentTables>();
            BankSet juego;
            bank_set_init(&juego);
            compile_definitions(*t, &juego, path.c_str(), {});
        },
        ::testing::ExitedWithCode(255), "");
    // The same text with the hook: cancelled once, and the compilation fails.
    DefRun run;
    EXPECT_FALSE(run.compile(text));
    EXPECT_EQ(run.cancelled, 1);
    EXPECT_EQ(run.said("Invalid character: '/'"), 20u);
}

}  // namespace

// A name that reaches no definition file is an error at the include's line, and nothing waits on it.
TEST(Limits, IncludeOfSomethingOtherThanADefinitionFileIsRefused) {
    DefRun run;
    const std::string fifo = run.dir.file("pipe.dat"), big = run.dir.file("big.dat");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    bytes_write_file(big, {});
    std::filesystem::resize_file(big, (16u << 20) + 1);  // sparse: nothing written
    std::filesystem::create_directory(run.dir.file("sub"));
    EXPECT_FALSE(
        run.compile("DEFINE { A = 1 }\n#inc \"/dev/zero\"\n#inc \"pipe.dat\"\n#inc \"sub\"\n"
                    "#inc \"big.dat\"\nMOSTRAR { A }\n"));
    EXPECT_EQ(run.said("main.dat (2): Error: Not a regular file: '/dev/zero'"), 1u) << run.out;
    EXPECT_EQ(run.said("main.dat (3): Error: Not a regular file: 'pipe.dat'"), 1u) << run.out;
    EXPECT_EQ(run.said("main.dat (4): Error: Not a regular file: 'sub'"), 1u) << run.out;
    EXPECT_EQ(run.said("main.dat (5): Error: File too large (16777217 bytes, max. 16777216): 'big.dat'"), 1u)
        << run.out;
    EXPECT_EQ(run.said("A = 1"), 1u) << run.out;  // the rest of the file is still read
    EXPECT_EQ(run.cancelled, 0);
}
