/*
 * Stereo 16-bit values from tone() go into a writer through write16() and finish(), and the result
 * is checked either by reading the sound back with read_sound() or by comparing its bytes. Where a
 * complete output is wanted, write_all() takes the values the whole way. The replacement test
 * calls write16() itself, so that it can look at the output name before finish() or discard(). The
 * last two tests write nothing: they check which layouts are refused and how names turn into types
 * and sample formats.
 */
#include "audio/sound_writer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "support/sample_files.h"
#include "support/sound_files.h"

namespace {

// Two channels of a tone, with both extremes, for a whole number of writes of uneven size.
std::vector<int16_t> tone(int frames) {
    std::vector<int16_t> v(2 * frames);
    for (int i = 0; i < frames; i++) {
        v[2 * i] = (int16_t)std::lround(20000 * std::sin(i * 0.05));
        // The right channel cycles by frame through both limits and a small value: frames 0, 1 and
        // 2 hold -32768, 32767 and -2. Clipping or a wrong scale at either end then shows in the
        // comparison.
        v[2 * i + 1] = (int16_t)(i % 3 == 0 ? -32768 : i % 3 == 1 ? 32767 : -i);
    }
    return v;
}

SoundLayout layout_of(SoundType type, SampleFormat format, uint32_t rate = 44100) {
    SoundLayout s;
    s.type = type;
    s.format = format;
    s.rate = rate;
    return s;
}

// Feeds the values in pieces and returns what finish() returns. A failed write gives -1 at once,
// without finish(). Counts are values, not frames.
int write_all(SoundWriter& w, const std::vector<int16_t>& v) {
    for (size_t at = 0; at < v.size();) {
        // At most 2000 values go in per write, which is 1000 stereo frames, so no frame is split
        // between two writes: 30000 frames are 60000 values and take 30 writes.
        const long n = (long)std::min<size_t>(v.size() - at, 2 * 1000);
        if (w.write16(v.data() + at, n) != 0) return -1;
        at += (size_t)n;
    }
    return w.finish();
}

// The rate comes last and has a default, so a row gives it only where 44100 does not suit, as for
// Opus.
struct TypeCase {
    const char* name;
    SoundType type;
    SampleFormat format;
    int sf_format;  // what libsndfile reads back
    bool lossless;
    uint32_t rate = 44100;
};

// Each type and sample format written and read back: lossless ones give back every sample, the codecs
// the length and the level.
TEST(SoundWriter, EachTypeReadsBackThroughLibsndfile) {
    const TypeCase cases[] = {
        {"a.wav", SoundType::WAV, SampleFormat::S16, SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
        {"b.wav", SoundType::WAV, SampleFormat::S24, SF_FORMAT_WAV | SF_FORMAT_PCM_24, true},
        {"c.wav", SoundType::WAV, SampleFormat::F32, SF_FORMAT_WAV | SF_FORMAT_FLOAT, true},
        {"d.flac", SoundType::FLAC, SampleFormat::S16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
        {"e.flac", SoundType::FLAC, SampleFormat::S24, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, true},
        {"f.aiff", SoundType::AIFF, SampleFormat::S32, SF_FORMAT_AIFF | SF_FORMAT_PCM_32, true},
        {"g.caf", SoundType::CAF, SampleFormat::F32, SF_FORMAT_CAF | SF_FORMAT_FLOAT, true},
        {"h.w64", SoundType::W64, SampleFormat::S16, SF_FORMAT_W64 | SF_FORMAT_PCM_16, true},
        {"i.rf64", SoundType::RF64, SampleFormat::S24, SF_FORMAT_RF64 | SF_FORMAT_PCM_24, true},
        {"j.ogg", SoundType::OGG, SampleFormat::S16, SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
        {"k.opus", SoundType::OPUS, SampleFormat::S16, SF_FORMAT_OGG | SF_FORMAT_OPUS, false, 48000},
    };
    ScratchDir dir;
    const int frames = 30000;
    const std::vector<int16_t> v = tone(frames);
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SoundLayout layout = layout_of(c.type, c.format, c.rate);
        // A null reason means that the layout can be written. Checking it first keeps a refused
        // layout from showing up merely as a null writer.
        ASSERT_EQ(sound_layout_refusal(layout, false), nullptr);
        std::unique_ptr<SoundWriter> w = sound_writer_create(dir.file(c.name).c_str(), layout, 4096);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(write_all(*w, v), 0);
        const SoundRead r = read_sound(dir.file(c.name));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.format, c.sf_format);
        EXPECT_EQ(r.channels, 2);
        EXPECT_EQ(r.rate, (int)c.rate);
        EXPECT_EQ(r.frames, frames);
        if (c.lossless) {
            // The comparison is in 16-bit values whatever the file stores, since each of the wider
            // formats holds a 16-bit value exactly.
            EXPECT_TRUE(r.samples == std::vector<short>(v.begin(), v.end()));
        } else if (r.frames == frames) {
            // The length is tested before this branch because EXPECT_EQ does not stop the test,
            // and the loop would read past the end of a shorter result. Only the left channel, the
            // sine, is measured, without the first and last 2000 frames.
            double err = 0, sig = 0;
            for (int i = 2000; i < frames - 2000; i++) {
                err += std::pow(r.samples[2 * i] - v[2 * i], 2);
                sig += std::pow(v[2 * i], 2);
            }
            EXPECT_LT(err, sig * 0.01);  // the tone comes through within 20 dB
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file(std::string(c.name) + ".part")));
    }
}

// Our own 16-bit WAV: the same bytes as the WAV module writes them.
TEST(SoundWriter, SixteenBitWavIsOurHeaderAndTheValues) {
    ScratchDir dir;
    const std::vector<int16_t> v = tone(100);
    auto w = sound_writer_create(dir.file("o.wav").c_str(), layout_of(SoundType::WAV, SampleFormat::S16), 0);
    ASSERT_EQ(write_all(*w, v), 0);
    const Bytes b = bytes_read_file(dir.file("o.wav"));
    // 100 stereo frames are 200 values, so 400 bytes follow the 44 of the header.
    ASSERT_EQ(b.size(), 44 + v.size() * 2);
    EXPECT_EQ(std::memcmp(b.data() + 44, v.data(), v.size() * 2), 0);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 + 400 = 436, which fits in the three
    // low bytes read here.
    EXPECT_EQ(b[4] | b[5] << 8 | b[6] << 16, 36 + 400);
}

// The output takes its name only when finished: an earlier file stays as it was while the render runs
// and after one that is dropped.
TEST(SoundWriter, AnEarlierFileIsReplacedOnlyByAFinishedOne) {
    ScratchDir dir;
    const std::string out = dir.file("out.flac");
    bytes_write_file(out, Bytes{1, 2, 3});
    const std::vector<int16_t> v = tone(1000);
    // The dropped output has to come first: the second pass then finds the three old bytes still
    // there, which shows that discard() left them alone.
    for (bool finish : {false, true}) {
        auto w = sound_writer_create(out.c_str(), layout_of(SoundType::FLAC, SampleFormat::S16), 0);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->write16(v.data(), (long)v.size()), 0);
        EXPECT_EQ(bytes_read_file(out), (Bytes{1, 2, 3}));
        if (finish)
            ASSERT_EQ(w->finish(), 0);
        else
            w->discard();
        EXPECT_FALSE(std::filesystem::exists(out + ".part"));
    }
    // Only the second pass was finished, so its 1000 frames are what the name now holds.
    EXPECT_EQ(read_sound(out).frames, 1000);
}

TEST(SoundWriter, AStreamedWavHasStreamingSizesAndNothingBeforeItsFrames) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    auto w = sound_writer_stream(f, layout_of(SoundType::WAV, SampleFormat::S16));
    ASSERT_NE(w, nullptr);
    // Creating the writer puts nothing into the stream; even the header waits until later.
    EXPECT_EQ(std::ftell(f), 0);
    const std::vector<int16_t> v = tone(10);
    ASSERT_EQ(write_all(*w, v), 0);
    // The stream is still open after finish() and belongs to the test, which reads it back and
    // closes it. The sizes stay at FFFFFFFF although this stream could be seeked and patched.
    std::rewind(f);
    uint8_t h[44];
    ASSERT_EQ(std::fread(h, 1, 44, f), 44u);
    EXPECT_EQ(std::memcmp(h, "RIFF\xff\xff\xff\xffWAVEfmt ", 16), 0);
    EXPECT_EQ(std::memcmp(h + 36, "data\xff\xff\xff\xff", 8), 0);
    std::fseek(f, 0, SEEK_END);
    // 10 frames of two 16-bit values are 40 bytes after the header.
    EXPECT_EQ(std::ftell(f), 44 + 40);
    std::fclose(f);
}

TEST(SoundWriter, SpecsThatCannotBeWrittenAreRefusedWithAReason) {
    // The refusal depends on the layout and on streaming together: 16-bit FLAC is refused here as
    // a stream, yet the first test writes it to a file.
    struct {
        SoundLayout layout;
        bool streamed;
    } refused[] = {
        {layout_of(SoundType::FLAC, SampleFormat::F32), false},
        {layout_of(SoundType::FLAC, SampleFormat::S32), false},
        {layout_of(SoundType::OPUS, SampleFormat::S16, 44100), false},
        {layout_of(SoundType::FLAC, SampleFormat::S16), true},
        {layout_of(SoundType::WAV, SampleFormat::S24), true},
    };
    for (const auto& r : refused) EXPECT_NE(sound_layout_refusal(r.layout, r.streamed), nullptr);
    EXPECT_EQ(sound_layout_refusal(layout_of(SoundType::AU, SampleFormat::F32), true), nullptr);
}

TEST(SoundWriter, TypesComeFromNamesAndExtensions) {
    // Starts as a type that neither name below stands for, so the first check fails if the result
    // is not stored.
    SoundType t = SoundType::WAV;
    EXPECT_TRUE(sound_type_from_path("dir.x/Song.FLAC", &t));
    EXPECT_EQ(t, SoundType::FLAC);
    EXPECT_TRUE(sound_type_from_path("a.aif", &t));
    EXPECT_EQ(t, SoundType::AIFF);
    // No extension, a dot only in the directory, an empty extension and an unknown one.
    for (const char* bad : {"song", "dir.flac/song", "song.", "song.mp3"})
        EXPECT_FALSE(sound_type_from_path(bad, &t)) << bad;
    SampleFormat f = SampleFormat::S16;
    EXPECT_TRUE(sample_format_from_name("F32", &f));
    EXPECT_EQ(f, SampleFormat::F32);
    EXPECT_FALSE(sample_format_from_name("s8", &f));
}

}  // namespace
