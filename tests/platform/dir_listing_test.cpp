// The host's directory listing over a generated tree, and names in code page 850.
#include "platform/dir_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "support/sample_files.h"

namespace {

TEST(DirListing, ListsFilesAndDirectoriesWithSizeAndDate) {
    ScratchDir dir;
    bytes_write_file(dir.file("song.mid"), Bytes(1234, 0));
    bytes_write_file(dir.file("canción.mid"), Bytes(3, 0));
    mkdir(dir.file("sub").c_str(), 0755);
    // A link to a file is listed with its target's size, while a link to nothing and a fifo are
    // left out.
    symlink("song.mid", dir.file("link.mid").c_str());
    symlink("nowhere", dir.file("dangling.mid").c_str());
    mkfifo(dir.file("fifo").c_str(), 0644);
    std::vector<DirEntryInfo> entries;
    ASSERT_TRUE(host_dir_listing().list(dir.path, entries));
    // The order of a directory listing is not fixed, so the entries are sorted before being
    // compared, and the indices used below depend on that order.
    std::sort(entries.begin(), entries.end(),
              [](const DirEntryInfo& a, const DirEntryInfo& b) { return a.name < b.name; });
    std::vector<std::string> names;
    for (const DirEntryInfo& e : entries) names.push_back(e.name + (e.is_dir ? "/" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"./", "../", "canción.mid", "link.mid", "song.mid", "sub/"}));
    const DirEntryInfo& song = entries[4];
    EXPECT_EQ(song.size, 1234u);
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(song.fecha, dos_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
    EXPECT_EQ(entries[2].name850, "canci\xA2n.mid");
    EXPECT_EQ(entries[3].size, 1234u);  // a link is what it points to
    EXPECT_TRUE(host_dir_listing().is_dir(dir.file("sub")));
    EXPECT_FALSE(host_dir_listing().is_dir(dir.file("song.mid")));
    EXPECT_FALSE(host_dir_listing().list(dir.file("missing"), entries));
}

TEST(DirListing, DatesAndNamesInTheConsolesForms) {
    // The year counts from 1980 in the top bits: 44 * 512 + 5 * 32 + 7 = 22695. An earlier year
    // gives 0.
    EXPECT_EQ(dos_date(2024, 5, 7), 7 | 5 << 5 | 44 << 9);
    EXPECT_EQ(dos_date(1979, 12, 31), 0);
    // Some literals are split because a hex escape takes in every hex digit that follows: without
    // the break, the a of "and" would become part of \xA5.
    struct Case {
        const char* utf8;
        const char* cp850;
    } cases[] = {
        {"plain.mid", "plain.mid"},
        {"Ñandú.kar",
         "\xA5"
         "and\xA3.kar"},
        {"日本.mid", "??.mid"},  // no glyph in the code page
        {"a\x01"
         "b",
         "a?b"},              // control characters are not shown as symbols
        {"bad\xC3", "bad?"},  // a cut sequence
        {"\xFF"
         "x",
         "?x"},
    };
    // Each character without a glyph gives one question mark, not one per byte, so the six bytes
    // of 日本 become two.
    for (const Case& c : cases) EXPECT_EQ(utf8_to_cp850(c.utf8), c.cp850) << c.utf8;
}

}  // namespace
