// The window positions file: read, written only when a value changed, and the default layout after
// "Reset...".
#include "ui/window_positions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "support/sample_files.h"

namespace {

// Reads the whole file into a string, so that two states of the ini file can be compared byte for
// byte or searched for a piece of text.
std::string text_of(const std::string& path) {
    const Bytes b = bytes_read_file(path);
    return std::string(b.begin(), b.end());
}

// Each rig has a scratch directory of its own, so no test sees a file that another one saved. The
// constructor writes the default layout but not the user's file, and does not make cfg/kobla
// either: the first save has to create both.
struct LayoutRig {
    ScratchDir dir;
    WindowLayout l;
    LayoutRig() {
        l.path = dir.file("cfg/kobla/kobla.ini");
        l.default_path = dir.file("default.ini");
        // MidiWindow lacks its show key on purpose: the reset test needs one complete record and
        // one incomplete one.
        const std::string d =
            "[MainWindow]\nxpos = 7\nypos = 9\nshow = 1\n[MidiWindow]\nxpos = 1\nypos = 2\n";
        bytes_write_file(l.default_path, Bytes(d.begin(), d.end()));
    }
};

TEST(WindowPositions, WrittenOnlyWhenAValueChanged) {
    LayoutRig r;
    r.l.place[WIN_MAIN] = WindowPlace{true, 100, 50, 1};
    EXPECT_TRUE(layout_save(r.l, "/songs/a.mid")) << "the first save makes the file and its directory";
    // The time and the text are both kept: a rewrite with identical content would show only in the
    // time.
    const auto first = std::filesystem::last_write_time(r.l.path);
    const std::string text = text_of(r.l.path);

    // A fresh layout holds nothing from the first save, so the values checked below can come only
    // from the file.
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

    again.place[WIN_MAIN].x = 120;
    EXPECT_TRUE(layout_save(again, "/songs/a.mid"));
    layout_read(r.l, r.l.path);
    EXPECT_EQ(r.l.place[WIN_MAIN].x, 120);
}

TEST(WindowPositions, ResetBringsTheDefaultLayoutAndIncompleteRecordsAreInvalid) {
    LayoutRig r;
    // This place must not reach the file: with reset_at_exit set, the save brings in the default's
    // 7 and 9 instead of 300 and 300.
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
    // Set beforehand so that the read has something to clear; a read that merely returned early on
    // a missing file would fail the loop below.
    l.place[WIN_TRACK].valid = true;
    layout_read(l, "/nonexistent/kobla.ini");
    for (const WindowPlace& p : l.place) EXPECT_FALSE(p.valid);
    setenv("XDG_CONFIG_HOME", "/x/conf", 1);
    EXPECT_EQ(layout_user_path(), "/x/conf/kobla/kobla.ini");
    unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string saved = home != nullptr ? home : "";
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(layout_user_path(), "/home/u/.config/kobla/kobla.ini");
    setenv("HOME", saved.c_str(), 1);
}

// What is not a file of places, or holds numbers no screen has, is read as no record at all, never
// blocks or ends the program, and the next save puts a sane regular file in its place.
TEST(WindowPositions, DamagedFilesAreIgnoredAndWrittenBackSane) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        bool replaced;  // the save can put a regular file there
    };
    // The inner lambda captures the text by value because it runs in the loop below, after the
    // temporary string passed here is gone.
    const auto write_text = [](const std::string& text) {
        return [text](const std::string& path) { bytes_write_file(path, Bytes(text.begin(), text.end())); };
    };
    // Each entry tempts a careless reader: opening a FIFO can wait for a writer, 4294967296 cut to
    // 32 bits becomes a plausible 0, and 10px starts with a valid 10.
    const Case cases[] = {
        {"a directory", [](const std::string& path) { std::filesystem::create_directories(path); }, false},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, true},
        {"2^32", write_text("[MainWindow]\nxpos = 4294967296\nypos = 10\nshow = 1\n"), true},
        {"beyond a million", write_text("[MainWindow]\nxpos = 10\nypos = -2000000\nshow = 1\n"), true},
        {"show 7", write_text("[MainWindow]\nxpos = 10\nypos = 10\nshow = 7\n"), true},
        {"not a number", write_text("[MainWindow]\nxpos = 10px\nypos = 10\nshow = 1\n"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LayoutRig r;
        // The parent directory must exist first, since mkfifo does not create it.
        std::filesystem::create_directories(std::filesystem::path(r.l.path).parent_path());
        c.make(r.l.path);
        layout_read(r.l, r.l.path);
        EXPECT_FALSE(r.l.place[WIN_MAIN].valid);
        // A valid place gives the save a value to write after the failed read.
        r.l.place[WIN_MAIN] = WindowPlace{true, 30, 40, 1};
        EXPECT_EQ(layout_save(r.l, "/songs/a.mid"), c.replaced);
        EXPECT_FALSE(std::filesystem::exists(r.l.path + ".new")) << "no temporary file is left";
        if (!c.replaced) continue;
        EXPECT_TRUE(std::filesystem::is_regular_file(r.l.path));
        WindowLayout again;
        layout_read(again, r.l.path);
        ASSERT_TRUE(again.place[WIN_MAIN].valid);
        EXPECT_EQ(again.place[WIN_MAIN].x, 30);
        EXPECT_EQ(again.place[WIN_MAIN].y, 40);
        EXPECT_EQ(text_of(r.l.path).find("-1"), std::string::npos) << text_of(r.l.path);
    }
}

}  // namespace
