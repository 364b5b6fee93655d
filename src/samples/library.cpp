/*
 * Walks an archive of objects stored back to back and finds them by name. Each object is a 16-byte
 * header, a name, a second text and its data, so the position of the next one comes only from the
 * lengths of the current one: pos_init, then pos_next and read_entry in turn. A loaded or built
 * index holds the headers and names, looked up by object number, and spares file reads. Failures
 * return -1 or null with the reason in errno.
 */
#include "samples/library.h"

#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "core/le_bytes.h"
#include "core/memory.h"

const uint8_t LIB_TAG[6] = {'L', 'I', 'B', 'R', 26, 0};
const uint8_t LIB_INDEX_TAG[LIB_HEADER_SIZE] = {'L', 'I', 'B', 'R', ' ', '-', ' ', '1', ' ', '-', ' ',
                                                161, 'n', 'd', 'i', 'c', 'e', ' ', 'd', 'e', ' ', 'l',
                                                'i', 'b', 'r', 'e', 'r', 161, 'a', 26,  0,   0};

namespace {

LIBRERIA_T* lib_check(LIBRERIA_T* lib) {
    assert2(lib);
    assert2(lib->num_id == NUM_ID_LIBRERIA_T);
    return lib;
}

// A failed call leaves its reason in errno: the C library's when it set one, else `code`.
int fail_with(int code) {
    // Only a format error gives way to an errno already set; other codes replace it. Callers that
    // pass ERR_FORMATO clear errno first, so that an old value is not taken for the reason.
    if (errno == 0 || code != ERR_FORMATO) error_set(code);
    return -1;
}

bool read_at(FILE* f, long pos, void* dest, size_t n) {
    return std::fseek(f, pos, SEEK_SET) == 0 && std::fread(dest, 1, n, f) == n;
}

bool read_text(FILE* f, long pos, char* dest, int n) {
    // n comes from a length byte, at most 255, so a buffer of LIB_TEXT_SIZE has room for the
    // terminator; with n of 0 the file is not touched.
    if (n > 0 && !read_at(f, pos, dest, static_cast<size_t>(n))) return false;
    dest[n] = '\0';
    return true;
}

const LibIndexEntry* index_entry(const LIBRERIA_T* lib, long num_obj) {
    if (!lib->indice || num_obj >= static_cast<long>(lib->indice->usados)) return nullptr;
    return din_item<LibIndexEntry>(lib->indice, static_cast<dword>(num_obj));
}

void discard(LIBRERIA_T* lib) {
    // errno may change here, so lib_open saves it around the call. No index is freed: none is
    // loaded this early.
    std::fclose(lib->arch);
    lib->num_id = 0;
    mem_free(lib);
}

}  // namespace

const LibErrors& lib_errors() {
    static const LibErrors codes{
        error_register("No hay espacio para más objetos en la librería"),
        error_register("El objeto ya existe en la librería"),
        error_register("El objeto no existe en la librería"),
        error_register("La versión de la librería no es válida"),
        error_register("La librería y el índice no concuerdan"),
    };
    return codes;
}

int32_t lib_obj_data_size(const uint8_t* cab) {
    return static_cast<int32_t>(le_get32(cab + 10));
}

int32_t lib_object_count(const LIBRERIA_T* lib) {
    return static_cast<int32_t>(le_get32(lib->cabecera + 8));
}

LIBRERIA_T* lib_open(const char* nombre_arch) {
    const LibErrors& errs = lib_errors();
    assert2(nombre_arch);
    FILE* f = std::fopen(nombre_arch, "rb");
    if (f == nullptr) return nullptr;
    auto* lib = static_cast<LIBRERIA_T*>(mem_alloc(sizeof(LIBRERIA_T)));
    *lib = LIBRERIA_T{NUM_ID_LIBRERIA_T, {}, {}, f, {}, nullptr};
    cad_copy(lib->nombre, nombre_arch, PATH_SIZE);
    errno = 0;
    int code = 0;
    if (std::fread(lib->cabecera, 1, LIB_HEADER_SIZE, f) != LIB_HEADER_SIZE)
        code = ERR_FORMATO;
    else if (std::memcmp(lib->cabecera, LIB_TAG, sizeof LIB_TAG) != 0 || lib_object_count(lib) < 0)
        code = ERR_FORMATO;
    else if (le_get16(lib->cabecera + 6) != LIB_VERSION)
        code = errs.version;
    if (code == 0) return lib;
    fail_with(code);
    const int saved = errno;
    discard(lib);
    errno = saved;
    return nullptr;
}

int lib_close(LIBRERIA_T* lib) {
    lib_check(lib);
    lib_free_index(lib);
    const int r = std::fclose(lib->arch);
    lib->num_id = 0;
    mem_free(lib);
    return r == 0 ? 0 : -1;
}

void lib_free_index(LIBRERIA_T* lib) {
    lib_check(lib);
    if (lib->indice) din_destroy(lib->indice);
    lib->indice = nullptr;
}

void pos_init(LIBRERIA_T* lib, LibPosic* posic) {
    lib_check(lib);
    *posic = LibPosic{lib, -1, -1, -1};
}

// Moves to the first object, right after the archive header, or to the one after the current. It
// does not look for the end of the archive: the caller counts its steps against lib_object_count.
int pos_next(LIBRERIA_T* lib, LibPosic* posic) {
    lib_check(lib);
    if (posic->pos == -1) {
        if (lib_object_count(lib) == 0) return fail_with(lib_errors().no_existe);
        *posic = LibPosic{lib, LIB_HEADER_SIZE, -1, 0};
        return 0;
    }
    // The current object has not been read yet, so it is read just for its lengths, which set sig.
    if (posic->sig == -1 && read_entry(lib, posic, nullptr, nullptr, nullptr, 0) != 0) return -1;
    posic->pos = posic->sig;
    // The new object's end is unknown until read_entry runs on it; num_obj moves along so that the
    // index lookup stays in step with the file position.
    posic->sig = -1;
    posic->num_obj++;
    return 0;
}

int read_entry(LIBRERIA_T* lib, LibPosic* posic, uint8_t* cabecera, char* nombre, char* texto,
               int verificar) {
    lib_check(lib);
    assert2(posic->pos >= 0 && posic->num_obj >= 0);
    errno = 0;
    const LibIndexEntry* entry = index_entry(lib, posic->num_obj);
    // The file is spared only when no check and no second text are asked for: the index does not
    // hold that text, and a check must see the file's own bytes.
    const bool from_index = entry && !verificar && !texto;
    uint8_t cab[LIB_OBJ_HEADER_SIZE];
    char name[LIB_TEXT_SIZE];
    if (from_index)
        std::memcpy(cab, entry->cabecera, sizeof cab);
    else if (!read_at(lib->arch, posic->pos, cab, sizeof cab))
        return fail_with(ERR_FORMATO);
    const int n = lib_obj_name_len(cab), m = lib_obj_text_len(cab);
    const int32_t d = lib_obj_data_size(cab);
    if (d < 0) return fail_with(ERR_FORMATO);
    // At position 32, a name of 8, no text and 1000 bytes of data put the next object at 32 + 16 +
    // 8 + 0 + 1000 = 1056. A negative size, refused above, could turn the walk backwards.
    posic->sig = posic->pos + LIB_OBJ_HEADER_SIZE + n + m + d;
    // A check against the index compares names too, even when the caller wants none.
    const bool need_name = nombre || (verificar && lib->indice);
    if (need_name && from_index)
        std::memcpy(name, entry->nombre, sizeof name);
    else if (need_name && !read_text(lib->arch, posic->pos + LIB_OBJ_HEADER_SIZE, name, n))
        return fail_with(ERR_FORMATO);
    if (verificar && lib->indice &&
        (!entry || std::strcmp(name, entry->nombre) != 0 ||
         std::memcmp(cab, entry->cabecera, sizeof cab) != 0))
        return fail_with(lib_errors().no_concuerdan);
    if (texto && !read_text(lib->arch, posic->pos + LIB_OBJ_HEADER_SIZE + n, texto, m))
        return fail_with(ERR_FORMATO);
    if (cabecera) std::memcpy(cabecera, cab, sizeof cab);
    if (nombre) std::memcpy(nombre, name, static_cast<size_t>(n) + 1);
    return 0;
}

// Linear search, ignoring ASCII case; the first of two equal names wins. On success posic stands
// on the object with sig already set.
int lib_find_pos(LIBRERIA_T* lib, const char* nombre_obj, LibPosic* posic) {
    pos_init(lib, posic);
    char name[LIB_TEXT_SIZE];
    const int32_t count = lib_object_count(lib);
    for (int32_t i = 0; i < count; i++) {
        if (pos_next(lib, posic) != 0 || read_entry(lib, posic, nullptr, name, nullptr, 0) != 0) return -1;
        if (ascii_equal_nocase(name, nombre_obj)) return 0;
    }
    return fail_with(lib_errors().no_existe);
}

// The second read_entry goes to the file even with an index loaded, so an index that does not
// match the object found is caught before its data are handed out.
FILE* lib_find(LIBRERIA_T* lib, const char* nombre_obj, long* tam) {
    LibPosic posic;
    uint8_t cab[LIB_OBJ_HEADER_SIZE];
    if (lib_find_pos(lib, nombre_obj, &posic) != 0 || read_entry(lib, &posic, cab, nullptr, nullptr, 1) != 0)
        return nullptr;
    // A second stream on the archive, so reading the object leaves the position of lib->arch
    // alone.
    FILE* f = std::fopen(lib->nombre, "rb");
    if (f == nullptr) return nullptr;
    const long data = posic.pos + LIB_OBJ_HEADER_SIZE + lib_obj_name_len(cab) + lib_obj_text_len(cab);
    // An object that claims more bytes than the archive holds is damaged: its readers size their
    // buffers by the claim.
    long archive_size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) archive_size = std::ftell(f);
    const bool fits = archive_size >= 0 && data + lib_obj_data_size(cab) <= archive_size;
    if (archive_size >= 0 && !fits) error_set(ERR_FORMATO);
    if (!fits || std::fseek(f, data, SEEK_SET) != 0) {
        const int saved = errno;
        std::fclose(f);
        errno = saved;
        return nullptr;
    }
    *tam = lib_obj_data_size(cab);
    return f;
}

int lib_load_index(LIBRERIA_T* lib, const char* nombre_indice) {
    lib_check(lib);
    assert2(!lib->indice);
    FILE* f = std::fopen(nombre_indice, "rb");
    if (f == nullptr) return -1;
    errno = 0;
    uint8_t head[2 * LIB_HEADER_SIZE] = {};
    int code = 0;
    if (std::fread(head, 1, sizeof head, f) != sizeof head ||
        std::memcmp(head, LIB_INDEX_TAG, LIB_HEADER_SIZE))
        code = ERR_FORMATO;
    const int32_t count = static_cast<int32_t>(le_get32(head + LIB_HEADER_SIZE + 8));
    LISTA_DIN_T* list = code ? nullptr : din_create(sizeof(LibIndexEntry));
    if (list) cad_copy(lib->nombre_indice, nombre_indice, PATH_SIZE);
    for (int32_t i = 0; list && i < count; i++) {
        auto* e = static_cast<LibIndexEntry*>(din_append_one(list));
        // LIB_TEXT_SIZE marks a failed read: a length byte cannot reach 256.
        const size_t n = std::fread(e->cabecera, 1, LIB_OBJ_HEADER_SIZE, f) == LIB_OBJ_HEADER_SIZE
                             ? lib_obj_name_len(e->cabecera)
                             : LIB_TEXT_SIZE;
        if (n == LIB_TEXT_SIZE || std::fread(e->nombre, 1, n, f) != n) {
            code = ERR_FORMATO;
            din_destroy(list);
            list = nullptr;
        } else {
            e->nombre[n] = '\0';
        }
    }
    if (code) {
        fail_with(code);
        const int saved = errno;
        std::fclose(f);
        errno = saved;
        return -1;
    }
    lib->indice = list;
    if (std::fclose(f) != 0) return -1;
    if (std::memcmp(head + LIB_HEADER_SIZE, lib->cabecera, LIB_HEADER_SIZE) != 0)
        return fail_with(lib_errors().no_concuerdan);
    return 0;
}

int lib_save_index(LIBRERIA_T* lib, const char* nombre_indice) {
    lib_check(lib);
    // With a null name the index goes to the path kept from an earlier load or save.
    if (nombre_indice) cad_copy(lib->nombre_indice, nombre_indice, PATH_SIZE);
    assert2(*lib->nombre_indice);
    assert2(lib->indice);
    FILE* f = std::fopen(lib->nombre_indice, "wb");
    if (f == nullptr) return -1;
    bool ok = std::fwrite(LIB_INDEX_TAG, 1, LIB_HEADER_SIZE, f) == LIB_HEADER_SIZE &&
              std::fwrite(lib->cabecera, 1, LIB_HEADER_SIZE, f) == LIB_HEADER_SIZE;
    for (dword i = 0; ok && i < lib->indice->usados; i++) {
        const auto* e = din_item<LibIndexEntry>(lib->indice, i);
        // Names are written without their terminator; lib_load_index takes the length from the
        // header and adds it back.
        const size_t n = lib_obj_name_len(e->cabecera);
        ok = std::fwrite(e->cabecera, 1, LIB_OBJ_HEADER_SIZE, f) == LIB_OBJ_HEADER_SIZE &&
             std::fwrite(e->nombre, 1, n, f) == n;
    }
    const int saved = errno;
    const bool closed = std::fclose(f) == 0;
    // A failed write is the reason to report, not what fclose left after it.
    if (!ok) errno = saved;
    return ok && closed ? 0 : -1;
}

int lib_build_index(LIBRERIA_T* lib) {
    // The old index goes before the walk, or read_entry would copy its entries instead of reading
    // the archive.
    lib_free_index(lib);
    LISTA_DIN_T* list = din_create(sizeof(LibIndexEntry));
    LibPosic posic;
    pos_init(lib, &posic);
    const int32_t count = lib_object_count(lib);
    for (int32_t i = 0; i < count; i++) {
        LibIndexEntry e;
        if (pos_next(lib, &posic) != 0 || read_entry(lib, &posic, e.cabecera, e.nombre, nullptr, 0) != 0) {
            din_destroy(list);
            return -1;
        }
        std::memcpy(din_append_one(list), &e, sizeof e);
    }
    // Attached only when complete, so a failed walk leaves the library without an index.
    lib->indice = list;
    return 0;
}
