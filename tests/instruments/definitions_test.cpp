/*
 * Compiles small definition texts and checks what they leave behind: the records in the tables
 * (`t`), the bank and kit maps (`juego`), and the messages in `out`. A typical test puts its text
 * after BASICS through `instrum` or `percusion`, runs `compile_text`, then follows a map with
 * `find_instrument` or `find_drum` to the index of a record. Indices count accepted records in
 * order, so a dropped entry shows up both as a missing lookup and as a lower index for the one
 * after it. The line numbers in the expected messages depend on how many lines BASICS and the
 * block heading take. Later tests go through `instruments_load`, which also fills in defaults, and
 * through a child process for headers that end the program.
 */
#include <gtest/gtest.h>

#include <string>

#include "def_helpers.h"
#include "support/sf2_writer.h"

namespace {

// Stops inside INSTRUM, so a test can add entries of its own before EXAMPLE_TAIL closes the block.
// Names become indices in order of definition: PIANO_C4 is sample 0 and KICK sample 1, ENV_PIANO
// is envelope 0 and ENV_DRUM envelope 1.
const char* EXAMPLE_HEAD = R"(INFO_DAT { "KOBLA", "0.18" }
DEFINE { KIT_STD = 0, GM_BANK = 0 }
SAMPLE_WAV {
    PIANO_C4 = { "piano_c4.wav", 0, 60, 1200, 800 }   // loop 1200..2000
    KICK = { "kick.wav", -5, 36, 0, 0 }                // no loop
}
ENVOLV {
    ENV_PIANO = { 0, 1, 0, 120, 80, 20, 4 }
    ENV_DRUM  = { 0, 0, 0, 60, 0, 10, 2 }
}
MODUL { VIB = { 5500, 300, 10, 0 } }
INSTRUM {
    BANCO = GM_BANK;
    0 = { VIB, ENV_PIANO, -1, -1, 0, 0, 0, 0, 1, PIANO_C4, 64, 127, 127 }
)";
// Must follow EXAMPLE_HEAD, since its first brace closes INSTRUM. The BANCO_DEF entry sends banks
// 1 to 127 to bank 0 for programs they lack.
const char* EXAMPLE_TAIL = R"(}
PERCUSION {
    BANCO = KIT_STD;
    42 = { ENV_DRUM, -1, -1, 0, 0, 0, 0, KICK, 64, 127, 0 }
}
BANCO_DEF { INST = { 1, 127, 0 } }
)";

// Enough of a definition for entries of INSTRUM and PERCUSION to refer to.
const char* BASICS =
    "SAMPLE_WAV { S0 = { \"s0.wav\", 0, 60, 0, 0 } S1 = { \"s1.wav\", 0, 60, 0, 0 } }\n"
    "ENVOLV { E0 = { 0, 1, 0, 120, 80, 20, 4 } }\n";

std::string instrum(const std::string& body) {
    return std::string(BASICS) + "INSTRUM {\n" + body + "}\n";
}
std::string percusion(const std::string& body) {
    return std::string(BASICS) + "PERCUSION {\n" + body + "}\n";
}
// A valid entry with no modulator and one zone over the whole keyboard. The last four values are a
// zone: sample, level, cutoff and last key; more zones repeat that group. It needs S0 and E0 from
// BASICS.
const char* PIANO = "{ -1, E0, -1, -1, 0, 0, 0, 0, 1, S0, 64, 127, 127 }";

TEST(Definitions, TheExampleCompiles) {
    DefFiles files;
    auto c = compile_text(files, std::string(EXAMPLE_HEAD) + EXAMPLE_TAIL);
    ASSERT_TRUE(c->ok) << c->out;
    // A compilation with no errors, warnings or MOSTRAR output is silent, without even a summary
    // line.
    EXPECT_EQ(c->out, "");
    const InstrumentTables& t = *c->t;
    ASSERT_EQ(t.total_samples, 2);
    EXPECT_STREQ(t.samples[0]->nombre_arch, "piano_c4.wav");
    // The text gives a loop's start and length, the record its start and end: 1200 + 800 = 2000.
    // KICK has length 0, so its end equals its start, which is how a sample without a loop is
    // stored.
    EXPECT_EQ(t.samples[0]->loop_start, (SamplePos{1200, 0}));
    EXPECT_EQ(t.samples[0]->loop_end, (SamplePos{2000, 0}));
    EXPECT_EQ(t.samples[0]->rate, 44100);
    EXPECT_EQ(t.samples[0]->declared_info, SAMPLE_KIND_WAV);
    EXPECT_EQ(t.samples[1]->fine_tune, -5);
    EXPECT_EQ(t.samples[1]->loop_end, t.samples[1]->loop_start);
    ASSERT_EQ(t.total_dat_envolv, 2);
    EXPECT_EQ(t.envelopes[0]->decay, 120);
    EXPECT_EQ(t.envelopes[1]->cut_release, 2);
    ASSERT_EQ(t.total_dat_modul, 1);
    // The text holds the rate in thousandths: 5500 becomes 5.5.
    EXPECT_FLOAT_EQ(t.modulators[0]->rate, 5.5f);
    EXPECT_EQ(t.modulators[0]->delay, 300);
    EXPECT_EQ(t.modulators[0]->pitch_depth, 10);
    ASSERT_EQ(t.total_instruments, 1);
    const instrument_def& piano = *t.instruments[0];
    EXPECT_EQ(piano.modul, 0);
    EXPECT_EQ(piano.envolv, 0);
    EXPECT_EQ(piano.zone_count, 1);
    EXPECT_EQ(piano.zone_sample[0], 0);
    EXPECT_EQ(piano.zone_level[0], 64);
    EXPECT_EQ(piano.zone_last_key[0], 127);
    EXPECT_EQ(piano.zones[0].loop_on, 1);
    // The entry has one zone, so the second slot is untouched and stays 0.
    EXPECT_EQ(piano.zones[1].loop_on, 0);
    ASSERT_EQ(t.total_drums, 1);
    EXPECT_EQ(t.drums[0]->sample, 1);
    EXPECT_EQ(t.drums[0]->envolv, 1);
    EXPECT_EQ(t.drums[0]->defined, 1);
    EXPECT_EQ(find_instrument(&c->juego, 0, 0), 0);
    EXPECT_EQ(find_instrument(&c->juego, 5, 0), 0);  // through the fallback
    // The fallback leads from bank 5 to bank 0, but program 3 is defined in neither.
    EXPECT_EQ(find_instrument(&c->juego, 5, 3), -1);
    EXPECT_EQ(find_drum(&c->juego, 0, 42), 0);
}

// A two-preset SoundFont with a kit: preset 0 (one zone), bank 8 preset 5 (two zones), kit 0 (key 42).
std::string write_soundfont(const DefFiles& files) {
    sf2w::Font font = sf2w::minimal_font();
    // The minimal font brings sample 0, instrument 0 and preset 0, so this becomes sample 1, and
    // the instruments pushed below become 1 and 2. The preset zones refer to them by those
    // numbers.
    font.samples.push_back(sf2w::Sample{});
    sf2w::Instrument two;
    // Generator 43 is the key range and the number after the braces the sample: keys 0 to 59 play
    // sample 0, keys 60 to 127 sample 1.
    two.zones = {{{{43, sf2w::range(0, 59)}}, 0}, {{{43, sf2w::range(60, 127)}}, 1}};
    sf2w::Instrument hat;
    hat.zones = {{{{43, sf2w::range(42, 42)}}, 1}};
    font.instruments.push_back(two);
    font.instruments.push_back(hat);
    sf2w::Preset p5;
    p5.bank = 8;
    p5.preset = 5;
    p5.zones = {{{}, 1}};
    sf2w::Preset kit;
    // Bank 128 is where a SoundFont keeps its percussion, so this preset is imported as a kit and
    // not as an instrument.
    kit.bank = 128;
    kit.zones = {{{}, 2}};
    font.presets.push_back(p5);
    font.presets.push_back(kit);
    std::string path = (files.dir / "strings.sf2").string();
    sf2w::write_file(path, font);
    return path;
}

TEST(Definitions, SoundFontFormsCompile) {
    DefFiles files;
    std::string sf2 = write_soundfont(files);
    // The short form names only the file and takes preset 0; the long form adds a bank and a
    // preset. The third value is the transpose, 12 in the second entry. These lines go into the
    // INSTRUM block that EXAMPLE_HEAD leaves open.
    std::string entries = "    1 = { \"" + sf2 + "\", 0, 0 }\n" +  // preset 0, samples registered again
                          "    2 = { \"" + sf2 + "\", 0, 12, 8, 5 }\n" +  // a chosen preset
                          "    3 = { \"" + sf2 + "\", 0, 0, 8, 6 }\n";    // absent: an error
    auto c = compile_text(
        files, std::string(EXAMPLE_HEAD) + entries + EXAMPLE_TAIL + "SOUNDFONT { \"" + sf2 + "\", 0 }\n");
    // The absent preset makes the whole result fail, yet the compiler goes on: the other entries
    // and the SOUNDFONT block after it are still stored and checked below.
    EXPECT_FALSE(c->ok);
    EXPECT_TRUE(c->said("Error: '" + sf2 + "' has no preset 6 in bank 8")) << c->out;
    EXPECT_TRUE(c->said("1 error,")) << c->out;
    const InstrumentTables& t = *c->t;
    // two WAV samples, the plain form's two, the extended forms' two registered once, and an unlooped
    // copy for the hi-hat, whose zone does not loop a sample that has loop points
    EXPECT_EQ(t.total_samples, 7);
    int one = find_instrument(&c->juego, 0, 1), two = find_instrument(&c->juego, 0, 2);
    ASSERT_GE(one, 0);
    ASSERT_GE(two, 0);
    EXPECT_STREQ(t.instruments[one]->sf2_file, sf2.c_str());
    // Sample indices show who shares what: 0 and 1 are the WAV files, 2 and 3 belong to the short
    // form, 4 and 5 to the long form and to the SOUNDFONT import, which reuses them, and 6 is the
    // unlooped copy.
    EXPECT_EQ(t.instruments[one]->zone_sample[0], 2);
    EXPECT_EQ(t.instruments[two]->zone_count, 2);
    EXPECT_EQ(t.instruments[two]->transpose, 12);
    EXPECT_EQ(t.instruments[two]->zone_sample[1], 5);
    int imported = find_instrument(&c->juego, 8, 5);
    ASSERT_GE(imported, 0);
    EXPECT_EQ(t.instruments[imported]->zone_sample[0], 4);
    // The import adds its two melodic presets at the end of the table, program 0 of bank 0 first,
    // so that one is second from last. The piano's record stays but is no longer what the map
    // points to.
    EXPECT_EQ(find_instrument(&c->juego, 0, 0), t.total_instruments - 2);  // SOUNDFONT replaced program 0
    int hat = find_drum(&c->juego, 0, 42);
    ASSERT_GE(hat, 0);
    EXPECT_EQ(t.drums[hat]->sample, 6);
    // The copy is made unlooped by giving it an empty loop, the same form a WAV sample without a
    // loop has.
    EXPECT_EQ(t.samples[6]->loop_end, t.samples[6]->loop_start);
}

TEST(Definitions, MissingSoundFontIsACompileError) {
    DefFiles files;
    auto c = compile_text(files, std::string(BASICS) + "SOUNDFONT { \"/nonexistent/gm.sf2\", 0 }\n");
    EXPECT_FALSE(c->ok);
    EXPECT_TRUE(c->said("error leyendo '/nonexistent/gm.sf2'")) << c->out;
}

TEST(Definitions, InstrumentFieldsAreLimited) {
    DefFiles files;
    auto c = compile_text(
        files, instrum("0 = { -1, E0, -1, -1, -5, 7, 200, -128, 0, S0, 200, 200, 60, S1, 1, 2, 127, }\n"
                       "1 = { -1, E0, -1, -1, 0, 0, 0, 127, 20, S1, 64, 0, 127 }\n"));
    ASSERT_TRUE(c->ok) << c->out;
    // Values out of range are limited and the entry is kept: resonance 200 becomes 127, transpose
    // -128 becomes -120, divisor 0 becomes 1 and cutoff 200 becomes 127. A zone level of 200 is
    // within its range and stays. The comma before the closing brace is accepted.
    const instrument_def& a = *c->t->instruments[0];
    EXPECT_EQ(a.flt_env_depth, -5);
    EXPECT_EQ(a.pitch_env_depth, 7);
    EXPECT_EQ(a.resonance, 127);
    EXPECT_EQ(a.transpose, -120);
    EXPECT_EQ(a.key_divisor, 1);
    EXPECT_EQ(a.zone_count, 2);
    EXPECT_EQ(a.zone_level[0], 200);
    EXPECT_EQ(a.zone_cutoff[0], 127);
    EXPECT_EQ(a.zone_last_key[0], 60);
    EXPECT_EQ(a.zone_sample[1], 1);
    // The flag comes with the declared zone and not from the sample's loop points: S1 has an empty
    // loop and its zone still gets 1.
    EXPECT_EQ(a.zones[1].loop_on, 1);
    const instrument_def& b = *c->t->instruments[1];
    EXPECT_EQ(b.transpose, 120);
    // The upper limits, from the second entry: transpose 127 becomes 120 and divisor 20 becomes
    // 10.
    EXPECT_EQ(b.key_divisor, 10);
}

TEST(Definitions, ZoneLimit) {
    // Builds one entry with `n` zones. The remainder keeps each last key within 0 to 127, so with
    // 192 zones the keys run 0 to 127 and then 0 to 63, and the only thing that can fail is the
    // count.
    auto zones = [](int n) {
        std::string s = "0 = { -1, E0, -1, -1, 0, 0, 0, 0, 1";
        for (int i = 0; i < n; i++) s += ", S0, 64, 127, " + std::to_string(i % 128);
        return s + " }\n";
    };
    DefFiles files;
    auto full = compile_text(files, instrum(zones(192)));
    ASSERT_TRUE(full->ok) << full->out;
    EXPECT_EQ(full->t->instruments[0]->zone_count, 192);
    DefFiles files2;
    // One zone too many drops the whole entry instead of cutting it at 192. The valid entry after
    // it proves that reading resumes at the right place, and it takes index 0 because the dropped
    // one used none.
    auto over = compile_text(files2, instrum(zones(193) + "1 = " + PIANO + "\n"));
    EXPECT_TRUE(over->said("Error: Too many samples for an instrument (max. 192)")) << over->out;
    ASSERT_EQ(over->t->total_instruments, 1);  // only the entry after it
    EXPECT_EQ(find_instrument(&over->juego, 0, 1), 0);
    EXPECT_EQ(find_instrument(&over->juego, 0, 0), -1);
}

TEST(Definitions, BancoAssignments) {
    DefFiles files;
    auto c =
        compile_text(files, instrum(std::string("BANCO = 8;\n0 = ") + PIANO + "\nBANCO = 200;\n1 = " + PIANO +
                                    "\nBANCO = 3 + 2;\n2 = " + PIANO + "\n") +
                                "MOSTRAR { BANCO }\n");
    // An out-of-range bank is reported and then limited, so program 1 lands in bank 127 and is not
    // lost. The third assignment shows that an expression is allowed: 3 + 2 selects bank 5.
    EXPECT_TRUE(c->said("main.dat (6): Error: Number out of range (0..127): 200")) << c->out;
    EXPECT_TRUE(c->said("Error: Symbol 'BANCO' not defined"));  // gone after the block
    EXPECT_EQ(find_instrument(&c->juego, 8, 0), 0);
    EXPECT_EQ(find_instrument(&c->juego, 127, 1), 1);
    EXPECT_EQ(find_instrument(&c->juego, 5, 2), 2);
    EXPECT_EQ(c->t->total_instruments, 3);
    DefFiles files2;
    // The block body is empty, so the clash comes from opening PERCUSION: the block defines BANCO
    // itself and cannot do so while a DEFINE holds that name.
    auto dup = compile_text(files2, "DEFINE { BANCO = 4 }\n" + percusion(""));
    EXPECT_TRUE(dup->said("Error: Symbol 'BANCO' already defined")) << dup->out;
}

TEST(Definitions, ProgramAndKeyRanges) {
    DefFiles files;
    auto c = compile_text(
        files, instrum(std::string("128 = ") + PIANO + "\n-1 = " + PIANO + "\n5 = " + PIANO + "\n"));
    // Unlike a bank, a program number out of range is not limited: both entries are dropped, and
    // program 5 gets the first record.
    EXPECT_TRUE(c->said("main.dat (4): Error: Number out of range (0..127): 128")) << c->out;
    EXPECT_TRUE(c->said("main.dat (5): Error: Number out of range (0..127): -1")) << c->out;
    ASSERT_EQ(c->t->total_instruments, 1);
    EXPECT_EQ(find_instrument(&c->juego, 0, 5), 0);
}

TEST(Definitions, SecondAssignmentWinsAndTheFirstRecordStays) {
    DefFiles files;
    auto c = compile_text(files, instrum(std::string("7 = ") + PIANO +
                                         "\n7 = { -1, E0, -1, -1, 0, 0, 0, 0, 1, S1, 64, 127, 127 }\n"));
    ASSERT_TRUE(c->ok) << c->out;
    // Defining a program twice is no error. Both records stay in the table, and the map holds the
    // index of the later one, 1.
    EXPECT_EQ(c->t->total_instruments, 2);
    EXPECT_EQ(find_instrument(&c->juego, 0, 7), 1);
}

TEST(Definitions, UndefinedSamples) {
    DefFiles files;
    auto c = compile_text(
        files, percusion("36 = { E0, -1, -1, 0, 0, 0, 0, 5000, 64, 127, 0 }\n"
                         "38 = { E0, -1, -1, 0, 0, 0, 0, -1, 64, 127, 0 }\n"
                         "40 = { E0, -1, -1, 0, 0, 0, 1, S1, 64, 200, -100 }\n") +
                   "INSTRUM { 0 = { -1, E0, -1, -1, 0, 0, 0, 0, 1, S0, 64, 127, 60, 9, 64, 127, 127 }\n"
                   "1 = " +
                   PIANO + " }\n");
    EXPECT_TRUE(c->said("main.dat (5): Error: Undefined sample: 5000")) << c->out;
    EXPECT_TRUE(c->said("main.dat (6): Error: Undefined sample: -1")) << c->out;
    EXPECT_TRUE(c->said("main.dat (8): Error: Undefined sample: 9")) << c->out;
    ASSERT_EQ(c->t->total_drums, 1);
    const drum_def& d = *c->t->drums[0];
    EXPECT_EQ(d.exclusive_class, 1);
    // The valid drum has its values limited too: cutoff 200 becomes 127 and pan -100 becomes -64.
    EXPECT_EQ(d.cutoff, 127);
    EXPECT_EQ(d.pan, -64);
    EXPECT_EQ(find_drum(&c->juego, 0, 40), 0);
    EXPECT_EQ(find_drum(&c->juego, 0, 36), -1);
    ASSERT_EQ(c->t->total_instruments, 1);
    EXPECT_EQ(find_instrument(&c->juego, 0, 1), 0);
    EXPECT_FALSE(c->ok);
}

TEST(Definitions, EntryStartingWithANameIsAnAssignment) {
    DefFiles files;
    auto c = compile_text(
        files, "DEFINE { PIANO = 3 }\n" + instrum(std::string("PIANO = ") + PIANO + "\n4 = " + PIANO + "\n"));
    // A name at the start of an entry is taken as the target of an assignment, as with BANCO, so
    // the value 3 is not used as a program number. What follows must then be an expression, and
    // the opening brace is not one.
    EXPECT_TRUE(c->said("main.dat (5): Error: Missing operand")) << c->out;
    ASSERT_EQ(c->t->total_instruments, 1);
    EXPECT_EQ(find_instrument(&c->juego, 0, 4), 0);
}

TEST(Definitions, FullTableDropsTheEntryAndItsName) {
    std::string text = "MODUL {\n";
    // The bound is inclusive on purpose: it writes M0 to M256, one more than the table holds.
    for (int i = 0; i <= MAX_MODUL; i++) text += "M" + std::to_string(i) + " = { 1000, 0, 0, 0 }\n";
    text += "}\nMOSTRAR { M255, M256 }\n";
    DefFiles files;
    auto c = compile_text(files, text);
    EXPECT_EQ(c->t->total_dat_modul, MAX_MODUL);
    EXPECT_TRUE(c->said("Error: Too many modulators defined (max. 256): M256")) << c->out;
    EXPECT_TRUE(c->said("\nM255 = 255"));
    // A name is defined only when its record was stored, so the rejected modulator leaves no
    // symbol that could point past the table.
    EXPECT_TRUE(c->said("Error: Symbol 'M256' not defined"));
}

TEST(Definitions, FallbackBanksAndCycles) {
    DefFiles files;
    auto c = compile_text(files, instrum(std::string("BANCO = 2;\n9 = ") + PIANO + "\n") +
                                     "BANCO_DEF {\n"
                                     "  INST = { 1, 1, 2 }\n"
                                     "  INST = { 2, 2, 1 }\n"
                                     "  PERC = { 0, 127, 5 }\n"
                                     "  FOO = { 1, 2, 3 }\n"
                                     "  INST = { 5, 4, 0 }\n"
                                     "  INST = { 1, 200, 0 }\n"
                                     "  INST = { 1, 2, 128 }\n"
                                     "  INST = { 3, 3, 0 }\n"
                                     "}\n");
    EXPECT_TRUE(c->said("main.dat (11): Error: must be INST or PERC: 'FOO'")) << c->out;
    EXPECT_TRUE(c->said("main.dat (13): Error: Number out of range (0..4): 5")) << c->out;
    EXPECT_TRUE(c->said("main.dat (14): Error: Number out of range (0..127): 200")) << c->out;
    EXPECT_TRUE(c->said("main.dat (15): Error: Number out of range (0..127): 128")) << c->out;
    // Still the value of the first entry: the two faulty ones that also start at bank 1 changed
    // nothing. Bank 4, which no valid entry names, keeps -1 for no fallback.
    EXPECT_EQ(c->juego.inst_fallback[1], 2);
    EXPECT_EQ(c->juego.inst_fallback[2], 1);
    EXPECT_EQ(c->juego.inst_fallback[3], 0);  // the entry after the faulty ones
    EXPECT_EQ(c->juego.inst_fallback[4], -1);
    EXPECT_EQ(c->juego.drum_fallback[127], 5);
    // Program 9 exists only in bank 2, which bank 1 falls back to.
    EXPECT_EQ(find_instrument(&c->juego, 1, 9), 0);
    EXPECT_EQ(find_instrument(&c->juego, 1, 10), -1);  // cycle 1 -> 2 -> 1 ends
}

TEST(Definitions, BlocksAndRecovery) {
    DefFiles files;
    auto c = compile_text(files,
                          "FOO { a { b } c }\n"
                          "LIBRERIA { \"drums\", \"more.lbr\", }\n"
                          "LIBRERIA { }\n"
                          "DEFINE { X = 1, Y = 2 }\n"
                          "FIN_DEF { X, Z }\n"
                          "MOSTRAR { Y, X }\n"
                          "42\n"
                          "INFO_DAT { \"KOBLA\", \"0.18\" }\n"
                          "ENVOLV E = { 1, 2, 3, 4, 5, 6, 7 } }\n");
    EXPECT_TRUE(c->said("main.dat (1): Error: Unknown block type: 'FOO'")) << c->out;
    // Names are gathered in order, each ended by a semicolon. Neither the trailing comma nor the
    // empty block adds an empty name.
    EXPECT_EQ(c->libraries, "drums;more.lbr;");
    EXPECT_TRUE(c->said("main.dat (5): Error: Symbol 'Z' not defined"));
    EXPECT_TRUE(c->said("\nY = 2"));
    EXPECT_TRUE(c->said("main.dat (6): Error: Symbol 'X' not defined"));
    EXPECT_TRUE(c->said("main.dat (7): Error: It is not an identifier: '42'"));
    EXPECT_TRUE(c->said("main.dat (9): Error: missing a { character"));
    // The missing brace is reported but then taken as given, so the envelope is stored all the
    // same.
    EXPECT_EQ(c->t->total_dat_envolv, 1);
    // The count includes the empty line after the last line break, so nine lines of text give 10.
    EXPECT_TRUE(c->said("\nmain.dat: 10 lines, 5 errors, 0 warnings")) << c->out;
}

TEST(Definitions, EnvelopeAndModulatorIndicesAreChecked) {
    DefFiles files;
    auto c = compile_text(files, std::string(BASICS) +
                                     "INSTRUM {\n"
                                     "  0 = { 3, E0, -1, -1, 0, 0, 0, 0, 1, S0, 64, 127, 127 }\n"
                                     "  1 = { -1, 1, -1, 2, 0, 0, 0, 0, 1, S0, 64, 127, 127 }\n"
                                     "  2 = { -1, -1, -2, -1, 0, 0, 0, 0, 1, S0, 64, 127, 127 }\n"
                                     "}\n"
                                     "PERCUSION { 42 = { -1, 0, 0, 0, 0, 0, 0, S0, 64, 127, 0 } }\n"
                                     "ENVOLV { E1 = { 0, 0, 0, 0, 0, 0, 0 } }\n");
    // In the first, third and fourth fields of an instrument -1 means none, but the second must
    // name an envelope, as must the first field of a drum. Numbers below -1 are errors everywhere
    // here.
    EXPECT_TRUE(c->said("main.dat (4): Error: Undefined modulator: 3")) << c->out;
    EXPECT_TRUE(c->said("main.dat (6): Error: Undefined envelope: -1")) << c->out;
    EXPECT_TRUE(c->said("main.dat (6): Error: Undefined envelope: -2")) << c->out;
    EXPECT_TRUE(c->said("main.dat (8): Error: Undefined envelope: -1")) << c->out;
    EXPECT_TRUE(c->said("main.dat (5): Error: Undefined envelope: 2")) << c->out;
    // envelope 1 is defined later in the file: a number may refer forward
    EXPECT_FALSE(c->said("Undefined envelope: 1")) << c->out;
    EXPECT_TRUE(c->said("\nmain.dat: 10 lines, 5 errors, 0 warnings")) << c->out;
    EXPECT_FALSE(c->ok);
}

TEST(Definitions, IncludesAgainstTheBaseDirectory) {
    DefFiles files;
    files.write("defs/samples.dat", "SAMPLE_WAV { S0 = { \"s0.wav\", 0, 60, 0, 0 } }\n");
    // This file lies in defs/part but includes samples.dat by its bare name: includes are looked
    // up from the directory of the main file, defs, and not from that of the file containing the
    // include.
    files.write("defs/part/env.dat", "#inc \"samples.dat\"\nENVOLV { E0 = { 0, 1, 0, 120, 80, 20, 4 } }\n");
    std::string path = files.write(
        "defs/main.dat",
        "#inc \"part/env.dat\"\nINSTRUM { 0 = { -1, E0, -1, -1, 0, 0, 0, 0, 1, S0, 64, 127, 127 } }\n");
    Compiled c;
    c.compile(path);
    ASSERT_TRUE(c.ok) << c.out;
    EXPECT_EQ(c.t->total_instruments, 1);
    // a relative path is taken from the working directory, and so is its base directory
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(files.dir);
    Compiled relative;
    relative.compile("defs/main.dat");
    // The working directory belongs to the whole process, so it is put back before anything is
    // checked and later tests are unaffected.
    std::filesystem::current_path(before);
    EXPECT_TRUE(relative.ok) << relative.out;
    Compiled missing;
    missing.compile((files.dir / "nothing.dat").string());
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.said("(nothing.dat)")) << missing.out;
}

TEST(Definitions, LoadCompletesBankZeroAndKitZero) {
    DefFiles files;
    std::string path = files.write("main.dat", std::string(EXAMPLE_HEAD) + EXAMPLE_TAIL);
    Compiled c;
    tables_add_envelope(*c.t, envelope_new());  // left from before: cleared by the load
    error_set_sink([](const char*) {});
    ASSERT_TRUE(instruments_load(*c.t, &c.juego, path.c_str(), DefinitionHooks{}));
    error_set_sink(nullptr);
    EXPECT_EQ(c.t->total_dat_envolv, 2);
    // Only program 0 and key 42 are defined. The load gives program 0's instrument to the empty
    // programs of bank 0 and key 42's drum to the empty keys of kit 0. Other kits are not filled,
    // so kit 8 finds a drum only through the lookup that turns to kit 0.
    EXPECT_EQ(find_instrument(&c.juego, 0, 127), 0);
    EXPECT_EQ(find_drum(&c.juego, 0, 0), 0);
    EXPECT_EQ(find_drum(&c.juego, 8, 0), -1);
    EXPECT_EQ(find_drum_or_kit0(&c.juego, 8, 0), 0);
}

TEST(Definitions, LoadRefusesADefinitionWithoutDefaults) {
    // Each case lacks one of the two defaults the load needs: the first has a drum for key 42 but
    // no program 0, the second the reverse.
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {percusion("42 = { E0, -1, -1, 0, 0, 0, 0, S0, 64, 127, 0 }\n"),
         "No instrument for program 0 of bank 0"},
        {instrum(std::string("0 = ") + PIANO + "\n"), "No drum for key 42 of kit 0"},
    };
    for (const Case& k : cases) {
        DefFiles files;
        std::string path = files.write("main.dat", k.text);
        Compiled c;
        std::string messages;
        // The sink is global and holds a reference to the local `messages`, so it must be cleared
        // before this pass of the loop ends.
        error_set_sink([&](const char* text) { messages += text; });
        EXPECT_FALSE(instruments_load(*c.t, &c.juego, path.c_str(), DefinitionHooks{}));
        error_set_sink(nullptr);
        EXPECT_NE(messages.find(k.message), std::string::npos) << messages;
    }
}

void compile_to_stderr(const std::string& path) {
    InstrumentTables* t = new InstrumentTables{};
    BankSet juego;
    bank_set_init(&juego);
    DefinitionHooks hooks;
    // The death test compares its pattern with what the child process writes to stderr, so the
    // compiler's output has to go there.
    hooks.out = stderr;
    compile_definitions(*t, &juego, path.c_str(), hooks);
}

TEST(DefinitionsDeath, WrongHeaderEndsTheProcess) {
    DefFiles files;
    std::string version = files.write("v.dat", "INFO_DAT { \"KOBLA\", \"0.17\" }");
    // A wrong header does not return a failed result like other errors: it ends the process with
    // status 255, so it can be tested only in a child process.
    EXPECT_EXIT(compile_to_stderr(version), ::testing::ExitedWithCode(255),
                "v.dat \\(1\\): Error: The file is not compatible with this version of KOBLA");
    std::string magic = files.write("m.dat", "\nINFO_DAT { \"OTHER\", \"0.18\" }");
    EXPECT_EXIT(compile_to_stderr(magic), ::testing::ExitedWithCode(255),
                "m.dat \\(2\\): Error: Not a valid KOBLA file");
}

}  // namespace

namespace {

// Whatever the compiler wrote ends its line, so that the next line (the song's size line) is one of
// its own; a quiet compilation writes nothing at all.
TEST(Definitions, OutputEndsItsLastLine) {
    struct Case {
        const char* tail;
        const char* last_line;  // "" for no output
    } cases[] = {
        {"DEFINE { X = 2.5 }\n", "main.dat: 4 lines, 0 errors, 1 warning\n"},
        {"DEFINE { Y = 2 }\nMOSTRAR { Y }\n", "Y = 2\n"},
        {"", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tail);
        DefFiles files;
        auto c = compile_text(files, std::string(BASICS) + k.tail);
        const std::string& out = c->out;
        // Finds where the last line starts by searching back from just before the final line
        // break. For "\nY = 2\n" the search finds position 0 and the line starts at 1. With no
        // earlier break, `npos` + 1 wraps to 0, the whole text. Below two characters the
        // subtraction would wrap, so that case is taken first. A missing final line break makes
        // the comparison fail.
        const size_t start = out.size() < 2 ? 0 : out.rfind('\n', out.size() - 2) + 1;
        EXPECT_EQ(out.substr(start), k.last_line) << out;
    }
}

}  // namespace
