/*
 * Exercises the text console against a surface kept in memory, so that rows, attributes, keys and
 * the number of creations and releases can be checked without a terminal. The fixture joins the
 * two and enables the console before each test. Calls that print at a position write to the
 * console's cells, which reach the surface on a refresh; the stream calls are checked on the
 * surface directly. Columns and rows count from 1 throughout, while the strings compared count
 * from 0.
 */
#include "ui/console.h"

#include <gtest/gtest.h>

#include <string>

#include "host/memory_surface.h"

namespace {

struct ConsoleTest : ::testing::Test {
    void SetUp() override {
        con.surface = &surface;
        con_enable(con, 1);
    }
    std::string shown_row(int row) {
        con_refresh(con);
        return surface.row_text(row);
    }
    // Reads the console's own cell, with no refresh needed. Cells lie row after row from index 0:
    // with 80 columns, column 20 of row 3 is 2 * 80 + 19 = 179.
    ConsoleCell cell(int col, int row) const { return con.cells[(row - 1) * CON_COLS + col - 1]; }

    MemorySurface surface;
    ConsoleScreen con;
};

TEST_F(ConsoleTest, EnablingCreatesOnceInFiftyRowsAndDisablingReleases) {
    // SetUp has already enabled the console, so this is the second call, and the count of
    // creations must stay at 1.
    con_enable(con, 1);
    EXPECT_EQ(surface.creations, 1);
    EXPECT_EQ(con.con_filas, 50);
    con_enable(con, 0);
    con_enable(con, 0);
    EXPECT_EQ(surface.releases, 1);
    EXPECT_EQ(con_print_at(con, 1, 1, "gone"), 4);  // printing without a console changes nothing
    EXPECT_EQ(cell(1, 1).ch, ' ');
}

TEST_F(ConsoleTest, ModesSetRowsAndResetThePosition) {
    con.con_pos = {7, 9};
    con_set_mode(con, 1);
    EXPECT_EQ(con.con_filas, 25);
    EXPECT_EQ(con.con_pos.col, 1);
    EXPECT_EQ(con.con_pos.row, 1);
    con_set_mode(con, 2);
    EXPECT_EQ(con.con_filas, 50);
    // The exit happens in a child process, so the console of this test lives on.
    EXPECT_EXIT(con_set_mode(con, 3), ::testing::ExitedWithCode(255), "Invalid video mode.");
}

// A surface that shows fewer rows makes the screen that high, down to 24 rows; con_fit follows a change.
TEST_F(ConsoleTest, RowsFitTheSurface) {
    struct Case {
        // Mode 2 asks for 50 rows and mode 1 for 25; the smaller of that and the surface's height
        // counts. So 30 rows give 30 in mode 2 but 25 in mode 1.
        int surface_rows, mode, rows;
    } cases[] = {{20, 2, 24}, {24, 2, 24}, {30, 2, 30}, {60, 2, 50}, {24, 1, 24}, {30, 1, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.surface_rows);
        surface.height = c.surface_rows;
        con_set_mode(con, c.mode);
        EXPECT_EQ(con.con_filas, c.rows);
    }
    surface.height = 50;
    con_set_mode(con, 2);
    con.cursor = {1, 40};
    surface.height = 30;
    EXPECT_TRUE(con_fit(con));
    EXPECT_EQ(con.con_filas, 30);
    EXPECT_EQ(con.cursor.row, 30);  // the stream goes on at the new last row
    EXPECT_FALSE(con_fit(con));
}

TEST_F(ConsoleTest, PositionPrintingWrapsAdvancesAndDropsBelowTheScreen) {
    con_set_mode(con, 0);
    con.con_attr = 112;
    EXPECT_EQ(con_print_at(con, 1, 26, "below"), 0);
    EXPECT_EQ(con.con_pos.row, 26);
    // From column 1, 80 characters fill row 2 and 20 go to row 3, which leaves the position at
    // column 21.
    EXPECT_EQ(con_print_at(con, 1, 2, "%s", std::string(100, 'x').c_str()), 100);
    EXPECT_EQ(con.con_pos.col, 21);
    EXPECT_EQ(con.con_pos.row, 3);
    EXPECT_EQ(shown_row(2), std::string(80, 'x'));
    EXPECT_EQ(shown_row(3), std::string(20, 'x') + std::string(60, ' '));
    EXPECT_EQ(cell(20, 3).attr, 112);
    EXPECT_EQ(con.cursor.col, 1);  // the stream's cursor stays

    // Text that runs past the last row is cut at the end of the screen.
    EXPECT_EQ(con_print_attr(con, 75, 25, 12, "0123456789"), 10);
    // Columns 75 to 80 take six of the ten characters, yet the call still returns the full length.
    EXPECT_EQ(shown_row(25).substr(74), "012345");
    EXPECT_EQ(cell(75, 25).attr, 12);
    EXPECT_EQ(con.con_attr, 112);  // the attribute was for that call only
}

// A text too long keeps its end: 40 characters in 30 cells become "..." and the last 27, hence
// substr(13). A shorter one is centred when left is 0: "abc" in 11 cells starts (11 - 3) / 2 = 4
// cells in.
TEST_F(ConsoleTest, FittingTable) {
    struct Case {
        int width, left;
        const char* text;
        int start_col;
        std::string shown;
    } cases[] = {
        {30, 0, "C:\\MUSIC\\CLASSIC\\BACH\\fugue_in_g_min.mid", 11,
         "..." + std::string("C:\\MUSIC\\CLASSIC\\BACH\\fugue_in_g_min.mid").substr(13)},
        {30, 0, "ten chars!", 11 + 10, "ten chars!"},
        {30, 1, "ten chars!", 11, "ten chars!" + std::string(20, ' ')},
        {10, 1, "exactly10!", 11, "exactly10!"},
        {11, 0, "abc", 11 + 4, "abc"},
    };
    for (const Case& c : cases) {
        con_clear(con);
        con_print_fit(con, 11, 4, c.width, c.left, c.text);
        std::string row = shown_row(4);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(row.substr(c.start_col - 1, c.shown.size()), c.shown);
        EXPECT_EQ(row.find_first_not_of(' '), static_cast<size_t>(c.start_col - 1));
    }
    EXPECT_EQ(std::string(cases[0].text).size(), 40u);
    EXPECT_EQ(cases[0].shown.size(), 30u);

    ::testing::internal::CaptureStdout();
    std_print_fit(8, "abc");
    std_print_fit(8, "abcdefghijkl");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "abc     ...hijkl");
}

TEST_F(ConsoleTest, BoxesFrameFillAndTitle) {
    // The '#' background makes visible both what a box blanks inside and what it leaves alone
    // outside.
    con_fill(con, 1, 1, 80, 20, 7, '#');
    EXPECT_EQ(con_box(con, 5, 3, 40, 4, 0, 48, "sixteen chars ok"), 0);
    EXPECT_EQ(shown_row(3).substr(4, 40),
              "\xDA" + std::string(11, '\xC4') + "sixteen chars ok" + std::string(11, '\xC4') + "\xBF");
    // The position ends just after the title: the corner and 11 dashes, then 16 characters, from
    // column 5 to column 33.
    EXPECT_EQ(con.con_pos.col, 5 + 12 + 16);
    EXPECT_EQ(shown_row(4).substr(3, 42), "#\xB3" + std::string(38, ' ') + "\xB3#");
    EXPECT_EQ(shown_row(6).substr(4, 40), "\xC0" + std::string(38, '\xC4') + "\xD9");
    EXPECT_EQ(cell(6, 4).attr, 48);

    con_box(con, 1, 10, 6, 3, BOX_DOUBLE, 7, nullptr);
    EXPECT_EQ(shown_row(10).substr(0, 6), "\xC9\xCD\xCD\xCD\xCD\xBB");
    EXPECT_EQ(shown_row(12).substr(0, 6), "\xC8\xCD\xCD\xCD\xCD\xBC");

    con_box(con, 1, 14, 6, 3, BOX_NO_FRAME, 7, nullptr);
    for (int row = 14; row <= 16; ++row) EXPECT_EQ(shown_row(row).substr(0, 7), "      #");
}

TEST_F(ConsoleTest, FillsClipAtTheLastRowAndFailBelowIt) {
    EXPECT_EQ(con_fill(con, 1, 49, 3, 5, 9, '*'), 0);
    EXPECT_EQ(shown_row(50).substr(0, 4), "*** ");
    EXPECT_EQ(con_fill(con, 1, 51, 3, 1, 9, '*'), -1);
    EXPECT_EQ(con_box(con, 1, 51, 10, 3, 0, 7, "t"), -1);
    // Four rows from row 49 would need row 52.
    EXPECT_EQ(con_box(con, 1, 49, 10, 4, 0, 7, nullptr), -1);  // the bottom edge falls off the screen
}

TEST_F(ConsoleTest, StreamWrapsAndScrolls) {
    con_set_mode(con, 0);
    // Control characters count in the result. The tab moves from column 7 to column 9, and the
    // carriage return lets '2' overwrite the 's'.
    EXPECT_EQ(con_printf(con, "first\nsecond\tx\r2"), 16);
    EXPECT_EQ(surface.row_text(1).substr(0, 6), "first ");
    EXPECT_EQ(surface.row_text(2).substr(0, 10), "2econd  x ");
    con_printf(con, "\n%s", std::string(85, 'w').c_str());
    EXPECT_EQ(surface.row_text(4).substr(0, 6), "wwwww ");
    // The 85 letters end on row 4, so 22 more lines need row 26: exactly one scroll, which puts
    // the second line on row 1.
    for (int i = 0; i < 22; ++i) con_printf(con, "\nline %d", i);
    EXPECT_EQ(surface.row_text(1).substr(0, 7), "2econd ");  // "first" scrolled away
    EXPECT_EQ(surface.row_text(25).substr(0, 8), "line 21 ");
    EXPECT_EQ(con.cursor.row, 25);
    con_clear(con);
    EXPECT_EQ(con.cursor.col, 1);
    EXPECT_EQ(con.cursor.row, 1);
}

// A 0 or 224 announces an extended key, whose value is the next code times 256: 77 * 256 = 19712.
// A prefix with nothing after it gives 0.
TEST_F(ConsoleTest, KeysAsThePcGivesThem) {
    struct Case {
        std::vector<int> codes;
        int key;
    } cases[] = {
        {{224, 77}, 19712}, {{0, 72}, 18432}, {{0, 59}, 15104}, {{0, 30}, 7680},
        {{27}, 27},         {{13}, 13},       {{'a'}, 'a'},     {{224}, 0},
    };
    for (const Case& c : cases) {
        surface.keys.assign(c.codes.begin(), c.codes.end());
        EXPECT_EQ(con_getkey(con, 1), c.key);
    }
    EXPECT_EQ(con_getkey(con, 0), 0);
    EXPECT_EQ(KEY_RIGHT, 19712);
    EXPECT_EQ(key_alt_letter('a'), 7680);
    EXPECT_EQ(key_alt_letter('q'), 16 * 256);
    EXPECT_EQ(key_alt_letter('m'), 50 * 256);
    EXPECT_EQ(key_alt_letter('1'), 0);
}

TEST_F(ConsoleTest, PauseDiscardsPendingKeysAndWaitsForOne) {
    surface.press('x');
    int shows = surface.shows;
    con_pause(con);
    EXPECT_TRUE(surface.keys.empty());
    EXPECT_GT(surface.shows, shows);
    EXPECT_EQ(surface.row_text(3).substr(0, 29), "Press any key to continue... ");
    EXPECT_EQ(con.cursor.row, 4);
}

}  // namespace
