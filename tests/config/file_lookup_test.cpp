#include "config/file_lookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config_support.h"
#include "support/sample_files.h"

namespace {

// Sets an environment variable for a scope, and puts back what was there.
struct EnvVar {
    std::string name;
    bool had;
    std::string old;
    EnvVar(const char* n, const char* value) : name(n), had(std::getenv(n) != nullptr) {
        if (had) old = std::getenv(n);
        if (value != nullptr)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~EnvVar() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// An installed tree in a scratch folder: root/bin/kobla, its data in root/share/kobla, the user's
// settings in root/cfg/kobla, and a local directory root/local (-l).
struct Tree {
    ScratchDir root;
    EnvVar config;
    CONFIG_PROG cfg{};
    std::string local, bin, user, data;
    Tree() : config("XDG_CONFIG_HOME", (root.path + "/cfg").c_str()) {
        local = root.file("local/");
        bin = root.file("bin/");
        user = root.file("cfg/kobla/");
        data = root.file("share/kobla/");
        for (const std::string& d : {local, bin, user, data}) std::filesystem::create_directories(d);
        CfgArgs args;
        cad_copy(args.exe_path, (bin + "kobla").c_str(), PATH_SIZE);
        cfg_defaults(&cfg, args);
        cad_copy(cfg.dir_local, local.c_str(), PATH_SIZE);
    }
};

TEST(FileLookup, FirstPlaceThatHoldsTheFileWins) {
    Tree t;
    EXPECT_EQ(cfg_search_dirs(&t.cfg), (std::vector<std::string>{t.local, t.bin, t.user, t.data}));
    struct Case {
        std::vector<std::string> holders;
        std::string found;  // empty: in none
    } cases[] = {
        {{t.local, t.bin, t.user, t.data}, t.local},
        {{t.bin, t.user, t.data}, t.bin},
        {{t.user, t.data}, t.user},
        {{t.data}, t.data},
        {{}, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "F" + std::to_string(n++) + ".CFG";
        for (const std::string& d : c.holders) write_text_file(d + name, "");
        char path[PATH_SIZE];
        EXPECT_EQ(cfg_find_file(&t.cfg, path, name.c_str(), PATH_SIZE), !c.found.empty()) << name;
        EXPECT_EQ(path, (c.found.empty() ? t.local : c.found) + name) << name;
    }
    char path[PATH_SIZE];
    const std::string absolute = t.data + "F0.CFG";  // an absolute name is looked up nowhere else
    EXPECT_TRUE(cfg_find_file(&t.cfg, path, absolute.c_str(), PATH_SIZE));
    EXPECT_EQ(path, absolute);
    EXPECT_NE(cfg_search_text(&t.cfg).find(t.local + ", " + t.bin + ", " + t.user + ", " + t.data),
              std::string::npos);
}

// The data directory follows the program wherever its tree is; a local directory that is the
// program's own is not looked in twice.
TEST(FileLookup, DataDirectoryIsRelativeToTheProgram) {
    EXPECT_EQ(data_dir_of("/opt/moved/bin/kobla"), "/opt/moved/share/kobla/");
    Tree t;
    cad_copy(t.cfg.dir_local, t.bin.c_str(), PATH_SIZE);
    EXPECT_EQ(cfg_search_dirs(&t.cfg), (std::vector<std::string>{t.bin, t.user, t.data}));
    EnvVar relative("XDG_CONFIG_HOME", "not/absolute");
    EnvVar home("HOME", t.root.path.c_str());
    EXPECT_EQ(user_config_dir(), t.root.file(".config/kobla/"));
}

// Also when the local directory is the bin folder of an installed tree, which root could write.
TEST(FileLookup, WrittenFilesGoToTheUsersDataDirectoryWhenTheLocalOneIsNotWritable) {
    Tree t;
    EnvVar data("XDG_DATA_HOME", t.root.file("state").c_str());
    EXPECT_EQ(cfg_state_dir(&t.cfg), t.local);
    EXPECT_TRUE(std::filesystem::is_empty(t.local));  // the test leaves nothing behind
    cad_copy(t.cfg.dir_local, "/proc/", PATH_SIZE);   // not writable, even for root
    EXPECT_EQ(cfg_state_dir(&t.cfg), t.root.file("state/kobla/"));
    EXPECT_TRUE(std::filesystem::is_directory(t.root.file("state/kobla")));
    cad_copy(t.cfg.dir_local, t.bin.c_str(), PATH_SIZE);
    EXPECT_EQ(cfg_state_dir(&t.cfg), t.root.file("state/kobla/"));
    std::filesystem::remove_all(t.data);  // a build folder: no data directory beside it
    EXPECT_EQ(cfg_state_dir(&t.cfg), t.bin);
    cad_copy(t.cfg.dir_local, "/proc/", PATH_SIZE);
    EnvVar unset("XDG_DATA_HOME", nullptr);
    EnvVar home("HOME", t.root.path.c_str());
    EXPECT_EQ(cfg_state_dir(&t.cfg), t.root.file(".local/share/kobla/"));
}

}  // namespace
