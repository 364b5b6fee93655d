// The playlist file kbl_repr.lst byte for byte, its backup, its refusals, lista.txt, and how entries read
// back find their real files.
#include "ui/playlist.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <string>

#include "host/memory_dir_listing.h"
#include "support/capture_sink.h"
#include "support/sample_files.h"

namespace {

// Runs the playlist through adding, saving, loading, compacting and text export or import, and
// compares the files on disk with byte images built by hand. The fixture gives each test a scratch
// directory for those files and an in-memory listing in which the songs' real names are looked up.
// Entries are stored as 8.3 names with a directory index, so a path read back depends on the
// listing as well as on the file. Fatal refusals are run as death tests, which keeps the fixture's
// own playlist usable afterwards.
std::string text_of(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Header, directories and 13-byte entries, made by hand as the format table says.
Bytes playlist_bytes(const std::vector<std::string>& dirs,
                     const std::vector<std::pair<std::string, uint16_t>>& entries) {
    Bytes b;
    // The text with its closing \x1A takes 46 bytes, and the resize below pads it with zeros to
    // 48, where the directory count begins. The escape \xA2 ends at the n, which is not a hex
    // digit.
    bytes_put_text(b, "KOBLA - 1 - lista de reproducci\xA2n de archivos\x1A");
    b.resize(48, 0);
    bytes_put32(b, static_cast<uint32_t>(dirs.size()));
    for (const std::string& d : dirs) {
        bytes_put16(b, static_cast<uint16_t>(d.size()));
        // No terminator follows the text; the length before it is the only thing that marks its
        // end.
        bytes_put_text(b, d.c_str());
    }
    bytes_put32(b, static_cast<uint32_t>(entries.size()));
    for (const auto& [n83, dir] : entries) {
        // The name must already be exactly 11 characters, blanks included, since nothing here pads
        // it; the index brings the entry to 13 bytes.
        bytes_put_text(b, n83.c_str());
        bytes_put16(b, dir);
    }
    return b;
}

class PlaylistFile : public ::testing::Test {
   protected:
    ScratchDir local;
    MemoryDirListing listing;
    Playlist pl;
    // Has to stay below local: members are initialised in declaration order, and this one reads
    // local.path.
    std::string dir_local = local.path + "/";

    void SetUp() override {
        listing.add_file("/music/Long file name.mid");
        listing.add_file("/music/Long file nX.mid");
        listing.add_file("/music/song.mid");
        listing.add_file("/other/tune.kar");
        playlist_create(pl, listing);
    }
    void TearDown() override { playlist_destroy(pl); }
    std::string entry_path(int i) {
        char path[PATH_SIZE];
        return repr_path(pl, path, i);
    }
    void start_again() {
        playlist_destroy(pl);
        playlist_create(pl, listing);
    }
};

// Files written while it lives stop growing at `bytes`: the write that passes it fails (EFBIG).
class FileSizeLimit {
   public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

   private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(PlaylistFile, SavedBytesAreTheFormatsAndTheOldFileBecomesTheBackup) {
    bytes_write_file(local.file(REPR_FILE), {'o', 'l', 'd'});
    repr_add(pl, "/music/song.mid");
    repr_add(pl, "/other/tune.kar");
    repr_add(pl, "/music/Long file name.mid");
    pl.lista_repr->modificada = 1;
    repr_save(pl, dir_local.c_str(), REPR_FILE);
    const Bytes want =
        playlist_bytes({"/music/", "/other/"}, {{"SONG    MID", 0}, {"TUNE    KAR", 1}, {"LONG F~2E N", 0}});
    EXPECT_EQ(bytes_read_file(local.file(REPR_FILE)), want);
    EXPECT_EQ(text_of(bytes_read_file(local.file("kbl_repr.BAK"))), "old");
    EXPECT_EQ(pl.lista_repr->modificada, 0);
}

// "Long file name.mid" and "Long file nX.mid" both pack to LONG FILE N, so each is stored by a unique
// form with a numeric tail in name order (nX sorts first); a file written with the shared form finds the
// first in name order.
TEST_F(PlaylistFile, ReadBackEntriesFindTheirRealFiles) {
    bytes_write_file(local.file(REPR_FILE), playlist_bytes({"/music/", "/other/"}, {{"LONG F~2E N", 0},
                                                                                    {"LONG F~1E N", 0},
                                                                                    {"LONG FILE N", 0},
                                                                                    {"TUNE    KAR", 1},
                                                                                    {"GONE    MID", 0}}));
    repr_load(pl, dir_local.c_str(), REPR_FILE);
    ASSERT_EQ(repr_count(pl), 5);
    EXPECT_EQ(entry_path(0), "/music/Long file name.mid");
    EXPECT_EQ(entry_path(1), "/music/Long file nX.mid");
    EXPECT_EQ(entry_path(2), "/music/Long file nX.mid");
    EXPECT_EQ(entry_path(3), "/other/tune.kar");
    EXPECT_EQ(entry_path(4), "/music/GONE.MID");  // no such file: its 8.3 name
    EXPECT_EQ(pl.lista_repr->modificada, 0);
    // Saved again unchanged, the bytes are the same.
    const Bytes before = bytes_read_file(local.file(REPR_FILE));
    repr_save(pl, dir_local.c_str(), REPR_FILE);
    EXPECT_EQ(bytes_read_file(local.file(REPR_FILE)), before);
}

// Songs whose 8.3 forms collide each play themselves after a restart.
TEST_F(PlaylistFile, CollidingNamesSurviveARestart) {
    const std::vector<std::string> songs = {"/music/dmidiplayer_a.mid", "/music/dmidiplayer_b.mid",
                                            "/music/dmidiplayer_c.mid"};
    for (const std::string& song : songs) listing.add_file(song);
    for (const std::string& song : {songs[2], songs[0], songs[1]}) repr_add(pl, song.c_str());
    pl.lista_repr->modificada = 1;
    repr_save(pl, dir_local.c_str(), REPR_FILE);
    start_again();
    repr_load(pl, dir_local.c_str(), REPR_FILE);
    ASSERT_EQ(repr_count(pl), 3);
    EXPECT_EQ(entry_path(0), songs[2]);
    EXPECT_EQ(entry_path(1), songs[0]);
    EXPECT_EQ(entry_path(2), songs[1]);
    EXPECT_EQ(std::string(repr_entry(pl, 1)->nombre83, NOMBRE83_LEN),
              "DMIDIP~1YER");  // the 8.3 packing of dmidiplayer_a.mid is DMIDIPLA YER
}

TEST_F(PlaylistFile, MissingFileLeavesThePlaylistEmpty) {
    repr_load(pl, dir_local.c_str(), REPR_FILE);
    EXPECT_EQ(repr_count(pl), 0);
}

TEST_F(PlaylistFile, BadFilesAreRefusedAndStayUntouched) {
    Bytes version = playlist_bytes({"/music/"}, {{"SONG    MID", 0}});
    version[8] = '2';  // "KOBLA - 2 - ..."
    Bytes truncated = playlist_bytes({"/music/"}, {{"SONG    MID", 0}});
    truncated.resize(truncated.size() - 1);
    Bytes long_dir = playlist_bytes({"/music/"}, {});
    long_dir[52] = 200;  // the directory text's length runs past the end
    Bytes many_entries = playlist_bytes({"/music/"}, {{"SONG    MID", 0}});
    many_entries[48 + 4 + 2 + 7] = 0xFF;  // the entry count claims far more than the file holds
    const Bytes bad[] = {version, truncated, long_dir, many_entries, Bytes(20, 'K')};
    CaptureSink sink;
    for (const Bytes& b : bad) {
        bytes_write_file(local.file(REPR_FILE), b);
        start_again();
        sink.clear();
        EXPECT_FALSE(repr_load(pl, dir_local.c_str(), REPR_FILE));
        EXPECT_EQ(sink.count(), 1u);
        EXPECT_EQ(sink.last().rfind("El formato del archivo no es v", 0), 0u) << sink.last();
        EXPECT_NE(sink.last().find("kbl_repr.lst)"), std::string::npos) << sink.last();
        EXPECT_EQ(bytes_read_file(local.file(REPR_FILE)), b);
    }
}

// The limit refuses a file that claims more, and an entry in a directory more, read from a list too.
TEST_F(PlaylistFile, MoreThanTheDirectoryLimitIsRefused) {
    const std::string too_many = "too many directories in 'lista_dir' (max: 8192)";
    CaptureSink sink;
    Bytes b = playlist_bytes({}, {});
    b[48] = 0x01;
    b[49] = 0x20;  // 8193 directories
    bytes_write_file(local.file(REPR_FILE), b);
    EXPECT_FALSE(repr_load(pl, dir_local.c_str(), REPR_FILE));
    EXPECT_EQ(sink.last(), too_many);
    start_again();
    for (int i = 0; i < REPR_MAX_DIRS; ++i)
        ASSERT_TRUE(repr_add(pl, ("/d" + std::to_string(i) + "/a.mid").c_str()));
    sink.clear();
    EXPECT_FALSE(repr_add(pl, "/one/more.mid"));
    EXPECT_EQ(sink.last(), too_many);
    EXPECT_EQ(repr_count(pl), REPR_MAX_DIRS);
    EXPECT_TRUE(repr_add(pl, "/d0/b.mid")) << "a known directory still takes entries";

    std::ofstream(local.file(REPR_TEXT_FILE)) << "/d1/c.mid\r\n/new/x.mid\r\n/d2/never.mid\r\n";
    sink.clear();
    EXPECT_FALSE(repr_import_text(pl, dir_local.c_str(), REPR_TEXT_FILE));
    EXPECT_EQ(sink.last(), too_many);
    EXPECT_EQ(repr_count(pl), REPR_MAX_DIRS + 2) << "the import stops at the entry refused";
}

// A save or an export whose writes fail reports the file and says so; the playlist file is then as it
// was before the save, not cut short.
TEST_F(PlaylistFile, WritesThatFailAreReportedAndTheOldPlaylistStays) {
    const Bytes old = playlist_bytes({"/music/"}, {{"SONG    MID", 0}});
    bytes_write_file(local.file(REPR_FILE), old);
    for (int i = 0; i < 40; ++i) repr_add(pl, "/other/tune.kar");
    pl.lista_repr->modificada = 1;
    CaptureSink sink;
    struct Case {
        const char* file;
        bool (*write)(Playlist&, const char*, const char*);
    };
    for (const Case& c : {Case{REPR_FILE, repr_save}, Case{REPR_TEXT_FILE, repr_export_text}}) {
        sink.clear();
        bool written;
        {
            FileSizeLimit limit(30);
            written = c.write(pl, dir_local.c_str(), c.file);
        }
        EXPECT_FALSE(written) << c.file;
        ASSERT_EQ(sink.count(), 1u) << c.file;
        EXPECT_NE(sink.last().find(std::string(c.file) + ")"), std::string::npos) << sink.last();
    }
    EXPECT_EQ(bytes_read_file(local.file(REPR_FILE)), old);
    EXPECT_EQ(pl.lista_repr->modificada, 1) << "still to be saved";
}

TEST_F(PlaylistFile, RemoveTakesTheLastEntryOfThatDirectoryAndName) {
    repr_add(pl, "/music/song.mid");
    repr_add(pl, "/other/tune.kar");
    repr_add(pl, "/music/song.mid");
    repr_add(pl, "/other/tune.kar");
    // Index 2 goes, leaving song, tune, tune; taking the first match would leave tune, song, tune.
    repr_remove(pl, "/music/song.mid");
    // The name alone is not enough: with an unknown directory nothing is removed.
    repr_remove(pl, "/nowhere/song.mid");
    ASSERT_EQ(repr_count(pl), 3);
    EXPECT_EQ(entry_path(0), "/music/song.mid");
    EXPECT_EQ(entry_path(1), "/other/tune.kar");
    EXPECT_EQ(entry_path(2), "/other/tune.kar");
}

TEST_F(PlaylistFile, CompactingDropsUnusedDirectoriesAndEntriesOutOfRange) {
    bytes_write_file(local.file(REPR_FILE),
                     playlist_bytes({"/a/", "/music/", "/b/", "/other/"},
                                    {{"SONG    MID", 1}, {"X       MID", 9}, {"TUNE    KAR", 3}}));
    // Loading accepts the entry with index 9 although there are only four directories; it is
    // compacting that drops it.
    repr_load(pl, dir_local.c_str(), REPR_FILE);
    // The kept directories move from 1 and 3 to 0 and 1, and their entries must be renumbered with
    // them.
    repr_compact(pl);
    repr_save(pl, dir_local.c_str(), REPR_FILE);
    EXPECT_EQ(bytes_read_file(local.file(REPR_FILE)),
              playlist_bytes({"/music/", "/other/"}, {{"SONG    MID", 0}, {"TUNE    KAR", 1}}));
}

TEST_F(PlaylistFile, TextListRoundTrip) {
    repr_add(pl, "/music/Long file name.mid");
    repr_add(pl, "/other/tune.kar");
    repr_export_text(pl, dir_local.c_str(), REPR_TEXT_FILE);
    // The text list carries the full long names, not the 8.3 forms, and ends its lines with CR LF.
    EXPECT_EQ(text_of(bytes_read_file(local.file(REPR_TEXT_FILE))),
              "/music/Long file name.mid\r\n/other/tune.kar\r\n");
    // Lines are cut at a control character and at the first comma, blanks before it dropped.
    bytes_write_file(local.file(REPR_TEXT_FILE),
                     Bytes{'/', 'm', 'u', 's', 'i', 'c',  '/',  's', 'o', 'n',  'g', '.',  'm',
                           'i', 'd', ' ', ',', 'x', '\n', '\n', '/', 'o', 't',  'h', 'e',  'r',
                           '/', 't', 'u', 'n', 'e', '.',  'k',  'a', 'r', '\t', 'z', '\r', '\n'});
    // Imported lines are appended to the two entries already there. The empty line adds none, and
    // both LF and CR LF end a line, so the count becomes 4.
    repr_import_text(pl, dir_local.c_str(), REPR_TEXT_FILE);
    ASSERT_EQ(repr_count(pl), 4);
    EXPECT_EQ(entry_path(2), "/music/song.mid");
    EXPECT_EQ(entry_path(3), "/other/tune.kar");
}

}  // namespace
