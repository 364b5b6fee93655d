/*
 * Checks two matchers, one for plain wildcard patterns and one for file names. Fixed tables pin
 * the edge cases of both, and a starred pattern over a long text exercises backtracking. The
 * wildcard matcher is also compared with a small recursive matcher on random short strings, so a
 * change to the pattern rules has to be made in the tables and in that recursion together.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/paths.h"

namespace {

TEST(Wildcard, Table) {
    struct Case {
        const char *pattern, *text;
        int match;
    } cases[] = {
        {"", "", 1},
        {"", "a", 0},
        {"abc", "abc", 1},
        {"abc", "ABC", 0},
        {"abc", "ab", 0},
        {"*", "", 1},
        {"*", "abc", 1},
        {"a*", "a", 1},
        {"a*c", "abbbc", 1},
        {"a*c", "abbb", 0},
        {"*a*b", "xaxxb", 1},
        {"*ab", "aab", 1},
        {"*a?", "ba", 1},
        {"A?", "A", 1},
        {"A?", "AB", 1},
        {"A?", "ABC", 0},
        {"?", "", 1},
        {"a?c", "ac", 0},
        {"a?c", "abc", 1},
        {"**b", "ab", 1},
        {"[abc]", "b", 1},
        {"[abc]", "d", 0},
        {"[a-c]", "b", 1},
        {"[a-c]", "d", 0},
        {"[!a-c]", "d", 1},
        {"[!a-c]", "b", 0},
        {"[]", "a", 0},
        {"[!]", "a", 1},
        {"[!]", "", 0},
        {"[a]", "", 0},
        {"[a-]", "\xff", 1},
        {"[a-]", "Z", 0},
        {"[?]", "x", 1},
        {"[!?]", "x", 0},
        {"[abc", "a", 0},
        {"*[abc", "xa", 0},
        {"x[", "x", 0},
        {"[z-a]", "m", 0},
        {"[a-c]x", "bx", 1},
        {"[-a]", "-", 1},
        {"[\x80-\xff]", "\xe9", 1},
        {"[!\x80-\xff]", "\xe9", 0},
        {"[a-cx-z]*", "yes", 1},
        {"[a-cx-z]*", "no", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wildcard_match(c.pattern, c.text), c.match)
            << "'" << c.pattern << "' vs '" << c.text << "'";
}

TEST(Wildcard, ManyStarsStayFast) {
    // The text has no 'b', so a matcher that tried every placement of the stars would go through a
    // huge number of combinations before returning 0.
    std::string text(200, 'a');
    EXPECT_EQ(wildcard_match("*a*a*a*a*a*a*a*a*a*a*a*a*b", text.c_str()), 0);
    EXPECT_EQ(wildcard_match("*a*a*a*a*a*a*a*a*a*a*a*a*", text.c_str()), 1);
}

// The rules as written, by plain recursion over every way "*" can extend.
int reference_match(const char* p, const char* t) {
    switch (*p) {
        case '\0':
            return *t == '\0';
        case '*':
            // Tries the rest of the pattern at every suffix, the empty one included, before giving
            // up; that is how "*" matches "".
            for (const char* s = t;; s++) {
                if (reference_match(p + 1, s)) return 1;
                if (*s == '\0') return 0;
            }
        case '?':
            // At the end of the text "?" consumes nothing, so "A?" matches "A"; elsewhere it must
            // take a character, so "a?c" fails on "ac".
            return reference_match(p + 1, *t ? t + 1 : t);
        case '[': {
            if (*t == '\0') return 0;
            // Unsigned bytes keep ranges such as \x80-\xff in ascending order where plain char is
            // signed.
            const unsigned char* s = reinterpret_cast<const unsigned char*>(p + 1);
            unsigned char c = static_cast<unsigned char>(*t);
            bool neg = *s == '!', hit = false;
            if (neg) s++;
            for (; *s != ']'; s++) {
                // An unclosed set fails even after a hit: "[abc" does not match "a".
                if (*s == '\0') return 0;
                // A range without an upper end reaches to 0xFF: "[a-]" takes \xff but not 'Z'.
                if (s[1] == '-' && s[2] == ']') {
                    hit |= c >= *s;
                    s++;
                } else if (s[1] == '-' && s[2] != '\0') {
                    hit |= c >= s[0] && c <= s[2];
                    // Together with the loop's own step this passes all three characters of the
                    // range.
                    s += 2;
                } else {
                    hit |= *s == '?' || *s == c;
                }
            }
            // An empty set never hits, so "[]" matches nothing and "[!]" any one character.
            return hit != neg ? reference_match(reinterpret_cast<const char*>(s + 1), t + 1) : 0;
        }
        default:
            return *p == *t ? reference_match(p + 1, t + 1) : 0;
    }
}

TEST(Wildcard, AgreesWithTheRulesOnRandomPatterns) {
    std::mt19937 rng(12345);
    const char pattern_chars[] = "ab*?[]!-";
    auto random_text = [&](const char* alphabet, int alphabet_size, int max_len) {
        std::string s(rng() % (max_len + 1), ' ');
        for (char& ch : s) ch = alphabet[rng() % alphabet_size];
        return s;
    };
    for (int i = 0; i < 20000; i++) {
        // The size 8 leaves out the array's terminating zero. Short strings keep the exponential
        // recursion affordable.
        std::string p = random_text(pattern_chars, 8, 7), t = random_text("ab-", 3, 6);
        ASSERT_EQ(wildcard_match(p.c_str(), t.c_str()), reference_match(p.c_str(), t.c_str()))
            << "'" << p << "' vs '" << t << "'";
    }
}

// Unlike the plain matcher, this one ignores case, and "*.*" also accepts a name without a dot.
TEST(FileNameMatch, Table) {
    struct Case {
        const char *pattern, *name;
        int match;
    } cases[] = {
        {"s?ng.MID", "SONG.mid", 1},  {"[a-c]*", "beta.txt", 1}, {"[!a-c]*", "beta.txt", 0},
        {"*", "readme", 1},           {"*", "a.b", 1},           {"*.*", "readme", 1},
        {"*.*", "x.mid", 1},          {"*.MID", "song.mid", 1},  {"*.MID", "readme", 0},
        {"*.", "readme", 1},          {"*.", "song.mid", 0},     {"", "x.y", 1},
        {"*.mid", "C:\\d\\s.mid", 1}, {"song", "song.kar", 1},   {"*.mi?", "a.mi", 1},
        {"*.mid", "song.midi", 0},    {"*.kar", "a.b.kar", 1},   {"a*.*", "B.mid", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(file_name_match(c.pattern, c.name), c.match)
            << "'" << c.pattern << "' vs '" << c.name << "'";
}

}  // namespace
