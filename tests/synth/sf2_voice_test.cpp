// The SoundFont voice model's timing: envelopes and LFOs advance in 64-frame steps, several per block,
// with the step counts the reference player takes.
#include "synth/sf2_voice.h"

#include <gtest/gtest.h>

#include <cmath>

#include "instruments/sf2_generator_ids.h"

namespace {

const float RATE = 44100.0f;

// A zone with the SoundFont's default generators, then `set` (generator, value) on top.
sf2_zone_def zone(std::initializer_list<std::pair<int, int>> set) {
    sf2_zone_def z;
    for (int i : {21, 23, 25, 26, 27, 28, 30, 33, 34, 35, 36, 38}) z.gen[i] = -12000;
    z.gen[8] = 13500;
    z.gen[46] = z.gen[47] = z.gen[58] = -1;
    z.gen[56] = 100;
    for (auto [g, v] : set) z.gen[g] = static_cast<int16_t>(v);
    return z;
}

Sf2VoiceState started(const sf2_zone_def& z, int block_frames) {
    Sf2VoiceState s;
    Channel ch;
    Sf2Modulated m;
    sf2_modulate(m, z, 60, 127, ch);
    sf2_voice_setup(s, z, m, 60, 127, RATE / block_frames, block_frames / SF2_STEP_FRAMES);
    return s;
}

// A block of two steps ends where two blocks of one step end, and its pitch and cutoff are the mean of
// theirs: the block size does not change the sound's course.
TEST(Sf2Voice, ABlockOfTwoStepsIsTwoBlocksOfOne) {
    // Volume attack 20 ms, modulation envelope to pitch with a 30 ms attack and a 50 ms decay, and both
    // LFOs moving pitch and cutoff from the start.
    const sf2_zone_def z = zone({{34, -6797},
                                 {7, 1200},
                                 {26, -6071},
                                 {28, -5186},
                                 {29, 1000},
                                 {6, 50},
                                 {24, 0},
                                 {5, 30},
                                 {10, 400},
                                 {22, 500},
                                 {21, -12000},
                                 {23, -12000}});
    Sf2VoiceState one = started(z, 64), two = started(z, 128);
    for (int block = 0; block < 40; block++) {
        ASSERT_TRUE(sf2_voice_step(one));
        const float cents_a = sf2_voice_cents(one, 0.0f), cutoff_a = sf2_voice_cutoff_cents(one);
        ASSERT_TRUE(sf2_voice_step(one));
        const float cents_b = sf2_voice_cents(one, 0.0f), cutoff_b = sf2_voice_cutoff_cents(one);
        ASSERT_TRUE(sf2_voice_step(two));
        EXPECT_FLOAT_EQ(two.amplitude, one.amplitude) << block;
        EXPECT_NEAR(sf2_voice_cents(two, 0.0f), (cents_a + cents_b) / 2, 1e-3) << block;
        EXPECT_NEAR(sf2_voice_cutoff_cents(two), (cutoff_a + cutoff_b) / 2, 1e-2) << block;
    }
}

// The reference's counts: an attack of t seconds takes 1 + floor(t x rate / 64) steps; a release from
// full level (once the shortest note, 10 ms, has sounded) one step more than its truncated length, never
// shorter than 15.6 ms (-7200 timecents) for the volume.
TEST(Sf2Voice, EnvelopeStagesTakeTheReferencesStepCounts) {
    struct Case {
        int attack_tc, release_tc, attack_steps, release_steps;
    } cases[] = {
        {-7973, -12000, 1 + 6, 1 + 10},   // 10 ms attack; the release clamped to 15.6 ms
        {0, 0, 1 + 689, 1 + 689},         // 1 s each
        {-12000, -2400, 1 + 0, 1 + 172},  // about 1 ms (no whole step); 250 ms
    };
    for (const Case& c : cases) {
        Sf2VoiceState s = started(zone({{34, c.attack_tc}, {38, c.release_tc}}), 64);
        int steps = 0;
        while (s.vol.stage <= SF2_ENV_ATTACK && steps < 100000) sf2_voice_step(s), steps++;
        EXPECT_EQ(steps, c.attack_steps) << c.attack_tc;
        while (s.steps_played < s.shortest_steps) sf2_voice_step(s);  // full level held meanwhile
        sf2_voice_release(s);
        steps = 0;
        while (s.vol.stage != SF2_ENV_FINISHED && steps < 100000) sf2_voice_step(s), steps++;
        EXPECT_EQ(steps, c.release_steps) << c.release_tc;
    }
}

// The modulation envelope and LFO of a zone whose depths are 0 at note-on but come from a controller
// keep running meanwhile: once the wheel moves they are where those of a voice that had the depths from
// the start are, in pitch and in level.
TEST(Sf2Voice, ADepthGivenLaterFindsTheModulatorsWhereTheyWouldBe) {
    // Controller 1 (linear) to the modulation envelope's pitch, the modulation LFO's pitch and its volume.
    const sf2_mod_def mods[] = {
        {0x0081, GEN_MOD_ENV_TO_PITCH, 0, 0, 1200},
        {0x0081, GEN_MOD_LFO_TO_PITCH, 0, 0, 100},
        {0x0081, GEN_MOD_LFO_TO_VOLUME, 0, 0, 60},
    };
    // A 200 ms modulation attack and a 300 ms decay to half, a 5 Hz modulation LFO.
    sf2_zone_def z = zone({{26, -2786}, {28, -2084}, {29, 500}, {22, -843}});
    z.mods = mods;
    z.mod_count = 3;
    Channel still, moved;
    moved.modulation = 127;
    auto start = [&](const Channel& ch) {
        Sf2VoiceState s;
        Sf2Modulated m;
        sf2_modulate(m, z, 60, 127, ch);
        sf2_voice_setup(s, z, m, 60, 127, RATE / 128, 2);
        return s;
    };
    Sf2VoiceState later = start(still), from_start = start(moved);
    for (int block = 0; block < 100; block++) {
        if (block == 60) sf2_voice_remodulate(later, z, moved);
        ASSERT_TRUE(sf2_voice_step(later));
        ASSERT_TRUE(sf2_voice_step(from_start));
        if (block < 60) {
            EXPECT_EQ(sf2_voice_cents(later, 0.0f), 0.0f) << block;
            continue;
        }
        EXPECT_FLOAT_EQ(sf2_voice_cents(later, 0.0f), sf2_voice_cents(from_start, 0.0f)) << block;
        EXPECT_FLOAT_EQ(later.amplitude, from_start.amplitude) << block;
    }
    EXPECT_GT(std::abs(sf2_voice_cents(from_start, 0.0f)), 100.0f);  // the depths do move the pitch
}

}  // namespace
