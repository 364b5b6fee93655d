/*
 * Checks seq_prescan, which runs through a loaded song without sound and works out what playback
 * needs: the instruments, drums and keys the notes reach, tracks that keep to one channel, use of
 * reverb and echo, the lyrics, the length and the first tempo. Tests about instruments add them
 * first, then fill the bank defaults, then scan. Results land in the tables, the MidiFile, the
 * sequencer and the play state. The scan must put channels and sequencer back, so that playback
 * starts as if nothing had run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "instruments/banks.h"
#include "support/midi_song.h"

namespace {

struct PrescanTest : ::testing::Test {
    std::unique_ptr<InstrumentTables> tables = std::make_unique<InstrumentTables>();
    BankSet juego;
    Song song;

    // The returned index serves twice: it ties the instrument to a bank and program here, and it
    // finds the used flag in the tables after the scan.
    int add_instrument(int bank, int program) {
        const int i = tables_add_instrument(*tables, instrument_new());
        set_instrument(i, &juego, bank, program);
        return i;
    }
    int add_drum(int kit, int key) {
        const int d = tables_add_drum(*tables, drum_new());
        set_drum(d, &juego, kit, key);
        return d;
    }
    void SetUp() override { bank_set_init(&juego); }
    void TearDown() override {
        tables_clear(*tables);
        bank_set_free(&juego);
    }
    // A failed ASSERT returns from this helper only: the prescan is skipped, but the calling test
    // goes on to its own checks.
    void scan(const std::vector<MidiTrack>& tracks, int division = 96) {
        ASSERT_EQ(song.load(midi_file_bytes(tracks, division)), 0);
        seq_prescan(song.ctx, *tables, juego);
    }
    bool ins_used(int i) const { return tables->instruments[i]->used; }
    bool drum_used(int d) const { return tables->drums[d]->used; }
};

TEST_F(PrescanTest, MarksWhatTheNotesPlayAndLeavesTheChannelsAsTheyWere) {
    const int piano = add_instrument(0, 0), bank0_prog5 = add_instrument(0, 5),
              bank8_prog5 = add_instrument(8, 5);
    const int kick = add_drum(0, 36), hat = add_drum(0, 42), kit16_kick = add_drum(16, 36);
    bank_fill_defaults(&juego);
    tables->instruments[bank0_prog5]->used = 1;  // left from an earlier song

    MidiTrack t0, t1;
    // The bank select comes before the program change, so program 5 is looked up in bank 8 and the
    // one in bank 0 must end up unmarked.
    t0.cc(0, 0, 0, 8).program(0, 0, 5).on(10, 0, 60, 0);  // bank 8 program 5, velocity 0 counts
    t0.on(0, 1, 60).on(0, 9, 36);                         // program 0; kit 0
    t1.sysex(5, {0x41, 0x10, 0x42, 0x12, 0x40, 0x13, 0x15, 0x01, 0x17, 0xF7});  // part 3 = channel 2: drums
    // Channel 2 is a drum part by now, so program 16 selects a kit and key 36 marks kit16_kick
    // instead of a melodic instrument.
    t1.program(0, 2, 16).on(0, 2, 36).end();
    t0.end();
    scan({t0, t1});

    EXPECT_TRUE(ins_used(piano));
    EXPECT_FALSE(ins_used(bank0_prog5));
    EXPECT_TRUE(ins_used(bank8_prog5));
    EXPECT_TRUE(drum_used(kick));
    EXPECT_FALSE(drum_used(hat));
    EXPECT_TRUE(drum_used(kit16_kick));
    // Only bit 9 may be set. The bit for channel 2, 0x0004, was needed during the scan and has to
    // be gone afterwards.
    EXPECT_EQ(song.chans.drum_mask, 0x0200);
    EXPECT_EQ(song.chans.chan[0].program, 0);
    EXPECT_EQ(song.chans.chan[0].bank, 0);
    EXPECT_EQ(song.chans.chan[2].program, 0);
    EXPECT_TRUE(song.calls_with("on ").empty());  // no sound
}

// The keys each instrument plays, as its zones see them (after the instrument's transpose), for the
// needed pass; a new scan forgets the last song's.
TEST_F(PrescanTest, RecordsTheKeysEachInstrumentPlays) {
    const int piano = add_instrument(0, 0), organ = add_instrument(0, 19);
    tables->instruments[organ]->transpose = -12;
    // Bit 0 of word 1 stands for key 64, which this song does not play on the piano, so the exact
    // comparison below fails if the bit survives.
    tables->instruments[piano]->used_keys[1] = 1;  // left from an earlier song
    bank_fill_defaults(&juego);
    MidiTrack t0;
    t0.on(0, 0, 21).on(0, 0, 108).program(0, 1, 19).on(0, 1, 64).on(0, 1, 5).end();
    scan({t0});
    // Keys are kept in two 64-bit words: key 21 is bit 21 of word 0, and key 108 is bit 108 - 64 =
    // 44 of word 1.
    EXPECT_EQ(tables->instruments[piano]->used_keys[0], uint64_t{1} << 21);
    EXPECT_EQ(tables->instruments[piano]->used_keys[1], uint64_t{1} << (108 - 64));
    EXPECT_EQ(tables->instruments[organ]->used_keys[0],
              uint64_t{1} << 52 | uint64_t{1});  // 64 - 12; 5 - 12 at 0
    EXPECT_EQ(tables->instruments[organ]->used_keys[1], 0u);
}

TEST_F(PrescanTest, XgBankSelect127DuringTheScan) {
    const int piano = add_instrument(0, 0);
    const int kit0 = add_drum(0, 42);
    bank_fill_defaults(&juego);
    MidiTrack t;
    // The same bank select is sent on two channels, before and after the Yamaha message, with
    // different results. The scan therefore has to follow the mode in event order.
    t.cc(0, 0, 0, 127).program(0, 0, 0).on(0, 0, 50);  // before any Yamaha message: melodic
    t.sysex(0, {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7});
    t.cc(0, 1, 0, 127).program(0, 1, 0).on(0, 1, 50).end();
    scan({t});
    EXPECT_TRUE(ins_used(piano));
    // The kit was given a drum at key 42 alone, yet the note on key 50 must mark it once the
    // defaults are filled in.
    EXPECT_TRUE(drum_used(kit0));
    EXPECT_EQ(song.chans.drum_mask, 0x0200);
    EXPECT_EQ(song.chans.xg_mode, 0);
}

TEST_F(PrescanTest, SingleChannelPerTrack) {
    std::vector<MidiTrack> tracks(4);
    tracks[0].on(0, 3, 60).off(10, 3, 60).end();
    tracks[1].on(0, 3, 60).off(10, 4, 60).end();  // a note-off counts too
    tracks[2].cc(0, 5, 7, 100).end();             // no notes
    tracks[3].off(0, 15, 1).end();
    scan(tracks);
    // 255 stands both for a track that uses several channels and for one without notes. Track 1
    // gets it because its note off is on channel 4 while its note on is on 3.
    const uint8_t want[] = {3, 255, 255, 15};
    EXPECT_EQ(std::memcmp(song.mf.single_channel, want, 4), 0);
}

TEST_F(PrescanTest, ReverbControllerFlag) {
    scan({MidiTrack().cc(0, 0, 7, 100).end()});
    EXPECT_EQ(song.seq.reverb_ctrl_used, 0);
    Song again;
    // Controller 91 comes with value 0 and on the second track: its presence sets the flag,
    // whatever the value.
    ASSERT_EQ(again.load(midi_file_bytes({MidiTrack().end(), MidiTrack().cc(50, 4, 91, 0).end()})), 0);
    seq_prescan(again.ctx, *tables, juego);
    EXPECT_EQ(again.seq.reverb_ctrl_used, 1);
}

TEST_F(PrescanTest, EchoFlagNeedsAConnectedXgDelay) {
    const MidiTrack type = MidiTrack().sysex(0, {0x43, 0x10, 0x4C, 0x02, 0x01, 0x40, 0x06, 0x00, 0xF7});
    const MidiTrack conn = MidiTrack().sysex(0, {0x43, 0x10, 0x4C, 0x02, 0x01, 0x5A, 0x01, 0xF7});
    const MidiTrack chorus = MidiTrack().sysex(0, {0x43, 0x10, 0x4C, 0x02, 0x01, 0x40, 0x41, 0x00, 0xF7});
    // The flag needs the delay type and the connection together, in either order; a connected
    // chorus alone leaves it at 0.
    struct {
        std::vector<MidiTrack> events;
        int echo;
    } cases[] = {
        {{type}, 0},         {{conn}, 0},
        {{type, conn}, 1},   {{conn, type, chorus}, 1},  // never goes back to 0
        {{conn, chorus}, 0},
    };
    for (const auto& c : cases) {
        MidiTrack t;
        // The pieces are bare events without an end-of-track event, so their bytes can be joined
        // and closed once.
        for (const MidiTrack& e : c.events) t.bytes.insert(t.bytes.end(), e.bytes.begin(), e.bytes.end());
        t.end();
        Song s;
        ASSERT_EQ(s.load(midi_file_bytes({t})), 0);
        // Clearing the log after the load makes eco[0] the first call of the scan itself.
        s.log.calls.clear();
        seq_prescan(s.ctx, *tables, juego);
        EXPECT_EQ(s.seq.echo_used, c.echo);
        EXPECT_EQ(s.chans.var_connection + s.chans.var_type, 0);  // playback starts from the defaults
        EXPECT_EQ(s.chans.xg_mode, 0);
        const auto eco = s.calls_with("eco ");
        // A reset and a free open the scan and another reset closes it. The assertion also guards
        // the indexing below.
        ASSERT_GE(eco.size(), 3u);
        EXPECT_EQ(eco[0], "eco reset");
        EXPECT_EQ(eco[1], "eco free");
        EXPECT_EQ(eco.back(), "eco reset");
    }
}

TEST_F(PrescanTest, LyricsIndexFromTheSoftKaraokeTrack) {
    MidiTrack names, words, other;
    // The name on track 0 points to track 1 for the lyrics. Only the type 1 texts there are
    // indexed, not its type 5 event nor the text on track 2.
    names.meta(0, 3, "Soft Karaoke").end();
    words.meta(0, 3, "Words").meta(10, 1, "\\Twin").meta(10, 1, "kle ").meta(0, 5, "not indexed").end();
    other.meta(5, 1, "@KMIDI KARAOKE FILE").end();
    scan({names, words, other});
    ASSERT_EQ(song.seq.num_lyrics, 2);
    EXPECT_EQ(song.mf.lyrics_track, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(song.seq.lyrics[0].text), song.seq.lyrics[0].len),
              "\\Twin");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(song.seq.lyrics[1].text), song.seq.lyrics[1].len),
              "kle ");
}

// Copies each lyric by its stored length, so no terminator is relied on.
std::vector<std::string> lyric_texts(const Sequencer& seq) {
    std::vector<std::string> out;
    for (int i = 0; i < seq.num_lyrics; ++i)
        out.emplace_back(reinterpret_cast<const char*>(seq.lyrics[i].text), seq.lyrics[i].len);
    return out;
}

// Without a track named for lyrics: the lyric events, else the text events of the track that carries
// karaoke markers; a named track still wins, and one stray slash is no karaoke.
TEST_F(PrescanTest, LyricsWithoutAKaraokeTrackName) {
    struct Case {
        const char* what;
        std::vector<MidiTrack> tracks;
        int track, meta_type;
        std::vector<std::string> lyrics;
    };
    // When two tracks have lyric events, the first one is taken, so "late" is left out. In the
    // second row the marker in track 0 is in a name event and does not count, which leaves track
    // 1.
    const std::vector<Case> cases = {
        {"lyric events",
         {MidiTrack().meta(0, 1, "@Tsong").meta(0, 5, "Hel").meta(5, 5, "lo\r").end(),
          MidiTrack().meta(0, 1, "x").meta(2, 5, "late").end()},
         0,
         5,
         {"Hel", "lo\r"}},
        {"karaoke markers in text events",
         {MidiTrack().meta(0, 3, "@TTwinkle").end(),
          MidiTrack().meta(0, 1, "@KMIDI KARAOKE FILE").meta(4, 1, "\\Twin").meta(4, 1, "kle").end()},
         1,
         1,
         {"@KMIDI KARAOKE FILE", "\\Twin", "kle"}},
        {"a named track",
         {MidiTrack().meta(0, 5, "sung").end(), MidiTrack().meta(0, 3, "Words").meta(1, 1, "la").end()},
         1,
         1,
         {"la"}},
        {"no karaoke", {MidiTrack().meta(0, 1, "/usr/share").meta(0, 1, "text").end()}, 0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Song fresh;
        ASSERT_EQ(fresh.load(midi_file_bytes(c.tracks, 96)), 0);
        seq_prescan(fresh.ctx, *tables, juego);
        EXPECT_EQ(lyric_texts(fresh.seq), c.lyrics);
        EXPECT_EQ(fresh.mf.lyrics_found, c.lyrics.empty() ? 0 : 1);
        // With no lyrics found, the track and event type mean nothing and are not compared.
        if (c.lyrics.empty()) continue;
        EXPECT_EQ(fresh.mf.lyrics_track, c.track);
        EXPECT_EQ(fresh.mf.lyrics_meta, c.meta_type);
        // Playback counts the same events as sung.
        fresh.run();
        EXPECT_EQ(fresh.mf.lyric_count, int(c.lyrics.size()));
    }
}

TEST_F(PrescanTest, LengthWithoutTempoEvents) {
    scan({MidiTrack().on(100, 0, 60).off(380, 0, 60).end(), MidiTrack().end(500)}, 120);
    // The track that ends last sets the length, even if only by its end event: 500 ticks against
    // 100 + 380 = 480. At 120 ticks to a quarter note of 0.5 s that is about 2.08 s.
    EXPECT_NEAR(song.play.song_len, 500 * 0.5 / 120, 1e-9);
    EXPECT_EQ(song.seq.initial_tempo, 500000);
}

TEST_F(PrescanTest, LateTempoEventSetsTheInitialTempo) {
    MidiTrack conductor, notes;
    conductor.tempo(4 * 4 * 96, 1000000).tempo(8 * 96, 250000).end();  // bar 5, then bar 7
    notes.on(0, 0, 60).off(4 * 4 * 96 + 12 * 96, 0, 60).end();
    scan({conductor, notes});
    // The length counts the 16 quarters before the first tempo event at the default 0.5 s: 8 + 8 +
    // 1 = 17 s.
    EXPECT_NEAR(song.play.song_len, 16 * 0.5 + 8 * 1.0 + 4 * 0.25, 1e-9);
    EXPECT_EQ(song.seq.initial_tempo, 1000000);
    EXPECT_EQ(song.seq.tempo, 1000000);  // the opening plays at that tempo
    // A block lasts 128 / 44100 s, which at one quarter note per second and 96 ticks per quarter
    // makes about 0.279 ticks.
    EXPECT_NEAR(song.seq.ticks_per_block, 128 * 1000000.0 / 44100 * 96 / 1000000, 1e-12);
    EXPECT_EQ(song.seq.tracks_active, 2);  // rewound
    EXPECT_EQ(song.seq.tick, 0.0);

    // Starting from the tempo the first scan left behind would count the opening at 1.0 s per
    // quarter and give 25 instead of 17.
    seq_prescan(song.ctx, *tables, juego);  // a second scan measures the same
    EXPECT_NEAR(song.play.song_len, 17.0, 1e-9);
    song.run();
    EXPECT_EQ(song.calls_with("off ").size(), 1u);
    // Playback does open at the initial tempo, so the position reaches 16 + 8 + 1 = 25 s, give or
    // take two blocks.
    EXPECT_NEAR(song.play.song_pos, 16 * 1.0 + 8 * 1.0 + 4 * 0.25, 2 * song.seq.secs_per_block);
}

}  // namespace

namespace {

TEST_F(PrescanTest, TempoOfZeroOrTooShortIsIgnored) {
    MidiTrack t;
    // The first event holds a tempo of 0, which cannot serve as the divisor in ticks per block;
    // the second has one data byte where a tempo takes three. With both ignored, the note at tick
    // 96 is one default quarter in, hence 0.5 s.
    t.raw(0, {0xFF, 0x51, 0x03, 0, 0, 0}).raw(0, {0xFF, 0x51, 0x01, 0x07}).on(96, 0, 60).end();
    scan({t});
    EXPECT_NEAR(song.play.song_len, 0.5, 1e-9);
    EXPECT_EQ(song.seq.initial_tempo, 500000);
    EXPECT_GT(song.seq.ticks_per_block, 0.5);
    song.run(1000);
    EXPECT_EQ(song.seq.tracks_active, 0);
}

}  // namespace
