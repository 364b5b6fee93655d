// The window positions file: read, written only when a value changed, and the default layout after
// "Reset...".
#include "ui/window_positions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/sample_files.h"

namespace {

std::string text_of(const std::string& path) {
    const Bytes b = bytes_read_file(path);
    return std::string(b.begin(), b.end());
}

// Gives a test its own scratch directory. Only the default file is written here; the file at
// l.path does not exist until a save makes it.
struct LayoutRig {
    ScratchDir dir;
    WindowLayout l;
    LayoutRig() {
        l.path = dir.file("cfg/kobla/kobla.ini");
        l.default_path = dir.file("default.ini");
        // MainWindow has its three keys, while MidiWindow lacks show, so one file serves for both
        // a complete and an incomplete record.
        const std::string d =
            "[MainWindow]\nxpos = 7\nypos = 9\nshow = 1\n[MidiWindow]\nxpos = 1\nypos = 2\n";
        bytes_write_file(l.default_path, Bytes(d.begin(), d.end()));
    }
};

TEST(WindowPositions, WrittenOnlyWhenAValueChanged) {
    LayoutRig r;
    r.l.place[WIN_MAIN] = WindowPlace{true, 100, 50, 1};
    EXPECT_TRUE(layout_save(r.l, "/songs/a.mid")) << "the first save makes the file and its directory";
    // The time shows a rewrite even when the bytes come out the same, which comparing the text
    // alone would miss.
    const auto first = std::filesystem::last_write_time(r.l.path);
    const std::string text = text_of(r.l.path);

    // A fresh layout, so the values checked below can only have come from the file.
    WindowLayout again;
    again.path = r.l.path;
    layout_read(again, again.path);
    EXPECT_STREQ(again.last_file, "/songs/a.mid");
    ASSERT_TRUE(again.place[WIN_MAIN].valid);
    EXPECT_EQ(again.place[WIN_MAIN].x, 100);
    EXPECT_EQ(again.place[WIN_MAIN].y, 50);
    EXPECT_FALSE(again.place[WIN_MIDI].valid);
    EXPECT_FALSE(layout_save(again, "/songs/a.mid")) << "nothing moved: the file is left alone";
    EXPECT_EQ(std::filesystem::last_write_time(r.l.path), first);
    EXPECT_EQ(text_of(r.l.path), text);

    // One coordinate going from 100 to 120 is enough for a write. r.l still holds 100 until it is
    // read again, so the 120 comes from the file.
    again.place[WIN_MAIN].x = 120;
    EXPECT_TRUE(layout_save(again, "/songs/a.mid"));
    layout_read(r.l, r.l.path);
    EXPECT_EQ(r.l.place[WIN_MAIN].x, 120);
}

TEST(WindowPositions, ResetBringsTheDefaultLayoutAndIncompleteRecordsAreInvalid) {
    LayoutRig r;
    // With reset_at_exit set, 300, 300 must not come back: the next read gives 7, 9 from the
    // default file.
    r.l.place[WIN_MAIN] = WindowPlace{true, 300, 300, 2};
    r.l.reset_at_exit = true;
    EXPECT_TRUE(layout_save(r.l, ""));
    WindowLayout next;
    layout_read(next, r.l.path);
    ASSERT_TRUE(next.place[WIN_MAIN].valid);
    EXPECT_EQ(next.place[WIN_MAIN].x, 7);
    EXPECT_EQ(next.place[WIN_MAIN].y, 9);
    EXPECT_FALSE(next.place[WIN_MIDI].valid) << "a record without its three keys";
}

TEST(WindowPositions, MissingFileLeavesEveryRecordInvalidAndTheUserDirectoryIsTheConfigOne) {
    WindowLayout l;
    // Set beforehand so that the test fails if reading a missing file merely leaves the records
    // untouched.
    l.place[WIN_TRACK].valid = true;
    layout_read(l, "/nonexistent/kobla.ini");
    for (const WindowPlace& p : l.place) EXPECT_FALSE(p.valid);
    setenv("XDG_CONFIG_HOME", "/x/conf", 1);
    EXPECT_EQ(layout_user_path(), "/x/conf/kobla/kobla.ini");
    unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // Copied before setenv, which may invalidate the pointer from getenv.
    const std::string saved = home != nullptr ? home : "";
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(layout_user_path(), "/home/u/.config/kobla/kobla.ini");
    setenv("HOME", saved.c_str(), 1);
}

}  // namespace
