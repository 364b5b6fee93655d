/*
 * Turns a batch job's arguments and list into sorted songs with output paths. Arguments, then list
 * lines, are gathered as Found records, each pairing an input with a relative output name. Inputs
 * are then normalised, sorted and stripped of repeats before the shard is cut, because the shard
 * bounds and clash marks rely on every shard working from the same order. A failed argument or
 * list returns before the caller's vector is touched.
 */
#include "app/batch_songs.h"

#include <glob.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <tuple>

namespace fs = std::filesystem;

namespace {

// A song found, and the name its output takes below the output directory (without the extension
// unless a list gave one).
struct Found {
    std::string input;
    fs::path rel;
    bool named = false;  // rel is the list's output name
};

std::string lower(std::string s) {
    // tolower is undefined for negative values, which a plain char can hold for the bytes of a
    // non-ASCII name.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool is_song_file(const fs::path& p) {
    const std::string ext = lower(p.extension().string());
    return ext == ".mid" || ext == ".midi" || ext == ".kar" || ext == ".rmi";
}

bool is_pattern(const std::string& s) {
    return s.find_first_of("*?[") != std::string::npos;
}

// A relative name that stays below its base keeps its folders; any other keeps its file name only.
fs::path kept_name(const std::string& typed) {
    const fs::path p(typed);
    if (p.is_absolute()) return p.filename();
    // "../x/a.mid" gives "a.mid", while "./x/a.mid" is normalised to "x/a.mid".
    for (const fs::path& part : p)
        if (part == "..") return p.filename();
    return p.lexically_normal();
}

void add_directory(const fs::path& dir, std::vector<Found>* found) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The name is relative to the directory given: music/a/b.mid found under music is kept as
        // a/b.mid.
        if (it->is_regular_file(ec) && is_song_file(it->path()))
            found->push_back({it->path().string(), it->path().lexically_relative(dir)});
    }
}

void add_pattern(const fs::path& pattern, std::vector<Found>* found) {
    glob_t g{};
    if (glob(pattern.c_str(), 0, nullptr, &g) == 0)
        for (size_t i = 0; i < g.gl_pathc; i++)
            found->push_back({g.gl_pathv[i], fs::path(g.gl_pathv[i]).filename()});
    globfree(&g);
}

// A file as typed; without an extension and not found, the ".mid" file of that name.
bool add_argument(const std::string& typed, const fs::path& base, std::vector<Found>* found,
                  std::string* why) {
    // Joining an absolute name replaces base, so base matters to relative names only.
    const fs::path p = base / typed;
    std::error_code ec;
    if (is_pattern(typed)) return add_pattern(p, found), true;
    if (fs::is_directory(p, ec)) return add_directory(p, found), true;
    // The bare name wins if it exists: "tune" becomes "tune.mid" only when "tune" itself is
    // missing.
    if (!fs::exists(p, ec) && !p.has_extension() && fs::exists(fs::path(p) += ".mid", ec)) {
        found->push_back({(fs::path(p) += ".mid").string(), kept_name(typed + ".mid")});
        return true;
    }
    if (!fs::exists(p, ec)) {
        *why = typed + ": no such file or directory";
        return false;
    }
    found->push_back({p.string(), kept_name(typed)});
    return true;
}

// Lines are taken literally: patterns are not expanded, ".mid" is not tried and the song's
// existence is not checked.
bool read_list(const std::string& name, const fs::path& base, std::vector<Found>* found, std::string* why) {
    std::ifstream file;
    if (name != "-") {
        file.open(base / name);
        if (!file) {
            *why = "--list " + name + ": cannot be read";
            return false;
        }
    }
    std::istream& in = name == "-" ? std::cin : file;
    std::string line;
    while (std::getline(in, line)) {
        // getline strips only the newline, so a list with CRLF line ends would leave the '\r' in
        // the last name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const size_t tab = line.find('\t');
        const std::string song = line.substr(0, tab);
        // With no tab, or nothing after it, the song's own name serves; "a.mid", a tab and "b/c"
        // name the output b/c.
        if (tab == std::string::npos || tab + 1 == line.size())
            found->push_back({(base / song).string(), kept_name(song)});
        else
            found->push_back({(base / song).string(), kept_name(line.substr(tab + 1)), true});
    }
    return true;
}

fs::path output_of(const Found& f, const fs::path& out_dir, const std::string& ext, bool keep_tree) {
    // A list's name keeps its folders whatever keep_tree says, and gains ext only if it has no
    // extension.
    if (f.named) return out_dir / (f.rel.has_extension() ? f.rel : fs::path(f.rel) += "." + ext);
    const fs::path stem = f.rel.parent_path() / f.rel.stem();
    // Appending, not replacing, the extension keeps dots in the stem: x/take.1.mid becomes
    // x/take.1.flac with keep_tree, else take.1.flac.
    return out_dir / (keep_tree ? stem : f.rel.stem()) += "." + ext;
}

}  // namespace

bool batch_collect_songs(const BatchJob& job, const std::string& base, const std::string& out_dir,
                         const std::string& ext, std::vector<BatchSong>* songs, std::string* why) {
    std::vector<Found> found;
    for (const std::string& s : job.songs)
        if (!add_argument(s, base, &found, why)) return false;
    if (!job.list.empty() && !read_list(job.list, base, &found, why)) return false;
    // Must precede the sort, so that "x/../a.mid" and "a.mid" compare as one input.
    for (Found& f : found) f.input = fs::path(f.input).lexically_normal().string();
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(a.input, a.rel, a.named) < std::tie(b.input, b.rel, b.named);
    });
    // A song named twice for one output is rendered once; under two output names it is two songs.
    const auto same = [](const Found& a, const Found& b) {
        return a.input == b.input && a.rel == b.rel && a.named == b.named;
    };
    // unique drops only adjacent repeats, so the sort above has to order by the same three fields.
    found.erase(std::unique(found.begin(), found.end(), same), found.end());
    const size_t n = found.size();
    // Shards count from 0 and meet without gaps: 10 songs in 3 shards give 0-3, 3-6 and 6-10, the
    // end excluded.
    const size_t first = n * size_t(job.shard) / size_t(job.shards);
    const size_t last = n * size_t(job.shard + 1) / size_t(job.shards);
    // Clashes are found over the whole list, so that every shard agrees on them.
    std::map<std::string, std::string> taken;  // output -> the song that has it
    // Starts at 0, not first: a song here may clash with one in an earlier shard, and the first in
    // sorted order keeps the output.
    for (size_t i = 0; i < last; i++) {
        BatchSong s{found[i].input,
                    output_of(found[i], out_dir, ext, job.keep_tree).lexically_normal().string(), ""};
        auto [it, fresh] = taken.emplace(s.output, s.input);
        if (!fresh) s.clash = "its output " + s.output + " is also that of " + it->second;
        if (i >= first) songs->push_back(s);
    }
    return true;
}
