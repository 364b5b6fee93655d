// Directories as the file selector sees them: the entries of one directory (files and directories with
// their size and date), whether a path is a directory, and the user's home. The host's file system
// behind one interface; tests use MemoryDirListing (src/host/memory_dir_listing.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A UTF-8 name in code page 850: characters the code page lacks (and bytes that are not UTF-8)
// become '?'.
std::string utf8_to_cp850(const std::string& utf8);

struct DirEntryInfo {
    std::string name;     // the real name, as the file system has it (UTF-8)
    std::string name850;  // the same in code page 850 for the console ('?' where it has no glyph)
    bool is_dir = false;  // else a plain file; other kinds of entries are not listed
    uint64_t size = 0;
    uint16_t fecha = 0;  // modification date, MS-DOS layout: day | month << 5 | (year - 1980) << 9
};

class DirListing {
   public:
    virtual ~DirListing() = default;
    // The entries of a directory (ending in a separator or not), "." and ".." included when the host
    // has them; false when it cannot be read.
    virtual bool list(const std::string& dir, std::vector<DirEntryInfo>& out) = 0;
    virtual bool is_dir(const std::string& path) = 0;
    // The user's home directory, ending in a separator; "/" when unknown.
    virtual std::string home() = 0;
    // A name as the console shows it (code page 850).
    virtual std::string to_console(const std::string& name) = 0;
};

// A date in the MS-DOS layout (years before 1980 give 0).
uint16_t dos_date(int year, int month, int day);
