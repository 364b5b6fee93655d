// SoundFonts played without a definition file: several stacked, and files that lack the defaults.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "instruments/definitions.h"
#include "support/sf2_writer.h"

namespace {

using sf2w::range;

struct Preset {
    int bank, program;
};

// One sample, one instrument per preset; `kit_keys` (if any) make kit `kit` with one zone per key.
sf2w::Font font_of(const std::vector<Preset>& melodic, const std::vector<int>& kit_keys = {}, int kit = 0) {
    sf2w::Font font;
    font.samples = {sf2w::Sample{}};
    for (const Preset& m : melodic) {
        font.instruments.push_back(sf2w::Instrument{"inst", false, {}, {{{}, 0}}});
        sf2w::Preset p;
        p.bank = static_cast<uint16_t>(m.bank);
        p.preset = static_cast<uint16_t>(m.program);
        p.zones = {{{}, static_cast<int>(font.instruments.size()) - 1}};
        font.presets.push_back(p);
    }
    if (!kit_keys.empty()) {
        sf2w::Instrument drums{"drums", false, {}, {}};
        for (int k : kit_keys) drums.zones.push_back({{{43, range(k, k)}}, 0});
        font.instruments.push_back(drums);
        sf2w::Preset p;
        p.bank = 128;
        p.preset = static_cast<uint16_t>(kit);
        p.zones = {{{}, static_cast<int>(font.instruments.size()) - 1}};
        font.presets.push_back(p);
    }
    return font;
}

struct Stack : ::testing::Test {
    InstrumentTables t{};
    BankSet juego;
    std::vector<std::string> paths;
    std::string messages;

    void SetUp() override { bank_set_init(&juego); }
    void TearDown() override {
        tables_clear(t);
        bank_set_free(&juego);
        for (const std::string& p : paths) std::remove(p.c_str());
    }
    // Writes the fonts (bottom first) and compiles them as one stack; the warnings land in `messages`.
    bool compile(const std::vector<sf2w::Font>& fonts) {
        std::vector<std::string> names;
        for (const sf2w::Font& f : fonts) {
            names.push_back(::testing::TempDir() + "kobla_stack_" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                            std::to_string(names.size()) + "_" + std::to_string(::getpid()) + ".sf2");
            sf2w::write_file(names.back(), f);
            paths.push_back(names.back());
        }
        DefinitionHooks hooks;
        hooks.out = std::tmpfile();
        bool ok = instruments_compile_soundfont(t, &juego, names, hooks);
        std::rewind(hooks.out);
        char buf[4096];
        size_t n = std::fread(buf, 1, sizeof buf, hooks.out);
        messages.assign(buf, n);
        std::fclose(hooks.out);
        return ok;
    }
    // Which file of the stack (its index) an instrument or drum plays; -1 for none.
    int file_of_sample(int sample) const {
        for (size_t i = 0; i < paths.size(); i++)
            if (std::strcmp(t.samples[sample]->nombre_arch, paths[i].c_str()) == 0)
                return static_cast<int>(i);
        return -1;
    }
    int melodic_file(int bank, int program) const {
        int i = find_instrument_or_bank0(&juego, bank, program);
        return i < 0 ? -1 : file_of_sample(t.sf2_zones[t.instruments[i]->sf2_first].sample);
    }
    int drum_file(int kit, int key) const {
        int d = find_drum_or_kit0(&juego, kit, key);
        return d < 0 ? -1 : file_of_sample(t.drums[d]->sample);
    }
};

// The later file wins where both have a preset; each fills what the other lacks; a kit is replaced whole.
TEST_F(Stack, LaterFilesPresetsWinAndEarlierOnesFillTheGaps) {
    ASSERT_TRUE(compile({font_of({{0, 0}, {0, 1}, {8, 4}}, {36, 42, 46}),
                         font_of({{0, 1}, {8, 5}, {1, 0}}, {38, 42}), font_of({{0, 2}}, {40}, 16)}));
    EXPECT_EQ(messages, "");
    struct {
        int bank, program, file;
    } melodic[] = {
        {0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {8, 4, 0},
        {8, 5, 1}, {1, 0, 1}, {0, 9, 0},  // bank 0's gaps: program 0
        {5, 2, 2},                        // a bank no file has: bank 0's program
    };
    for (const auto& m : melodic)
        EXPECT_EQ(melodic_file(m.bank, m.program), m.file) << m.bank << ":" << m.program;
    struct {
        int kit, key, file;
    } drums[] = {
        {0, 38, 1},  {0, 42, 1},
        {0, 36, 1},                // not the first file's drum: its kit 0 is gone, and key 42 fills the gaps
        {16, 40, 2}, {16, 38, 1},  // a kit's missing key from kit 0
    };
    for (const auto& d : drums) EXPECT_EQ(drum_file(d.kit, d.key), d.file) << d.kit << ":" << d.key;
}

TEST_F(Stack, FilesWithoutTheDefaultsPlayTheirFirstPresetOrNothing) {
    struct Case {
        const char* what;
        sf2w::Font font;
        bool melodic, drums;  // whether notes of each sound
        int warnings;
    } cases[] = {
        {"complete", font_of({{0, 0}}, {42}), true, true, 0},
        {"variations only, an effects kit", font_of({{8, 4}, {1, 7}}, {60, 61}, 56), true, true, 2},
        {"melodic only", font_of({{0, 0}, {0, 5}}), true, false, 1},
        {"a kit only", font_of({}, {35, 36}), false, true, 2},
    };
    for (Case& c : cases) {
        ASSERT_TRUE(compile({c.font})) << c.what << ": " << messages;
        int lines = 0;
        for (size_t at = messages.find("Warning: "); at != std::string::npos;
             at = messages.find("Warning: ", at + 1))
            lines++;
        EXPECT_EQ(lines, c.warnings) << c.what << ": " << messages;
        for (int p : {0, 1, 77}) EXPECT_EQ(melodic_file(0, p) == 0, c.melodic) << c.what << " program " << p;
        for (int k : {35, 42, 81}) EXPECT_EQ(drum_file(0, k) == 0, c.drums) << c.what << " key " << k;
        tables_clear(t);
        bank_set_free(&juego);
        for (const std::string& p : paths) std::remove(p.c_str());
        paths.clear();
    }
    // The first preset in file order stands in, not the lowest bank or program.
    ASSERT_TRUE(compile({font_of({{8, 4}, {1, 7}})}));
    int stand_in = find_instrument(&juego, 0, 0);
    EXPECT_EQ(stand_in, find_instrument(&juego, 8, 4));
    EXPECT_EQ(find_instrument(&juego, 0, 100), stand_in);
}

// The real GS variation font is partial (no bank 0 program 0, no standard kit) and is made to be stacked
// on the GM one.
TEST_F(Stack, GeneralMidiAndItsGsVariations) {
    const std::string gm = "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                      gs = "/usr/share/sounds/sf2/FluidR3_GS.sf2";
    for (const std::string& f : {gm, gs})
        if (::access(f.c_str(), R_OK) != 0) GTEST_SKIP() << f << " is not installed";
    DefinitionHooks hooks;
    hooks.out = std::tmpfile();
    ASSERT_TRUE(instruments_compile_soundfont(t, &juego, {gs}, hooks));  // alone: plays, with warnings
    ASSERT_TRUE(instruments_compile_soundfont(t, &juego, {gm, gs}, hooks));
    std::fclose(hooks.out);
    paths = {};
    auto file_of = [this, &gm, &gs](int ins) {
        const char* f = t.samples[t.sf2_zones[t.instruments[ins]->sf2_first].sample]->nombre_arch;
        return gm == f ? 0 : gs == f ? 1 : -1;
    };
    for (int p = 0; p < 128; p++) {
        int i = find_instrument(&juego, 0, p);
        ASSERT_GE(i, 0) << p;
        EXPECT_EQ(file_of(i), 0) << "program " << p;  // the GS font has nothing in bank 0
    }
    ASSERT_GE(find_instrument(&juego, 1, 120), 0);
    EXPECT_EQ(file_of(find_instrument(&juego, 1, 120)), 1);  // a GS variation
    EXPECT_GE(find_drum(&juego, 0, 42), 0);
}

}  // namespace
