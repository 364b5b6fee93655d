/*
 * Keeps the playlist in memory as two linked tables, entries and the directory texts they index,
 * and moves it to and from a binary file and a text file. Adding a path splits it, finds or
 * appends its directory, and stores the file's 8.3 form along with its real name. The binary file
 * holds only the form and the directory index, so loaded entries have an empty real name until
 * repr_path looks it up by listing the directory. playlist_create must run before the other
 * playlist operations, and removing a directory means renumbering the entries behind it, which
 * repr_compact does.
 */
#include "ui/playlist.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/proc_dat.h"
#include "core/errors.h"
#include "core/le_bytes.h"
#include "core/memory.h"
#include "core/strings.h"

namespace {

char*& dir_text(const Playlist& pl, int i) {
    return *din_item<char*>(pl.lista_dir, static_cast<dword>(i));
}
int dir_count(const Playlist& pl) {
    return static_cast<int>(pl.lista_dir->usados);
}

// Tries the last directory found first, which spares the scan when successive paths share a
// directory. The bound check matters for an empty table, where ultimo_dir is 0 but no item exists.
// The comparison is case-sensitive; -1 means not found.
int find_dir(Playlist& pl, const char* dir) {
    const int n = dir_count(pl);
    if (pl.ultimo_dir < n && std::strcmp(dir_text(pl, pl.ultimo_dir), dir) == 0) return pl.ultimo_dir;
    for (int i = 0; i < n; ++i)
        if (std::strcmp(dir_text(pl, i), dir) == 0) return pl.ultimo_dir = i;
    return -1;
}

bool fail_too_many_dirs() {
    error_message(SEGUIR, "too many directories in 'lista_dir' (max: %d)", REPR_MAX_DIRS);
    return false;
}

// The new directory's index, or -1 when the table is full (reported).
int add_dir(Playlist& pl, const char* dir) {
    const int n = dir_count(pl);
    if (n >= REPR_MAX_DIRS) {
        fail_too_many_dirs();
        return -1;
    }
    // The table owns this copy: repr_compact frees it when no entry uses the directory, and
    // playlist_destroy frees what remains.
    char* copy = static_cast<char*>(mem_alloc(static_cast<long>(std::strlen(dir) + 1)));
    std::strcpy(copy, dir);
    *static_cast<char**>(din_append_one(pl.lista_dir)) = copy;
    // n was the count before the append, so it is the new item's index.
    return pl.ultimo_dir = n;
}

// The 8.3 form in which the host's name is shown and stored, without regard to its directory.
void pack_host_name(Playlist& pl, char* n83, const char* real) {
    nombre83_pack(n83, pl.listing->to_console(real).c_str());
    nombre83_upper(n83);
}

// A directory's files and their 8.3 forms, unique within it.
struct ShortNames {
    std::vector<std::string> names, forms;
};

// names and forms run in parallel, one pair per directory entry. Both are empty when dir is empty
// or cannot be listed, and callers then fall back to the plain form.
ShortNames short_names(Playlist& pl, const char* dir) {
    std::vector<DirEntryInfo> entries;
    ShortNames out;
    if (dir[0] == 0 || !pl.listing->list(dir, entries)) return out;
    std::vector<std::string> shown;
    for (const DirEntryInfo& d : entries) {
        out.names.push_back(d.is_dir ? std::string() : d.name);  // a directory only takes its form
        shown.push_back(pl.listing->to_console(d.name));
    }
    out.forms = nombre83_unique(shown);
    return out;
}

// The form that identifies the file in its directory (its plain form when the directory cannot be
// read or does not hold it).
void pack_in_dir(Playlist& pl, char* n83, const char* dir, const char* real) {
    // The form depends on the other names in the directory, so the whole directory is listed on
    // each call; packing the name alone could not tell whether it needs a tail.
    const ShortNames sn = short_names(pl, dir);
    for (size_t i = 0; i < sn.names.size(); ++i)
        if (sn.names[i] == real) {
            std::memcpy(n83, sn.forms[i].data(), NOMBRE83_LEN);
            return;
        }
    pack_host_name(pl, n83, real);
}

// Splits a path into its directory (drive and directory) and its file name.
void split_path(const char* path, char* dir, char* name) {
    path_extract(dir, path, PATH_DRIVE | PATH_DIR);
    path_extract(name, path, PATH_NAME | PATH_EXT);
}

// Finds the host's file in the entry's directory whose 8.3 form is the entry's: its unique form, or
// for a file written before forms were unique, the first name (in name order) that packs to it.
void find_real_name(Playlist& pl, ENTRADA_REPR& e) {
    // An index past the table gives an empty directory, hence no names, and e.real stays empty.
    const char* dir = e.num_dir < dir_count(pl) ? dir_text(pl, e.num_dir) : "";
    const ShortNames sn = short_names(pl, dir);
    const std::string wanted(e.nombre83, NOMBRE83_LEN);
    const std::string* plain_match = nullptr;
    for (size_t i = 0; i < sn.names.size(); ++i) {
        if (sn.names[i].empty()) continue;
        // A match on the unique form ends the search at once, even if a plain match was noted
        // earlier.
        if (sn.forms[i] == wanted) {
            cad_copy(e.real, sn.names[i].c_str(), sizeof e.real);
            return;
        }
        char n83[NOMBRE83_LEN];
        pack_host_name(pl, n83, sn.names[i].c_str());
        // Keeps the smallest matching name, so the choice does not depend on the order of the
        // listing. The pointer refers into sn, which lives until the copy below.
        if (std::memcmp(n83, e.nombre83, NOMBRE83_LEN) == 0 && (!plain_match || sn.names[i] < *plain_match))
            plain_match = &sn.names[i];
    }
    if (plain_match) cad_copy(e.real, plain_match->c_str(), sizeof e.real);
}

bool fail_format(const char* path) {
    error_report(ERR_FORMATO, SEGUIR, " (%s)", path);
    return false;
}

// Reports the failure errno names.
bool fail_now(const char* path) {
    error_report(error_code_now(), SEGUIR, " (%s)", path);
    return false;
}

// Writes in order until a write fails; errno then still says why.
struct Writer {
    std::FILE* f;
    bool ok = true;
    void put(const void* data, size_t size) {
        // A zero size is skipped because fwrite then returns 0, which would count as a failure; an
        // empty directory text would otherwise spoil the save.
        if (ok && size > 0) ok = std::fwrite(data, size, 1, f) == 1;
    }
};

enum class FileRead { ABSENT, READ, FAILED };

// The file's bytes; a read error is reported.
FileRead read_whole(const char* path, std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        // Absence is kept apart from failure because repr_load treats a missing file as an empty
        // playlist and goes on.
        if (errno == ENOENT) return FileRead::ABSENT;
        fail_now(path);
        return FileRead::FAILED;
    }
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    // fread returns 0 both at the end and on an error, so only ferror tells them apart, and it
    // must be asked while the stream is still open.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) fail_now(path);
    return failed ? FileRead::FAILED : FileRead::READ;
}

// Reads the file's records within its bytes: every count is checked against what is left, so a
// truncated or forged file is refused before anything is read past its end.
struct Reader {
    // Only a reference: the bytes must outlive the reader.
    const std::vector<uint8_t>& b;
    size_t at = 0;
    bool take(size_t n) {
        // Since at never passes b.size(), the subtraction cannot wrap, whereas at + n could. After
        // a successful take(n) the data lies in the n bytes before at.
        if (b.size() - at < n) return false;
        at += n;
        return true;
    }
};

// Layout after the header: a 4-byte directory count, each directory as a 2-byte length and
// unterminated text, a 4-byte entry count, then 13-byte entries. The records are appended and
// their indices taken unchanged, so they fit only if lista_dir starts empty. On failure, what was
// already appended stays in the lists.
bool load_records(Playlist& pl, const std::vector<uint8_t>& bytes, const char* path) {
    // Starting past the header relies on repr_load having checked that the file is at least that
    // long.
    Reader r{bytes, REPR_HEADER_SIZE};
    if (!r.take(4)) return fail_format(path);
    const uint32_t dirs = le_get32(&bytes[r.at - 4]);
    if (dirs > REPR_MAX_DIRS) return fail_too_many_dirs();
    for (uint32_t i = 0; i < dirs; ++i) {
        if (!r.take(2)) return fail_format(path);
        const uint16_t len = le_get16(&bytes[r.at - 2]);
        if (!r.take(len)) return fail_format(path);
        char* text = static_cast<char*>(mem_alloc(len + 1L));
        std::memcpy(text, &bytes[r.at - len], len);
        text[len] = 0;
        *static_cast<char**>(din_append_one(pl.lista_dir)) = text;
    }
    if (!r.take(4)) return fail_format(path);
    const uint32_t entries = le_get32(&bytes[r.at - 4]);
    // Dividing the bytes left avoids a product that could overflow: 30 bytes left allow 2 entries,
    // and a count of 3 is refused.
    if ((bytes.size() - r.at) / REPR_ENTRY_SIZE < entries) return fail_format(path);
    for (uint32_t i = 0; i < entries; ++i) {
        auto* e = static_cast<ENTRADA_REPR*>(din_append_one(pl.lista_repr));
        std::memcpy(e->nombre83, &bytes[r.at], NOMBRE83_LEN);
        // The index is not checked against the table here; repr_dir answers an empty text for one
        // out of range, and repr_compact drops such entries.
        e->num_dir = le_get16(&bytes[r.at + NOMBRE83_LEN]);
        e->real[0] = 0;
        r.at += REPR_ENTRY_SIZE;
    }
    return true;
}

bool resolve(std::string& path, const char* dir_local, const char* nombre) {
    char full[PATH_SIZE];
    if (path_resolve(full, nombre, PATH_SIZE, dir_local) == nullptr) return fail_now(nombre);
    path = full;
    return true;
}

// Must stay in step with load_records, field by field. The real names are not written; they are
// found again from the directory.
void write_records(const Playlist& pl, Writer& w) {
    w.put(repr_header(), REPR_HEADER_SIZE);
    uint8_t word[4];
    le_put32(word, static_cast<uint32_t>(dir_count(pl)));
    w.put(word, 4);
    for (int d = 0; d < dir_count(pl); ++d) {
        const char* text = dir_text(pl, d);
        // The length field has two bytes, so a text is cut at 65535 bytes.
        const size_t len = std::min<size_t>(std::strlen(text), UINT16_MAX);
        le_put16(word, static_cast<uint16_t>(len));
        w.put(word, 2);
        w.put(text, len);
    }
    le_put32(word, static_cast<uint32_t>(repr_count(pl)));
    w.put(word, 4);
    for (int i = 0; i < repr_count(pl); ++i) {
        const ENTRADA_REPR* e = repr_entry(pl, i);
        w.put(e->nombre83, NOMBRE83_LEN);
        le_put16(word, e->num_dir);
        w.put(word, 2);
    }
}

// A save that did not complete leaves the file as it was: whatever was written goes, and the backup
// takes the file's name again.
void restore_backup(const std::string& path, const char* backup) {
    // The partial file goes first because rename need not replace an existing file on every host.
    // If there was no earlier file, the rename fails and nothing is left under the name.
    std::remove(path.c_str());
    std::rename(backup, path.c_str());
}

}  // namespace

const uint8_t* repr_header() {
    static uint8_t header[REPR_HEADER_SIZE];
    static bool made = false;
    if (!made) {
        // "reproducción" in code page 850: the accented o is 0xA2.
        const char text[] = "KOBLA - 1 - lista de reproducci\xA2n de archivos\x1A";
        // The text is 46 bytes without its terminator; the static array's zeros fill the last two
        // of the 48.
        std::memcpy(header, text, sizeof text - 1);
        made = true;
    }
    return header;
}

// The listing is borrowed and must outlive the playlist.
void playlist_create(Playlist& pl, DirListing& listing) {
    pl.lista_repr = din_create(sizeof(ENTRADA_REPR));
    pl.lista_dir = din_create(sizeof(char*));
    pl.ultimo_dir = 0;
    pl.listing = &listing;
}

void playlist_destroy(Playlist& pl) {
    if (pl.lista_dir != nullptr) {
        // The texts are freed before the list, since their pointers are stored in it. The null
        // tests and the reset below allow a call on a playlist never created or already destroyed.
        for (int i = 0; i < dir_count(pl); ++i) mem_free(dir_text(pl, i));
        din_destroy(pl.lista_dir);
    }
    if (pl.lista_repr != nullptr) din_destroy(pl.lista_repr);
    pl.lista_dir = pl.lista_repr = nullptr;
}

const char* repr_dir(const Playlist& pl, int i) {
    const int d = repr_entry(pl, i)->num_dir;
    return d < dir_count(pl) ? dir_text(pl, d) : "";
}

bool repr_add(Playlist& pl, const char* path) {
    char dir[PATH_SIZE], name[PATH_SIZE];
    split_path(path, dir, name);
    int d = find_dir(pl, dir);
    if (d < 0) d = add_dir(pl, dir);
    // With the directory table full nothing has been appended yet, so the entries stay as they
    // were.
    if (d < 0) return false;
    auto* e = static_cast<ENTRADA_REPR*>(din_append_one(pl.lista_repr));
    pack_in_dir(pl, e->nombre83, dir, name);
    e->num_dir = static_cast<uint16_t>(d);
    cad_copy(e->real, name, sizeof e->real);
    return true;
}

// Removes at most one entry, the last that matches, so a path added twice needs two calls. The
// directory text stays in the table until repr_compact.
void repr_remove(Playlist& pl, const char* path) {
    char dir[PATH_SIZE], name[PATH_SIZE], n83[NOMBRE83_LEN];
    split_path(path, dir, name);
    const int d = find_dir(pl, dir);
    if (d < 0) return;
    pack_in_dir(pl, n83, dir, name);
    for (int i = repr_count(pl) - 1; i >= 0; --i) {
        const ENTRADA_REPR* e = repr_entry(pl, i);
        // An entry whose real name is known is compared by that name; one loaded from the file and
        // not yet looked up has only its 8.3 form.
        const bool same = e->real[0] != 0 ? std::strcmp(e->real, name) == 0
                                          : std::memcmp(e->nombre83, n83, NOMBRE83_LEN) == 0;
        if (e->num_dir == d && same) {
            din_delete(pl.lista_repr, i);
            return;
        }
    }
}

char* repr_path(Playlist& pl, char* dest, int i) {
    ENTRADA_REPR& e = *repr_entry(pl, i);
    // The name found is kept in the entry, so the directory is searched only once; without a match
    // the unpacked 8.3 form serves as the name, and the next call searches again.
    if (e.real[0] == 0) find_real_name(pl, e);
    char shown[NOMBRE83_TEXT];
    const char* name = e.real[0] != 0 ? e.real : nombre83_unpack(shown, e.nombre83);
    return path_make(dest, nullptr, repr_dir(pl, i), name, nullptr);
}

void repr_compact(Playlist& pl) {
    for (int i = repr_count(pl) - 1; i >= 0; --i)
        if (repr_entry(pl, i)->num_dir >= dir_count(pl)) din_delete(pl.lista_repr, i);
    // Runs from the end so that a deletion does not shift directories still to be visited. With
    // directories 0, 1 and 2 and no entry on 1, its text is freed and entries on 2 move to 1.
    for (int d = dir_count(pl) - 1; d >= 0; --d) {
        bool used = false;
        for (int i = 0; i < repr_count(pl) && !used; ++i) used = repr_entry(pl, i)->num_dir == d;
        if (used) continue;
        mem_free(dir_text(pl, d));
        din_delete(pl.lista_dir, d);
        for (int i = 0; i < repr_count(pl); ++i)
            if (repr_entry(pl, i)->num_dir > d) --repr_entry(pl, i)->num_dir;
    }
    // The remembered index may now name another directory or none.
    pl.ultimo_dir = 0;
}

bool repr_save(Playlist& pl, const char* dir_local, const char* nombre) {
    std::string path;
    if (!resolve(path, dir_local, nombre)) return false;
    char backup[PATH_SIZE];
    path_merge(backup, ".BAK", path.c_str());
    // The old backup must go first, as rename may refuse an existing target. The rename's result
    // is ignored because a first save has no file to set aside.
    std::remove(backup);
    std::rename(path.c_str(), backup);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        // Reported before restoring, because remove and rename can change errno. The result is
        // still true, and modificada stays set, as nothing was saved.
        error_report(error_code_now(), SEGUIR, " (%s)", path.c_str());
        restore_backup(path, backup);
        return true;
    }
    Writer w{f};
    write_records(pl, w);
    if (!w.ok) fail_now(path.c_str());
    // Closing writes out buffered data, so it can fail after every put succeeded. Testing w.ok
    // second closes the file in any case and avoids a second report.
    if (std::fclose(f) != 0 && w.ok) w.ok = fail_now(path.c_str());
    if (!w.ok) {
        restore_backup(path, backup);
        return false;
    }
    pl.lista_repr->modificada = 0;
    return true;
}

bool repr_load(Playlist& pl, const char* dir_local, const char* nombre) {
    std::string path;
    if (!resolve(path, dir_local, nombre)) return false;
    std::vector<uint8_t> bytes;
    const FileRead read = read_whole(path.c_str(), bytes);
    if (read != FileRead::READ) return read == FileRead::ABSENT;
    // The size is tested first so that memcmp stays within the bytes read.
    if (bytes.size() < REPR_HEADER_SIZE || std::memcmp(bytes.data(), repr_header(), REPR_HEADER_SIZE) != 0)
        return fail_format(path.c_str());
    if (!load_records(pl, bytes, path.c_str())) return false;
    pl.lista_repr->modificada = 0;
    return true;
}

bool repr_export_text(Playlist& pl, const char* dir_local, const char* nombre) {
    std::string path;
    if (!resolve(path, dir_local, nombre)) return false;
    // Binary mode keeps the CR LF written below as it is on every host.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error_report(error_code_now(), SEGUIR, " (%s)", path.c_str());
        return true;
    }
    bool ok = true;
    for (int i = 0; i < repr_count(pl) && ok; ++i) {
        char entry[PATH_SIZE];
        // fail_now returns false, so a failed write both reports itself and ends the loop.
        ok = std::fprintf(f, "%s\r\n", repr_path(pl, entry, i)) >= 0 || fail_now(path.c_str());
    }
    if (std::fclose(f) != 0 && ok) ok = fail_now(path.c_str());
    return ok;
}

// Adds to the entries already present. A file that cannot be opened counts as nothing to import.
bool repr_import_text(Playlist& pl, const char* dir_local, const char* nombre) {
    std::string path;
    if (!resolve(path, dir_local, nombre)) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return true;
    char line[PATH_SIZE];
    bool ok = true;
    while (ok && std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strchr(line, '\n') == nullptr)  // a longer line: its rest is not another entry
            for (int ch = std::fgetc(f); ch != EOF && ch != '\n';) ch = std::fgetc(f);
        // Cuts the line at its first control character, which covers CR, LF, tab and the
        // terminator itself. The cast keeps accented bytes above 127 from counting as negative.
        char* c = line;
        while (static_cast<unsigned char>(*c) >= 32) ++c;
        *c = 0;
        char field[PATH_SIZE] = "";
        if (procesa_datos(line, "&.*t", PATH_SIZE, field) > 0 && field[0] != 0) ok = repr_add(pl, field);
    }
    // ferror counts only while ok holds, so a failed repr_add, already reported, is not reported
    // again as a read error.
    const bool failed = ok && std::ferror(f) != 0;
    std::fclose(f);
    return ok && (!failed || fail_now(path.c_str()));
}
