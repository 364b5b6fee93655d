/*
 * Checks how version numbers and build dates are written out and how the list of modules is
 * printed. A version is stored as one integer, hundreds for the major number and two digits for
 * the minor. The listing is read back through a temporary file, and the interactive variant must
 * print the same text.
 */
#include "core/version.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// 204 becomes "2.04" and 81 becomes "0.81", so the minor number keeps two digits and the major
// number is never left out.
std::string version_of(int16_t number) {
    version_info v = {"VERS", "m", number, "Jan 01 2000", "Jan 01 2000", "m.cpp"};
    return version_text(&v);
}

std::string date_of(const char* date) {
    version_info v = {"VERS", "m", 100, date, "Jan 01 2000", "m.cpp"};
    return version_date_text(&v);
}

TEST(Version, Texts) {
    EXPECT_EQ(version_of(204), "2.04");
    EXPECT_EQ(version_of(131), "1.31");
    EXPECT_EQ(version_of(81), "0.81");
    EXPECT_EQ(version_of(1200), "12.00");
    EXPECT_STREQ(version_text(&kobla_version), "2.04");
}

// The day moves to the front, with a space in place of a leading zero, and the month becomes
// Spanish, such as "Aug" to "Ago". Text that does not fit the pattern, including a lowercase or
// full month name, comes back unchanged.
TEST(Version, SpanishDates) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Mar 08 1999", " 8 Mar 1999"}, {"Oct  1 2000", " 1 Oct 2000"},
        {"Aug 15 2001", "15 Ago 2001"}, {"Jan 31 2000", "31 Ene 2000"},
        {"Dec 24 1999", "24 Dic 1999"}, {"Foo 01 2000", "Foo 01 2000"},
        {"mar 08 1999", "mar 08 1999"}, {"March 8 1999", "March 8 1999"},
        {"Mar 08", "Mar 08"},           {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(date_of(c.in), c.out) << "'" << c.in << "'";
}

std::string listing() {
    std::FILE* f = std::tmpfile();
    module_info_write(f);
    // A stream opened for both directions must be repositioned between writing and reading.
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
}

// The first date is converted and the second keeps its original order. Names are padded to 35
// characters, not bytes: the last one has 29 characters and gets 6 spaces, although its accented
// letters take two bytes each.
TEST(Version, ModuleListing) {
    const std::string expected =
        "\nmodule information:\n"
        "\n  info. versiones                    v1.00    3 Mar 1999   Sep 28 2000"
        "\n  SB16 interface                     v1.03    8 Mar 1999   Feb 11 2006"
        "\n  formato WAV                        v1.12    8 Mar 1999   Sep 28 2000"
        "\n  envelope handler                   v1.02    8 Mar 1999   Feb 11 2006"
        "\n  gestor de mensajes de error        v1.31    8 Mar 1999   Sep 28 2000"
        "\n  formato WCS                        v0.81    8 Mar 1999   Sep 28 2000"
        "\n  módulo para manejar librerías      v1.22    8 Mar 1999   Oct  1 2000";
    EXPECT_EQ(listing(), expected);
}

// Kept outside the test so that the callback can count without capturing anything.
int pauses = 0;

TEST(Version, ListingWaitsForAKey) {
    testing::internal::CaptureStdout();
    pauses = 0;
    module_info_list([] { pauses++; });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(out, listing());
}

}  // namespace
