/*
 * Runs the lexer over small texts and compares the tokens, values, messages and error counts.
 * lex_all writes the text as main.dat, opens it through the base directory, collects tokens until
 * CLEX_ERR marks the end, and reads back what was printed. A lexical error does not end the run:
 * it is reported and counted, and reading goes on until too many have come up. Several tests put a
 * lone '/' in the text, which is an invalid character, so that the message shows the line the
 * lexer has reached.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "def_helpers.h"
#include "instruments/compiler.h"

namespace {

struct Tok {
    int tipo;
    std::string text;
};

// Lexes `text` written as main.dat (with other files already written into `files`) to the end.
struct Lexed {
    std::vector<Tok> toks;
    std::vector<long> values;
    std::string out;
    int errors = 0;
};

Lexed lex_all(const DefFiles& files, const std::string& text) {
    std::string path = files.write("main.dat", text);
    auto c = std::make_unique<DefCompiler>();
    FILE* f = std::tmpfile();
    c->out = f;
    // Names are appended to the base directory as they are, so it needs the closing slash.
    cad_copy(c->base_dir, (files.dir.string() + "/").c_str(), PATH_SIZE);
    Lexed r;
    EXPECT_TRUE(lex_open(*c, "main.dat"));
    while (next_token(*c) != CLEX_ERR) {
        // The length is passed explicitly because a string token can contain a zero byte.
        r.toks.push_back({c->cl.tipo, std::string(c->cl.token_text, c->cl.tam_ult_clex)});
        // Reals are kept as whole thousandths, so 2.5E-2 is stored as 25 and one list can hold
        // both kinds of number.
        r.values.push_back(c->cl.tipo == CLEX_REAL ? static_cast<long>(c->cl.token_real * 1000)
                                                   : c->cl.token_value);
    }
    r.errors = c->error_count;
    // Closed before the output is read back, so that text printed on closing is captured as well.
    lex_close(*c);
    std::rewind(f);
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.out.append(buf, n);
    std::fclose(f);
    return r;
}

// Writes each token as kind:text. In the expected strings 0 is an identifier, 1 an integer, 3 a
// string and 4 a single character.
std::string kinds(const Lexed& l) {
    std::string s;
    for (const Tok& t : l.toks) s += std::to_string(t.tipo) + ":" + t.text + " ";
    return s;
}

// Block comments nest, so the first closing mark ends only the inner one. A '#' inside a name
// belongs to it, while one standing alone in mid-line is an ordinary character. 12abc splits into
// a number and a name.
TEST(Lexer, CommentsIdentifiersAndCharacters) {
    DefFiles files;
    auto l = lex_all(files,
                     "a /* x /* y */ still comment */ b // line\n"
                     "  A#4 # 12abc _x\xE9y\n"
                     "/* one\n two */ last");
    EXPECT_EQ(kinds(l), "0:a 0:b 0:A#4 4:# 1:12 0:abc 0:_x\xE9y 0:last ");
    EXPECT_EQ(l.errors, 0);
}

// A leading 0 means octal, so 010 is 8. An integer that is malformed or above 2147483647 gives 0
// and one error, while 1e keeps the 1 read before the faulty exponent.
TEST(Lexer, Numbers) {
    struct Case {
        const char* text;
        int tipo;
        long value;  // reals in thousandths
        bool error;
    } cases[] = {
        {".5", CLEX_REAL, 500, false},        {"1.", CLEX_REAL, 1000, false},
        {"1e3", CLEX_REAL, 1000000, false},   {"2.5E-2", CLEX_REAL, 25, false},
        {"1e", CLEX_REAL, 1000, true},        {"010", CLEX_ENTERO, 8, false},
        {"0x10", CLEX_ENTERO, 16, false},     {"10", CLEX_ENTERO, 10, false},
        {"0", CLEX_ENTERO, 0, false},         {"09", CLEX_ENTERO, 0, true},
        {"0xFFFFFFFF", CLEX_ENTERO, 0, true}, {"2147483647", CLEX_ENTERO, 2147483647, false},
        {"2147483648", CLEX_ENTERO, 0, true},
    };
    for (const Case& k : cases) {
        DefFiles files;
        auto l = lex_all(files, k.text);
        ASSERT_EQ(l.toks.size(), 1u) << k.text;
        EXPECT_EQ(l.toks[0].tipo, k.tipo) << k.text;
        // Even a faulty number is taken as one token with its full text, so no remainder turns up
        // as a second one.
        EXPECT_EQ(l.toks[0].text, k.text);
        EXPECT_EQ(l.values[0], k.value) << k.text;
        EXPECT_EQ(l.errors, k.error ? 1 : 0) << k.text << l.out;
    }
    DefFiles files;
    EXPECT_TRUE(lex_all(files, "1e").out.find("Invalid floating point constant: '1e'") != std::string::npos);
    EXPECT_TRUE(lex_all(files, "09").out.find("Invalid octal constant: '09'") != std::string::npos);
    EXPECT_TRUE(lex_all(files, "0xFFFFFFFF").out.find("Invalid hexadecimal constant") != std::string::npos);
}

TEST(Lexer, StringsAndEscapes) {
    struct Case {
        const char* text;
        // A std::string because one expected value starts with a zero byte and needs its length
        // given.
        std::string value;
        const char* error;  // null: none
    } cases[] = {
        {R"("a\x41\101")", "aAA", nullptr},
        {R"("\a\b\f\n\r\t\v\\\"\q")", "\a\b\f\n\r\t\v\\\"q", nullptr},
        {R"("\x414")", "A4", "Hexadecimal constant too large"},
        {R"("\xg")", "xg", nullptr},
        {R"("\1234")", "\xFF", "Octal constant too large"},
        {R"("\01011")", "A1", "Octal constant too large"},
        {R"("\8")",
         std::string("\0"
                     "8",
                     2),
         nullptr},
        {"\"ab\\\ncd\"", "ab\ncd", nullptr},
        {"\"open\nx", "open", "Unterminated string constant"},
        {"\"open\\", "open", "Unterminated string constant"},
    };
    // A hexadecimal escape takes two digits: \x414 gives 'A' and leaves the 4 as text. An octal
    // one takes up to four: 0101 is 65, 'A', and a fifth digit stays as text, while 1234 is 668,
    // more than a byte holds, and becomes 0xFF.
    for (const Case& k : cases) {
        DefFiles files;
        auto l = lex_all(files, k.text);
        // At least one, because the string cut off at the line break is followed by the token x.
        ASSERT_GE(l.toks.size(), 1u) << k.text;
        EXPECT_EQ(l.toks[0].tipo, CLEX_CADENA) << k.text;
        EXPECT_EQ(l.toks[0].text, k.value) << k.text;
        EXPECT_EQ(l.errors, k.error ? 1 : 0) << k.text << l.out;
        if (k.error) {
            EXPECT_NE(l.out.find(k.error), std::string::npos) << l.out;
        }
    }
    DefFiles files;
    // the escaped line break is not counted
    auto m = lex_all(files, "\"ab\\\ncd\"\n\"unterminated");
    EXPECT_NE(m.out.find("main.dat (2): Error: Unterminated string constant"), std::string::npos) << m.out;
}

TEST(Lexer, DirectivesAndIncludes) {
    DefFiles files;
    // The first '#' is not at the start of its line, so it gives plain tokens and includes
    // nothing.
    files.write("sub/inner.dat", "in1 #inc \"not_a_directive\"\n#inc \"leaf.dat\"\nin2");
    files.write("sub/leaf.dat", "leaf");
    files.write("base_only.dat", "base");
    auto l = lex_all(files,
                     "top\n"
                     "  #inc \"sub/inner.dat\" trailing words\n"
                     "#inc \"base_only.dat\"\n"
                     "# inc \"x\"\n"
                     "#inc x\n"
                     "#pragma\n"
                     "end");
    // leaf.dat is found beside inner.dat; base_only.dat in the base directory
    EXPECT_EQ(kinds(l), "0:top 0:in1 4:# 0:inc 3:not_a_directive 0:leaf 0:in2 0:base 0:end ");
    EXPECT_NE(l.out.find("main.dat (4): Error: Unknown '' directive"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("main.dat (5): Error: Invalid 'inc' directive"), std::string::npos);
    EXPECT_NE(l.out.find("main.dat (6): Error: Unknown 'pragma' directive"), std::string::npos);
    EXPECT_EQ(l.errors, 3);
}

TEST(Lexer, MissingIncludeIsReportedAndSkipped) {
    DefFiles files;
    auto l = lex_all(files, "#inc \"nowhere.dat\"\nafter");
    EXPECT_EQ(kinds(l), "0:after ");
    EXPECT_NE(l.out.find("main.dat (1): Error: "), std::string::npos);
    // The text between the two checked parts is left open.
    EXPECT_NE(l.out.find(" (nowhere.dat)"), std::string::npos) << l.out;
}

// Lines are counted as line breaks plus one, so nine.dat counts 10 although its last line is
// empty, and main.dat counts 3. The '$' passes without an error.
TEST(Lexer, SummaryCountsIncludedLines) {
    DefFiles files;
    files.write("nine.dat", "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
    auto l = lex_all(files, "#inc \"nine.dat\"\n$/\n");
    EXPECT_EQ(l.errors, 1);
    EXPECT_NE(l.out.find("main.dat (2): Error: Invalid character: '/'"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("\nmain.dat: 3 lines, 10 included, 1 error, 0 warnings"), std::string::npos)
        << l.out;
}

// The inner opening mark raises the depth to two, so the single closing mark does not end the
// comment and b is swallowed.
TEST(Lexer, UnterminatedCommentNamesItsFirstLine) {
    DefFiles files;
    auto l = lex_all(files, "a\n\n/* open /* nested */\n\nb");
    EXPECT_EQ(kinds(l), "0:a ");
    EXPECT_NE(l.out.find("main.dat (5): Error: Unexpected end of file in comment started on line 3"),
              std::string::npos)
        << l.out;
}

TEST(Lexer, LineBreakPairsCountOnce) {
    DefFiles files;
    auto l = lex_all(files, "a\r\nb\n\rc\rd\n\ne/");
    EXPECT_EQ(kinds(l), "0:a 0:b 0:c 0:d 0:e ");
    EXPECT_NE(l.out.find("main.dat (6): Error"), std::string::npos) << l.out;
}

TEST(Lexer, CtrlZEndsTheFile) {
    DefFiles files;
    // The space after \x1a is needed: without it the C++ compiler would take the b as another
    // hexadecimal digit.
    auto l = lex_all(files, "a\x1a b");
    EXPECT_EQ(kinds(l), "0:a ");
}

// main.dat counts as the first of the 16 levels. Only the innermost include is refused, and every
// open file is then read to its end.
TEST(Lexer, RecursiveIncludeStopsAtTheDepthLimit) {
    DefFiles files;
    files.write("self.dat", "s\n#inc \"self.dat\"\n");
    auto l = lex_all(files, "#inc \"self.dat\"\nend");
    EXPECT_EQ(l.errors, 1);
    EXPECT_NE(l.out.find("Include files nested too deeply (max. 16): 'self.dat'"), std::string::npos)
        << l.out;
    EXPECT_EQ(l.toks.size(), 16u);  // 15 nested copies of self.dat, then end
    EXPECT_EQ(l.toks.back().text, "end");
}

// The excess is read and thrown away, so the 7 after it is still a token of its own. The cut
// string keeps its kind and is closed normally.
TEST(Lexer, OverlongTokensAreCut) {
    DefFiles files;
    std::string ident(3000, 'x');
    std::string str = "\"" + std::string(2000, 's') + "\"";
    auto l = lex_all(files, ident + " " + str + " 7");
    ASSERT_EQ(l.toks.size(), 3u);
    EXPECT_EQ(l.toks[0].text.size(), 1023u);
    EXPECT_EQ(l.toks[1].text.size(), 1023u);
    EXPECT_EQ(l.toks[2].text, "7");
    EXPECT_EQ(l.errors, 2);
    EXPECT_NE(l.out.find("Token too long (max. 1023 characters)"), std::string::npos);
}

TEST(LexerDeath, TwentyFirstErrorCancels) {
    DefFiles files;
    std::string errs;
    // One more than the 20 errors that are printed; the last one triggers the cancellation.
    for (int i = 0; i < 21; i++) errs += "/ ";
    files.write("errs.dat", errs + "\n");
    std::string path = files.write("main.dat", "x\n#inc \"errs.dat\"\n");
    auto run = [&] {
        auto c = std::make_unique<DefCompiler>();
        c->out = stderr;
        cad_copy(c->base_dir, (files.dir.string() + "/").c_str(), PATH_SIZE);
        lex_open(*c, "main.dat");
        while (next_token(*c) != CLEX_ERR) {
        }
    };
    // The cancellation is reported at the include line of main.dat, not inside errs.dat. The
    // summary counts 20 errors, and errs.dat adds one line because its line break was not reached.
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(255),
                "errs.dat \\(1\\): Error: Invalid character: '/'\n"
                "main.dat \\(2\\): Error: Too many errors: analysis cancelled\n"
                "main.dat: 2 lines, 1 included, 20 errors, 0 warnings");
}

}  // namespace
