// SoundFont voices end to end: a generated SoundFont imported whole, its samples loaded, notes played
// through the channel handlers and rendered by the block renderer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "instruments/sf2_mapping.h"
#include "render/effects.h"
#include "render/renderer.h"
#include "samples/sample_store.h"
#include "support/sf2_writer.h"
#include "support/spectrum.h"

namespace {

using sf2w::amount;
using sf2w::range;

const double PI = 3.14159265358979323846;

// A looped sample of whole periods: a sine, or a square wave (rich in harmonics) of `period` frames.
sf2w::Sample periodic(bool square, int period = 100, int periods = 40) {
    sf2w::Sample s;
    s.frames.resize(period * periods);
    for (size_t i = 0; i < s.frames.size(); i++) {
        double x = std::sin(2 * PI * double(i % period) / period);
        s.frames[i] = int16_t(square ? (x >= 0 ? 12000 : -12000) : 12000 * x);
    }
    s.loop_start = period;
    s.loop_end = period * (periods - 1);
    return s;
}

// An instrument with these zones, looping (sample mode 1) unless a zone says otherwise.
sf2w::Instrument looping(const std::vector<sf2w::Zone>& zones) {
    sf2w::Instrument in;
    in.zones = zones;
    for (sf2w::Zone& z : in.zones) z.gens.insert(z.gens.begin(), {54, amount(1)});
    return in;
}

// One preset (bank 0, program 0) over one instrument with these zones on these samples.
sf2w::Font one_preset(std::vector<sf2w::Sample> samples, const std::vector<sf2w::Zone>& zones) {
    sf2w::Font font;
    font.samples = std::move(samples);
    font.instruments = {looping(zones)};
    sf2w::Preset p;
    p.zones = {{{}, 0}};
    font.presets = {p};
    return font;
}

// The same over two periodic samples (a period of 100 frames and one of 50).
sf2w::Font font_with(const std::vector<sf2w::Zone>& zones, bool square = false) {
    return one_preset({periodic(square), periodic(square, 50)}, zones);
}

double rms(const std::vector<int16_t>& x, size_t from = 0) {
    double sum = 0;
    for (size_t i = from; i < x.size(); i++) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(x.size() - from));
}

// Magnitude of one frequency in the left channel (Goertzel), from frame `from` over `count` frames.
double magnitude(const std::vector<int16_t>& x, size_t from, size_t count, double hz) {
    double w = 2 * PI * hz / 44100.0, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = from; i < from + count; i++) {
        double s0 = x[2 * i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) / double(count);
}

// Programs 0 and 1 over two instruments: `a` plain, `b` with `preset_gens` on its preset zone.
sf2w::Font two_programs(const std::vector<sf2w::Zone>& a, const std::vector<sf2w::Zone>& b,
                        const sf2w::Gens& preset_gens = {}) {
    sf2w::Font font = font_with(a);
    font.instruments.push_back(looping(b));
    font.presets.push_back(sf2w::Preset{"second", 1, 0, false, {}, {{preset_gens, 1}}});
    return font;
}

struct Sf2Rig : ::testing::Test {
    CONFIG_PROG cfg{};
    RunSettings run;
    PlaybackState play;
    Channels chans;
    VoicePool pool;
    Renderer r;
    InstrumentTables t{};
    BankSet juego;
    SampleStore store;
    std::string path = ::testing::TempDir() + "kobla_sf2v_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                       std::to_string(::getpid()) + ".sf2";

    void SetUp() override {
        build_mixer_tables();
        bank_set_init(&juego);
        run.blocks_per_buffer = 1;
        run.samples_per_buffer = run.tam_blq;
        voices_attach(pool, &t, &juego, &chans);
        voices_init(pool, run);
        renderer_init(r, cfg, run, play, pool);
        r.output_active = 1;
        chans.chan[0].reverb_send = 0;
    }
    void TearDown() override {
        samples_release(t, 1);
        tables_clear(t);
        bank_set_free(&juego);
        std::remove(path.c_str());
    }
    void load(const sf2w::Font& font) {
        sf2w::write_file(path, font);
        Sf2SampleBases bases;
        ASSERT_EQ(sf2_import(t, &juego, bases, path.c_str(), 0,
                             [](bool, const char* text) { ADD_FAILURE() << text; }),
                  0);
        store.cargar_todo = 1;
        store.log = std::tmpfile();
        samples_mark_needed(store, t, "song", 0);
        ASSERT_EQ(samples_load_needed(store, t, run.mixing_rate), 0);
        std::fclose(store.log);
        store.log = nullptr;
    }
    std::vector<int> in_use() const {
        std::vector<int> n;
        for (int i = 0; i < pool.count; i++)
            if (voice_in_use(pool.voices[i])) n.push_back(i);
        return n;
    }
    // Renders `blocks` blocks; returns the interleaved output.
    std::vector<int16_t> render(int blocks) {
        std::vector<int16_t> out(size_t(2 * run.tam_blq * blocks));
        for (int b = 0; b < blocks; b++) render_block(r, out.data() + 2 * b * run.tam_blq, run.tam_blq);
        return out;
    }
    // Blocks until no voice is left (at most `limit`).
    int blocks_until_silent(int limit) {
        for (int b = 1; b <= limit; b++) {
            render(1);
            if (in_use().empty()) return b;
        }
        return limit + 1;
    }

    // Level in dB of program `program` playing key 60, once its attack is over.
    double level(int program, int velocity = 127) {
        voices_reset(pool);
        chan_program(chans, 0, program);
        chan_note_on(chans, 0, 60, velocity);
        render(20);
        double x = rms(render(20));
        chan_note_off(chans, 0, 60);
        blocks_until_silent(5000);
        return 20 * std::log10(x);
    }
    int release_blocks(int program) {
        chan_program(chans, 0, program);
        chan_note_on(chans, 0, 60, 100);
        render(10);
        chan_note_off(chans, 0, 60);
        return blocks_until_silent(2000);
    }
};

TEST_F(Sf2Rig, StereoPairIsTwoVoicesOfOneNoteReleasedTogether) {
    load(font_with({{{{17, amount(-500)}}, 0}, {{{17, amount(500)}}, 1}}));
    chan_note_on(chans, 0, 60, 100);
    std::vector<int> v = in_use();
    ASSERT_EQ(v.size(), 2u);
    const Voice &a = pool.voices[v[0]], &b = pool.voices[v[1]];
    EXPECT_EQ(a.note_id, b.note_id);
    EXPECT_NE(a.sample, b.sample);
    // Constant power: hard left and hard right, each at full gain on its side.
    EXPECT_NEAR(a.gain_left + b.gain_left, 1.0f, 1e-6f);
    EXPECT_NEAR(a.gain_left * a.gain_left + a.gain_right * a.gain_right, 1.0f, 1e-6f);
    EXPECT_NEAR(a.gain_left, b.gain_right, 1e-6f);
    EXPECT_LT(std::min(a.gain_right, b.gain_left), 1e-6f);
    // A second note of another key is not the first one's sibling: it neither cuts nor joins it.
    chan_note_on(chans, 0, 64, 100);
    ASSERT_EQ(in_use().size(), 4u);
    chan_note_off(chans, 0, 60);
    int released = 0, held = 0;
    for (int n : in_use()) (pool.voices[n].state == RELE ? released : held)++;
    EXPECT_EQ(released, 2);
    EXPECT_EQ(held, 2);
}

// Overlapping repeats of a key (note-on, note-on, note-off, note-off) end at the first note-off.
TEST_F(Sf2Rig, ANewNoteOfASoundingKeyReleasesTheOldOne) {
    load(font_with({{{{17, amount(-500)}}, 0}, {{{17, amount(500)}}, 1}}));
    chan_note_on(chans, 0, 60, 100);
    chan_note_on(chans, 0, 60, 90);
    ASSERT_EQ(in_use().size(), 4u);
    // The first note's voices are cut (their quick fade) and released; the new note's are held.
    auto releasing = [](const Voice& v) { return v.state == RELE || v.state == OVR2; };
    for (int n : in_use()) {
        const Voice& v = pool.voices[n];
        EXPECT_EQ(releasing(v), v.velocity == 100)
            << "velocity " << int(v.velocity) << " state " << int(v.state);
    }
    chan_note_off(chans, 0, 60);
    for (int n : in_use())
        EXPECT_TRUE(releasing(pool.voices[n])) << n << " state " << int(pool.voices[n].state);
}

// Under the sustain pedal a key struck again keeps its earlier voice sounding beside the new one, as the
// reference player does; the note-offs leave both to the pedal, and lifting it releases both.
TEST_F(Sf2Rig, PedalKeepsAKeyStruckAgainAndItsReleaseEndsAll) {
    load(font_with({{{}, 0}}));
    chan_controller(chans, 0, 64, 127);
    for (int i = 0; i < 2; i++) {
        chan_note_on(chans, 0, 60, 100);
        render(10);
        chan_note_off(chans, 0, 60);
    }
    ASSERT_EQ(in_use().size(), 2u);
    for (int n : in_use()) EXPECT_LT(pool.voices[n].sf.vol.stage, SF2_ENV_RELEASE) << n;
    chan_controller(chans, 0, 64, 0);
    for (int n : in_use()) EXPECT_EQ(pool.voices[n].sf.vol.stage, SF2_ENV_RELEASE) << n;
    EXPECT_LT(blocks_until_silent(1000), 20);
}

// A note released as soon as it is struck (drum notes often are) sounds for the shortest note, 10 ms, as
// in the reference player, then takes its release: its first three blocks (8.7 ms; the fourth ramps
// towards the release) are those of a held note.
TEST_F(Sf2Rig, ANoteReleasedAtOnceSoundsTheShortestNote) {
    load(font_with({{{}, 0}}));
    auto first_frames = [&](bool release_at_once) {
        voices_reset(pool);
        chan_note_on(chans, 0, 60, 127);
        if (release_at_once) chan_note_off(chans, 0, 60);
        std::vector<int16_t> out = render(4);
        chan_note_off(chans, 0, 60);
        blocks_until_silent(1000);
        double e = 0;
        for (int i = 0; i < 3 * 128; i++) e += double(out[2 * i]) * out[2 * i];
        return e;
    };
    const double held = first_frames(false);
    ASSERT_GT(held, 0.0);
    EXPECT_NEAR(first_frames(true) / held, 1.0, 0.01);
}

TEST_F(Sf2Rig, EveryMatchingZoneSoundsWithItsVelocityLayer) {
    // A layer over every velocity, and two velocity layers.
    load(font_with({{{}, 0}, {{{44, range(0, 63)}}, 1}, {{{44, range(64, 127)}}, 0}}));
    struct Case {
        int velocity;
        size_t voices;
    };
    for (Case c : {Case{30, 2u}, Case{100, 2u}, Case{64, 2u}}) {
        voices_reset(pool);
        chan_note_on(chans, 0, 60, c.velocity);
        std::vector<int> v = in_use();
        ASSERT_EQ(v.size(), c.voices) << c.velocity;
        bool soft_layer = pool.voices[v[0]].sample != pool.voices[v[1]].sample;
        EXPECT_EQ(soft_layer, c.velocity < 64) << c.velocity;
    }
}

TEST_F(Sf2Rig, DrumKeysKeepVelocityLayersAndFineTune) {
    sf2w::Font font = font_with({});
    sf2w::Instrument kit;
    kit.zones = {{{{43, range(36, 36)}, {44, range(0, 63)}, {52, amount(50)}}, 0},
                 {{{43, range(36, 36)}, {44, range(64, 127)}}, 1}};
    font.instruments = {kit};
    font.presets[0].bank = 128;
    font.presets.push_back(sf2w::Preset{"melodic", 0, 0, false, {}, {{{}, 0}}});
    load(font);
    chan_note_on(chans, 9, 36, 30);
    chan_note_on(chans, 9, 36, 100);  // a new note of the key: the first voice releases
    std::vector<int> v = in_use();
    ASSERT_EQ(v.size(), 2u);
    const Voice& soft = pool.voices[v[0]].velocity == 30 ? pool.voices[v[0]] : pool.voices[v[1]];
    const Voice& loud = &soft == &pool.voices[v[0]] ? pool.voices[v[1]] : pool.voices[v[0]];
    EXPECT_NE(soft.sample, loud.sample);
    EXPECT_NEAR(double(soft.step) / loud.step, std::pow(2.0, 50 / 1200.0), 1e-3);
}

TEST_F(Sf2Rig, ScaleTuningFiftyMovesHalfASemitonePerKey) {
    load(font_with({{{{56, amount(50)}}, 0}}));
    for (int key : {60, 72, 48}) {
        voices_reset(pool);
        chan_note_on(chans, 0, key, 100);
        ASSERT_EQ(in_use().size(), 1u);
        double expected = 65536.0 * std::pow(2.0, (key - 60) * 50 / 1200.0);
        EXPECT_NEAR(pool.voices[in_use()[0]].step / expected, 1.0, 1e-3) << key;
    }
}

TEST_F(Sf2Rig, AttenuationCountsFourTenthsAndNeverSilences) {
    // 385 cB: a zone many players would silence.
    load(two_programs({{{}, 0}}, {{{{48, amount(385)}}, 0}}));
    double reference = level(0);
    ASSERT_GT(reference, 40.0);
    EXPECT_NEAR(level(1) - reference, -0.4 * 38.5, 0.5);
}

TEST_F(Sf2Rig, FilteredAndUnfilteredVoicesPassTheSameLevel) {
    // At velocity 127 a cutoff of 13500 cents plays unfiltered; 12900 (12.8 kHz) goes through the filter,
    // which must pass a 441 Hz sine at unit gain.
    load(two_programs({{{{8, amount(13500)}}, 0}}, {{{{8, amount(12900)}}, 0}}));
    EXPECT_NEAR(level(1), level(0), 1.0);
}

// A 10 dB resonance costs 5 dB of level, with the filter running (12.8 kHz) or the cutoff left open.
TEST_F(Sf2Rig, ResonanceCostsHalfItsHeightInLevel) {
    for (int fc : {12900, 13500}) {
        load(two_programs({{{{8, amount(fc)}}, 0}}, {{{{8, amount(fc)}, {9, amount(100)}}, 0}}));
        EXPECT_NEAR(level(1) - level(0), -5.0, 0.5) << fc;
    }
}

TEST_F(Sf2Rig, PresetReleaseOffsetLengthensTheRelease) {
    sf2w::Zone half_second{{{38, amount(-1200)}}, 0};  // over the whole 96 dB
    load(two_programs({half_second}, {half_second}, {{38, amount(1200)}}));
    int plain = release_blocks(0);
    int longer = release_blocks(1);  // x 2
    // The voice ends when envelope and velocity (100: 40 log10(127/100) dB) take it 90 dB down; the
    // envelope falls 96 dB over the release time, in blocks of 128 frames.
    EXPECT_NEAR(plain, 0.5 * 44100 / 128 * (90 - 40 * std::log10(127 / 100.0)) / 96, 3);
    EXPECT_NEAR(double(longer) / plain, 2.0, 0.05);
}

TEST_F(Sf2Rig, ModulationEnvelopeSweepsTheFilter) {
    // Cutoff 82 Hz raised by 6 octaves at the envelope's peak, falling back over 0.5 s.
    load(font_with({{{{8, amount(4000)}, {11, amount(7200)}, {28, amount(-1200)}, {29, amount(1000)}}, 0}},
                   true));
    chan_note_on(chans, 0, 60, 127);
    std::vector<int16_t> out = render(400);  // 1.16 s
    // The square wave's fifth harmonic (2205 Hz) is well inside the pass band at first, far outside later;
    // the fundamental (441 Hz) falls less.
    double early5 = magnitude(out, 512, 2048, 2205), late5 = magnitude(out, 40000, 2048, 2205);
    double early1 = magnitude(out, 512, 2048, 441), late1 = magnitude(out, 40000, 2048, 441);
    ASSERT_GT(early5, 50.0);
    EXPECT_LT(late5, early5 / 30);
    EXPECT_GT(late5 / late1, 0.0);
    EXPECT_LT(late5 / late1, early5 / early1 / 3);
}

// The attack of the modulation envelope is convex (1 + 20/48 log10 of the linear ramp), not linear: a tenth
// into a one-second attack an octave's pitch sweep has gone 7/12 of the way, not a tenth.
TEST_F(Sf2Rig, ModulationEnvelopeAttackIsConvex) {
    load(font_with({{{{7, amount(1200)}, {26, amount(0)}}, 0}}));
    chan_note_on(chans, 0, 60, 127);
    std::vector<int16_t> out = render(50);
    // Frames 3400..5448 (0.077..0.124 s): the curve runs from 643 to 749 cents there; a linear one from
    // 92 to 148.
    double best_hz = 0, best = 0;
    for (double hz = 441; hz < 900; hz += 1) {
        double m = magnitude(out, 3400, 2048, hz);
        if (m > best) best = m, best_hz = hz;
    }
    double cents = 1200 * std::log2(best_hz / 441);
    EXPECT_GT(cents, 630);
    EXPECT_LT(cents, 760);
}

// Layers of one note played at very different steps stay in step: each voice sounds its sample's first
// frame at once, so a click 200 frames in comes out 200 frames after the note-on at the root and 800
// frames after it two octaves down (the reference player's timing; a delay of a few source frames would
// be four times as long in the lower layer).
TEST_F(Sf2Rig, LayersAtDifferentStepsSoundTheirFramesInStep) {
    sf2w::Sample click;
    click.frames.assign(2000, 0);
    click.frames[200] = 20000;
    click.loop_start = 1000;
    click.loop_end = 1900;
    load(one_preset({click}, {{{{17, amount(-500)}}, 0}, {{{17, amount(500)}, {58, amount(84)}}, 0}}));
    chan_note_on(chans, 0, 60, 127);
    std::vector<int16_t> out = render(10);
    auto peak = [&](int side) {
        size_t at = 0;
        for (size_t i = 0; i < out.size() / 2; i++)
            if (std::abs(out[2 * i + side]) > std::abs(out[2 * at + side])) at = i;
        return int(at);
    };
    EXPECT_NEAR(peak(0), 200, 1);
    EXPECT_NEAR(peak(1), 800, 1);
}

// A loop that ends with the sample's data wraps without a seam: the window reading past the end sees the
// loop's start. A sine of whole periods (played at half speed, so that every other frame is interpolated
// from the whole window) then repeats period after period.
TEST_F(Sf2Rig, LoopEndingWithTheDataWrapsWithoutASeam) {
    sf2w::Sample sine = periodic(false, 100, 20);
    sine.loop_end = 2000;
    sine.rate = 22050;
    load(one_preset({sine}, {{{}, 0}}));
    chan_note_on(chans, 0, 60, 127);
    std::vector<int16_t> out = render(100);
    int top = 0, worst = 0;
    for (size_t i = 3000; i < out.size() / 2; i++) {
        top = std::max(top, std::abs(int(out[2 * i])));
        worst = std::max(worst, std::abs(out[2 * i] - out[2 * (i - 200)]));
    }
    ASSERT_GT(top, 1000);
    EXPECT_LE(worst, 2);  // rounding only; a seam over zeros shows as about 0.5 % of the peak
}

TEST_F(Sf2Rig, NonLoopingZonePlaysToTheSampleEnd) {
    // Sample mode 0 on a sample with loop points: the voice plays every frame once, then ends.
    load(font_with({{{{54, amount(0)}}, 0}}));
    chan_note_on(chans, 0, 60, 100);
    ASSERT_EQ(in_use().size(), 1u);
    const Voice& v = pool.voices[in_use()[0]];
    EXPECT_EQ(v.end.whole - v.position.whole, 4000);
    EXPECT_EQ(v.looping, 0);
    EXPECT_NEAR(blocks_until_silent(100), 4000 / 128 + 1, 1);
}

TEST_F(Sf2Rig, LoopUntilReleaseThenPlaysOut) {
    load(font_with({{{{54, amount(3)}, {38, amount(2400)}}, 0}}));  // a 4 s release
    chan_note_on(chans, 0, 60, 100);
    render(100);  // 2.9 s: far past the 4000 frames of the sample, still looping
    ASSERT_EQ(in_use().size(), 1u);
    EXPECT_EQ(pool.voices[in_use()[0]].looping, 1);
    chan_note_off(chans, 0, 60);
    EXPECT_EQ(pool.voices[in_use()[0]].looping, 0);
    EXPECT_LE(blocks_until_silent(100), 4000 / 128 + 1);  // the sample's end comes before the release's
}

// An Ogg Vorbis sample (SoundFont 3) plays as its 16-bit source does: the same pitch, a loop without a
// seam (the loop points count decoded frames), the same sound within the codec's error.
TEST_F(Sf2Rig, VorbisSamplePlaysLikeItsSource) {
    auto play = [this](bool vorbis) {
        sf2w::Sample sine = periodic(false, 100, 40);  // 441 Hz at its own key, 60
        sine.vorbis = vorbis;
        load(one_preset({sine}, {{{}, 0}}));
        chan_note_on(chans, 0, 60, 127);
        std::vector<int16_t> out = render(200);  // 0.58 s: the 3800-frame loop comes round six times
        voices_reset(pool);  // the note still sounds: nothing may play the samples released next
        samples_release(t, 1);
        tables_clear(t);
        bank_set_free(&juego);
        bank_set_init(&juego);
        return out;
    };
    const std::vector<int16_t> pcm = play(false), ogg = play(true);
    const size_t settled = 4410;  // after the attack
    std::vector<double> left;
    int top = 0, steepest = 0;
    double signal = 0, error = 0;
    for (size_t i = settled; i < ogg.size() / 2; i++) {
        left.push_back(ogg[2 * i]);
        top = std::max(top, std::abs(int(ogg[2 * i])));
        steepest = std::max(steepest, std::abs(ogg[2 * i] - ogg[2 * (i - 1)]));
        signal += double(pcm[2 * i]) * pcm[2 * i];
        error += (double(ogg[2 * i]) - pcm[2 * i]) * (double(ogg[2 * i]) - pcm[2 * i]);
    }
    ASSERT_GT(top, 1000);
    const double cents = 1200 * std::log2(peak_frequency(left, 420, 460, 44100) / 441.0);
    EXPECT_NEAR(cents, 0.0, 3.0);
    // A sine's steepest step is 2 pi / period of its peak; a seam would jump by up to twice the peak.
    EXPECT_LT(steepest, 1.15 * 2 * PI / 100 * top);
    EXPECT_GT(10 * std::log10(signal / error), 30.0);
}

// The velocity to cutoff default moves nothing, nor does a zone's own copy of it whatever its amount.
TEST_F(Sf2Rig, ZoneModulatorsAddToTheGeneratorsAndTheCutoffDefaultIsOff) {
    sf2w::Zone by_velocity{{{8, amount(8000)}}, 0, {{0x0002, 8, 1200, 0, 0}}};  // velocity, linear, +1200
    sf2w::Zone copy{{{8, amount(8000)}}, 0, {{0x0102, 8, -4800, 0x0C02, 0}}};   // the default, doubled
    load(two_programs({by_velocity}, {copy}));
    struct Case {
        int program, velocity;
        float cents;
    } cases[] = {
        {0, 32, 8000 + 1200 * 32 / 128.0f},
        {0, 96, 8000 + 1200 * 96 / 128.0f},
        {1, 96, 8000},
        {1, 127, 8000},
    };
    for (const Case& c : cases) {
        voices_reset(pool);
        chan_program(chans, 0, c.program);
        chan_note_on(chans, 0, 60, c.velocity);
        ASSERT_EQ(in_use().size(), 1u);
        EXPECT_NEAR(pool.voices[in_use()[0]].sf.fc_cents, c.cents, 0.5f) << c.program << " " << c.velocity;
    }
}

}  // namespace

namespace {

// The defaults that follow their controllers while a note sounds (pan, reverb, vibrato depth) take the
// amount of a zone modulator with the same sources and destination, and follow controller changes made
// after the note-on.
TEST_F(Sf2Rig, ZoneModulatorsReplaceTheDefaultsThatFollowControllers) {
    const sf2w::Gens vibrato = {{6, amount(0)},
                                {24, amount(0)}};  // vibrato LFO at 8.2 Hz, no depth of its own
    sf2w::Zone plain{vibrato, 0};
    sf2w::Zone replaced{
        vibrato, 0, {{0x028A, 17, 1000, 0, 0}, {0x00DB, 16, 1000, 0, 0}, {0x0081, 6, 0, 0, 0}}};
    load(two_programs({plain}, {replaced}));
    struct Case {
        int program, pan;     // the pan the controller at 48 gives, 0.1 %
        float reverb_factor;  // of controller 91's own send
        bool vibrato;         // the modulation wheel at 127 swings the pitch
    } cases[] = {{0, -125, 1.0f, true}, {1, -250, 5.0f, false}};
    for (const Case& c : cases) {
        voices_reset(pool);
        chan_program(chans, 0, c.program);
        chan_controller(chans, 0, 91, 64);
        chan_note_on(chans, 0, 60, 100);
        chan_controller(chans, 0, 10, 48);
        chan_controller(chans, 0, 1, 127);
        ASSERT_EQ(in_use().size(), 1u);
        const Voice& v = pool.voices[in_use()[0]];
        float left, right;
        sf2_pan_gains(c.pan, &left, &right);
        EXPECT_NEAR(v.gain_left, left, 1e-4) << c.program;
        EXPECT_NEAR(v.gain_right, right, 1e-4) << c.program;
        EXPECT_NEAR(v.reverb_send, c.reverb_factor * 64 * 0.005118f, 1e-3) << c.program;
        uint32_t lowest = UINT32_MAX, highest = 0;
        for (int b = 0; b < 60; b++) {
            render(1);
            lowest = std::min(lowest, v.step_used);
            highest = std::max(highest, v.step_used);
        }
        EXPECT_EQ(highest > lowest, c.vibrato) << c.program << ": " << lowest << ".." << highest;
        chan_controller(chans, 0, 1, 0);
        chan_controller(chans, 0, 91, 0);
    }
}

// A zone's own modulators that read a controller or channel pressure follow their changes while the note
// sounds: the wheel closing the filter, pressure lowering the level.
TEST_F(Sf2Rig, ZoneModulatorsFollowControllerChangesWhileTheNoteSounds) {
    sf2w::Zone zone{{{8, amount(9000)}},
                    0,
                    {{0x0081, 8, -2400, 0, 0},   // the modulation wheel
                     {0x000D, 48, 500, 0, 0},    // channel pressure, in true centibels
                     {0x0082, 8, -2400, 0, 0},   // breath
                     {0x020E, 8, 1200, 0, 0}}};  // the pitch wheel, bipolar
    load(font_with({zone}));
    chan_note_on(chans, 0, 60, 127);
    ASSERT_EQ(in_use().size(), 1u);
    const Voice& v = pool.voices[in_use()[0]];
    const float fc = v.sf.fc_cents, gain = v.sf.gain;
    struct Case {
        int status, d1, d2;
        float fc_drop, attenuation_cb;  // from the note-on's values
    } cases[] = {
        {0xB0, 1, 64, 1200.0f, 0.0f},
        {0xD0, 127, 0, 1200.0f, 500 * 127 / 128.0f},
        {0xB0, 1, 0, 0.0f, 500 * 127 / 128.0f},
        {0xB0, 2, 64, 1200.0f, 500 * 127 / 128.0f},
        {0xE0, 0x7F, 0x7F, 1200.0f - 1200.0f * (2 * 16383 / 16384.0f - 1), 500 * 127 / 128.0f},
        {0xE0, 0x00, 0x00, 1200.0f + 1200.0f, 500 * 127 / 128.0f},
    };
    for (const Case& c : cases) {
        chan_message(chans, static_cast<uint8_t>(c.status), static_cast<uint8_t>(c.d1),
                     static_cast<uint8_t>(c.d2));
        EXPECT_NEAR(fc - v.sf.fc_cents, c.fc_drop, 0.5f) << c.status << " " << c.d1;
        EXPECT_NEAR(v.sf.gain / gain, std::pow(10.0, -c.attenuation_cb / 200.0), 1e-3)
            << c.status << " " << c.d1;
    }
    render(4);
    EXPECT_TRUE(v.filter_on);
}

}  // namespace

namespace {

const sf2w::Modulator VELOCITY_ATTENUATION = {0x0502, 48, 960, 0, 0};  // the default's own definition

// Velocity to attenuation in true centibels, whether the default or a zone's copy of it: 40 log10(127/v)
// dB below velocity 127 (the reference player's concave curve over v/128). A preset-level copy adds to the
// default, and the sum is limited only once: a negative preset attenuation makes up for the velocity
// curve and the channel's volume (100: 40 log10(127/100) dB), and no more.
TEST_F(Sf2Rig, VelocityAttenuationCountsInTrueCentibelsAndIsClampedOnce) {
    sf2w::Font font = font_with({{{}, 0}});
    font.instruments.push_back(looping({{{}, 0, {VELOCITY_ATTENUATION}}}));
    font.presets.push_back(sf2w::Preset{"copy", 1, 0, false, {}, {{{}, 1}}});
    font.presets.push_back(sf2w::Preset{"preset copy", 2, 0, false, {}, {{{}, 0, {VELOCITY_ATTENUATION}}}});
    font.presets.push_back(sf2w::Preset{"louder", 3, 0, false, {}, {{{{48, amount(-60)}}, 0}}});
    font.presets.push_back(sf2w::Preset{"loudest", 4, 0, false, {}, {{{{48, amount(-150)}}, 0}}});
    load(font);
    const double reference = level(0);
    ASSERT_GT(reference, 40.0);
    auto curve = [](double v) { return 40 * std::log10(128 / v) - 40 * std::log10(128 / 127.0); };
    const double at_127 = 40 * std::log10(128 / 127.0), volume = 40 * std::log10(127 / 100.0);
    struct Case {
        int program, velocity;
        double db;  // from program 0 at velocity 127
    } cases[] = {
        {0, 64, -curve(64)},
        {1, 64, -curve(64)},  // -11.9 dB
        {1, 32, -curve(32)},  // -24.0 dB
        {2, 64, -2 * curve(64) - at_127},
        {3, 64, -curve(64) + 2.4},  // -60 cB x 0.4 taken off the curve's 120 cB
        {3, 127, 2.4},
        {4, 127, at_127 + volume},  // -60 cB: more than velocity and volume take, limited at 0
        {4, 64, -curve(64) + 6.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(level(c.program, c.velocity) - reference, c.db, 0.1) << c.program << " " << c.velocity;
}

// Modulators reach the tuning at note-on: velocity to fine tune and (by a switch) to coarse tune; twenty
// distinct modulators all count; one whose primary source is "no controller" is left out.
TEST_F(Sf2Rig, ModulatorsTuneTheNoteAtNoteOn) {
    std::vector<sf2w::Modulator> twenty;
    for (int i = 0; i < 20; i++)  // the same source, distinct by the flags of an unused second source
        twenty.push_back({0x0002, 52, 10, static_cast<uint16_t>(i << 8), 0});
    sf2w::Font font = font_with({{{}, 0, {{0x0002, 52, 100, 0, 0}, {0x0C02, 51, 1, 0, 0}}}});
    font.instruments.push_back(looping({{{}, 0, twenty}}));
    font.instruments.push_back(looping({{{}, 0, {{0x0000, 52, 100, 0, 0}, {0x0100, 52, 100, 0, 0}}}}));
    for (uint16_t i : {1, 2}) font.presets.push_back(sf2w::Preset{"p", i, 0, false, {}, {{{}, i}}});
    load(font);
    struct Case {
        int program, velocity;
        double cents;
    } cases[] = {
        {0, 32, 100 * 32 / 128.0},         {0, 64, 100 * 64 / 128.0 + 100},  // the switch is on from 64
        {0, 127, 100 * 127 / 128.0 + 100}, {1, 64, 20 * 10 * 64 / 128.0},   {2, 100, 0},
    };
    for (const Case& c : cases) {
        voices_reset(pool);
        chan_program(chans, 0, c.program);
        chan_note_on(chans, 0, 60, c.velocity);
        ASSERT_EQ(in_use().size(), 1u);
        double expected = 65536.0 * std::pow(2.0, c.cents / 1200.0);
        EXPECT_NEAR(pool.voices[in_use()[0]].step / expected, 1.0, 4e-4) << c.program << " " << c.velocity;
    }
}

// Velocity to the sample's start, by the fine offset and (a switch) by the coarse one: the note sounds
// when the voice reaches the sample's tone after its silence, as many frames earlier as the offset says.
TEST_F(Sf2Rig, ModulatorsMoveTheSampleStartAtNoteOn) {
    const int silence = 36000;
    sf2w::Sample s = periodic(false, 100, 40);
    s.frames.insert(s.frames.begin(), silence, 0);
    s.loop_start += silence;
    s.loop_end += silence;
    sf2w::Font font = one_preset({s}, {{{}, 0, {{0x0002, 0, 16000, 0, 0}}}});
    font.instruments.push_back(looping({{{}, 0, {{0x0C02, 4, 1, 0, 0}}}}));
    font.presets.push_back(sf2w::Preset{"coarse", 1, 0, false, {}, {{{}, 1}}});
    load(font);
    struct Case {
        int program, velocity, onset;  // frames
    } cases[] = {
        {0, 127, silence - 16000 * 127 / 128},
        {0, 64, silence - 8000},
        {1, 127, silence - 32768},
        {1, 32, silence},
    };
    for (const Case& c : cases) {
        voices_reset(pool);
        chan_program(chans, 0, c.program);
        chan_note_on(chans, 0, 60, c.velocity);
        std::vector<int16_t> out = render(silence / run.tam_blq + 4);
        size_t first = 0;
        while (first < out.size() / 2 && std::abs(out[2 * first]) < 30) first++;
        EXPECT_NEAR(double(first), c.onset, 40) << c.program << " " << c.velocity;
    }
}

// Velocity to the loop's start and end moves the loop by whole frames.
TEST_F(Sf2Rig, ModulatorsMoveTheLoopAtNoteOn) {
    load(two_programs({{{}, 0}}, {{{}, 0, {{0x0002, 2, 256, 0, 0}, {0x0002, 3, -512, 0, 0}}}}));
    auto loop = [&](int program) {
        voices_reset(pool);
        chan_program(chans, 0, program);
        chan_note_on(chans, 0, 60, 64);
        const Voice& v = pool.voices[in_use().at(0)];
        EXPECT_TRUE(v.looping);
        return std::pair{v.loop_start.whole, v.loop_end.whole};
    };
    auto [start, end] = loop(0);
    auto [moved_start, moved_end] = loop(1);
    EXPECT_EQ(moved_start - start, 128);
    EXPECT_EQ(moved_end - end, -256);
}

}  // namespace

namespace {

// In a song that never sends controller 91 a SoundFont voice sends its zone's reverbEffectsSend, and
// nothing for the controller: a zone without a send plays dry.
TEST_F(Sf2Rig, ZoneReverbSendHoldsInASongWithoutTheController) {
    Effects fx;
    effects_init(fx, run.mixing_rate);
    r.fx = &fx;
    r.no_reverb_controller = 1;
    r.reverb_level = 1.0f;
    load(two_programs({{{}, 0}}, {{{{16, amount(500)}}, 0}}));
    for (int program : {0, 1}) {
        voices_reset(pool);
        chan_program(chans, 0, program);
        chan_note_on(chans, 0, 60, 100);
        render(1);
        EXPECT_NEAR(r.mix_params.mix_send_revb, program * 500 * 0.00325f * fx.reverb.revb_gain, 1e-6)
            << program;
    }
    ASSERT_GT(fx.reverb.revb_gain, 0.0f);
    r.fx = nullptr;
    effects_free(fx);
}

// A sample recorded at 96 kHz plays at its pitch: its rate does not fit 16 bits.
TEST_F(Sf2Rig, SampleRatesAboveSixteenBitsKeepTheirPitch) {
    sf2w::Sample sine = periodic(false, 100, 40);  // 960 Hz at its own key at 96 kHz
    sine.rate = 96000;
    load(one_preset({sine}, {{{}, 0}}));
    chan_note_on(chans, 0, 60, 127);
    std::vector<int16_t> out = render(100);
    std::vector<double> left;
    for (size_t i = 4410; i < out.size() / 2; i++) left.push_back(out[2 * i]);
    EXPECT_NEAR(1200 * std::log2(peak_frequency(left, 200, 2000, 44100) / 960.0), 0.0, 3.0);
}

// Portamento glides each voice's pitch from the key it starts from to its own, at the rate controller 5
// sets; controller 84 names the start key for the next note only, with the switch on or off.
TEST_F(Sf2Rig, PortamentoGlidesThePitchFromTheLastKeyOrController84) {
    load(one_preset({periodic(false, 100, 40)}, {{{}, 0}}));  // 441 Hz at key 60
    const int time = 40;
    const double cents_per_block = pool.tab.portamento_rate[time];
    const int window = 1024;
    // Cents from key k's pitch of each window of the note, from its note-on.
    auto glide = [&](int key, int windows) {
        chan_note_on(chans, 0, key, 127);
        std::vector<int16_t> out = render(windows * window / run.tam_blq);
        chan_note_off(chans, 0, key);
        blocks_until_silent(500);
        const double hz = 441.0 * std::pow(2.0, (key - 60) / 12.0);
        std::vector<double> cents;
        for (int w = 0; w < windows; w++) {
            std::vector<double> x;
            for (int i = w * window; i < (w + 1) * window; i++) x.push_back(out[2 * i]);
            cents.push_back(1200 * std::log2(peak_frequency(x, hz / 2.2, hz * 2.2, 44100) / hz));
        }
        return cents;
    };
    struct Case {
        const char* what;
        int switch_value, control, first_key, key;
        double from_cents;  // where the glide starts
    } cases[] = {
        {"up from the last key", 127, -1, 60, 72, -1200},
        {"down from the last key", 127, -1, 72, 64, 800},
        {"switch off", 0, -1, 60, 72, 0},
        {"controller 84, switch off", 0, 67, 60, 72, -500},
        {"controller 84 before the last key", 127, 76, 60, 72, 400},
    };
    for (const Case& c : cases) {
        chan_reset_controllers(chans.chan[0]);
        chan_controller(chans, 0, 5, time);
        chan_controller(chans, 0, 65, c.switch_value);
        glide(c.first_key, 1);
        if (c.control >= 0) chan_controller(chans, 0, 84, c.control);
        std::vector<double> cents = glide(c.key, 24);
        for (size_t w = 0; w < cents.size(); w++) {
            // The window's middle block: the offset falls by the rate each block, and stops at the pitch.
            const double blocks = (w + 0.5) * window / run.tam_blq;
            const double left = std::max(std::abs(c.from_cents) - cents_per_block * blocks, 0.0);
            const double expected = c.from_cents < 0 ? -left : left;
            EXPECT_NEAR(cents[w], expected, 12.0) << c.what << ", window " << w;
        }
        // The next note of the same key starts where it is: controller 84 held for one note only.
        std::vector<double> again = glide(c.key, 1);
        EXPECT_NEAR(again[0], 0.0, 12.0) << c.what;
    }
}

}  // namespace
