/*
 * Tests how definition text turns into numbers, from the symbol table at the bottom up to whole
 * table entries. The symbol tests call the functions directly on a compiler object and follow its
 * running error count, while the others compile short texts and look at the messages and the
 * resulting tables. The cases separate three outcomes: a warning keeps the compile good, a range
 * error fails it but still stores a clamped value, and a syntax error drops the entry and reading
 * resumes at the next one.
 */
#include <gtest/gtest.h>

#include "def_helpers.h"
#include "instruments/compiler.h"

namespace {

TEST(Symbols, ElfHashBuckets) {
    EXPECT_EQ(sym_hash("BANCO"), 4612735u);
    EXPECT_EQ(sym_hash("PIANO_C4"), 224613924u);
    // long enough for the top nibble to fold back in
    EXPECT_EQ(sym_hash("a_rather_long_symbol_name"), 241304933u);
    EXPECT_EQ(sym_hash("a_rather_long_symbol_name") % SYM_BUCKETS, 250u);
}

TEST(Symbols, DefineFindUndefineAndClear) {
    DefCompiler c;
    c.out = std::tmpfile();
    // With true as the last argument an existing name counts as an error; with false the existing
    // symbol comes back silently. Both return the same pointer, so its value survives.
    id* a = sym_define(c, "A", true);
    a->value = 5;
    EXPECT_EQ(sym_define(c, "A", true), a);  // reported, same symbol
    EXPECT_EQ(c.error_count, 1);
    EXPECT_EQ(sym_define(c, "A", false), a);
    EXPECT_EQ(c.error_count, 1);
    // sym_find counts an unknown name as an error, while the sym_lookup calls below return null
    // and leave the count alone.
    EXPECT_EQ(sym_find(c, "a"), nullptr);  // case-sensitive
    EXPECT_EQ(c.error_count, 2);
    sym_define(c, "B", true);
    sym_undefine(c, "A");
    EXPECT_EQ(sym_lookup(c, "A"), nullptr);
    EXPECT_NE(sym_lookup(c, "B"), nullptr);
    // Removing a name that is already gone is an error too, which brings the count to 3.
    sym_undefine(c, "A");
    EXPECT_EQ(c.error_count, 3);
    sym_clear(c);
    EXPECT_EQ(sym_lookup(c, "B"), nullptr);
    std::fclose(c.out);
}

// Values read through DEFINE and printed back with MOSTRAR.
TEST(Values, ExpressionsAndConstants) {
    DefFiles files;
    // A leading 0 means octal, so 010 is 8, and B is 16 + 10 = 26. Doubles are cut towards zero,
    // which makes -2.9 into -2. E is worked out from left to right: 8 - 26 - 1 = -19. The second
    // DEFINE reads the old A before replacing it, giving 9.
    auto c = compile_text(files,
                          "DEFINE { A = 010, B = 0x10 + 10, C = 2.9, D = -2.9, E = A - B - 1, F = +3, }\n"
                          "MOSTRAR { A, B, C, D, E, F }\n"
                          "DEFINE { A = A + 1 } MOSTRAR { A }\n");
    EXPECT_TRUE(c->said("\nA = 8\nB = 26\nC = 2\nD = -2\nE = -19\nF = 3\nA = 9")) << c->out;
    EXPECT_TRUE(c->said("main.dat (1): Warning: Double to integer conversion: '2.9'")) << c->out;
    EXPECT_TRUE(c->ok);  // warnings alone do not fail
}

TEST(Values, ExpressionErrors) {
    struct Case {
        const char* expr;
        const char* message;
    } cases[] = {
        {"4 - -5", "Missing operand"},
        {"--5", "Missing operand"},
        {"UNKNOWN", "Symbol 'UNKNOWN' not defined"},
        {"\"text\"", "Invalid operand type"},
        {"3 +", "Missing operand"},
    };
    for (const Case& k : cases) {
        DefFiles files;
        auto c = compile_text(files, std::string("DEFINE { X = ") + k.expr + " }");
        EXPECT_FALSE(c->ok) << k.expr;
        EXPECT_TRUE(c->said(std::string("main.dat (1): Error: ") + k.message)) << k.expr << c->out;
    }
}

TEST(Values, TypedReadersAndPositions) {
    DefFiles files;
    auto c = compile_text(files,
                          "SAMPLE_RAW {\n"
                          "  S = { \"s.raw\", 16, 1, 0, 70000, -40000, 300, 100:8, 50:8 }\n"
                          "  T = { \"t.raw\", 8, 0, 1, 8000, 0, 60, 100:16, -5000 }\n"
                          "}\n");
    ASSERT_EQ(c->t->total_samples, 2);
    const sample_def& s = *c->t->samples[0];
    // Out-of-range numbers are reported and then clamped to the nearest limit, so the entry is
    // still stored: 70000 becomes 65535, -40000 becomes -32768 and 300 becomes 255.
    EXPECT_EQ(s.rate, 65535);
    EXPECT_EQ(s.fine_tune, -32768);
    EXPECT_EQ(s.root_key, 255);
    // The part after the colon counts sixteenths of a frame, each worth 4096, so 100:8 is 100 and
    // 32768.
    EXPECT_EQ(s.loop_start, (SamplePos{100, 32768}));
    // A positive last field is a length added to the loop start: 100.5 + 50.5 = 151.
    EXPECT_EQ(s.loop_end, (SamplePos{151, 0}));
    EXPECT_EQ(s.declared_info, SAMPLE_KIND_RAW | SAMPLE_INFO_S16 | SAMPLE_INFO_SIGNED);
    const sample_def& t = *c->t->samples[1];
    // A sixteenth count of 16 is clamped to 15.
    EXPECT_EQ(t.loop_start, (SamplePos{100, 15 * 4096}));
    // A negative last field gives the loop end itself, here frame 5000, and the loop start is not
    // added.
    EXPECT_EQ(t.loop_end, (SamplePos{5000, 0}));
    EXPECT_EQ(t.declared_info, SAMPLE_KIND_RAW | SAMPLE_INFO_STEREO);
    for (const char* m :
         {"Number out of range (0..65535): 70000", "Number out of range (-32768..32767): -40000",
          "Number out of range (0..255): 300", "Number out of range (0..15): 16"})
        EXPECT_TRUE(c->said(m)) << m << c->out;
    EXPECT_FALSE(c->ok);
}

TEST(Values, FaultyEntryIsSkippedAndTheNextOneRead) {
    DefFiles files;
    // The semicolon spoils E alone. The single envelope left at index 0 is F, so the faulty entry
    // took up no slot.
    auto c = compile_text(files, "ENVOLV { E = { 1; 2, 3, 4, 5, 6, 7 } F = { 1, 2, 3, 4, 5, 6, 7 } }");
    EXPECT_TRUE(c->said("main.dat (1): Error: missing a , character")) << c->out;
    ASSERT_EQ(c->t->total_dat_envolv, 1);
    EXPECT_EQ(c->t->envelopes[0]->cut_release, 7);
    EXPECT_EQ(c->t->envelopes[0]->delay, 1);
}

}  // namespace
