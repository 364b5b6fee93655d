#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "config/arch_dat.h"
#include "config/dat_simp.h"
#include "config_support.h"
#include "core/errors.h"
#include "support/capture_sink.h"
#include "support/sample_files.h"

namespace {

const char* const SEC = "kobla_config";

TEST(DataFile, LineKindsFollowTheFirstNonBlankCharacter) {
    DatFile f({"  [ x ]", "a = 1", " \t; note", "", " \t ", "plain"});
    const int expected[] = {LIN_CABEZA, LIN_SECCION, LIN_CLAVE, LIN_COMENTARIO,
                            LIN_VACIA,  LIN_VACIA,   LIN_CLAVE};
    // The loop starts at 0 to include the head record, so expected has one entry more than the
    // file has lines. A line of blanks counts as empty, and text without "=" is still classed as a
    // key.
    for (int n = 0; n <= 6; n++) EXPECT_EQ(dat_line_kind(f.dat, n), expected[n]) << "line " << n;
    EXPECT_EQ(dat_line_kind(f.dat, 7), 0);
    EXPECT_EQ(dat_line(f.dat, -1), nullptr);
}

TEST(DataFile, SectionHeaderWithBlanksAndCommentMatchesInAnyCase) {
    DatFile f({"a = 0", "[kobla_configX]", "  [ kobla_config ] ; the settings", "b = 2"});
    EXPECT_EQ(dat_find_section(f.dat, "KOBLA_CONFIG", 1), 3);
    EXPECT_EQ(dat_find_section(f.dat, "kobla_config", 4), 0);
    EXPECT_EQ(dat_find_section(f.dat, "other", 1), 0);
}

TEST(DataFile, KeysMatchOverTheirFullLengthWithinTheirSection) {
    DatFile f({"version = 9", "[kobla_config]", "versionX = 2", "Version = 1 ; comment", "novalue", "v = a;b",
               "[next]", "after = 3"});
    char v[32] = "";
    EXPECT_EQ(dat_find_key(f.dat, "version", 3, v, sizeof v), 4);
    EXPECT_EQ(dat_find_key(f.dat, "version", 2, v, sizeof v), 0);  // a header ends the search
    // The failed search from the header has left v as the earlier one filled it.
    EXPECT_STREQ(v, "1");
    EXPECT_EQ(dat_find_key(f.dat, "novalue", 2, nullptr, 0), 0);
    EXPECT_EQ(dat_get_value(f.dat, SEC, "v", v, sizeof v), 0);
    // A semicolon starts a comment even without a blank before it, so "a;b" yields "a".
    EXPECT_STREQ(v, "a");
    EXPECT_EQ(dat_get_value(f.dat, SEC, "after", v, sizeof v), -1);  // belongs to [next]
    int32_t n = 0;
    EXPECT_EQ(dat_get_long(f.dat, "next", "after", &n), 0);
    EXPECT_EQ(n, 3);
}

TEST(DataFile, TypedGettersConvertOrFail) {
    DatFile f({"[s]", "yes = YES", "off = OFF", "num = -12", "u = 40000", "fl = 2.5", "txt = hello world  ",
               "bad = abc"});
    int32_t l = -1;
    uint32_t u = 0;
    float x = 0;
    // Six bytes hold "hello" and its terminator; the rest of the value is dropped and the call
    // still succeeds.
    char t[6];
    CaptureSink sink;
    EXPECT_EQ(dat_get_si_no(f.dat, "s", "yes", &l), 0);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(dat_get_si_no(f.dat, "s", "off", &l), 0);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(dat_get_long(f.dat, "s", "num", &l), 0);
    EXPECT_EQ(l, -12);
    EXPECT_EQ(dat_get_ulong(f.dat, "s", "u", &u), 0);
    EXPECT_EQ(u, 40000u);
    EXPECT_EQ(dat_get_float(f.dat, "s", "fl", &x), 0);
    EXPECT_FLOAT_EQ(x, 2.5f);
    EXPECT_EQ(dat_get_text(f.dat, "s", "txt", t, sizeof t), 0);
    EXPECT_STREQ(t, "hello");  // cut to the destination's size
    // The three failures have different causes, a value that is no number, an absent key and an
    // absent section, but share the result -1.
    EXPECT_EQ(dat_get_long(f.dat, "s", "bad", &l), -1);
    EXPECT_EQ(dat_get_long(f.dat, "s", "missing", &l), -1);
    EXPECT_EQ(dat_get_long(f.dat, "nosection", "num", &l), -1);
}

TEST(DataFile, SetValueKeepsTheCommentInItsColumn) {
    // The semicolon stands at offset 11. "5" is padded with four blanks to keep it there, while
    // "123456" ends at offset 12 and pushes the comment along by one.
    struct Case {
        const char* value;
        const char* line;
    } cases[] = {
        {"5", "vol = 5    ; level"},
        {"123456", "vol = 123456; level"},
        {"10", "vol = 10   ; level"},
    };
    for (const Case& c : cases) {
        DatFile f({"[s]", "vol = 10   ; level", "other = 1"});
        // The result tells whether the line changed: writing the "10" already present gives 0, any
        // other value 1.
        EXPECT_EQ(dat_set_value(f.dat, "s", "vol", c.value), std::string(c.value) == "10" ? 0 : 1);
        EXPECT_EQ(f.lines()[1], c.line) << c.value;
        EXPECT_EQ(f.lines().size(), 3u);
    }
    DatFile g({"[s]", "vol=10"});
    // The key is found in any case, but the line keeps its own spelling and its lack of blanks
    // around "=".
    EXPECT_EQ(dat_set_int(g.dat, "s", "VOL", -3), 1);
    EXPECT_EQ(g.lines()[1], "vol=-3");
}

TEST(DataFile, SetValueAddsMissingKeysAndSections) {
    DatFile f({"[a]", "x = 1", "; note", "", "[b]", "y = 2"});
    // A new key goes after the section's last key, ahead of the trailing comment and blank line.
    // With no key in the section it goes right below the header, and a new section is added at the
    // end of the file.
    EXPECT_EQ(dat_set_value(f.dat, "a", "z", "3"), 1);
    EXPECT_EQ(dat_set_value(f.dat, "new", "k", "v"), 1);
    DatFile empty_section({"[a]", "; only a comment"});
    dat_set_value(empty_section.dat, "a", "k", "1");
    std::vector<std::string> want = {"[a]", "x = 1", "z = 3", "; note", "", "[b]", "y = 2", "[new]", "k = v"};
    EXPECT_EQ(f.lines(), want);
    EXPECT_EQ(empty_section.lines(), (std::vector<std::string>{"[a]", "k = 1", "; only a comment"}));
}

TEST(DataFile, InsertDeleteAndCursorWalkBothWays) {
    DatFile f({"1", "2", "3", "4", "5", "6"});
    // The order of these three reads matters: each leaves the cursor where the next one starts, so
    // both directions of the walk are covered.
    EXPECT_STREQ(dat_line(f.dat, 6)->txt, "6");
    EXPECT_STREQ(dat_line(f.dat, 4)->txt, "4");  // backwards from the cursor
    EXPECT_STREQ(dat_line(f.dat, 1)->txt, "1");  // from the head
    EXPECT_EQ(dat_insert_line(f.dat, "first", -5), 1);
    EXPECT_EQ(dat_insert_line(f.dat, "last", 99), 8);
    dat_delete_line(f.dat, 2);
    EXPECT_EQ(f.dat->lin_cursor, 1);  // the line before the deleted one
    // Neither the head record nor a line past the end can be deleted; both calls leave the file as
    // it is.
    dat_delete_line(f.dat, 0);
    dat_delete_line(f.dat, 42);
    EXPECT_EQ(f.lines(), (std::vector<std::string>{"first", "2", "3", "4", "5", "6", "last"}));
}

TEST(DataFile, ReadSplitsLongLinesAndDropsControlCharacters) {
    ScratchDir dir;
    // A line of exactly 256 characters fills the limit and must not leave an empty line behind it,
    // while the 300 characters are split into 256 and 44.
    std::string exact(256, 'b');
    write_text_file(dir.file("a.ini"), std::string(300, 'a') + "\n" + exact + "\r\n" + "x = 1\r\n" +
                                           "tab\there\x01gone\n" + "end");
    DatFile f({"before"});
    // Reading at position 1 puts the new lines after "before". The control character ends its
    // line, so "gone" is lost, but the tab survives, and the last line counts without a line end.
    ASSERT_EQ(dat_read_file(f.dat, dir.file("a.ini").c_str(), 1), 0);
    std::vector<std::string> l = f.lines();
    ASSERT_EQ(l.size(), 7u);
    EXPECT_EQ(l[1], std::string(256, 'a'));
    EXPECT_EQ(l[2], std::string(44, 'a'));
    EXPECT_EQ(l[3], exact);
    EXPECT_EQ(l[4], "x = 1");
    EXPECT_EQ(l[5], "tab\there");
    EXPECT_EQ(l[6], "end");
    EXPECT_EQ(dat_read_file(f.dat, dir.file("missing.ini").c_str(), 0), -1);
}

TEST(DataFile, WriteThenReadGivesTheSameLines) {
    ScratchDir dir;
    DatFile f({"[s]", "a = 1 ; c", "", "; x"});
    FILE* out = std::fopen(dir.file("o.ini").c_str(), "w");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(dat_write_file(f.dat, out), 0);
    // dat_write_file leaves the stream open; closing it here flushes the text before it is read
    // back.
    std::fclose(out);
    DatFile g({});
    dat_read_file(g.dat, dir.file("o.ini").c_str(), 0);
    EXPECT_EQ(g.lines(), f.lines());
}

TEST(DataFile, ReportLineShowsNumberAndText) {
    DatFile f({"[s]", "info_screen = 5"});
    CaptureSink sink;
    dat_report_line(FALTAN_DATOS, SEGUIR, f.dat, 2);
    EXPECT_EQ(sink.last(), "Faltan datos (línea 2):\ninfo_screen = 5");
    dat_line(f.dat, 1);
    dat_report_line(FALTAN_DATOS, SEGUIR, f.dat, 0);  // the cursor line
    EXPECT_EQ(sink.last(), "Faltan datos (línea 1):\n[s]");
}

TEST(DataFileDeath, ForeignRecordFailsTheCheck) {
    // A zeroed record lacks the identifying number, so the check fails before any line is touched;
    // the message quotes the failed condition.
    ARCH_DATOS_T fake{};
    EXPECT_EXIT(dat_num_lines(&fake), ::testing::ExitedWithCode(255), "dat->num_id == NUM_ID_ARCH_DATOS_T");
}

}  // namespace
