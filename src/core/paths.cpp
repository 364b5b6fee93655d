/*
 * Cuts path texts into drive, directory, name and extension, joins them again, makes them absolute
 * and looks them up in the file system. path_split and path_make are opposites, and path_extract,
 * path_merge, path_last_dir and path_first_dir are built on one or both, with the parts in local
 * buffers. path_resolve composes a full text and lets normalise remove the dot components, whereas
 * path_match_case corrects the case of names one directory at a time.
 */
#include "core/paths.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

#include "core/errors.h"
#include "core/strings.h"

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Cuts at max, so dest needs max + 1 bytes; a null dest means the caller does not want that part.
void put_part(char* dest, const char* from, int len, int max) {
    if (dest == nullptr) return;
    if (len > max) len = max;
    std::memcpy(dest, from, static_cast<size_t>(len));
    dest[len] = '\0';
}

// The directory state of splitting: collects leftwards from dir_end (exclusive) up to a colon or the
// start, then hands the rest to the drive.
void split_dir_and_drive(const char* ruta, int dir_end, char* unidad, char* dir) {
    // With "C:\midi\" and dir_end 8 the scan stops at the colon, index 1; dir gets the six
    // characters "\midi\" and unidad gets "C:".
    int k = dir_end - 1;
    while (k >= 0 && ruta[k] != ':') k--;
    put_part(dir, ruta + k + 1, dir_end - (k + 1), PATH_DIR_MAX);
    if (k >= 0) put_part(unidad, ruta, k + 1, PATH_DRIVE_MAX);
}

int set_errno_from(const std::error_code& ec) {
    errno = ec.value();
    return -1;
}

}  // namespace

// Works from the end of the text to its start. For "C:\midi\song.mid" the first scan stops at the
// dot, index 12, giving ext ".mid"; the second stops at the separator, index 7, giving nombre
// "song"; split_dir_and_drive takes the rest. Separators stay with dir, the dot with ext and the
// colon with unidad, so path_make can join the parts as they are.
void path_split(const char* ruta, char* unidad, char* dir, char* nombre, char* ext) {
    for (char* part : {unidad, dir, nombre, ext})
        if (part != nullptr) part[0] = '\0';
    int n = static_cast<int>(std::strlen(ruta));
    while (n > 0 && is_blank(ruta[n - 1])) n--;
    if (n == 0) return;

    // "." and ".." name directories, never files.
    if (ruta[n - 1] == '.' && (n == 1 || std::strchr(".:\\/", ruta[n - 2]) != nullptr)) {
        split_dir_and_drive(ruta, n, unidad, dir);
        return;
    }
    int j = n - 1;
    while (j >= 0 && !path_is_sep(ruta[j]) && ruta[j] != ':' && ruta[j] != '.') j--;
    int name_end = n;
    // Only the last dot counts: "a.tar.gz" has ext ".gz", and ".cfg" is all extension with an
    // empty name.
    if (j >= 0 && ruta[j] == '.') {
        put_part(ext, ruta + j, n - j, PATH_EXT_MAX);
        name_end = j;
        while (j >= 0 && !path_is_sep(ruta[j]) && ruta[j] != ':') j--;
    }
    put_part(nombre, ruta + j + 1, name_end - (j + 1), PATH_NAME_MAX);
    if (j < 0) return;
    // "C:song.mid" has a drive but no directory.
    if (ruta[j] == ':')
        put_part(unidad, ruta, j + 1, PATH_DRIVE_MAX);
    else
        split_dir_and_drive(ruta, j + 1, unidad, dir);
}

// ruta must hold PATH_SIZE bytes and must not overlap the parts, since it is written while they
// are read; a longer result is cut. ext needs its own dot.
char* path_make(char* ruta, const char* unidad, const char* dir, const char* nombre, const char* ext) {
    assert2(ruta);
    char drive[3] = "";
    if (unidad != nullptr && unidad[0] != '\0') {
        drive[0] = unidad[0];
        drive[1] = ':';
    }
    if (nombre == nullptr) nombre = "";
    if (ext == nullptr) ext = "";
    size_t dir_len = dir != nullptr ? std::strlen(dir) : 0;
    if (dir_len > 0 && path_is_sep(dir[dir_len - 1]))
        bsprintf(ruta, PATH_SIZE, "%s%s%s%s", drive, dir, nombre, ext);
    else if (dir_len > 0)
        bsprintf(ruta, PATH_SIZE, "%s%s%c%s%s", drive, dir, PATH_SEP, nombre, ext);
    else
        bsprintf(ruta, PATH_SIZE, "%s%s%s", drive, nombre, ext);
    return ruta;
}

char* path_extract(char* ruta_dest, const char* ruta_orig, int mask) {
    assert2(ruta_dest && ruta_orig);
    char unidad[PATH_DRIVE_MAX + 1], dir[PATH_SIZE], nombre[PATH_SIZE], ext[PATH_SIZE];
    // Unselected parts go in as null and add nothing: PATH_NAME | PATH_EXT turns "/midi/song.mid"
    // into "song.mid". As the parts are local copies, ruta_dest may be ruta_orig.
    path_split(ruta_orig, (mask & PATH_DRIVE) ? unidad : nullptr, (mask & PATH_DIR) ? dir : nullptr,
               (mask & PATH_NAME) ? nombre : nullptr, (mask & PATH_EXT) ? ext : nullptr);
    return path_make(ruta_dest, (mask & PATH_DRIVE) ? unidad : nullptr, (mask & PATH_DIR) ? dir : nullptr,
                     (mask & PATH_NAME) ? nombre : nullptr, (mask & PATH_EXT) ? ext : nullptr);
}

char* path_merge(char* ruta_dest, const char* ruta1, const char* ruta2) {
    assert2(ruta_dest && (ruta1 || ruta2));
    bool has1 = ruta1 != nullptr && ruta1[0] != '\0';
    bool has2 = ruta2 != nullptr && ruta2[0] != '\0';
    if (has1 && has2) {
        char u1[PATH_DRIVE_MAX + 1], d1[PATH_SIZE], n1[PATH_SIZE], e1[PATH_SIZE];
        char u2[PATH_DRIVE_MAX + 1], d2[PATH_SIZE], n2[PATH_SIZE], e2[PATH_SIZE];
        path_split(ruta1, u1, d1, n1, e1);
        path_split(ruta2, u2, d2, n2, e2);
        // ruta1 wins part by part and ruta2 fills the gaps: "song" with "/midi/x.mid" gives
        // "/midi/song.mid".
        return path_make(ruta_dest, u1[0] ? u1 : u2, d1[0] ? d1 : d2, n1[0] ? n1 : n2, e1[0] ? e1 : e2);
    }
    return cad_copy(ruta_dest, has1 ? ruta1 : (ruta2 != nullptr ? ruta2 : ""), PATH_SIZE);
}

// The result points into ruta; after a final separator or colon it is the empty string at the
// terminator.
const char* path_file_name(const char* ruta) {
    assert2(ruta);
    const char* name = ruta;
    for (const char* p = ruta; *p != '\0'; p++)
        if (path_is_sep(*p) || *p == ':') name = p + 1;
    return name;
}

char* path_file_name(char* ruta) {
    // The cast to const selects the other overload; without it this one would call itself.
    return const_cast<char*>(path_file_name(static_cast<const char*>(ruta)));
}

char* path_last_dir(char* dest, const char* ruta) {
    assert2(dest && ruta);
    char dir[PATH_SIZE];
    path_split(ruta, nullptr, dir, nullptr, nullptr);
    size_t len = std::strlen(dir);
    if (len > 0 && path_is_sep(dir[len - 1])) dir[len - 1] = '\0';
    return cad_copy(dest, path_file_name(dir), PATH_SIZE);
}

char* path_first_dir(char* dest, const char* ruta) {
    assert2(dest && ruta);
    char dir[PATH_SIZE];
    path_split(ruta, nullptr, dir, nullptr, nullptr);
    const char* start = path_is_sep(dir[0]) ? dir + 1 : dir;
    size_t len = 0;
    while (start[len] != '\0' && !path_is_sep(start[len])) len++;
    std::memcpy(dest, start, len);
    dest[len] = '\0';
    return dest;
}

int path_drive_cwd(int unidad, char* dest, size_t tam_dest) {
    assert2(dest && tam_dest > 0);
    assert2(unidad >= 0);
    if (unidad != 0) {  // no drives here: only "the current one" can be selected
        error_set(KERR_EACCES);
        return -1;
    }
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    if (ec) return set_errno_from(ec);
    if (cwd.size() + 1 > tam_dest) {
        errno = ERANGE;
        return -1;
    }
    std::memcpy(dest, cwd.c_str(), cwd.size() + 1);
    return 0;
}

int path_drive(const char* ruta) {
    assert2(ruta);
    // Clearing bit 0x20 turns ASCII lower case into upper, so "c:" gives 3. For an empty text the
    // range test fails before ruta[1] is read.
    char upper = static_cast<char>(ruta[0] & ~0x20);
    if (upper >= 'A' && upper <= 'Z' && ruta[1] == ':') return upper - 'A' + 1;
    return 0;
}

int drive_get(int* unidad) {
    assert2(unidad);
    *unidad = 0;
    return 0;
}

int drive_set(int unidad) {
    if (unidad == 0) return 0;
    error_set(KERR_EACCES);
    return -1;
}

namespace {

// Removes "." and ".." components in one pass; separators become the host's. False when ".." would
// climb above the root (the first component: the empty one before the root separator).
bool normalise(const std::string& path, std::string& out) {
    out.clear();
    // The extra turn at i == path.size() closes the last component without adding a separator. In
    // "/a/b/../c" the ".." begins at index 5, the search from 3 finds the separator at 2, and out
    // shrinks to "/a/" before "c" follows.
    for (size_t i = 0; i <= path.size(); i++) {
        bool at_end = i == path.size();
        if (!at_end && !path_is_sep(path[i])) {
            out += path[i];
            continue;
        }
        size_t sep = out.find_last_of(PATH_SEP);
        size_t start = sep == std::string::npos ? 0 : sep + 1;
        std::string_view comp(out.data() + start, out.size() - start);
        if (comp == ".") {
            out.resize(start);
        } else if (comp == "..") {
            if (start == 0) return false;
            size_t before = start > 1 ? out.find_last_of(PATH_SEP, start - 2) : std::string::npos;
            if (before == std::string::npos) return false;
            out.resize(before + 1);
        } else if (!at_end) {
            out += PATH_SEP;
        }
    }
    return true;
}

}  // namespace

// A ruta_rel with a leading separator ignores base; otherwise it hangs from base, or from the
// current directory when base is null or empty. "../x" on "/a/b" gives "/a/x". dest is written
// only on success.
char* path_resolve(char* dest, const char* ruta_rel, size_t tam_dest, const char* base) {
    assert2(dest && ruta_rel);
    std::string full(1, PATH_SEP);
    if (!path_is_sep(ruta_rel[0])) {
        std::string dir;
        if (base != nullptr && base[0] != '\0') {
            dir = path_is_sep(base[0]) ? base + 1 : base;
        } else {
            char cwd[PATH_SIZE];
            if (path_drive_cwd(0, cwd, sizeof cwd) != 0) return nullptr;
            dir = path_is_sep(cwd[0]) ? cwd + 1 : cwd;
        }
        full += dir;
        if (!path_is_sep(full.back())) full += PATH_SEP;
        full += ruta_rel;
    } else {
        full = ruta_rel;
    }
    std::string out;
    if (!normalise(full, out)) {
        error_set(ERR_RUTA);
        return nullptr;
    }
    if (out.size() + 1 > tam_dest) {
        error_set(KERR_ENOMEM);
        return nullptr;
    }
    std::memcpy(dest, out.c_str(), out.size() + 1);
    return dest;
}

// ruta is edited in place: its final separator comes off for the query and goes back as PATH_SEP.
// A directory given without one gains it, so the buffer needs a spare byte.
char* path_check_dir(char* ruta) {
    assert2(ruta);
    size_t len = std::strlen(ruta);
    bool removed = len > 0 && path_is_sep(ruta[len - 1]);
    if (removed) ruta[--len] = '\0';
    bool exists = removed && len == 0;  // the root
    if (!exists) {
        std::error_code ec;
        std::filesystem::file_status st = std::filesystem::status(ruta, ec);
        if (ec)
            set_errno_from(ec);
        else if (!std::filesystem::is_directory(st))
            errno = ENOTDIR;
        else
            exists = true;
    }
    if (exists || removed) {
        ruta[len] = PATH_SEP;
        ruta[len + 1] = '\0';
    }
    if (exists) return ruta;
    // Only ENOENT becomes ERR_RUTA; other codes stay, such as ENOTDIR for a file of that name.
    if (error_code_now() == KERR_ENOENT) error_set(ERR_RUTA);
    return nullptr;
}

namespace {

bool path_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// The name in `dir` ("" for the current directory) equal to `name` but for the case of ASCII letters;
// of several, the first in byte order, so the choice does not depend on the directory's order. Empty
// when there is none.
std::string entry_nocase(const std::string& dir, const std::string& name) {
    namespace fs = std::filesystem;
    std::string best;
    std::error_code ec;
    // A directory that cannot be opened yields the end iterator, so the result is empty.
    for (fs::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string found = it->path().filename().string();
        if (ascii_equal_nocase(found.c_str(), name.c_str()) && (best.empty() || found < best)) best = found;
    }
    return best;
}

}  // namespace

bool path_match_case(char* path, size_t size) {
    if (path_exists(path)) return true;
    const std::string in(path);
    std::string out;
    size_t pos = 0;
    while (pos < in.size() && path_is_sep(in[pos])) out += in[pos++];
    while (pos < in.size()) {
        size_t end = pos;
        while (end < in.size() && !path_is_sep(in[end])) end++;
        std::string name = in.substr(pos, end - pos);
        // Existence is tested below the names already corrected in out, so a wrong case further up
        // does not spoil the lookup.
        if (name != "." && name != ".." && !path_exists(out + name)) {
            name = entry_nocase(out, name);
            if (name.empty()) return false;
        }
        out += name;
        while (end < in.size() && path_is_sep(in[end])) out += in[end++];
        pos = end;
    }
    if (out.size() >= size) return false;
    std::memcpy(path, out.c_str(), out.size() + 1);
    return true;
}

FILE* path_fopen_nocase(char* path, size_t size, const char* mode) {
    // The result is not needed: without a match path is unchanged, and fopen fails or, in a
    // writing mode, may create the file.
    path_match_case(path, size);
    return std::fopen(path, mode);
}
