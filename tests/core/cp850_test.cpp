#include "core/cp850.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Song texts come as UTF-8 from newer files and as Windows-1252 from older karaoke files.
TEST(SongText, UnicodeAndWindowsTextBothReachTheCodePage) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain text", "plain text"},
        {"fac\xC3\xA9ndome", "fac\x82ndome"},       // UTF-8 é
        {"fac\xE9ndome", "fac\x82ndome"},           // Windows-1252 é
        {"don\xE2\x80\x99t", "don't"},              // UTF-8 right quote
        {"don\x92t \x93yes\x94", "don't \"yes\""},  // Windows-1252 quotes
        {"ma\xC3\xB1\x61na", "ma\xA4\x61na"},       // ñ
        {"\xE2\x82\xAC 5", "? 5"},                  // the euro: not in the code page
        {"r\xC3\xADo \xC3", "r\xA1o "},             // a field cut inside its last character
        {"\xC3(", "\xC7("},                         // not UTF-8: Windows-1252 Ã, then '('
    };
    for (const Case& c : cases) EXPECT_EQ(song_text_to_cp850(c.in.data(), c.in.size()), c.out) << c.in;
}

}  // namespace
