/*
 * Checks the event heap on its own and then the sequencer that plays a loaded song block by block.
 * Most sequencer tests build tracks in memory, load them into a Song and call seq_block_step, or
 * song.run to go on to the end. Each step acts on the events that are due and then moves the clock
 * on by ticks_per_block, except once the last track has ended. The results are read from the
 * song's state and from its log of calls, which some tests clear after loading so that only
 * playback remains in it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "support/midi_song.h"

namespace {

TEST(EventHeap, PopsInTimeThenTrackOrder) {
    std::srand(7);
    for (int round = 0; round < 50; round++) {
        const int num = 1 + std::rand() % MAX_TRACKS;
        // The heap counts from 1, with the earliest entry at index 1, so the array has one slot
        // more than there are tracks.
        HeapEntry heap[MAX_TRACKS + 1];
        std::vector<HeapEntry> all;
        for (int i = 1; i <= num; i++) {
            // Track numbers are all different, so entries with equal times still have one right
            // order and the sorted copy is a unique answer. They also run backwards through the
            // array, so ties do not start out in order.
            heap[i] = HeapEntry{uint32_t(std::rand() % 4), uint32_t(num - i)};  // many equal times
            all.push_back(heap[i]);
        }
        std::sort(all.begin(), all.end(), heap_before);
        heap_build(heap, num);
        for (int n = num; n >= 1; n--) {
            ASSERT_EQ(heap[1].time, all[num - n].time);
            ASSERT_EQ(heap[1].track, all[num - n].track);
            heap_swap(heap, 1, n);
            // After the swap the popped entry sits at n, outside the n - 1 entries still in the
            // heap. The last pop leaves none, and sifting an empty heap ends the process, as the
            // next test shows.
            if (n > 1) heap_sift_down(heap, n - 1, 1);
        }
    }
}

TEST(EventHeapDeathTest, SiftDownOfAnEmptyHeap) {
    HeapEntry heap[2] = {};
    EXPECT_EXIT(heap_sift_down(heap, 0, 1), ::testing::ExitedWithCode(255), "num > 0");
}

TEST(Sequencer, SameTickEventsActInTrackOrderAndTrackOrderIsKept) {
    MidiTrack t0, t1;
    t1.on(0, 1, 61).on(0, 1, 62).end();  // listed first in the heap build, but track 1
    t0.on(0, 0, 60).cc(0, 0, 7, 90).end();
    Song song;
    ASSERT_EQ(song.load(midi_file_bytes({t0, t1})), 0);
    song.log.calls.clear();
    song.run();
    // After its first event, track 0 is still at tick 0 and goes ahead of track 1 again, so its
    // controller acts before either note of track 1.
    const std::vector<std::string> want = {"on 0 60 100", "upd 0 0", "upd 0 8", "on 1 61 100", "on 1 62 100"};
    EXPECT_EQ(song.log.calls, want);
}

TEST(Sequencer, NoteOnLimitHoldsBackTheRestOfTheBlock) {
    MidiTrack t;
    for (int k = 0; k < 8; k++) t.on(0, 0, 60 + k);
    t.cc(0, 0, 7, 50).end(96);
    Song song;
    // The last argument is the number of note-ons allowed in one block: five of the eight sound in
    // the first step and three in the second.
    seq_configure(song.seq, 44100, 128, 5);
    ASSERT_EQ(song.load(midi_file_bytes({t})), 0);
    seq_block_step(song.ctx);
    EXPECT_EQ(song.calls_with("on ").size(), 5u);
    // The volume change comes after the eighth note, so it has to wait too; overtaking the held
    // notes would change their volume.
    EXPECT_EQ(song.chans.chan[0].volume, 100);
    seq_block_step(song.ctx);
    EXPECT_EQ(song.calls_with("on ").size(), 8u);
    EXPECT_EQ(song.chans.chan[0].volume, 50);
    EXPECT_NEAR(song.seq.tick, 2 * song.seq.ticks_per_block, 1e-9);  // the clock went on meanwhile
}

TEST(Sequencer, TicksPerBlock) {
    Song song;
    ASSERT_EQ(song.load(midi_file_bytes({MidiTrack().end()}, 96)), 0);
    EXPECT_NEAR(song.seq.ticks_per_block, 128 * 1000000.0 / 44100 * 96 / 500000, 1e-12);
    // A block lasts 128 / 44100 s, about 0.0029 s, and a quarter of 96 ticks lasts 0.5 s, which
    // gives about 0.557 ticks. Half the tempo value doubles that.
    EXPECT_NEAR(song.seq.ticks_per_block, 0.557, 0.001);
    EXPECT_DOUBLE_EQ(song.seq.secs_per_block, 128.0 / 44100);
    seq_set_tempo(song.seq, song.mf, 250000);
    EXPECT_NEAR(song.seq.ticks_per_block, 2 * 0.5573, 0.001);
}

TEST(Sequencer, EventsFallDueAtTheirBlock) {
    MidiTrack t;
    t.on(96, 0, 60).tempo(0, 250000).on(96, 0, 62).end();
    Song song;
    ASSERT_EQ(song.load(midi_file_bytes({t}, 96)), 0);
    // First note at tick 96: due in the first block whose rounded tick reaches 96.
    const double tpb = song.seq.ticks_per_block;
    // With 0.557 ticks a block, 95.5 / 0.557 rounds up to 172. The 172 steps below look at clocks
    // up to 171 blocks, tick 95.3, and the next one sees 95.85, which rounds to 96.
    const int first = int(std::ceil((96 - 0.5) / tpb));
    for (int i = 0; i < first; i++) seq_block_step(song.ctx);
    EXPECT_TRUE(song.calls_with("on ").empty());
    seq_block_step(song.ctx);
    ASSERT_EQ(song.calls_with("on ").size(), 1u);
    EXPECT_NEAR(song.seq.ticks_per_block, 2 * tpb, 1e-9);  // the tempo applies from the next advance
    song.run();
    // The last step released the second note and ended the song without advancing the clock.
    EXPECT_GE(song.seq.tick, 191.5);
    // One block earlier the clock was still short of 191.5, so the second note did not come late.
    EXPECT_LT(song.seq.tick - 2 * tpb, 191.5);
    EXPECT_EQ(song.calls_with("on ").size(), 2u);
}

TEST(Sequencer, AfterTheLastTrackTheClockStops) {
    Song song;
    ASSERT_EQ(song.load(midi_file_bytes({MidiTrack().on(10, 0, 60).end(), MidiTrack().end(5)})), 0);
    song.run();
    EXPECT_EQ(song.seq.tracks_active, 0);
    EXPECT_EQ(song.play.tracks_active, 1);  // the step that retired the last track returned at once
    const double pos = song.play.song_pos, tick = song.seq.tick;
    seq_block_step(song.ctx);
    EXPECT_EQ(song.play.tracks_active, 0);
    EXPECT_EQ(song.play.song_pos, pos);
    EXPECT_EQ(song.seq.tick, tick);
}

TEST(Sequencer, FormatTwoPatternsPlayTogether) {
    std::vector<MidiTrack> tracks = {MidiTrack().on(0, 0, 60).end(), MidiTrack().on(0, 1, 64).end()};
    Song song;
    ASSERT_EQ(song.load(midi_file_bytes(tracks, 96, 2)), 0);
    // One step is enough because both patterns start at tick 0 instead of one after the other.
    seq_block_step(song.ctx);
    EXPECT_EQ(song.calls_with("on ").size(), 2u);
}

TEST(Sequencer, ChannelMessagesStampTheirChannel) {
    Song song;
    ASSERT_EQ(song.load(midi_file_bytes({MidiTrack().on(20, 3, 60).end()})), 0);
    song.play.block_counter = 1000;
    while (song.calls_with("on ").empty()) {
        seq_block_step(song.ctx);
        // The test moves the block counter on itself. The note at tick 20 falls due only after
        // several rounds, so its stamp must be above the starting 1000.
        song.play.block_counter++;
    }
    EXPECT_GT(song.chans.chan[3].activity_stamp, 1000);
    EXPECT_EQ(song.chans.chan[2].activity_stamp, 0);
}

TEST(Sequencer, SkipForwardMutesNoteOnsButKeepsOtherMessages) {
    MidiTrack t;
    t.program(0, 0, 5).on(0, 0, 60).cc(96, 0, 7, 30).on(0, 0, 62).on(960, 0, 64).end();
    Song song;
    song.chans.channel_mask = 0x00FF;
    song.play.playing = 1;
    ASSERT_EQ(song.load(midi_file_bytes({t})), 0);
    // Two seconds end at quarter 4, past the events at quarters 0 and 1 but well before the last
    // note at quarter 11.
    seq_skip(song.ctx, 2);  // 4 quarters at 500000
    EXPECT_TRUE(song.calls_with("on ").empty());
    EXPECT_EQ(song.chans.chan[0].program, 5);
    EXPECT_EQ(song.chans.chan[0].volume, 30);
    EXPECT_EQ(song.calls_with("rel ").size(), size_t(NUM_CHANNELS));
    // The mask and the playing flag were set to known values before the skip, so this shows that
    // muting the notes leaves neither changed.
    EXPECT_EQ(song.chans.channel_mask, 0x00FF);
    EXPECT_EQ(song.play.playing, 1);
    EXPECT_NEAR(song.play.song_pos, 2.0, song.seq.secs_per_block);
    song.run();
    EXPECT_EQ(song.calls_with("on "), std::vector<std::string>{"on 0 64 100"});
}

}  // namespace

namespace {

TEST(SynthReset, ClearsTheSongStateForTheNextOne) {
    MidiTrack t;
    t.meta(0, 3, "Karaoke").meta(0, 1, "la").tempo(0, 300000).program(0, 4, 9).cc(0, 4, 7, 10).on(0, 4, 60);
    t.raw(0, {0x3E, 0x40}).end(96);  // leaves a running status behind
    Song song;
    ASSERT_EQ(song.load(midi_file_bytes({t})), 0);
    seq_block_step(song.ctx);
    // These two checks make sure the step really left something behind; without them the reset
    // could pass with nothing to clear.
    ASSERT_EQ(song.mf.lyrics_found, 1);
    ASSERT_EQ(song.seq.tempo, 300000);
    song.log.calls.clear();
    synth_reset(song.ctx);
    EXPECT_EQ(song.mf.lyrics_found, 0);
    EXPECT_EQ(song.mf.lyric_count, 0);
    EXPECT_STREQ(song.mf.track_name[0], "");
    EXPECT_STREQ(song.mf.track_text[0], "");
    EXPECT_EQ(song.mf.running_status[0], 0);
    EXPECT_EQ(song.seq.tracks_active, 0);
    EXPECT_EQ(song.seq.tempo, 500000);
    EXPECT_EQ(song.seq.tick, 0.0);
    EXPECT_EQ(song.play.song_pos, 0.0);
    EXPECT_EQ(song.chans.chan[4].program, 0);
    EXPECT_EQ(song.chans.chan[4].volume, 100);
    // The whole log is compared, so a further call made by the reset, or a change of order, fails
    // here.
    EXPECT_EQ(song.log.calls, (std::vector<std::string>{"macro 0", "voices reset"}));
}

}  // namespace
