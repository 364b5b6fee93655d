#include "instruments/sf2_mapping.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/memory.h"
#include "support/sf2_writer.h"

namespace {

using sf2w::amount;
using sf2w::range;

struct Messages {
    std::vector<std::string> errors, warnings;
    Sf2Report reporter() {
        return [this](bool error, const char* text) { (error ? errors : warnings).push_back(text); };
    }
};

struct Fixture : ::testing::Test {
    InstrumentTables t{};
    BankSet juego;
    Messages msgs;
    // One file per test and process: ctest runs the tests of this suite in parallel.
    std::string path = ::testing::TempDir() + "kobla_sf2_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                       std::to_string(::getpid()) + ".sf2";

    void SetUp() override { bank_set_init(&juego); }
    void TearDown() override {
        tables_clear(t);
        bank_set_free(&juego);
        std::remove(path.c_str());
    }
    int build(const sf2w::Font& font, instrument_def* ins, int level_offset = 0, int transpose = 0) {
        sf2w::write_file(path, font);
        return sf2_build_instrument(t, path.c_str(), level_offset, transpose, ins, msgs.reporter());
    }
};

// One preset over two instruments: three plain zones, then a global zone and four zones.
sf2w::Font two_instrument_font() {
    sf2w::Font font;
    for (int i = 0; i < 3; i++) font.samples.push_back(sf2w::Sample{});
    sf2w::Instrument a;
    for (int i = 0; i < 3; i++) a.zones.push_back({{{43, range(i * 10, i * 10 + 9)}}, i});
    sf2w::Instrument b;
    b.has_global = true;
    b.global = {{34, amount(0)}, {37, amount(960)}};
    for (int i = 0; i < 4; i++) b.zones.push_back({{}, i % 3});
    b.zones[3].gens = {{34, amount(-1200)}};  // its own attack wins over the global one
    font.instruments = {a, b};
    sf2w::Preset p;
    p.zones = {{{}, 0}, {{}, 1}};
    font.presets.push_back(p);
    return font;
}

TEST_F(Fixture, FlattensAllInstrumentZonesWithTheGlobalZone) {
    instrument_def ins;
    ASSERT_EQ(build(two_instrument_font(), &ins), 0);
    ASSERT_EQ(ins.zone_count, 7);
    EXPECT_EQ(t.total_samples, 3);
    EXPECT_EQ(ins.zones[0].env.attack, 0);    // default -12000 tc
    EXPECT_EQ(ins.zones[3].env.attack, 213);  // 0 tc = 1 s from the global zone
    EXPECT_EQ(ins.zones[3].env.sustain, 1);   // 960 cB
    EXPECT_EQ(ins.zones[6].env.attack, 106);  // -1200 tc = 0.5 s, its own
    EXPECT_EQ(ins.zones[1].pri_nota, 10);
    EXPECT_EQ(ins.zone_last_key[1], 19);
    EXPECT_EQ(ins.envolv, -1);
    EXPECT_STREQ(ins.sf2_file, path.c_str());
    mem_free(ins.sf2_file);
}

TEST(Sf2Units, TimecentsAndSustainLevels) {
    EXPECT_EQ(sf2_timecents_steps(0, 4.7), 213);
    EXPECT_EQ(sf2_timecents_steps(-12000, 4.7), 0);
    EXPECT_EQ(sf2_timecents_steps(-32768, 36), 0);
    EXPECT_EQ(sf2_timecents_steps(20000, 4.7), 32767);
    struct {
        int cb, level;
    } cases[] = {{0, 127}, {-5, 127}, {5, 112}, {10, 96}, {11, 96}, {200, 77}, {960, 1}, {970, 0}};
    for (auto c : cases) EXPECT_EQ(sf2_sustain_level(c.cb), c.level) << c.cb;
}

TEST_F(Fixture, ZoneFieldsRootOverrideLevelsAndCorrection) {
    sf2w::Font font = sf2w::minimal_font();
    font.samples[0].key = 64;
    font.samples[0].correction = -4;  // recorded 4 cents sharp
    font.instruments[0].zones[0].gens = {{43, range(36, 59)}, {58, amount(60)}, {54, 1}, {2, amount(3)}};
    instrument_def ins;
    ASSERT_EQ(build(font, &ins, -64, 300), 0);
    EXPECT_EQ(ins.zones[0].pri_nota, 36);
    EXPECT_EQ(ins.zones[0].ult_nota, 59);
    EXPECT_EQ(ins.zone_last_key[0], 59);
    EXPECT_EQ(ins.zones[0].coarse_tune, 4);
    EXPECT_EQ(ins.zones[0].loop_on, 1);
    EXPECT_EQ(ins.zones[0].loop_start_ofs, 3);
    EXPECT_EQ(ins.zone_level[0], 0);
    EXPECT_EQ(ins.transpose, static_cast<int8_t>(300 & 0xFF));
    EXPECT_EQ(t.samples[0]->fine_tune, 4);  // the deviation the step formula subtracts
    EXPECT_EQ(t.samples[0]->root_key, 64);
    EXPECT_EQ(t.samples[0]->sf2_end - t.samples[0]->sf2_begin, 2 * 64);
    EXPECT_EQ(t.samples[0]->loop_start.whole, 8);
    instrument_def loud;
    ASSERT_EQ(build(font, &loud, 191), 0);
    EXPECT_EQ(loud.zone_level[0], 255);
    EXPECT_EQ(t.total_samples, 2);  // the plain form registers the file's samples again
    mem_free(ins.sf2_file);
    mem_free(loud.sf2_file);
}

TEST_F(Fixture, ZoneLimitIs192) {
    for (int n : {192, 193, 256}) {
        sf2w::Font font = sf2w::minimal_font();
        font.instruments[0].zones.assign(n, {{}, 0});
        instrument_def ins;
        msgs.errors.clear();
        int r = build(font, &ins, 0);
        if (n == 192) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(ins.zone_count, 192);
            mem_free(ins.sf2_file);
        } else {
            EXPECT_EQ(r, -1) << n;
            ASSERT_EQ(msgs.errors.size(), 1u);
            EXPECT_EQ(msgs.errors[0], "Too many samples for an instrument (max. 192)");
        }
    }
}

TEST_F(Fixture, RefusesDamagedStructures) {
    struct Case {
        const char* what;
        sf2w::Font font;
    };
    std::vector<Case> cases;
    sf2w::Font no_zone = sf2w::minimal_font();
    no_zone.presets[0].zones[0].gens = {{43, range(0, 10)}};
    no_zone.presets[0].zones[0].target = -1;  // a preset zone without an instrument link
    cases.push_back({"no instrument zone", no_zone});
    sf2w::Font reversed = sf2w::minimal_font();
    reversed.instruments[0].zones[0].gens = {{43, range(70, 60)}};
    cases.push_back({"low key above high key", reversed});
    sf2w::Font no_eos = sf2w::minimal_font();
    no_eos.write_eos_sample = false;
    cases.push_back({"missing EOS", no_eos});
    sf2w::Font empty_inst = sf2w::minimal_font();
    empty_inst.instruments[0].zones.clear();
    cases.push_back({"empty bag range", empty_inst});
    sf2w::Font bad_sample = sf2w::minimal_font();
    bad_sample.instruments[0].zones[0].target = 7;
    cases.push_back({"sample id past the headers", bad_sample});
    for (Case& c : cases) {
        instrument_def ins;
        msgs.errors.clear();
        EXPECT_EQ(build(c.font, &ins), -1) << c.what;
        EXPECT_EQ(msgs.errors.size(), 1u) << c.what;
    }
    instrument_def ins;
    msgs.errors.clear();
    EXPECT_EQ(sf2_build_instrument(t, "/nonexistent.sf2", 0, 0, &ins, msgs.reporter()), -1);
    ASSERT_EQ(msgs.errors.size(), 1u);
    EXPECT_EQ(msgs.errors[0].rfind("error leyendo '/nonexistent.sf2'", 0), 0u) << msgs.errors[0];
}

// Two melodic presets sharing one instrument, and a kit with a looped hi-hat pair in one class.
sf2w::Font gm_like_font() {
    sf2w::Font font;
    font.samples = {sf2w::Sample{}, sf2w::Sample{}};
    font.samples[1].key = 42;
    sf2w::Instrument piano;
    piano.zones = {{{{54, 1}}, 0}};
    sf2w::Instrument kit;
    kit.zones = {{{{43, range(42, 42)}, {57, 1}, {48, amount(60)}, {17, amount(-500)}}, 1},
                 {{{43, range(46, 46)}, {57, 1}, {54, 1}}, 1}};
    font.instruments = {piano, kit};
    sf2w::Preset p0;
    p0.name = "Piano";
    p0.zones = {{{{43, range(0, 59)}}, 0}};
    sf2w::Preset p5;
    p5.name = "EPiano";
    p5.preset = 5;
    p5.bank = 8;
    p5.zones = {{{{44, range(0, 63)}}, 0}};
    sf2w::Preset drums;
    drums.name = "Standard";
    drums.bank = 128;
    drums.zones = {{{}, 1}};
    font.presets = {p0, p5, drums};
    return font;
}

TEST_F(Fixture, ImportsPresetsAndKitsRegisteringSamplesOnce) {
    sf2w::write_file(path, gm_like_font());
    Sf2SampleBases bases;
    Sf2ImportCounts counts;
    ASSERT_EQ(sf2_import(t, &juego, bases, path.c_str(), 0, msgs.reporter(), &counts), 0);
    EXPECT_TRUE(msgs.errors.empty());
    EXPECT_EQ(counts.instruments, 2);
    EXPECT_EQ(counts.kits, 1);
    EXPECT_EQ(counts.drums, 2);
    EXPECT_EQ(counts.samples, 3);  // two samples, plus the unlooped use of the looped hi-hat sample
    int piano = find_instrument(&juego, 0, 0);
    int epiano = find_instrument(&juego, 8, 5);
    ASSERT_GE(piano, 0);
    ASSERT_GE(epiano, 0);
    EXPECT_EQ(t.instruments[piano]->zones[0].ult_nota, 59);   // preset zone's key range
    EXPECT_EQ(t.instruments[epiano]->zones[0].last_vel, 63);  // preset zone's velocity range
    EXPECT_EQ(t.instruments[piano]->zone_sample[0], t.instruments[epiano]->zone_sample[0]);
    int closed = find_drum(&juego, 0, 42), open = find_drum(&juego, 0, 46);
    ASSERT_GE(closed, 0);
    ASSERT_GE(open, 0);
    EXPECT_EQ(find_drum(&juego, 0, 43), -1);
    const drum_def& c = *t.drums[closed];
    EXPECT_EQ(c.exclusive_class, 1);
    EXPECT_EQ(c.pan, -64);
    EXPECT_EQ(c.level, 32);  // 60 cB: half the amplitude
    EXPECT_EQ(c.transpose, 0);
    EXPECT_NE(c.sample, t.drums[open]->sample);  // the unlooped copy
    EXPECT_EQ(t.drums[open]->sample, t.instruments[piano]->zone_sample[0] + 1);
    EXPECT_EQ(c.envolv, t.drums[open]->envolv);  // identical envelopes shared
    EXPECT_EQ(t.total_dat_envolv, 1);

    // Selecting a preset of the same file reuses its registered samples.
    instrument_def ins;
    ASSERT_EQ(sf2_build_instrument_preset(t, bases, path.c_str(), 0, 2, 8, 5, &ins, msgs.reporter()), 0);
    EXPECT_EQ(t.total_samples, 3);
    EXPECT_EQ(ins.zone_sample[0], t.instruments[epiano]->zone_sample[0]);
    EXPECT_EQ(ins.transpose, 2);
    mem_free(ins.sf2_file);
    instrument_def missing;
    EXPECT_EQ(sf2_build_instrument_preset(t, bases, path.c_str(), 0, 0, 3, 9, &missing, msgs.reporter()), -1);
    ASSERT_EQ(msgs.errors.size(), 1u);
    EXPECT_NE(msgs.errors[0].find("no preset 9 in bank 3"), std::string::npos) << msgs.errors[0];
}

// A GM SoundFont's dozen kits of up to 128 keys go past the definition language's 1024 drums.
TEST_F(Fixture, EveryKitOfALargeFontIsImported) {
    sf2w::Font font = sf2w::minimal_font();
    font.presets.clear();
    const int kits = 12;
    for (int k = 0; k < kits; k++) {
        sf2w::Preset kit;
        kit.name = "Kit " + std::to_string(k);
        kit.bank = 128;
        kit.preset = k * 8;
        kit.zones = {{{}, 0}};
        font.presets.push_back(kit);
    }
    sf2w::write_file(path, font);
    Sf2SampleBases bases;
    Sf2ImportCounts counts;
    ASSERT_EQ(sf2_import(t, &juego, bases, path.c_str(), 0, msgs.reporter(), &counts), 0);
    EXPECT_TRUE(msgs.warnings.empty()) << msgs.warnings[0];
    EXPECT_EQ(counts.kits, kits);
    EXPECT_GT(t.total_drums, MAX_PERCUSION);
    EXPECT_GE(find_drum(&juego, (kits - 1) * 8, 127), 0);  // the last key of the last kit
}

TEST_F(Fixture, ImportKeepsEveryZoneWithPresetGeneratorsAdded) {
    sf2w::Font font = sf2w::minimal_font();
    font.instruments[0].zones.assign(200, {{{38, amount(-1200)}, {51, amount(2)}}, 0});
    font.instruments[0].zones[199].gens.push_back({43, range(70, 80)});
    font.presets[0].zones[0].gens = {
        {43, range(0, 75)}, {38, amount(600)}, {51, amount(-1)}, {54, amount(1)}};
    sf2w::write_file(path, font);
    Sf2SampleBases bases;
    ASSERT_EQ(sf2_import(t, &juego, bases, path.c_str(), 0, msgs.reporter()), 0);
    EXPECT_TRUE(msgs.warnings.empty());
    int ins = find_instrument(&juego, 0, 0);
    ASSERT_GE(ins, 0);
    const instrument_def& i = *t.instruments[ins];
    EXPECT_EQ(i.zone_count, 192);  // the definition language's arrays, kept for the displays
    ASSERT_EQ(i.sf2_count, 200);
    const sf2_zone_def& last = t.sf2_zones[i.sf2_first + 199];
    EXPECT_EQ(last.gen[38], -600);  // release: instrument plus preset
    EXPECT_EQ(last.gen[51], 1);     // coarse tune likewise
    EXPECT_EQ(last.gen[54], 0);     // sample modes exist at instrument level only
    EXPECT_EQ(last.gen[8], 13500);  // the cutoff's default
    EXPECT_EQ(last.key_lo, 70);     // both levels' key ranges intersected
    EXPECT_EQ(last.key_hi, 75);
}

// Rates beyond 16 bits are kept; a rate no recording has refuses the file, naming the sample.
TEST_F(Fixture, SampleRatesAreThirtyTwoBitsAndAbsurdOnesRefused) {
    struct Case {
        uint32_t rate;
        bool accepted;
    } cases[] = {{96000, true}, {192000, true},   {8000, true},
                 {0, false},    {2000000, false}, {0xFFFFFFFF, false}};
    for (const Case& c : cases) {
        sf2w::Font font = sf2w::minimal_font();
        font.samples[0].name = "flute C5";
        font.samples[0].rate = c.rate;
        sf2w::write_file(path, font);
        tables_clear(t);
        bank_set_free(&juego);
        msgs.errors.clear();
        Sf2SampleBases bases;
        EXPECT_EQ(sf2_import(t, &juego, bases, path.c_str(), 0, msgs.reporter()), c.accepted ? 0 : -1)
            << c.rate;
        if (c.accepted) {
            ASSERT_EQ(t.total_samples, 1);
            EXPECT_EQ(t.samples[0]->rate, c.rate);
        } else {
            ASSERT_EQ(msgs.errors.size(), 1u) << c.rate;
            EXPECT_NE(
                msgs.errors[0].find("sample 0 ('flute C5') has a sample rate of " + std::to_string(c.rate)),
                std::string::npos)
                << msgs.errors[0];
        }
    }
}

// Only an instrument's first zone may lack a sample (its global zone); a later one is passed over by the
// import, and so is a preset whose zones all lack one.
TEST_F(Fixture, ZonesWithoutASampleArePassedOver) {
    sf2w::Font font = sf2w::minimal_font();
    font.samples.push_back(sf2w::Sample{});
    font.instruments[0].zones = {{{{43, range(0, 63)}}, 1}, {{{43, range(0, 127)}}, -1}};
    font.instruments.push_back(sf2w::Instrument{"none", false, {}, {{{{43, range(0, 63)}}, 0}, {{}, -1}}});
    font.instruments[1].zones[0].target = -1;  // an instrument of global zone and sampleless zone only
    sf2w::Preset second;
    second.preset = 1;
    second.zones = {{{}, 1}};
    font.presets.push_back(second);
    sf2w::write_file(path, font);
    Sf2SampleBases bases;
    ASSERT_EQ(sf2_import(t, &juego, bases, path.c_str(), 0, msgs.reporter()), 0);
    int ins = find_instrument(&juego, 0, 0);
    ASSERT_GE(ins, 0);
    ASSERT_EQ(t.instruments[ins]->sf2_count, 1);
    EXPECT_EQ(t.sf2_zones[t.instruments[ins]->sf2_first].sample, 1);
    EXPECT_EQ(find_instrument(&juego, 0, 1), -1);
    ASSERT_EQ(msgs.warnings.size(), 1u);  // the preset with nothing to play
    EXPECT_NE(msgs.warnings[0].find("links no instrument zone"), std::string::npos) << msgs.warnings[0];
}

// A hostile kit: one instrument of many whole-keyboard zones. Every key plays all of them, and the kit's
// zones are stored once, not once per key (which took gigabytes).
TEST_F(Fixture, KitKeysShareTheKitsZones) {
    const int zones = 60000;
    sf2w::Font font = sf2w::minimal_font();
    font.instruments[0].zones.assign(zones, {{}, 0});
    font.presets[0].bank = 128;
    sf2w::write_file(path, font);
    Sf2SampleBases bases;
    ASSERT_EQ(sf2_import(t, &juego, bases, path.c_str(), 0, msgs.reporter()), 0);
    EXPECT_EQ(t.total_sf2_zones, zones);
    EXPECT_LT(static_cast<size_t>(t.sf2_zones_capacity) * sizeof(sf2_zone_def), 16u << 20);
    for (int key : {0, 60, 127}) {
        int d = find_drum(&juego, 0, key);
        ASSERT_GE(d, 0) << key;
        EXPECT_EQ(t.drums[d]->sf2_first, 0) << key;
        EXPECT_EQ(t.drums[d]->sf2_count, zones) << key;
    }
}

// Each key's run of the kit's zones goes from the first that covers it to the last, in the file's order.
TEST_F(Fixture, KitKeyRunsSpanTheZonesCoveringTheKey) {
    sf2w::Font font = sf2w::minimal_font();
    auto key_zone = [](int lo, int hi) { return sf2w::Zone{{{43, range(lo, hi)}}, 0}; };
    font.instruments[0].zones = {key_zone(40, 40), key_zone(42, 42), key_zone(40, 41), key_zone(36, 127)};
    font.presets[0].bank = 128;
    sf2w::write_file(path, font);
    Sf2SampleBases bases;
    ASSERT_EQ(sf2_import(t, &juego, bases, path.c_str(), 0, msgs.reporter()), 0);
    EXPECT_EQ(t.total_sf2_zones, 4);
    struct Case {
        int key, first, count;
    };
    for (Case c : {Case{36, 3, 1}, Case{40, 0, 4}, Case{41, 2, 2}, Case{42, 1, 3}, Case{100, 3, 1}}) {
        int d = find_drum(&juego, 0, c.key);
        ASSERT_GE(d, 0) << c.key;
        EXPECT_EQ(t.drums[d]->sf2_first, c.first) << c.key;
        EXPECT_EQ(t.drums[d]->sf2_count, c.count) << c.key;
        EXPECT_EQ(t.drums[d]->sf2_key, c.key);
    }
    EXPECT_EQ(find_drum(&juego, 0, 35), -1);
}

// Zones with the same modulators share one list in the tables, across presets; the lists keep their
// contents after the import's own copies are gone.
TEST_F(Fixture, IdenticalModulatorListsAreStoredOnce) {
    sf2w::Font font = sf2w::minimal_font();
    std::vector<sf2w::Modulator> many;
    for (int cc = 1; many.size() < SF2_ZONE_MODULATORS; cc++)  // controllers a modulator may read
        if (cc != 6 && cc != 32 && cc != 38)
            many.push_back({static_cast<uint16_t>(0x80 | cc), 48, static_cast<int16_t>(many.size() + 1)});
    std::vector<sf2w::Modulator> other = {{0x0002, 8, -2400}};
    font.instruments[0].zones = {{{}, 0, many}, {{}, 0, many}, {{}, 0, other}, {{}, 0}};
    sf2w::Preset second = font.presets[0];
    second.preset = 1;
    font.presets.push_back(second);
    sf2w::write_file(path, font);
    Sf2SampleBases bases;
    ASSERT_EQ(sf2_import(t, &juego, bases, path.c_str(), 0, msgs.reporter()), 0);
    ASSERT_EQ(t.total_sf2_zones, 8);
    const sf2_zone_def* z = t.sf2_zones;
    EXPECT_EQ(z[0].mods, z[1].mods);
    EXPECT_EQ(z[0].mods, z[4].mods);  // the other preset's zone
    EXPECT_EQ(z[2].mods, z[6].mods);
    EXPECT_NE(z[0].mods, z[2].mods);
    EXPECT_EQ(z[3].mod_count, 0);
    ASSERT_EQ(z[4].mod_count, SF2_ZONE_MODULATORS);
    for (int i = 0; i < SF2_ZONE_MODULATORS; i++) EXPECT_EQ(z[4].mods[i].amount, i + 1) << i;
    ASSERT_EQ(z[6].mod_count, 1);
    EXPECT_EQ(z[6].mods[0].dest, 8);
    EXPECT_EQ(z[6].mods[0].amount, -2400);
}

TEST_F(Fixture, ImportsTheDebianGeneralMidiSoundFont) {
    const char* sf2 = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (FILE* f = std::fopen(sf2, "rb")) {
        std::fclose(f);
    } else {
        GTEST_SKIP() << sf2 << " is not installed";
    }
    Sf2SampleBases bases;
    Sf2ImportCounts counts;
    ASSERT_EQ(sf2_import(t, &juego, bases, sf2, 0, msgs.reporter(), &counts), 0);
    EXPECT_TRUE(msgs.errors.empty());
    for (int p = 0; p < 128; p++) EXPECT_GE(find_instrument(&juego, 0, p), 0) << "program " << p;
    for (int k = 35; k <= 81; k++) EXPECT_GE(find_drum(&juego, 0, k), 0) << "key " << k;
    for (int i = 0; i < t.total_samples; i++) {
        ASSERT_LT(t.samples[i]->sf2_begin, t.samples[i]->sf2_end) << i;
    }
}

}  // namespace
