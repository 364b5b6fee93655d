// The file selector over an in-memory directory tree and a console in memory: the listing, the rows it
// draws, the keys, continuous mode, and the places of F2.
#include "ui/selector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/memory_dir_listing.h"
#include "host/memory_surface.h"
#include "support/capture_sink.h"
#include "support/sample_files.h"

namespace {

const int KEY_CTRL_ENTER = 10;
const int KEY_TAB = 9;

class SelectorTest : public ::testing::Test {
   protected:
    ScratchDir local;
    MemoryDirListing listing;
    MemorySurface surface;
    ConsoleScreen con;
    CONFIG_PROG cfg{};
    Selector s;

    void SetUp() override {
        listing.add_file("/music/song.mid", 1234567, dos_date(2024, 5, 7));
        listing.add_file("/music/alpha.mid", 10);
        listing.add_file("/music/Beta.KAR", 20);
        listing.add_file("/music/readme.txt");
        listing.add_file("/music/A very long name.mid", 30);
        listing.add_file("/music/Sub/x.mid");
        listing.add_dir("/music/empty");
        listing.add_dir("/home/user/midi");
        listing.make_unreadable("/music/locked");
        listing.set_home("/home/user/");
        std::strcpy(cfg.dir_local, (local.path + "/").c_str());
        std::strcpy(cfg.dir_prog, "/opt/kobla/");
        std::strcpy(cfg.dir_mid, "/music/");
        std::strcpy(cfg.extens[0], "*.MID");
        std::strcpy(cfg.extens[1], "*.kar");
        con.surface = &surface;
        con_enable(con, 1);
        selector_init(s, cfg, listing);
    }
    void TearDown() override { selector_exit(s); }

    void press(const std::vector<int>& keys) {
        for (int k : keys) surface.press(k);
    }
    // The real names of the listing, in order.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (dword i = 0; i < s.lista_arch->usados; ++i)
            out.push_back(din_item<ENTRADA_ARCH>(s.lista_arch, i)->real);
        return out;
    }
    // selector_run's result and the path it chose.
    std::pair<int, std::string> run() {
        char path[PATH_SIZE] = "";
        const int r = selector_run(s, con, path);
        return {r, path};
    }
    std::string playlist_path(int i) {
        char path[PATH_SIZE];
        return repr_path(s.repr, path, i);
    }
};

TEST_F(SelectorTest, ListingHasMatchingFilesSortedThenDirectoriesThenTheFixedEntries) {
    selector_read_dir(s);
    EXPECT_EQ(names(), (std::vector<std::string>{"A very long name.mid", "alpha.mid", "Beta.KAR", "song.mid",
                                                 "empty", "locked", "Sub", "/", ".", ".."}));
    std::strcpy(s.dir_actual, "/");
    selector_read_dir(s);
    EXPECT_EQ(names(), (std::vector<std::string>{"home", "music", "."}));  // a root ends with "." only
}

TEST_F(SelectorTest, DrawsTheFrameTheRowsAndLeavesWithEscape) {
    press({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ESC});
    EXPECT_EQ(run().first, -1);
    EXPECT_EQ(surface.row_text(1), std::string(" KOBLA - file selector") + std::string(58, ' '));
    EXPECT_EQ(surface.at(1, 2).ch, 0xDA);
    EXPECT_EQ(surface.at(52, 4).ch, 0xC5);
    EXPECT_EQ(surface.at(52, 48).ch, 0xC1);
    EXPECT_EQ(surface.at(80, 50).ch, 0xD9);
    EXPECT_EQ(surface.row_text(3).substr(1, 20), "/music/             ");
    EXPECT_EQ(surface.row_text(5).substr(1, 50), "     1     A VERY L ONG           30   0/00/80    ");
    EXPECT_EQ(surface.row_text(8).substr(1, 50), "     4  >  SONG     MID    1.234.567   7/05/24    ");
    EXPECT_EQ(surface.at(2, 8).attr, 23);  // the active view's bar
    EXPECT_EQ(surface.at(2, 5).attr, 8);
    EXPECT_EQ(surface.row_text(11).substr(1, 36), "     7     SUB          <DIR>       ");
    EXPECT_EQ(surface.row_text(5).substr(52, 27), "       <empty list>        ");
    EXPECT_EQ(surface.row_text(49).substr(2, 76).rfind(
                  "F1 = help   ESC = exits from the selector   TAB = selects list   F2 = drive ", 0),
              0u);
}

TEST_F(SelectorTest, EnterChoosesTheRealNameAndMovesBetweenDirectories) {
    press({KEY_ENTER});
    EXPECT_EQ(run(), (std::pair<int, std::string>{0, "/music/A very long name.mid"}));
    // Into Sub, back with "..": the bar is on Sub again.
    press({'s', 'u', KEY_ENTER, KEY_END, KEY_ENTER, KEY_ESC});
    EXPECT_EQ(run().first, -1);
    EXPECT_STREQ(s.dir_actual, "/music/");
    EXPECT_EQ(names()[s.vista_arch.sel], "Sub");
    // The "/" entry goes to the root with the first directory of the path under the bar.
    press({KEY_END, KEY_UP, KEY_UP, KEY_ENTER, KEY_ESC});
    run();
    EXPECT_STREQ(s.dir_actual, "/");
    EXPECT_EQ(names()[s.vista_arch.sel], "music");
}

// A directory whose path does not fit is reported, and the selector hands the failure back; it stays
// where it was.
TEST_F(SelectorTest, DirectoryPathThatDoesNotFitEndsTheRunWithAFailure) {
    const std::string name(PATH_NAME_MAX, 'd');
    listing.add_dir("/music/" + name);
    selector_read_dir(s);
    CaptureSink sink;
    press({'d', KEY_ENTER, KEY_ESC});
    EXPECT_EQ(run().first, SELECTOR_FAILED);
    EXPECT_STREQ(s.dir_actual, "/music/");
    EXPECT_NE(sink.last().find(" ( /music/ ddd"), std::string::npos) << sink.last();  // cut to fit
}

TEST_F(SelectorTest, UnreadableDirectoryIsListedEmptyWithAMessage) {
    press({'l', 'o', KEY_ENTER, KEY_ESC});
    EXPECT_EQ(run().first, -1);
    EXPECT_STREQ(s.dir_actual, "/music/locked/");
    EXPECT_EQ(names(), (std::vector<std::string>{"/", ".", ".."}));
    EXPECT_NE(surface.row_text(49).find("cannot be read: /music/locked/"), std::string::npos);
}

TEST_F(SelectorTest, PlaylistEditingKeys) {
    // Right on three files, on a directory (nothing added, but marked), Space adds and moves on.
    press({KEY_RIGHT, KEY_DOWN, KEY_INS, KEY_END, KEY_RIGHT, KEY_HOME, KEY_DOWN, KEY_DOWN, ' ', KEY_ESC});
    run();
    ASSERT_EQ(repr_count(s.repr), 3);
    EXPECT_EQ(playlist_path(0), "/music/A very long name.mid");
    EXPECT_EQ(playlist_path(1), "/music/alpha.mid");
    EXPECT_EQ(playlist_path(2), "/music/Beta.KAR");
    EXPECT_EQ(s.vista_arch.sel, 3);
    EXPECT_EQ(surface.at(78, 4).ch, '*');
    // In the playlist: Ctrl+Down carries the first entry down, Right copies the selected to the end, Del
    // removes the selected.
    press({KEY_TAB, KEY_CTRL_DOWN, KEY_RIGHT, KEY_HOME, KEY_DEL, KEY_ESC});
    run();
    ASSERT_EQ(repr_count(s.repr), 3);
    EXPECT_EQ(playlist_path(0), "/music/A very long name.mid");
    EXPECT_EQ(playlist_path(1), "/music/Beta.KAR");
    EXPECT_EQ(playlist_path(2), "/music/A very long name.mid");
    // Ctrl+Right in the playlist appends it once more; Ctrl+Left clears it.
    press({KEY_CTRL_RIGHT, KEY_ESC});
    run();
    EXPECT_EQ(repr_count(s.repr), 6);
    press({KEY_CTRL_LEFT, KEY_ESC});
    run();
    EXPECT_EQ(repr_count(s.repr), 0);
    // In the directory: Ctrl+Right adds every file, Ctrl+Left removes them again; the bar stays.
    press({KEY_TAB, KEY_HOME, KEY_DOWN, KEY_CTRL_RIGHT, KEY_ESC});
    run();
    EXPECT_EQ(repr_count(s.repr), 4);
    EXPECT_EQ(s.vista_arch.sel, 1);
    press({KEY_CTRL_LEFT, KEY_ESC});
    run();
    EXPECT_EQ(repr_count(s.repr), 0);
}

TEST_F(SelectorTest, ChangedPlaylistIsSavedAtExitWithTheOldFileAsBackup) {
    press({KEY_RIGHT, KEY_ESC});
    run();
    selector_exit(s);
    const Bytes first = bytes_read_file(local.file(REPR_FILE));
    ASSERT_FALSE(first.empty());
    // A directory's Right changes nothing but marks the playlist: saved again, the old file kept.
    selector_init(s, cfg, listing);
    ASSERT_EQ(repr_count(s.repr), 1);
    EXPECT_EQ(playlist_path(0), "/music/A very long name.mid");
    press({KEY_END, KEY_RIGHT, KEY_ESC});
    run();
    selector_exit(s);
    EXPECT_EQ(bytes_read_file(local.file("kbl_repr.BAK")), first);
    EXPECT_EQ(bytes_read_file(local.file(REPR_FILE)), first);
    selector_init(s, cfg, listing);
}

TEST_F(SelectorTest, ContinuousModePlaysOnAndStopsAtADirectoryOrTheEnd) {
    press({KEY_DOWN, KEY_DOWN, KEY_CTRL_ENTER});
    EXPECT_EQ(run().second, "/music/Beta.KAR");
    EXPECT_EQ(run().second, "/music/song.mid");
    // The next item is the directory Sub: continuous mode ends and the user is asked.
    press({KEY_ESC});
    EXPECT_EQ(run().first, -1);
    EXPECT_EQ(s.continuo, 0);
    // In the playlist it stops after the last entry.
    repr_add(s.repr, "/music/alpha.mid");
    repr_add(s.repr, "/music/song.mid");
    press({KEY_TAB, KEY_CTRL_ENTER});
    EXPECT_EQ(run().second, "/music/alpha.mid");
    EXPECT_EQ(run().second, "/music/song.mid");
    press({KEY_ESC});
    EXPECT_EQ(run().first, -1);
}

TEST_F(SelectorTest, EndOfInputLeavesLikeEscape) {
    EXPECT_EQ(run().first, -1);
}

TEST_F(SelectorTest, F2OffersFourPlacesAndRemembersTheLastDirectoryOfEach) {
    press({KEY_F2, 'b', KEY_ESC});
    run();
    EXPECT_STREQ(s.dir_actual, "/home/user/");
    // /music/ belongs to A, the root: A gives it back.
    press({'m', KEY_ENTER, KEY_F2, 'A', KEY_ESC});
    run();
    EXPECT_STREQ(s.dir_actual, "/music/");
    press({KEY_F2, 'b', KEY_ESC});  // back to the directory last used in B
    run();
    EXPECT_STREQ(s.dir_actual, "/home/user/midi/");
    // D is the program's directory, which does not exist here: asked again, then Escape keeps the place.
    press({KEY_F2, 'd', 'x', KEY_ESC, KEY_ESC});
    run();
    EXPECT_STREQ(s.dir_actual, "/home/user/midi/");
}

TEST_F(SelectorTest, HelpScreenWaitsForAKeyAndTheFrameComesBack) {
    press({KEY_F1});
    surface.press(KEY_ESC);  // taken by the help screen
    press({KEY_ESC});
    EXPECT_EQ(run().first, -1);
    EXPECT_EQ(surface.row_text(1).substr(0, 22), " KOBLA - file selector");
    EXPECT_EQ(surface.row_text(4).find("Help"), std::string::npos);
}

}  // namespace

// A terminal of 24 rows: the frame closes on its last row and the bar stays on the lists' rows wherever
// it goes in a folder of 40 songs; a resize lays the selector out again.
TEST(SelectorSizes, TheBarStaysInViewInAFolderOfFortySongsAt24Rows) {
    ScratchDir local;
    MemoryDirListing listing;
    for (int i = 0; i < 40; ++i) listing.add_file("/many/song" + std::to_string(100 + i) + ".mid", 10);
    CONFIG_PROG cfg{};
    std::strcpy(cfg.dir_local, (local.path + "/").c_str());
    std::strcpy(cfg.dir_mid, "/many/");
    std::strcpy(cfg.extens[0], "*.mid");
    MemorySurface surface;
    surface.height = 24;
    ConsoleScreen con;
    con.surface = &surface;
    con_enable(con, 1);
    Selector s;
    selector_init(s, cfg, listing);
    // The row the active view's bar is on (attribute 23), 0 when none shows.
    auto bar_row = [&] {
        for (int row = 1; row <= surface.shown_rows; ++row)
            if (surface.at(2, row).attr == 23) return row;
        return 0;
    };
    // The keys, then Escape: the frame closes on the terminal's last row, the help line above it.
    auto run_keys = [&](const std::vector<int>& keys, int rows) {
        for (int k : keys) surface.press(k);
        surface.press(KEY_ESC);
        char path[PATH_SIZE];
        EXPECT_EQ(selector_run(s, con, path), SELECTOR_LEFT);
        ASSERT_EQ(surface.shown_rows, rows);
        EXPECT_EQ(surface.at(80, rows).ch, 0xD9);
        EXPECT_EQ(surface.row_text(rows - 1).substr(2, 9), "F1 = help");
    };
    struct Step {
        std::vector<int> keys;
        int item;  // 1-based, as the list numbers it
    } steps[] = {
        {{KEY_DOWN}, 2}, {{KEY_PGDN, KEY_PGDN}, 22}, {{KEY_END}, 43}, {{KEY_UP, KEY_UP, KEY_UP}, 40}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.item);
        run_keys(step.keys, 24);
        const int row = bar_row();
        EXPECT_GE(row, 5);
        EXPECT_LE(row, 21);
        EXPECT_EQ(std::stoi(surface.row_text(row).substr(1, 6)), step.item);
    }
    surface.height = 30;  // grown: the frame moves down with the terminal's last row
    run_keys({KEY_RESIZE}, 30);
    selector_exit(s);
}
