/*
 * Follows a MIDI file from bytes to notes: reading it from disk into a MidiFile, parsing its
 * chunks, then decoding the track events while a Song plays. The files are mostly built in memory
 * from headers, chunks and tracks, so a case can state exactly which part is malformed. Results
 * are seen through return codes, the current error code, captured messages and the calls the Song
 * records. Tests that play a song assert the load first, since run depends on it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "support/midi_song.h"

namespace {

// One quarter note at a division of 96. The velocity is left to the helper's default, which
// appears as 100 in the recorded calls.
MidiTrack note_track(int ch = 0) {
    return MidiTrack().on(0, ch, 60).off(96, ch, 60).end();
}

struct ParseCase {
    const char* what;
    Bytes file;
    int result;         // of the parse
    int tracks;         // declared tracks kept on success
    const char* warns;  // a text a message must contain, or null for no message
};

TEST(MidiParse, ChunkAndHeaderCases) {
    const Bytes trk = midi_chunk("MTrk", note_track().bytes);
    // Too few track chunks fail the parse, while extra ones are ignored: 3 declared and 4 present
    // keeps 3. A header longer than six bytes passes with a message, a shorter one is refused. The
    // oversized chunk claims 0x7F000000 bytes, over two thousand million, with nothing behind it.
    const ParseCase cases[] = {
        {"3 declared, 2 present", midi_header(1, 3, 96) + trk + trk, -1, 0, nullptr},
        {"3 declared, 4 present", midi_header(1, 3, 96) + trk + trk + trk + trk, 0, 3, nullptr},
        {"unknown chunk before the tracks", midi_header(1, 1, 96) + midi_chunk("XFIH", Bytes(5, 1)) + trk, 0,
         1, "Unknown chunk type (test.mid -> XFIH, 5 bytes)"},
        {"MTrk before MThd", trk + midi_header(1, 1, 96), -1, 0, nullptr},
        {"two headers", midi_header(1, 1, 96) + midi_header(1, 1, 96) + trk, -1, 0, nullptr},
        {"short header", midi_header(1, 1, 96, 4) + trk, -1, 0,
         "The chunk has less bytes than expected (test.mid -> MThd, 4 bytes)"},
        {"long header", midi_header(1, 1, 96, 8) + trk, 0, 1,
         "The chunk has more bytes than expected (test.mid -> MThd, 8 bytes)"},
        {"format 3", midi_header(3, 1, 96) + trk, 0, 1,
         "The MIDI file format is not 0, 1 or 2 (test.mid -> format 3)"},
        {"format 0 with two tracks", midi_header(0, 2, 96) + trk + trk, 0, 2,
         "The MIDI file format is 0, but has more than one track (test.mid)"},
        {"no tracks", midi_header(1, 0, 96) + trk, -1, 0, "The MIDI file has no tracks (test.mid)"},
        {"129 tracks", midi_header(1, 129, 96) + trk, -1, 0,
         "The MIDI file has too many tracks (129, max. 128) (test.mid)"},
        {"SMPTE division", midi_header(1, 1, 0xE728) + trk, -1, 0,
         "The delta-time values are in SMPTE (not yet implemented) (test.mid)"},
        {"division 0", midi_header(1, 1, 0) + trk, -1, 0, nullptr},
        {"header only", midi_header(1, 1, 96), -1, 0, nullptr},
        {"last chunk runs past the end", midi_header(1, 1, 96) + Bytes(trk.begin(), trk.end() - 1), -1, 0,
         nullptr},
        {"chunk size above the file size", midi_header(1, 1, 96) + Bytes{'M', 'T', 'r', 'k', 0x7F, 0, 0, 0},
         -1, 0, nullptr},
        {"stray bytes after the last track", midi_header(1, 1, 96) + trk + Bytes{0x00}, 0, 1, nullptr},
        {"not a MIDI file", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, -1, 0, nullptr},
    };
    for (const ParseCase& pc : cases) {
        SCOPED_TRACE(pc.what);
        // The sink has to exist before the load to catch its messages, and a new one per row lets
        // count() start from zero.
        CaptureSink msgs;
        Song song;
        // A nonzero code is planted so that the check below can tell a code handed back unchanged
        // from one reset to zero.
        error_set(KERR_ENOENT);
        const int r = song.load(pc.file);
        EXPECT_EQ(r, pc.result);
        EXPECT_EQ(error_code_now(),
                  r < 0 ? int(ERR_FORMATO) : int(KERR_ENOENT));  // success restores the caller's code
        // Failing rows carry a 0 for tracks that is only a filler, so the count is compared after
        // a success alone.
        if (r == 0) {
            EXPECT_EQ(song.mf.num_tracks, pc.tracks);
        }
        if (pc.warns)
            EXPECT_TRUE(msgs.contains(pc.warns)) << msgs.last();
        else
            EXPECT_EQ(msgs.count(), 0u) << msgs.last();
    }
}

TEST(MidiParse, ExtraTracksAreIgnoredAndOnlyDeclaredOnesPlay) {
    // Each track plays on the channel equal to its index, so the channel in a recorded call tells
    // which track it came from.
    std::vector<MidiTrack> tracks = {note_track(0), note_track(1), note_track(2), note_track(3)};
    Song song;
    ASSERT_EQ(song.load(midi_file_bytes(tracks, 96, 1, 3)), 0);
    song.run();
    EXPECT_EQ(song.calls_with("on ").size(), 3u);
    EXPECT_TRUE(song.calls_with("on 3").empty());
}

TEST(MidiParse, RiffRmidFormCarriesTheFile) {
    const Bytes smf = midi_file_bytes({note_track(4)});
    Bytes data = {'d', 'a', 't', 'a'};
    bytes_put32(data, uint32_t(smf.size()));
    data = data + smf;
    // The form's own size is left at 0 and the load must still succeed, so the chunks have to be
    // found without relying on it.
    Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D'};
    // The form header takes 12 bytes and the INFO chunk 8 + 3 + 1, so data starts at offset 24. A
    // reader that forgot the padding byte would look for it at 23.
    riff = riff + Bytes{'I', 'N', 'F', 'O', 3, 0, 0, 0, 'a', 'b', 'c', 0} + data;  // odd chunk, padded
    Song song;
    ASSERT_EQ(song.load(riff, "song.rmi"), 0);
    song.run();
    EXPECT_EQ(song.calls_with("on "), std::vector<std::string>{"on 4 60 100"});

    Song without_data;
    EXPECT_EQ(without_data.load(Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'R', 'M', 'I', 'D'}, "x.rmi"), -1);
}

TEST(MidiRead, FileErrors) {
    ScratchDir dir;
    MidiFile mf;
    // The same MidiFile is reused after each failure. That needs mus_ptr to stay null, because
    // loading over an existing image ends the process, as the death test below shows.
    EXPECT_EQ(midi_read_file(mf, dir.file("missing.mid").c_str()), -1);
    EXPECT_EQ(error_code_now(), KERR_ENOENT);
    bytes_write_file(dir.file("empty.mid"), {});
    EXPECT_EQ(midi_read_file(mf, dir.file("empty.mid").c_str()), -1);
    EXPECT_EQ(error_code_now(), ERR_TAM_CERO);
    EXPECT_EQ(mf.mus_ptr, nullptr);
    // Freeing when there is no image is reported as -1 rather than passed over; after the good
    // read at the end it returns 0.
    EXPECT_EQ(midi_free(mf), -1);
    EXPECT_EQ(midi_read_file(mf, dir.path.c_str()), -1);
    EXPECT_EQ(error_code_now(), KERR_EISDIR);
    // Refused at once, where opening would wait for a writer or never reach an end.
    ASSERT_EQ(mkfifo(dir.file("fifo.mid").c_str(), 0600), 0);
    for (const std::string& odd : {dir.file("fifo.mid"), std::string("/dev/zero")}) {
        EXPECT_EQ(midi_read_file(mf, odd.c_str()), -1) << odd;
        EXPECT_NE(std::string(error_text(error_code_now())).find("Not a regular file"), std::string::npos)
            << odd;
        EXPECT_EQ(mf.mus_ptr, nullptr);
    }

    const Bytes file = midi_file_bytes({note_track()});
    bytes_write_file(dir.file("ok.mid"), file);
    ASSERT_EQ(midi_read_file(mf, dir.file("ok.mid").c_str()), 0);
    EXPECT_EQ(mf.size, long(file.size()));
    EXPECT_EQ(std::memcmp(mf.mus_ptr, file.data(), file.size()), 0);
    EXPECT_EQ(midi_free(mf), 0);
}

// EXPECT_EXIT runs the block in a child process, so the test program survives. The first load sets
// mus_ptr, the second finds it set and exits with 255, naming the failed condition on stderr.
TEST(MidiReadDeathTest, SecondImageIsAProgrammingError) {
    const Bytes file = midi_file_bytes({note_track()});
    EXPECT_EXIT(
        {
            MidiFile mf;
            midi_load_bytes(mf, file.data(), long(file.size()), "a");
            midi_load_bytes(mf, file.data(), long(file.size()), "b");
        },
        ::testing::ExitedWithCode(255), "!mf.mus_ptr");
}

TEST(MidiDecode, VariableLengthQuantities) {
    // Each byte gives seven bits and its high bit says that another follows: 0x81 0x00 is 1 * 128
    // + 0 = 128.
    struct {
        Bytes in;
        int64_t value;
        // How far the read pointer moves, on failure too: four bytes when the quantity is too
        // long, two when the data ends first.
        long used;
    } cases[] = {
        {{0x00}, 0, 1},
        {{0x7F}, 127, 1},
        {{0x81, 0x00}, 128, 2},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, 4},
        {{0x80, 0x80, 0x80, 0x80, 0x00}, -1, 4},  // five bytes: not a quantity
        {{0x81, 0x80}, -1, 2},                    // cut off by the end
    };
    for (const auto& c : cases) {
        const uint8_t* p = c.in.data();
        EXPECT_EQ(midi_read_vlq(p, c.in.data() + c.in.size()), c.value);
        EXPECT_EQ(p - c.in.data(), c.used);
    }
}

TEST(MidiDecode, RunningStatusSurvivesSystemAndMetaEvents) {
    MidiTrack t;
    t.on(0, 2, 60).raw(0, {62, 100}).raw(0, {64, 100});  // one status byte, three notes
    // The data 65, 100 after the system-exclusive message and 67, 0 after the meta event and F8
    // still belong to the status byte of the first note.
    t.sysex(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7}).raw(0, {65, 100});
    t.meta(0, 1, "x").raw(0, {0xF8}).raw(0, {67, 0});  // velocity 0: note off
    t.end();
    Song song;
    ASSERT_EQ(song.load(midi_file_bytes({t})), 0);
    song.run();
    const std::vector<std::string> want = {"on 2 60 100", "on 2 62 100", "on 2 64 100", "on 2 65 100",
                                           "off 2 67"};
    // The text "o" matches both on and off, so the order between the two kinds is checked as well.
    EXPECT_EQ(song.calls_with("o"), want);
}

TEST(MidiDecode, SystemCommonBytesAreSkippedBySize) {
    MidiTrack t;
    // F1 and F3 carry one data byte, F2 two and F6 none. A wrong size would make the decoder read
    // the next delta time from the wrong place and miss the closing note.
    t.raw(0, {0xF1, 0x10}).raw(0, {0xF2, 0x01, 0x02}).raw(0, {0xF3, 0x05}).raw(0, {0xF6}).on(0, 0, 61).end();
    Song song;
    ASSERT_EQ(song.load(midi_file_bytes({t})), 0);
    song.run();
    EXPECT_EQ(song.calls_with("on "), std::vector<std::string>{"on 0 61 100"});
}

TEST(MidiDecode, MalformedTrackEndsAloneAndChunkEndBoundsEveryTrack) {
    // The valid note on channel 1 after the bad bytes must stay silent, because the track ends at
    // its first malformed event.
    MidiTrack no_status;  // data bytes before any status byte
    no_status.raw(0, {60, 100}).on(0, 1, 60).end();
    MidiTrack cut;  // no end-of-track event; the last note-on lost its velocity byte
    // The next byte in the file is the 'M' of the following chunk, 77. Reading past the chunk's
    // end would play "on 2 64 77".
    cut.on(0, 2, 62).raw(10, {0x92, 64});
    MidiTrack cut_delta;  // a delta time cut off by the chunk's end
    cut_delta.on(0, 3, 63).bytes.push_back(0x81);
    MidiTrack good = note_track(4);
    Song song;
    ASSERT_EQ(song.load(midi_file_bytes({no_status, cut, cut_delta, good})), 0);
    song.run();
    const std::vector<std::string> want = {"on 2 62 100", "on 3 63 100", "on 4 60 100"};
    EXPECT_EQ(song.calls_with("on "), want);
    // The broken tracks must count as ended too, or the song would never finish.
    EXPECT_EQ(song.seq.tracks_active, 0);
}

TEST(MidiDecode, TextsGoToTheTrackSlots) {
    MidiTrack t;
    t.meta(0, 3, "A rather long track name beyond 29")
        .meta(0, 1, "text")
        .meta(0, 5, "lyric")
        .meta(0, 6, "mark");
    // The 0x7F event comes after the mark and must not replace it in track_text.
    t.meta(0, 0x7F, "sequencer specific").end();
    Song song;
    // The texts are on the second track, which shows that the slots go by track index and that
    // slot 0 stays empty.
    ASSERT_EQ(song.load(midi_file_bytes({MidiTrack().end(), t})), 0);
    song.run();
    EXPECT_STREQ(song.mf.track_name[1], "A rather long track name beyo");
    EXPECT_EQ(std::strlen(song.mf.track_name[1]), 29u);
    EXPECT_STREQ(song.mf.track_text[1], "mark");
    EXPECT_STREQ(song.mf.track_name[0], "");
}

// A name is recognised by how it starts, with case respected: "Karaoke Song" counts, "karaoke"
// does not. The name sits on track 1, so "Soft Karaoke", which points to the track after its own,
// gives 1 + 1 = 2.
TEST(MidiDecode, KaraokeNames) {
    struct {
        const char* name;
        int found;
        int lyrics_track;  // relative to the track that carries the name
    } cases[] = {
        {"Karaoke", 1, 0},     {"Karaok", 0, 0},       {"Soft Karaoke", 1, 1},
        {"Soft Karaok", 0, 0}, {"Words", 1, 0},        {"Word", 0, 0},
        {"karaoke", 0, 0},     {"Karaoke Song", 1, 0}, {"Words and music", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Song song;
        ASSERT_EQ(song.load(midi_file_bytes({MidiTrack().end(), MidiTrack().meta(0, 3, c.name).end()})), 0);
        song.run();
        EXPECT_EQ(song.mf.lyrics_found, c.found);
        if (c.found) {
            EXPECT_EQ(song.mf.lyrics_track, 1 + c.lyrics_track);
        }
    }
}

TEST(MidiDecode, LyricsCountedOnlyOnTheLyricsTrack) {
    MidiTrack words;
    // The two text events count, the name event does not, nor does the text on the other track,
    // which makes 2.
    words.meta(0, 3, "Words").meta(10, 1, "la").meta(10, 1, "li").end();
    MidiTrack other;
    other.meta(5, 1, "not a lyric").end();
    Song song;
    ASSERT_EQ(song.load(midi_file_bytes({words, other})), 0);
    song.run();
    EXPECT_EQ(song.mf.lyric_count, 2);
}

}  // namespace
