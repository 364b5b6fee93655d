#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "audio/wav.h"
#include "core/errors.h"
#include "render/renderer_record.h"
#include "support/capture_sink.h"
#include "support/render_rig.h"

namespace {

// Counts blocks as a sequencer would and ends the song after a given number of them: each block moves
// the position on, then one more block plays the end (still active, the position standing).
struct FakeSong {
    PlaybackState* play;
    int blocks_left;
    bool end_due = true;
};

class RecordTest : public ::testing::Test, public RenderRig {
   protected:
    RecordState rec;
    FakeSong song{&play, 0};
    std::string path;

    RecordTest() : RenderRig(4) {}
    void SetUp() override {
        run.grabar = 1;
        r.hooks.block_ctx = &song;
        r.hooks.block_events = [](void* ctx) {
            auto* s = (FakeSong*)ctx;
            if (!s->play->playing) return;
            s->play->tracks_active = s->blocks_left > 0 || s->end_due;
            if (s->blocks_left-- > 0)
                s->play->song_pos += 128.0 / 44100;
            else
                s->end_due = false;
        };
        path = (std::filesystem::temp_directory_path() /
                ("kobla_record_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav"))
                   .string();
        start_voice(0, -64);  // 1000 on the left, 0 on the right: mono gives 500
    }
    void TearDown() override {
        record_close(rec);
        record_free(rec);
        std::filesystem::remove(path);
    }
    // The 16-bit WAV output, as the program makes it.
    int create(const char* where) {
        const SoundLayout layout = record_layout(run, SoundType::WAV, SampleFormat::S16);
        std::unique_ptr<SoundWriter> w = sound_writer_create(where, layout, record_buffer_bytes(run));
        if (!w) return -1;
        record_attach(rec, where, std::move(w), layout);
        return 0;
    }
    int last_step = RECORD_GO_ON;
    // Steps until the recording ends (or a limit); returns the steps taken, last_step how it ended.
    int run_song(int blocks, int start_file_given, int limit = 200) {
        song.blocks_left = blocks;
        play.playing = 1;
        for (int i = 1; i <= limit; i++)
            if ((last_step = record_step(rec, r, run, play, start_file_given)) != RECORD_GO_ON) return i;
        return limit;
    }
    struct WavHeader {
        uint32_t rate = 0;
        int channels = 0, bits16 = 0;
        long frames = -1;
    };
    // Opens the closed file and reads its header: the stream stands at the first frame; null when the
    // file is missing or its header does not read.
    FILE* open_written(WavHeader& h) {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f && wav_read_header(f, &h.rate, &h.channels, &h.bits16, &h.frames) != 0) {
            std::fclose(f);
            return nullptr;
        }
        return f;
    }
};

TEST_F(RecordTest, WritesTheSongAndAboutTwoSecondsOfTailThenEnds) {
    record_alloc(rec, run);
    ASSERT_EQ(create(path.c_str()), 0);
    // 10 blocks of song: buffers 1..3 end with the song still active (buffer 3 holds blocks 9..12).
    int steps = run_song(10, 1);
    int tail = record_tail_buffers(run);
    EXPECT_EQ(tail, 2 * 44100 / 512 + 1);
    // Active at the end of buffers 1 and 2 (each sets the counter, then takes one from it); then the
    // counter's remaining tail - 1 buffers, the first of which holds the song's last blocks.
    const int written = 2 + tail - 1;
    EXPECT_EQ(steps, written + 1);
    EXPECT_EQ(rec.bytes_written, (long long)written * run.samples_per_buffer * 4);
    ASSERT_EQ(record_close(rec), 0);

    WavHeader h;
    FILE* f = open_written(h);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(h.rate, 44100u);
    EXPECT_EQ(h.channels, 2);
    EXPECT_EQ(h.frames, (long)written * run.samples_per_buffer);
    int16_t first[4];
    ASSERT_EQ(std::fread(first, 2, 4, f), 4u);
    EXPECT_EQ(first[0], 1000);
    EXPECT_EQ(first[1], 0);
    std::fclose(f);
}

// Counted in blocks, the length is the song's blocks (its end block included) and the tail's, wherever
// the song ends in a buffer (here 4 blocks a buffer).
TEST_F(RecordTest, LengthsInBlocksWhereverTheSongEnds) {
    record_alloc(rec, run);
    struct Case {
        int song, tail;
        long long max;
        long long blocks;
    } cases[] = {
        {10, 0, 0, 11}, {10, 5, 0, 16}, {3, 0, 0, 4},  {3, 1, 0, 5},    {4, 2, 0, 7},
        {7, 9, 0, 17},  {0, 2, 0, 3},   {10, 5, 7, 7}, {10, 5, 16, 16}, {10, 5, 99, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "song " << c.song << ", tail " << c.tail << ", max " << c.max);
        play = PlaybackState{};
        song.end_due = true;
        ASSERT_EQ(create(path.c_str()), 0);
        rec.length = RecordLength{c.tail, false, c.max};
        run_song(c.song, 1);
        EXPECT_EQ(last_step, RECORD_DONE);
        EXPECT_EQ(rec.frames_written, c.blocks * 128);
        ASSERT_EQ(record_close(rec), 0);
    }
}

TEST_F(RecordTest, MonoRecordingAveragesLeftAndRight) {
    run.mono_recording = 1;
    record_alloc(rec, run);
    ASSERT_EQ(create(path.c_str()), 0);
    song.blocks_left = 100;
    play.playing = 1;
    ASSERT_EQ(record_step(rec, r, run, play, 1), RECORD_GO_ON);
    for (int i = 0; i < run.samples_per_buffer; i++) ASSERT_EQ(rec.buffer[i], 500) << i;
    EXPECT_EQ(rec.bytes_written, run.samples_per_buffer * 2);
}

TEST_F(RecordTest, WithoutAStartFileSilenceGoesOnUnwritten) {
    record_alloc(rec, run);
    ASSERT_EQ(create(path.c_str()), 0);
    EXPECT_EQ(run_song(0, 0, 30), 30);
    EXPECT_EQ(rec.bytes_written, 0);
    EXPECT_EQ(record_file_size(rec), 44);
}

// A song longer than a WAV file can hold stops at the last whole buffer that fits; the file closes
// with sizes that describe exactly what was written.
TEST_F(RecordTest, SongBeyondTheFileLimitStopsWithAWholeFile) {
    record_alloc(rec, run);
    ASSERT_EQ(create(path.c_str()), 0);
    const long long buffer_bytes = run.samples_per_buffer * 4LL;
    rec.data_limit = 3 * buffer_bytes + 1;
    CaptureSink sink;
    EXPECT_EQ(run_song(1000, 1, 10), 4);
    EXPECT_EQ(last_step, RECORD_FULL);
    EXPECT_EQ(rec.bytes_written, 3 * buffer_bytes);
    EXPECT_TRUE(sink.contains(error_text(KERR_EFBIG)) && sink.contains(path)) << sink.last();
    ASSERT_EQ(record_close(rec), 0);
    WavHeader h;
    FILE* f = open_written(h);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(h.frames, 3L * run.samples_per_buffer);
    std::fclose(f);
}

TEST_F(RecordTest, StepOutsideRecordModeIsAnAssertion) {
    record_alloc(rec, run);
    run.grabar = 0;
    EXPECT_EXIT(record_step(rec, r, run, play, 1), ::testing::ExitedWithCode(255), "disco.grabar == 1");
}

TEST_F(RecordTest, WriteErrorIsReportedAndClosesTheFile) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    record_alloc(rec, run);
    CaptureSink sink;
    // /dev/full accepts the header into the stdio buffer and fails on the flush of a full buffer.
    ASSERT_EQ(create("/dev/full"), 0);
    run_song(50, 1);
    EXPECT_EQ(last_step, RECORD_WRITE_FAILED);
    EXPECT_EQ(rec.writer, nullptr);
    EXPECT_EQ(sink.count(), 1u);
    EXPECT_TRUE(sink.contains("(/dev/full)")) << sink.last();
}

}  // namespace
