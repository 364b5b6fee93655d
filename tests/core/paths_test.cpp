/*
 * Checks how paths are split into drive, directory, name and extension, put together again, merged
 * and resolved, mostly with tables of input and expected result. Helpers turn filled buffers into
 * strings and failures into "NULL" plus the error code, so that one comparison covers both. Tests
 * that need real directories build a tree under the temporary directory, named after the process
 * id, and remove it at the end. Null arguments end the process, so those calls run in death-test
 * children.
 */
#include "core/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/errors.h"
#include "core/strings.h"

namespace fs = std::filesystem;

namespace {

// Holds the four split buffers as values. The defaulted comparison checks them together, and the
// output operator below lets a failed check print them in brackets, which makes empty parts
// visible.
struct Parts {
    std::string unidad, dir, nombre, ext;
    bool operator==(const Parts&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Parts& p) {
    return os << "[" << p.unidad << "][" << p.dir << "][" << p.nombre << "][" << p.ext << "]";
}

Parts split(const std::string& ruta) {
    char u[PATH_DRIVE_MAX + 1], d[PATH_SIZE], n[PATH_SIZE], e[PATH_SIZE];
    // Filled with a visible letter so that a drive left unwritten cannot pass for the empty one
    // that most rows expect.
    std::memset(u, 'x', sizeof u);
    path_split(ruta.c_str(), u, d, n, e);
    return {u, d, n, e};
}

TEST(PathSplit, Table) {
    // The extension starts at the last dot, so a.b.c gives a.b and .c. A final "." or ".." belongs
    // to the directory, not to the name. Blanks at the end are dropped but those inside are kept.
    // Either slash separates, and the directory keeps its closing one. A drive that is too long is
    // cut but keeps the rest of the path intact: ABCD:x gives ABC and x.
    struct Case {
        std::string ruta;
        Parts parts;
    } cases[] = {
        {"C:\\music\\midi\\song.mid", {"C:", "\\music\\midi\\", "song", ".mid"}},
        {"song", {"", "", "song", ""}},
        {"\\music\\..", {"", "\\music\\..", "", ""}},
        {"a.b.c", {"", "", "a.b", ".c"}},
        {"C:song.mid", {"C:", "", "song", ".mid"}},
        {"C:\\music\\", {"C:", "\\music\\", "", ""}},
        {"x.mid  \t ", {"", "", "x", ".mid"}},
        {"   ", {"", "", "", ""}},
        {"", {"", "", "", ""}},
        {".", {"", ".", "", ""}},
        {"..", {"", "..", "", ""}},
        {"C:..", {"C:", "..", "", ""}},
        {"/a/.", {"", "/a/.", "", ""}},
        {"song.", {"", "", "song", "."}},
        {"dir/.hidden", {"", "dir/", "", ".hidden"}},
        {"/home/u/a.tar.gz", {"", "/home/u/", "a.tar", ".gz"}},
        {"C:/a\\b/c.d", {"C:", "/a\\b/", "c", ".d"}},
        {"ABCD:x", {"ABC", "", "x", ""}},
        {"my dir/my song.mid", {"", "my dir/", "my song", ".mid"}},
        {"C:\\", {"C:", "\\", "", ""}},
        {"C:", {"C:", "", "", ""}},
        {"/", {"", "/", "", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.ruta), c.parts) << "'" << c.ruta << "'";
}

// Each part is cut on its own to 255 characters, the dot included in the extension's count. The
// directory here would be 302 characters: 300 letters and two slashes.
TEST(PathSplit, PartsAreCutToTheirLimits) {
    std::string long_name(300, 'n'), long_ext = "." + std::string(300, 'e');
    Parts p = split("/d/" + long_name + long_ext);
    EXPECT_EQ(p.nombre, std::string(255, 'n'));
    EXPECT_EQ(p.ext, "." + std::string(254, 'e'));
    EXPECT_EQ(split("/" + long_name + "/x").dir.size(), 255u);
    char n[PATH_SIZE];
    path_split("C:\\a\\b.c", nullptr, nullptr, n, nullptr);  // any destination may be null
    EXPECT_STREQ(n, "b");
}

std::string sep(const std::string& s) {  // writes the separator the functions insert as "|"
    std::string r = s;
    for (char& c : r)
        if (c == '|') c = PATH_SEP;
    return r;
}

TEST(PathMake, Table) {
    // A separator is inserted only when a directory lacks one at its end, and a colon only when
    // the drive lacks it. With no directory nothing goes between drive and name, so C: and a.b
    // give C:a.b. Null and empty parts count the same.
    struct Case {
        const char *unidad, *dir, *nombre, *ext;
        std::string expected;
    } cases[] = {
        {"c", "\\x", "a", ".b", sep("c:\\x|a.b")},
        {"C:", "\\x\\", "a", ".b", "C:\\x\\a.b"},
        {"D", "/d/", "a", "", "D:/d/a"},
        {nullptr, nullptr, "a", nullptr, "a"},
        {"", "", "a", ".b", "a.b"},
        {"C:", nullptr, "a", ".b", "C:a.b"},
        {nullptr, "/x", nullptr, nullptr, sep("/x|")},
        {nullptr, nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        char ruta[PATH_SIZE];
        // Compares pointers: the function returns the buffer it was given, which lets calls be
        // nested.
        EXPECT_EQ(path_make(ruta, c.unidad, c.dir, c.nombre, c.ext), ruta);
        EXPECT_EQ(std::string(ruta), c.expected);
    }
    char ruta[PATH_SIZE];
    std::string dir = "/" + std::string(200, 'd') + "/", name(200, 'n');
    path_make(ruta, nullptr, dir.c_str(), name.c_str(), ".mid");
    // Directory and name make 402 characters, so the cut at 259 falls inside the name and the
    // extension is lost without an error.
    EXPECT_EQ(std::string(ruta), (dir + name).substr(0, 259));
}

TEST(PathExtract, MasksAndSameBuffer) {
    // The mask adds up 1 for the drive, 2 for the directory, 4 for the name and 8 for the
    // extension: 12 = 4 + 8 gives song.mid. Parts that are not next to each other are simply
    // joined, as 2 | 8 shows.
    struct Case {
        int mask;
        const char* expected;
    } cases[] = {{12, "song.mid"}, {3, "C:\\x\\"}, {15, "C:\\x\\song.mid"}, {4, "song"}, {8, ".mid"},
                 {1, "C:"},        {0, ""},        {2 | 8, "\\x\\.mid"}};
    for (const Case& c : cases) {
        // Source and destination are the same buffer, so the parts have to be taken out before the
        // result is written. Each case needs a new copy because the call overwrites it.
        char ruta[PATH_SIZE] = "C:\\x\\song.mid";
        EXPECT_STREQ(path_extract(ruta, ruta, c.mask), c.expected) << "mask " << c.mask;
    }
}

TEST(PathMerge, DefaultsFillMissingParts) {
    // Each part comes from the first path if it has one and otherwise from the second. Thus a with
    // D:\m\b.c gives D:\m\a.c, taking drive, directory and extension but not the name. One of the
    // two may be null.
    struct Case {
        const char *ruta1, *ruta2, *expected;
    } cases[] = {
        {"song", "*.mid", "song.mid"},     {"", "*.mid", "*.mid"},
        {nullptr, "*.mid", "*.mid"},       {"C:\\x\\", "*.mid", "C:\\x\\*.mid"},
        {"song.kar", "*.mid", "song.kar"}, {"song", "", "song"},
        {"song", nullptr, "song"},         {"/songs/", "/music/*.mid", "/songs/*.mid"},
        {"a", "D:\\m\\b.c", "D:\\m\\a.c"}, {"", "", ""},
    };
    for (const Case& c : cases) {
        char dest[PATH_SIZE];
        EXPECT_STREQ(path_merge(dest, c.ruta1, c.ruta2), c.expected)
            << (c.ruta1 ? c.ruta1 : "(null)") << " + " << (c.ruta2 ? c.ruta2 : "(null)");
    }
    // The destination may also be the first path itself.
    char same[PATH_SIZE] = "song";
    EXPECT_STREQ(path_merge(same, same, "C:\\x\\*.mid"), "C:\\x\\song.mid");
}

TEST(PathNames, FileNameAndDirectories) {
    // Only directories count for the last two columns: a file name after the last separator is
    // never taken for one, and a path with a single directory returns it as both last and first.
    struct Case {
        const char *ruta, *file, *last, *first;
    } cases[] = {
        {"C:\\music\\midi\\song.mid", "song.mid", "midi", "music"},
        {"C:b.mid", "b.mid", "", ""},
        {"b.mid", "b.mid", "", ""},
        {"\\", "", "", ""},
        {"/a/", "", "a", "a"},
        {"music/midi/", "", "midi", "music"},
        {"C:\\music\\midi\\", "", "midi", "music"},
    };
    for (const Case& c : cases) {
        char last[PATH_SIZE], first[PATH_SIZE];
        EXPECT_STREQ(path_file_name(c.ruta), c.file) << c.ruta;
        EXPECT_STREQ(path_last_dir(last, c.ruta), c.last) << c.ruta;
        EXPECT_STREQ(path_first_dir(first, c.ruta), c.first) << c.ruta;
    }
}

TEST(PathDrive, PrefixNumbers) {
    // Letters count from 1 in either case, so C is 3 and Z is 26. Zero means that there is no
    // drive prefix: the letter needs its colon, and digits or letters outside A to Z do not
    // qualify.
    struct Case {
        const char* ruta;
        int drive;
    } cases[] = {{"C:\\x", 3}, {"c:x", 3}, {"a:", 1}, {"Z:", 26}, {"1:", 0},
                 {"C", 0},     {"/x", 0},  {"", 0},   {"é:", 0}};
    for (const Case& c : cases) EXPECT_EQ(path_drive(c.ruta), c.drive) << c.ruta;
}

// The buffer is twice PATH_SIZE so that the size argument alone sets the limit. errno is cleared
// first, so a code left by an earlier case cannot be mistaken for this one's.
std::string resolved(const char* rel, const char* base, size_t size = PATH_SIZE) {
    char dest[PATH_SIZE * 2];
    errno = 0;
    return path_resolve(dest, rel, size, base) ? std::string(dest)
                                               : "NULL " + std::to_string(error_code_now());
}

TEST(PathResolve, Table) {
    // Results use forward slashes and start at the root, even for the base "m". Traced for
    // x\..\..\y on /a: /a/x, back to /a, back to /, then /y. One step more would leave the root
    // and fails with 52. A final "." or ".." leaves a closing slash, and a doubled slash is kept.
    struct Case {
        const char *rel, *base, *expected;
    } cases[] = {
        {"song.mid", "/midi", "/midi/song.mid"},
        {"..\\x.mid", "/midi/pop", "/midi/x.mid"},
        {"x\\..\\..\\y", "/a", "/y"},
        {"..\\..\\y", "/a", "NULL 52"},
        {"/a/./b", "/zz", "/a/b"},
        {"a/b/.", "/", "/a/b/"},
        {"a/b/..", "/", "/a/"},
        {"", "/m", "/m/"},
        {"song", "/m/", "/m/song"},
        {"song", "m", "/m/song"},
        {"./song", "\\m\\n", "/m/n/song"},
        {"/..", "/m", "NULL 52"},
        {"/a/../..", nullptr, "NULL 52"},
        {"/a//b/../c", nullptr, "/a//c"},
        {"C:\\midi\\song.mid", "/m", "/m/C:/midi/song.mid"},  // no drives here: the prefix is a name
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolved(c.rel, c.base), c.expected) << c.rel << " against " << (c.base ? c.base : "(cwd)");
}

TEST(PathResolve, ResultMustFit) {
    // /d/abc has six characters and needs a seventh for the terminator, so size 7 is the smallest
    // that works. At 6 the call fails with 12 instead of cutting the path.
    EXPECT_EQ(resolved("abc", "/d", 7), "/d/abc");
    EXPECT_EQ(resolved("abc", "/d", 6), "NULL 12");
    std::string deep(PATH_SIZE, 'x');
    EXPECT_EQ(resolved(deep.c_str(), "/", PATH_SIZE), "NULL 12");
}

TEST(PathResolve, RelativeToTheWorkingDirectory) {
    // A null base and an empty one both stand for the working directory.
    std::string cwd = fs::current_path().string();
    EXPECT_EQ(resolved("x.mid", nullptr), cwd + "/x.mid");
    EXPECT_EQ(resolved("x.mid", ""), cwd + "/x.mid");
    EXPECT_EQ(resolved("", nullptr), cwd + "/");
}

class PathCheckDir : public testing::Test {
   protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time from sharing, and
        // deleting, each other's tree.
        root = fs::temp_directory_path() / ("kobla_paths_" + std::to_string(getpid()));
        fs::create_directories(root / "sub");
        std::ofstream(root / "file.txt") << "x";
    }
    void TearDown() override { fs::remove_all(root); }

    // path_check_dir edits its argument in place, so the buffer is returned after a failure too,
    // behind the code. That is how the table can show what a failed call leaves in it.
    std::string check(const std::string& ruta) {
        char buf[PATH_SIZE + 1];
        cad_copy(buf, ruta.c_str(), PATH_SIZE);
        errno = 0;
        char* r = path_check_dir(buf);
        return (r ? "" : "NULL " + std::to_string(error_code_now()) + " ") + buf;
    }

    fs::path root;
};

TEST_F(PathCheckDir, ExistingMissingAndFiles) {
    std::string sub = (root / "sub").string();
    std::string cwd = fs::current_path().string();
    // An existing directory comes back with exactly one closing slash. A missing one fails with 52
    // and a plain file with 20. A failure adds no slash, but a backslash already at the end has
    // still been turned round.
    struct Case {
        std::string ruta, expected;
    } cases[] = {
        {sub, sub + "/"},
        {sub + "/", sub + "/"},
        {sub + "\\", sub + "/"},
        {"/", "/"},
        {".", "./"},
        {root.string() + "/missing", "NULL 52 " + root.string() + "/missing"},
        {root.string() + "/missing\\", "NULL 52 " + root.string() + "/missing/"},
        {root.string() + "/file.txt", "NULL 20 " + root.string() + "/file.txt"},
        {"", "NULL 52 "},
    };
    for (const Case& c : cases) EXPECT_EQ(check(c.ruta), c.expected) << "'" << c.ruta << "'";
    // The check must leave the process where it was, since relative paths elsewhere depend on the
    // working directory.
    EXPECT_EQ(fs::current_path().string(), cwd);
}

TEST(PathDriveCwd, OnlyTheCurrentDrive) {
    char dest[PATH_SIZE];
    ASSERT_EQ(path_drive_cwd(0, dest, sizeof dest), 0);
    EXPECT_EQ(std::string(dest), fs::current_path().string());
    // One byte holds only the terminator, so the path cannot fit and the code is 34, distinct from
    // the 13 given for a drive that is not there.
    EXPECT_EQ(path_drive_cwd(0, dest, 1), -1);
    EXPECT_EQ(error_code_now(), 34);
    EXPECT_EQ(path_drive_cwd(3, dest, sizeof dest), -1);
    EXPECT_EQ(error_code_now(), 13);
    // Starts from a value that is no drive number, so the zero below proves that drive_get wrote
    // it.
    int unidad = -5;
    EXPECT_EQ(drive_get(&unidad), 0);
    EXPECT_EQ(unidad, 0);
    EXPECT_EQ(drive_set(0), 0);
    EXPECT_EQ(drive_set(3), -1);
    EXPECT_EQ(error_code_now(), 13);
}

TEST(PathsDeath, NullChecks) {
    char buf[PATH_SIZE];
    // The expected texts quote the failed condition, which ties each case to the check it is meant
    // to reach. path_merge appears with both paths null, because a single null is allowed.
    struct Case {
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {[] { path_make(nullptr, "C", "", "a", ""); }, "assert2\\( ruta \\)"},
        {[] { path_file_name(static_cast<const char*>(nullptr)); }, "assert2\\( ruta \\)"},
        {[] { path_check_dir(nullptr); }, "assert2\\( ruta \\)"},
        {[] { path_drive(nullptr); }, "assert2\\( ruta \\)"},
        {[&] { path_merge(buf, nullptr, nullptr); }, "assert2\\( ruta_dest && \\(ruta1 \\|\\| ruta2\\) \\)"},
        {[&] { path_extract(buf, nullptr, 12); }, "assert2\\( ruta_dest && ruta_orig \\)"},
        {[&] { path_last_dir(buf, nullptr); }, "assert2\\( dest && ruta \\)"},
        {[&] { path_first_dir(nullptr, "x"); }, "assert2\\( dest && ruta \\)"},
        {[&] { path_resolve(buf, nullptr, sizeof buf, "/"); }, "assert2\\( dest && ruta_rel \\)"},
        {[&] { path_drive_cwd(0, buf, 0); }, "assert2\\( dest && tam_dest > 0 \\)"},
        {[&] { path_drive_cwd(-1, buf, sizeof buf); }, "assert2\\( unidad >= 0 \\)"},
        {[] { drive_get(nullptr); }, "assert2\\( unidad \\)"},
    };
    // Each call ends its process, so it runs in a child of its own and the table can go on.
    for (const Case& c : cases) EXPECT_EXIT(c.call(), testing::ExitedWithCode(255), c.text);
}

}  // namespace

TEST(PathMatchCase, EveryMissingPartTakesItsNameOnDisk) {
    const fs::path root = fs::temp_directory_path() / ("kobla_case_" + std::to_string(getpid()));
    fs::create_directories(root / "Data" / "Inc");
    // a.txt and A.TXT have to exist side by side, which takes a file system that tells upper from
    // lower case.
    for (const char* name : {"Data/GM.dat", "Data/Inc/drums.INC", "Data/a.txt", "Data/A.TXT"})
        std::ofstream(root / name) << "";
    // The base already has the spelling found on disk, so differences can only come from the part
    // after it.
    const std::string base = root.string() + "/";
    const struct {
        const char* asked;
        const char* on_disk;  // null: not found, the path as it was
    } cases[] = {
        {"Data/GM.dat", "Data/GM.dat"},
        {"data/gm.DAT", "Data/GM.dat"},
        {"DATA/INC/DRUMS.inc", "Data/Inc/drums.INC"},
        {"Data/./inc/../GM.DAT", "Data/./Inc/../GM.dat"},
        {"Data/A.txt", "Data/A.TXT"},  // of two matches, the first in byte order
        {"data/missing.dat", nullptr},
        {"nowhere/gm.dat", nullptr},
    };
    for (const auto& c : cases) {
        char path[PATH_SIZE];
        cad_copy(path, (base + c.asked).c_str(), PATH_SIZE);
        // The path is rewritten in place. When a component has no match the call returns false and
        // the whole path stays as asked, including parts that did match: data/missing.dat does not
        // become Data/missing.dat.
        EXPECT_EQ(path_match_case(path, PATH_SIZE), c.on_disk != nullptr) << c.asked;
        EXPECT_EQ(path, base + (c.on_disk ? c.on_disk : c.asked)) << c.asked;
    }
    char small[PATH_SIZE];
    cad_copy(small, (base + "data/gm.dat").c_str(), PATH_SIZE);
    // The name on disk is as long as the one asked for, but a size equal to that length leaves no
    // room for the terminator.
    EXPECT_FALSE(path_match_case(small, std::strlen(small)));  // the name on disk would not fit
    fs::remove_all(root);
}
