// SoundFont 3 samples: Ogg Vorbis streams decoded by the sample store when a song needs them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/strings.h"
#include "instruments/sf2_mapping.h"
#include "samples/sample_store.h"
#include "samples/vorbis_decode.h"
#include "support/capture_sink.h"
#include "support/sample_files.h"
#include "support/sf2_writer.h"
#include "support/vorbis_writer.h"

namespace {

// Writes small SF3 fonts made of sine waves to a scratch directory, imports them and compares what
// the sample store decodes with the source waves by length, loop points and signal-to-error ratio.
// In the fixture, import fills the tables and the bank set, and load_program then marks one
// program's samples as needed and loads them, so import comes first. The tables, bank set and
// store last for a whole test, and a test that imports again empties the first two beforehand. The
// last test calls the decoder directly, without a font or a store.
const double PI = 3.14159265358979323846;

std::vector<int16_t> sine(int frames, double period, double amplitude = 12000) {
    std::vector<int16_t> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; i++) v[i] = static_cast<int16_t>(amplitude * std::sin(2 * PI * i / period));
    return v;
}

sf2w::Sample vorbis_sample(const std::string& name, double period) {
    sf2w::Sample s;
    s.name = name;
    s.frames = sine(8000, period);
    s.loop_start = 1000;
    s.loop_end = 7000;
    s.vorbis = true;
    return s;
}

// Programs 0 and 1, each over an instrument with one zone on its own sample.
sf2w::Font two_programs(std::vector<sf2w::Sample> samples) {
    sf2w::Font font;
    font.samples = std::move(samples);
    for (int i = 0; i < 2; i++) {
        // Instrument, preset and sample share the index i, so program 1 reaches sample 1. The list
        // passed in needs at least two samples.
        font.instruments.push_back(sf2w::Instrument{"inst", false, {}, {{{}, i}}});
        font.presets.push_back(sf2w::Preset{"preset", static_cast<uint16_t>(i), 0, false, {}, {{{}, i}}});
    }
    return font;
}

// Signal-to-error ratio in dB of `got` against `want` over their common frames.
double snr_db(const std::vector<int16_t>& want, const int16_t* got) {
    double signal = 0, error = 0;
    for (size_t i = 0; i < want.size(); i++) {
        signal += double(want[i]) * want[i];
        error += (double(got[i]) - want[i]) * (double(got[i]) - want[i]);
    }
    // The floor of 1 keeps an exact match from dividing by zero. The 30 dB the tests ask for means
    // an error energy below a thousandth of the signal's. The caller guarantees that got holds at
    // least want.size() frames.
    return 10 * std::log10(signal / std::max(error, 1.0));
}

class Sf3Store : public ::testing::Test {
   protected:
    ScratchDir dir;
    SampleStore st;
    std::unique_ptr<InstrumentTables> t = std::make_unique<InstrumentTables>();
    BankSet juego;
    CaptureSink sink;
    FILE* log = std::tmpfile();

    void SetUp() override {
        bank_set_init(&juego);
        st.log = log;
        st.out = log;
    }
    void TearDown() override {
        // Sample data is released while the tables still list the samples; after tables_clear they
        // could no longer be found through t.
        samples_release(*t, 1);
        tables_clear(*t);
        bank_set_free(&juego);
        std::fclose(log);
    }
    void import(const sf2w::Font& font) {
        const std::string path = dir.file("font.sf3");
        sf2w::write_file(path, font);
        Sf2SampleBases bases;
        // A failed ASSERT returns from this helper only, so the calling test still runs on.
        ASSERT_EQ(sf2_import(*t, &juego, bases, path.c_str(), 0,
                             [](bool, const char* text) { ADD_FAILURE() << text; }),
                  0);
    }
    // Marks program `program` of bank 0 as the song's only instrument and loads what it needs.
    int load_program(int program) {
        // Clearing every mark first lets a test call this again for another program without the
        // earlier one still counting as used. The program must exist in bank 0, because the index
        // found is used unchecked.
        for (int i = 0; i < t->total_instruments; i++) t->instruments[i]->used = 0;
        instrument_def* ins = t->instruments[find_instrument(&juego, 0, program)];
        ins->used = 1;
        // Two words of 64 bits cover the 128 MIDI keys.
        ins->used_keys[0] = ins->used_keys[1] = ~uint64_t{0};  // every key played
        samples_mark_needed(st, *t, "song.mid", 100);
        return samples_load_needed(st, *t, 44100);
    }
};

TEST_F(Sf3Store, DecodesOnlyTheNeededSamplesCloseToTheirSource) {
    sf2w::Font font = two_programs({vorbis_sample("low", 100), vorbis_sample("high", 37.5)});
    import(font);
    ASSERT_EQ(t->total_samples, 2);
    ASSERT_EQ(load_program(1), 0);
    const sample_def* low = t->samples[0];
    const sample_def* high = t->samples[1];
    EXPECT_EQ(low->datos, nullptr) << "program 0 is not used";
    ASSERT_NE(high->datos, nullptr);
    EXPECT_EQ(high->info & SAMPLE_INFO_KIND_MASK, SAMPLE_KIND_SF3);
    EXPECT_EQ(high->length, 8000) << "the stream ends where its source did";
    // The loop counts frames of the decoded sample, not bytes of the stream.
    EXPECT_EQ(high->loop_start, (SamplePos{1000, 0}));
    EXPECT_EQ(high->loop_end, (SamplePos{7000, 0}));
    // A moved sample (whole loop points) reads frame k at k + lead_frames.
    EXPECT_GT(snr_db(font.samples[1].frames, high->datos + high->lead_frames), 30.0);

    // The pointer taken before this second load is read again below: loading fills the existing
    // sample_def in place.
    ASSERT_EQ(load_program(0), 0);
    ASSERT_NE(low->datos, nullptr);
    EXPECT_GT(snr_db(font.samples[0].frames, low->datos + low->lead_frames), 30.0);
}

TEST_F(Sf3Store, ALoopPastTheDecodedEndIsFittedToIt) {
    sf2w::Sample s = vorbis_sample("long loop", 100);
    s.loop_end = 9000;  // beyond the 8000 decoded frames
    import(two_programs({s, s}));
    ASSERT_EQ(load_program(0), 0);
    // The end moves from 9000 to 8000, which is still after the start at 1000, so the sample stays
    // looped.
    EXPECT_EQ(t->samples[0]->loop_end, (SamplePos{8000, 0}));
    EXPECT_EQ(t->samples[0]->looped, 1);
}

TEST_F(Sf3Store, DamagedStreamsAreRefusedWithAMessage) {
    const std::vector<uint8_t> good = sf2w::vorbis_encode(sine(4000, 50), 44100);
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
    };
    std::vector<uint8_t> flipped = good;
    // XOR with a non-zero value changes each byte it touches. The first half stays as encoded; a
    // 4000-byte stream would change at 2000, 2007, 2014 and so on.
    for (size_t i = good.size() / 2; i < good.size(); i += 7) flipped[i] ^= 0x5A;
    const std::vector<Case> cases = {
        {"not Ogg at all", std::vector<uint8_t>(300, 0x41)},
        {"headers cut short", {good.begin(), good.begin() + 40}},
        {"audio pages damaged", flipped},
    };
    for (const Case& c : cases) {
        sf2w::Sample bad = vorbis_sample("bad", 50);
        // A stream given here goes into the font as it is; the writer encodes the frames itself
        // only when the stream is empty.
        bad.stream = c.stream;
        // Each case starts from empty tables, so the bad sample is at index 0 again. On the first
        // pass there is nothing to release yet.
        samples_release(*t, 1);
        tables_clear(*t);
        bank_set_free(&juego);
        bank_set_init(&juego);
        import(two_programs({bad, vorbis_sample("good", 50)}));
        // Drops the texts of the previous case, so that the message found below comes from this
        // load.
        sink.clear();
        EXPECT_EQ(load_program(0), -2) << c.what;
        EXPECT_EQ(t->samples[0]->datos, nullptr) << c.what;
        EXPECT_TRUE(sink.contains("The compressed sample data cannot be decoded"))
            << c.what << ": " << sink.last();
        EXPECT_TRUE(sink.contains("font.sf3")) << c.what << ": " << sink.last();
    }
}

// Many needed samples go to the decoding workers, and the load takes each one's frames whichever thread
// decoded it; a damaged one among them still fails the load with its message.
TEST_F(Sf3Store, ManySamplesDecodeOnWorkersWhileTheyLoad) {
    std::vector<sf2w::Sample> samples;
    for (int i = 0; i < 24; i++) {
        // Every sample has its own period and length, from 2000 frames to 18100, so frames handed
        // to the wrong sample would show.
        samples.push_back(vorbis_sample("s" + std::to_string(i), 20 + 3 * i));
        samples.back().frames = sine(2000 + 700 * i, 20 + 3 * i);
        // The usual loop end of 7000 would lie past the shortest sample, which has 2000 frames.
        samples.back().loop_end = 1500;
    }
    sf2w::Font font = two_programs(samples);
    for (int i = 2; i < 24; i++) font.instruments[0].zones.push_back({{}, i});
    import(font);
    // Sample 1 hangs only from program 1, which load_program(0) leaves unused. With this flag set
    // it is loaded too, so all 24 can be checked.
    st.cargar_todo = 1;
    ASSERT_EQ(load_program(0), 0);
    for (int i = 0; i < 24; i++) {
        const sample_def* sam = t->samples[i];
        ASSERT_NE(sam->datos, nullptr) << i;
        EXPECT_EQ(sam->length, 2000 + 700 * i) << i;
        EXPECT_GT(snr_db(samples[i].frames, sam->datos + sam->lead_frames), 30.0) << i;
    }
    samples_release(*t, 1);
    tables_clear(*t);
    bank_set_free(&juego);
    bank_set_init(&juego);
    // Only sample 17 is damaged, in the middle of the list, so good samples surround it in the
    // same load.
    font.samples[17].stream = std::vector<uint8_t>(300, 0x41);
    import(font);
    sink.clear();
    EXPECT_EQ(load_program(0), -2);
    EXPECT_TRUE(sink.contains("The compressed sample data cannot be decoded")) << sink.last();
}

TEST(VorbisDecode, RefusesStereoAndEmptyInput) {
    // Starts with stale contents to show that a refused stream leaves the vector empty rather than
    // untouched.
    std::vector<int16_t> frames = {1, 2, 3};
    EXPECT_EQ(vorbis_decode(nullptr, 0, frames), VorbisResult::damaged);
    EXPECT_TRUE(frames.empty());
    const std::vector<uint8_t> mono = sf2w::vorbis_encode(sine(2000, 40), 22050);
    ASSERT_EQ(vorbis_decode(mono.data(), mono.size(), frames), VorbisResult::ok);
    EXPECT_EQ(frames.size(), 2000u);
    const std::vector<uint8_t> stereo = sf2w::vorbis_encode(sine(4000, 40), 22050, 2);
    EXPECT_EQ(vorbis_decode(stereo.data(), stereo.size(), frames), VorbisResult::not_mono);
    EXPECT_TRUE(frames.empty());
}

}  // namespace
