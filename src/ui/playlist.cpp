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

int find_dir(Playlist& pl, const char* dir) {
    const int n = dir_count(pl);
    if (pl.ultimo_dir < n && std::strcmp(dir_text(pl, pl.ultimo_dir), dir) == 0) return pl.ultimo_dir;
    for (int i = 0; i < n; ++i)
        if (std::strcmp(dir_text(pl, i), dir) == 0) return pl.ultimo_dir = i;
    return -1;
}

int add_dir(Playlist& pl, const char* dir) {
    const int n = dir_count(pl);
    if (n >= REPR_MAX_DIRS)
        error_message(SALIR, "too many directories in 'lista_dir' (max: %d)", REPR_MAX_DIRS);
    char* copy = static_cast<char*>(mem_alloc(static_cast<long>(std::strlen(dir) + 1)));
    std::strcpy(copy, dir);
    *static_cast<char**>(din_append_one(pl.lista_dir)) = copy;
    return pl.ultimo_dir = n;
}

// The 8.3 form in which the host's name is shown and stored.
void pack_host_name(Playlist& pl, char* n83, const char* real) {
    nombre83_pack(n83, pl.listing->to_console(real).c_str());
    nombre83_upper(n83);
}

// Splits a path into its directory (drive and directory) and its file name.
void split_path(const char* path, char* dir, char* name) {
    path_extract(dir, path, PATH_DRIVE | PATH_DIR);
    path_extract(name, path, PATH_NAME | PATH_EXT);
}

// Finds the host's file in the entry's directory whose 8.3 form is the entry's.
void find_real_name(Playlist& pl, ENTRADA_REPR& e) {
    std::vector<DirEntryInfo> entries;
    const char* dir = e.num_dir < dir_count(pl) ? dir_text(pl, e.num_dir) : "";
    if (dir[0] == 0 || !pl.listing->list(dir, entries)) return;
    std::sort(entries.begin(), entries.end(),
              [](const DirEntryInfo& a, const DirEntryInfo& b) { return a.name < b.name; });
    for (const DirEntryInfo& d : entries) {
        char n83[NOMBRE83_LEN];
        pack_host_name(pl, n83, d.name.c_str());
        if (!d.is_dir && std::memcmp(n83, e.nombre83, NOMBRE83_LEN) == 0) {
            cad_copy(e.real, d.name.c_str(), sizeof e.real);
            return;
        }
    }
}

void fail_format(const char* path) {
    error_report(ERR_FORMATO, SALIR, " (%s)", path);
}

void write_or_die(std::FILE* f, const void* data, size_t size, const char* path) {
    if (size > 0 && std::fwrite(data, size, 1, f) != 1) error_report(error_code_now(), SALIR, " (%s)", path);
}

// The file's bytes; false when it does not exist. A read error ends the program.
bool read_whole(const char* path, std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        if (errno != ENOENT) error_report(error_code_now(), SALIR, " (%s)", path);
        return false;
    }
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) error_report(error_code_now(), SALIR, " (%s)", path);
    return true;
}

// Reads the file's records within its bytes: every count is checked against what is left, so a
// truncated or forged file is refused before anything is read past its end.
struct Reader {
    const std::vector<uint8_t>& b;
    size_t at = 0;
    bool take(size_t n) {
        if (b.size() - at < n) return false;
        at += n;
        return true;
    }
};

void load_records(Playlist& pl, const std::vector<uint8_t>& bytes, const char* path) {
    Reader r{bytes, REPR_HEADER_SIZE};
    if (!r.take(4)) fail_format(path);
    const uint32_t dirs = le_get32(&bytes[r.at - 4]);
    if (dirs > REPR_MAX_DIRS)
        error_message(SALIR, "too many directories in 'lista_dir' (max: %d)", REPR_MAX_DIRS);
    for (uint32_t i = 0; i < dirs; ++i) {
        if (!r.take(2)) fail_format(path);
        const uint16_t len = le_get16(&bytes[r.at - 2]);
        if (!r.take(len)) fail_format(path);
        char* text = static_cast<char*>(mem_alloc(len + 1L));
        std::memcpy(text, &bytes[r.at - len], len);
        text[len] = 0;
        *static_cast<char**>(din_append_one(pl.lista_dir)) = text;
    }
    if (!r.take(4)) fail_format(path);
    const uint32_t entries = le_get32(&bytes[r.at - 4]);
    if ((bytes.size() - r.at) / REPR_ENTRY_SIZE < entries) fail_format(path);
    for (uint32_t i = 0; i < entries; ++i) {
        auto* e = static_cast<ENTRADA_REPR*>(din_append_one(pl.lista_repr));
        std::memcpy(e->nombre83, &bytes[r.at], NOMBRE83_LEN);
        e->num_dir = le_get16(&bytes[r.at + NOMBRE83_LEN]);
        e->real[0] = 0;
        r.at += REPR_ENTRY_SIZE;
    }
}

std::string resolved(const char* dir_local, const char* nombre) {
    char path[PATH_SIZE];
    if (path_resolve(path, nombre, PATH_SIZE, dir_local) == nullptr)
        error_report(error_code_now(), SALIR, " (%s)", nombre);
    return path;
}

}  // namespace

const uint8_t* repr_header() {
    static uint8_t header[REPR_HEADER_SIZE];
    static bool made = false;
    if (!made) {
        // "reproducción" in code page 850: the accented o is 0xA2.
        const char text[] = "KOBLA - 1 - lista de reproducci\xA2n de archivos\x1A";
        std::memcpy(header, text, sizeof text - 1);
        made = true;
    }
    return header;
}

void playlist_create(Playlist& pl, DirListing& listing) {
    pl.lista_repr = din_create(sizeof(ENTRADA_REPR));
    pl.lista_dir = din_create(sizeof(char*));
    pl.ultimo_dir = 0;
    pl.listing = &listing;
}

void playlist_destroy(Playlist& pl) {
    if (pl.lista_dir != nullptr) {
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

void repr_add(Playlist& pl, const char* path) {
    char dir[PATH_SIZE], name[PATH_SIZE];
    split_path(path, dir, name);
    int d = find_dir(pl, dir);
    if (d < 0) d = add_dir(pl, dir);
    auto* e = static_cast<ENTRADA_REPR*>(din_append_one(pl.lista_repr));
    pack_host_name(pl, e->nombre83, name);
    e->num_dir = static_cast<uint16_t>(d);
    cad_copy(e->real, name, sizeof e->real);
}

void repr_remove(Playlist& pl, const char* path) {
    char dir[PATH_SIZE], name[PATH_SIZE], n83[NOMBRE83_LEN];
    split_path(path, dir, name);
    const int d = find_dir(pl, dir);
    if (d < 0) return;
    pack_host_name(pl, n83, name);
    for (int i = repr_count(pl) - 1; i >= 0; --i) {
        const ENTRADA_REPR* e = repr_entry(pl, i);
        if (e->num_dir == d && std::memcmp(e->nombre83, n83, NOMBRE83_LEN) == 0) {
            din_delete(pl.lista_repr, i);
            return;
        }
    }
}

char* repr_path(Playlist& pl, char* dest, int i) {
    ENTRADA_REPR& e = *repr_entry(pl, i);
    if (e.real[0] == 0) find_real_name(pl, e);
    char shown[NOMBRE83_TEXT];
    const char* name = e.real[0] != 0 ? e.real : nombre83_unpack(shown, e.nombre83);
    return path_make(dest, nullptr, repr_dir(pl, i), name, nullptr);
}

void repr_compact(Playlist& pl) {
    for (int i = repr_count(pl) - 1; i >= 0; --i)
        if (repr_entry(pl, i)->num_dir >= dir_count(pl)) din_delete(pl.lista_repr, i);
    for (int d = dir_count(pl) - 1; d >= 0; --d) {
        bool used = false;
        for (int i = 0; i < repr_count(pl) && !used; ++i) used = repr_entry(pl, i)->num_dir == d;
        if (used) continue;
        mem_free(dir_text(pl, d));
        din_delete(pl.lista_dir, d);
        for (int i = 0; i < repr_count(pl); ++i)
            if (repr_entry(pl, i)->num_dir > d) --repr_entry(pl, i)->num_dir;
    }
    pl.ultimo_dir = 0;
}

void repr_save(Playlist& pl, const char* dir_local, const char* nombre) {
    const std::string path = resolved(dir_local, nombre);
    char backup[PATH_SIZE];
    path_merge(backup, ".BAK", path.c_str());
    std::remove(backup);
    std::rename(path.c_str(), backup);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error_report(error_code_now(), SEGUIR, " (%s)", path.c_str());
        return;
    }
    write_or_die(f, repr_header(), REPR_HEADER_SIZE, path.c_str());
    uint8_t word[4];
    le_put32(word, static_cast<uint32_t>(dir_count(pl)));
    write_or_die(f, word, 4, path.c_str());
    for (int d = 0; d < dir_count(pl); ++d) {
        const char* text = dir_text(pl, d);
        const size_t len = std::min<size_t>(std::strlen(text), UINT16_MAX);
        le_put16(word, static_cast<uint16_t>(len));
        write_or_die(f, word, 2, path.c_str());
        write_or_die(f, text, len, path.c_str());
    }
    le_put32(word, static_cast<uint32_t>(repr_count(pl)));
    write_or_die(f, word, 4, path.c_str());
    for (int i = 0; i < repr_count(pl); ++i) {
        const ENTRADA_REPR* e = repr_entry(pl, i);
        write_or_die(f, e->nombre83, NOMBRE83_LEN, path.c_str());
        le_put16(word, e->num_dir);
        write_or_die(f, word, 2, path.c_str());
    }
    if (std::fclose(f) != 0) error_report(error_code_now(), SALIR, " (%s)", path.c_str());
    pl.lista_repr->modificada = 0;
}

void repr_load(Playlist& pl, const char* dir_local, const char* nombre) {
    const std::string path = resolved(dir_local, nombre);
    std::vector<uint8_t> bytes;
    if (!read_whole(path.c_str(), bytes)) return;
    if (bytes.size() < REPR_HEADER_SIZE || std::memcmp(bytes.data(), repr_header(), REPR_HEADER_SIZE) != 0)
        fail_format(path.c_str());
    load_records(pl, bytes, path.c_str());
    pl.lista_repr->modificada = 0;
}

void repr_export_text(Playlist& pl, const char* dir_local, const char* nombre) {
    const std::string path = resolved(dir_local, nombre);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error_report(error_code_now(), SEGUIR, " (%s)", path.c_str());
        return;
    }
    for (int i = 0; i < repr_count(pl); ++i) {
        char entry[PATH_SIZE];
        if (std::fprintf(f, "%s\r\n", repr_path(pl, entry, i)) < 0)
            error_report(error_code_now(), SALIR, " (%s)", path.c_str());
    }
    if (std::fclose(f) != 0) error_report(error_code_now(), SALIR, " (%s)", path.c_str());
}

void repr_import_text(Playlist& pl, const char* dir_local, const char* nombre) {
    const std::string path = resolved(dir_local, nombre);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return;
    char line[PATH_SIZE];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strchr(line, '\n') == nullptr)  // a longer line: its rest is not another entry
            for (int ch = std::fgetc(f); ch != EOF && ch != '\n';) ch = std::fgetc(f);
        char* c = line;
        while (static_cast<unsigned char>(*c) >= 32) ++c;
        *c = 0;
        char field[PATH_SIZE] = "";
        if (procesa_datos(line, "&.*t", PATH_SIZE, field) > 0 && field[0] != 0) repr_add(pl, field);
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) error_report(error_code_now(), SALIR, " (%s)", path.c_str());
}
