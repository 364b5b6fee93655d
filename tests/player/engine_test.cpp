// The engine as the program wires it: the live messages' timing, the read-outs, open and play and the
// transport operations.
#include "player/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "player/transport.h"
#include "support/capture_sink.h"
#include "support/engine_rig.h"
#include "support/midi_writer.h"
#include "support/sample_files.h"

namespace {

// Eight blocks of 128 frames per buffer, effects off, one held instrument on program 0.
struct LiveRig : EngineRig {
    std::vector<int16_t> buf;
    LiveRig() : EngineRig(8), buf(2 * e.run.samples_per_buffer) {
        InstrumentMaker m = maker();
        int sample = m.add_sample(20000, 60, 1000, 19000);
        m.add_instrument(0, 0, sample, m.add_envelope(0, 0, 0, 10, 100, 5, 1));
        bank_fill_defaults(&e.juego);
    }
    // The first block of the buffer whose output is not silent, or -1.
    int first_sounding_block() const {
        for (size_t i = 0; i < buf.size(); i++)
            if (buf[i] != 0) return int(i / 2 / e.run.tam_blq);
        return -1;
    }
    int64_t block_us(int blocks) const {
        return int64_t(blocks) * e.run.tam_blq * 1000000 / e.run.mixing_rate;
    }
};

TEST(Engine, WiredEngineHasEveryConnection) {
    LiveRig r;
    EXPECT_EQ(engine_check(r.e), nullptr);
    r.e.render.hooks.block_events = nullptr;
    EXPECT_STREQ(engine_check(r.e), "renderer -> block events");
}

TEST(Engine, LiveNoteSoundsInTheBlockItsStampFallsIn) {
    // The buffer handed out at `now` stands for the buffer's worth of time before it: a message stamped
    // inside block k's share of that time sounds from block k on.
    for (int stamp_blocks : {0, 3, 7}) {
        SCOPED_TRACE(stamp_blocks);
        LiveRig r;
        const int64_t now = 10'000'000;
        const int64_t window = now - r.block_us(8);
        ASSERT_TRUE(engine_post_midi(r.e, 0x90, 60, 100, window + r.block_us(stamp_blocks) + 100));
        r.render(r.buf.data(), now);
        EXPECT_EQ(r.first_sounding_block(), stamp_blocks);
    }
}

TEST(Engine, LiveNotesKeepTheirSpacingAcrossBuffers) {
    LiveRig r;
    const int64_t now = 10'000'000;
    // Stamped in the time of the second buffer: it waits through the first one.
    engine_post_midi(r.e, 0x90, 60, 100, now + r.block_us(2) + 50);
    r.render(r.buf.data(), now);
    EXPECT_EQ(r.first_sounding_block(), -1);
    r.render(r.buf.data(), now + r.block_us(8));
    EXPECT_EQ(r.first_sounding_block(), 2);
}

TEST(Engine, PortMessagesWithRunningStatusPlayThroughTheQueue) {
    LiveRig r;
    const uint8_t note_on[] = {0x90, 60, 100}, data_only[] = {64, 100}, clock[] = {0xF8};
    engine_live_input(r.e, note_on, 3, 0);
    engine_live_input(r.e, clock, 1, 0);
    engine_live_input(r.e, data_only, 2, 0);
    r.render(r.buf.data(), 1'000'000);
    EXPECT_EQ(r.e.render.voices_sounding, 2);
    EXPECT_EQ(r.first_sounding_block(), 0);
}

TEST(Engine, SystemExclusiveFromThePortActsAsTheFilesDoes) {
    LiveRig r;
    // GS: part 10's drum switch off (MIDI channel 10 plays melodic), then an XG message.
    const uint8_t gs[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x15, 0x00, 0x1B, 0xF7};
    const uint8_t xg_on[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    uint8_t dump[100] = {0xF0, 0x43};
    dump[99] = 0xF7;
    engine_live_input(r.e, gs, sizeof gs, 0);
    engine_live_input(r.e, xg_on, sizeof xg_on, 0);
    engine_live_input(r.e, dump, sizeof dump, 0);  // too long for the queue
    ASSERT_TRUE(chan_is_drum(r.e.chans, 9));
    r.render(r.buf.data(), 1'000'000);
    EXPECT_FALSE(chan_is_drum(r.e.chans, 9));
    EXPECT_EQ(r.e.chans.xg_mode, 1);
    EXPECT_EQ(midi_queue_dropped(r.e.live), 1u);
}

// Notes struck, then a flood past the queue's size, then their note-offs, which the full queue drops:
// they are played all the same, so nothing is left sounding.
TEST(Engine, AFloodLeavesNoNoteSounding) {
    LiveRig r;
    for (uint8_t key = 40; key < 50; key++) {
        const uint8_t on[] = {0x90, key, 100};
        engine_live_input(r.e, on, 3, 0);
    }
    const uint8_t volume[] = {0xB0, 7, 100};
    for (int i = 0; i < 2000; i++) engine_live_input(r.e, volume, 3, 0);
    for (uint8_t key = 40; key < 50; key++) {
        const uint8_t off[] = {0x80, key, 0};
        engine_live_input(r.e, off, 3, 0);
    }
    ASSERT_GT(midi_queue_dropped(r.e.live), 0u);
    for (int i = 0; i < 50; i++) r.render(r.buf.data(), 1'000'000 + i * r.block_us(8));
    EXPECT_EQ(r.e.render.voices_sounding, 0);
}

TEST(Engine, ReadoutsFollowTheRenderedBuffers) {
    LiveRig r;
    EXPECT_EQ(engine_readouts(r.e).buffers, 0u);
    engine_post_midi(r.e, 0xB0, 7, 90, 0);  // channel volume
    engine_post_midi(r.e, 0x90, 64, 100, 0);
    r.render(r.buf.data(), 1'000'000);
    const Readouts& shown = engine_readouts(r.e);
    EXPECT_EQ(shown.buffers, 1u);
    EXPECT_EQ(shown.voices_sounding, 1);
    EXPECT_EQ(shown.chan[0].volume, 90);
    EXPECT_EQ(shown.voice[r.e.voices.order[r.e.voices.count - 1]].key, 64);
    r.render(r.buf.data(), 2'000'000);
    EXPECT_EQ(engine_readouts(r.e).buffers, 2u);
}

// What the console screens draw: each buffer's own output peaks, the tracks' texts and channels, and
// the drum parameters an NRPN set.
TEST(Engine, ReadoutsCarryPeaksTracksAndDrumParameters) {
    LiveRig r;
    r.e.render.meters = 1;
    MidiTrack first, second;
    first.meta(0, 3, "Lead").on(0, 0, 60).off(960, 0, 60).end(0);
    second.meta(0, 3, "Drums")
        .cc(0, 9, 99, 0x18)
        .cc(0, 9, 98, 38)
        .cc(0, 9, 6, 70)
        .on(0, 9, 38)
        .off(10, 9, 38);
    second.end(950);
    ASSERT_EQ(r.open(midi_file_bytes({first, second}, 96, 1)), SONG_PLAYING);
    r.render(r.buf.data());
    const Readouts& playing = engine_readouts(r.e);
    EXPECT_GT(playing.peak_left, 100);
    EXPECT_GT(playing.peak_right, 100);
    ASSERT_EQ(playing.num_tracks, 2);
    EXPECT_STREQ(playing.track[0].name, "Lead");
    EXPECT_EQ(playing.track[0].channel, 0);
    EXPECT_STREQ(playing.track[1].name, "Drums");
    EXPECT_EQ(playing.track[1].channel, 9);
    EXPECT_EQ(playing.track[0].next_seconds, 5);  // the note-off, 960 ticks at 120 bpm
    EXPECT_EQ(playing.drum_param[9][DRUM_PITCH][38], 70);
    EXPECT_EQ(playing.drum_param[9][DRUM_PITCH][36], 64);

    // The peaks are the newest buffer's: silence after the note shows none.
    engine_pause_toggle(r.e);
    for (int i = 0; i < 40; i++) r.render(r.buf.data());
    EXPECT_EQ(engine_readouts(r.e).peak_left, 0);
}

Bytes two_second_song() {
    MidiTrack t;
    t.on(0, 0, 60).off(384, 0, 60).end(0);  // 96 ticks per quarter at 120 bpm: 2 s
    return midi_file_bytes({t}, 96, 0);
}

TEST(Engine, OpenPauseSkipAndRestart) {
    LiveRig r;
    ASSERT_EQ(r.open(two_second_song()), SONG_PLAYING);
    EXPECT_EQ(r.e.play.playing, 1);
    EXPECT_NEAR(r.e.play.song_len, 2.0, 0.01);
    r.render(r.buf.data());
    EXPECT_EQ(r.first_sounding_block(), 0);

    engine_pause_toggle(r.e);
    EXPECT_EQ(r.e.play.playing, 0);
    const double paused_at = r.e.play.song_pos;
    for (int i = 0; i < 40; i++) r.render(r.buf.data());  // the released note dies away
    EXPECT_EQ(r.e.play.song_pos, paused_at);
    EXPECT_EQ(r.first_sounding_block(), -1);
    engine_pause_toggle(r.e);

    engine_skip(r.e, 1);
    EXPECT_NEAR(r.e.play.song_pos, paused_at + 1.0, 0.01);
    EXPECT_EQ(r.e.play.playing, 1);
    engine_skip(r.e, 5);  // past the end: simply the end
    r.render(r.buf.data());
    EXPECT_EQ(r.e.play.tracks_active, 0);
    EXPECT_EQ(r.first_sounding_block(), -1);
}

TEST(Engine, RestartOpensTheCurrentFileAgain) {
    LiveRig r;
    const std::string path = testing::TempDir() + "kobla_restart.mid";
    bytes_write_file(path, two_second_song());
    ASSERT_EQ(engine_open_song(r.e, path.c_str()), SONG_PLAYING);
    engine_skip(r.e, 1);
    ASSERT_EQ(engine_restart(r.e), SONG_PLAYING);
    EXPECT_EQ(r.e.play.file_name, path);
    EXPECT_EQ(r.e.play.song_pos, 0.0);
    EXPECT_EQ(r.e.play.playing, 1);
    std::filesystem::remove(path);
}

TEST(Engine, UnreadableSongIsReportedAndLeavesNoSong) {
    LiveRig r;
    CaptureSink sink;
    const Bytes junk = {'M', 'T', 'h', 'x', 0, 0};
    EXPECT_EQ(r.open(junk), SONG_NOT_READ);
    EXPECT_EQ(r.e.play.playing, 0);
    EXPECT_TRUE(sink.contains("(song.mid)")) << sink.last();
    EXPECT_EQ(song_result_exit_code(SONG_NOT_READ), 0);
    EXPECT_EQ(song_result_exit_code(SONG_SAMPLES_FAILED), -1);
    EXPECT_EQ(song_result_exit_code(SONG_OUT_OF_MEMORY), 1);
}

TEST(Engine, ReportsMadeUnderTheLockAreShownAfterIt) {
    LiveRig r;
    CaptureSink sink;
    {
        EngineLock hold(r.e);
        error_message(SEGUIR, "first");
        error_message(SEGUIR, "second");
        EXPECT_EQ(sink.count(), 0u);
    }
    EXPECT_EQ(sink.texts(), (std::vector<std::string>{"first", "second"}));
}

// Where the build checks the lock, a function whose contract is "the caller holds the lock" fails its
// assertion without it, and with it held by another thread; the audio thread's try-lock counts as held.
TEST(EngineLockDeathTest, HeldOnlyFunctionsAssertThatTheCallerHoldsTheLock) {
    if (!ENGINE_LOCK_CHECKS) GTEST_SKIP() << "this build compiles the lock checks out";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LiveRig r;
    const int frames = r.e.run.samples_per_buffer;
    EXPECT_DEATH(engine_release_notes(r.e), "lock_owner");
    EXPECT_DEATH(engine_render_held(r.e, r.buf.data(), frames, 0), "lock_owner");
    EXPECT_DEATH(
        {
            std::atomic<bool> taken{false};
            std::thread other([&] {
                EngineLock hold(r.e);
                taken = true;
                std::this_thread::sleep_for(std::chrono::hours(1));
            });
            while (!taken) std::this_thread::yield();
            engine_release_notes(r.e);
        },
        "lock_owner");

    {
        EngineLock hold(r.e);
        engine_release_notes(r.e);
        engine_render_held(r.e, r.buf.data(), frames, 0);
    }
    r.render(r.buf.data());
    EXPECT_EQ(r.e.lock_owner.load(), std::thread::id());
}

TEST(Engine, VolumeIsClampedAndTaken) {
    LiveRig r;
    engine_set_volume(r.e, -80.0f);
    EXPECT_EQ(r.e.run.main_volume_db, -79.0f);
    EXPECT_EQ(r.e.run.main_gain, 0.0f);
    engine_set_volume(r.e, 6.0f);
    EXPECT_NEAR(r.e.run.main_gain, 1.9953f, 1e-4);
}

}  // namespace

// Notes every quarter second on channel 0; program 1 at 1 s, volume 60 at 1.5 s, then at 2.5 s twice the
// tempo and at 3 s program 0 and volume 120: the state at 2 s is none of the start's or the end's.
Bytes changing_song() {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>>
        at;  // 96 ticks per quarter at 120 bpm: 192 a second
    for (uint32_t tick = 0; tick < 1400; tick += 48) {
        at.push_back({tick, {0x90, 60, 100}});
        at.push_back({tick + 40, {0x80, 60, 0}});
    }
    at.push_back({0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}});  // 500000 us a quarter
    at.push_back({192, {0xC0, 1}});
    at.push_back({288, {0xB0, 7, 60}});
    at.push_back({480, {0xFF, 0x51, 3, 0x03, 0xD0, 0x90}});  // 250000 us a quarter
    at.push_back({576, {0xC0, 0}});
    at.push_back({576, {0xB0, 7, 120}});
    std::stable_sort(at.begin(), at.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    MidiTrack t;
    uint32_t prev = 0;
    for (const auto& [tick, event] : at) {
        midi_put_vlq(t.bytes, tick - prev);
        t.bytes.insert(t.bytes.end(), event.begin(), event.end());
        prev = tick;
    }
    t.end(0);
    return midi_file_bytes({t}, 96, 0);
}

// One block per buffer, so any block can be the seek's; programs 0 and 1 differ in their sustain.
struct SeekRig : EngineRig {
    std::vector<int16_t> buf;
    SeekRig() : EngineRig(1), buf(2 * e.run.samples_per_buffer) {
        InstrumentMaker m = maker();
        const int sample = m.add_sample(20000, 60, 1000, 19000);
        m.add_instrument(0, 0, sample, m.add_envelope(0, 0, 0, 10, 100, 5, 1));
        m.add_instrument(0, 1, sample, m.add_envelope(0, 0, 0, 10, 40, 5, 1));
        bank_fill_defaults(&e.juego);
    }
    std::vector<int16_t> render_blocks(int64_t blocks) {
        std::vector<int16_t> out;
        for (int64_t i = 0; i < blocks; i++) {
            render(buf.data());
            out.insert(out.end(), buf.begin(), buf.end());
        }
        return out;
    }
};

TEST(Engine, SeekBackSoundsAsAStartWithTheSeek) {
    const struct {
        int back;
        int start_seconds;  // where a start with -e plays the same
    } cases[] = {{2, 2}, {4, 0}, {100, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.back);
        SeekRig played;
        ASSERT_EQ(played.open(changing_song()), SONG_PLAYING);
        played.render_blocks(seq_blocks_of(played.e.seq, 4));  // past every change
        engine_skip(played.e, -c.back);
        EXPECT_NEAR(played.e.play.song_pos, c.start_seconds, 0.01);
        const std::vector<int16_t> after_seek = played.render_blocks(700);

        SeekRig started;
        started.e.run.seek_seconds = c.start_seconds;
        ASSERT_EQ(started.open(changing_song()), SONG_PLAYING);
        const std::vector<int16_t> from_start = started.render_blocks(700);
        EXPECT_TRUE(std::any_of(from_start.begin(), from_start.end(), [](int16_t v) { return v != 0; }));
        EXPECT_TRUE(after_seek == from_start);
    }
}

TEST(Engine, SeekBackKeepsPauseAndNeedsASong) {
    SeekRig r;
    engine_skip(r.e, -2);  // no song: nothing to do
    EXPECT_EQ(r.e.play.song_pos, 0.0);
    ASSERT_EQ(r.open(changing_song()), SONG_PLAYING);
    engine_skip(r.e, 3);
    engine_pause_toggle(r.e);
    engine_skip(r.e, -1);
    EXPECT_EQ(r.e.play.playing, 0);
    EXPECT_NEAR(r.e.play.song_pos, 2.0, 0.01);
}
