/*
 * Answers directory queries from sets and a map keyed by absolute path. Directory keys carry no
 * trailing slash and lookups strip theirs too, so "/a/b/" and "/a/b" match. Adding an entry also
 * adds the directories above it, so that each level can be listed from its parent.
 */
#include "host/memory_dir_listing.h"

namespace {

std::string strip(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// Expects a stripped path. "/a/b" gives "/a"; "/a" has its only slash at 0 and gives "/", which
// ends the climb in add_dir().
std::string parent_of(const std::string& path) {
    size_t at = path.rfind('/');
    return at == 0 || at == std::string::npos ? "/" : path.substr(0, at);
}

// The name of path directly inside dir, or "" when it is not directly inside.
std::string child_name(const std::string& dir, const std::string& path) {
    if (path == "/" || parent_of(path) != dir) return "";
    return path.substr(path.rfind('/') + 1);
}

}  // namespace

void MemoryDirListing::add_dir(const std::string& path) {
    // The root is in the set from the start, so the climb stops before it: "/a/b/" inserts "/a/b",
    // then "/a".
    for (std::string p = strip(path); p != "/"; p = parent_of(p)) dirs_.insert(p);
}

void MemoryDirListing::add_file(const std::string& path, uint64_t size, uint16_t fecha) {
    files_[path] = File{size, fecha};
    add_dir(parent_of(path));
}

void MemoryDirListing::make_unreadable(const std::string& dir) {
    add_dir(dir);
    unreadable_.insert(strip(dir));
}

bool MemoryDirListing::list(const std::string& dir, std::vector<DirEntryInfo>& out) {
    out.clear();
    const std::string d = strip(dir);
    // An unreadable directory stays in dirs_, so is_dir() still says true while list() fails and
    // leaves out empty.
    if (!dirs_.count(d) || unreadable_.count(d)) return false;
    out.push_back({".", ".", true, 0, 0});
    if (d != "/") out.push_back({"..", "..", true, 0, 0});
    for (const std::string& p : dirs_) {
        std::string name = child_name(d, p);
        if (!name.empty()) out.push_back({name, utf8_to_cp850(name), true, 0, 0});
    }
    for (const auto& [p, f] : files_) {
        std::string name = child_name(d, p);
        if (!name.empty()) out.push_back({name, utf8_to_cp850(name), false, f.size, f.fecha});
    }
    return true;
}

bool MemoryDirListing::is_dir(const std::string& path) {
    return dirs_.count(strip(path)) != 0;
}
