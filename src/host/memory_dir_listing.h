// A directory tree in memory for the tests: directories and files added by absolute path ("/a/b/").
#pragma once

#include <map>
#include <set>
#include <string>

#include "host/dir_listing.h"

class MemoryDirListing : public DirListing {
   public:
    // Adds a directory (and its parents); a path ending in "/" or not.
    void add_dir(const std::string& path);
    // Adds a file (and its directories).
    void add_file(const std::string& path, uint64_t size = 0, uint16_t fecha = 0);
    // A directory that exists but cannot be read.
    void make_unreadable(const std::string& dir);
    void set_home(const std::string& dir) { home_ = dir; }

    bool list(const std::string& dir, std::vector<DirEntryInfo>& out) override;
    bool is_dir(const std::string& path) override;
    std::string home() override { return home_; }
    std::string to_console(const std::string& name) override { return utf8_to_cp850(name); }

   private:
    struct File {
        uint64_t size;
        uint16_t fecha;
    };
    std::set<std::string> dirs_{"/"};  // without the trailing "/", but the root "/"
    std::map<std::string, File> files_;
    std::set<std::string> unreadable_;
    std::string home_ = "/";
};
