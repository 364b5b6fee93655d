// Sample library archives (.LBR): many named objects one after the other, with an index file (.IND)
// that repeats their headers and names. Only the reading side: open, index, find, read an object.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/dynlist.h"
#include "core/strings.h"

// "Libr" in memory order.
const uint32_t NUM_ID_LIBRERIA_T = 0x7262694C;
const int LIB_HEADER_SIZE = 32;
const int LIB_OBJ_HEADER_SIZE = 16;
const int LIB_TEXT_SIZE = 256;  // a name or second text (length byte) and its terminator
const uint16_t LIB_VERSION = 2;

// The archive tag and the index tag (code page 850: byte 161 is "í").
extern const uint8_t LIB_TAG[6];
extern const uint8_t LIB_INDEX_TAG[LIB_HEADER_SIZE];

// One entry of the index: the object's 16-byte header and its name.
struct LibIndexEntry {
    uint8_t cabecera[LIB_OBJ_HEADER_SIZE];
    char nombre[LIB_TEXT_SIZE];
};

struct LIBRERIA_T {
    uint32_t num_id;
    uint8_t cabecera[LIB_HEADER_SIZE];
    char nombre[PATH_SIZE];
    FILE* arch;  // open read-only: nothing in the program writes to an archive
    char nombre_indice[PATH_SIZE];
    LISTA_DIN_T* indice;  // of LibIndexEntry; null while no index is loaded
};

// Where a walk through the objects stands.
struct LibPosic {
    LIBRERIA_T* lib;
    long pos;  // file position of the current object; -1 before the first
    long sig;  // position of the next object; -1 while unknown
    long num_obj;
};

// The codes of the module's registered texts (registered by the first lib_open).
struct LibErrors {
    int sin_espacio, ya_existe, no_existe, version, no_concuerdan;
};
const LibErrors& lib_errors();

// Fields of an object header.
inline int lib_obj_name_len(const uint8_t* cab) {
    return cab[0];
}
inline int lib_obj_text_len(const uint8_t* cab) {
    return cab[1];
}
int32_t lib_obj_data_size(const uint8_t* cab);
int32_t lib_object_count(const LIBRERIA_T* lib);

LIBRERIA_T* lib_open(const char* nombre_arch);
int lib_close(LIBRERIA_T* lib);
int lib_load_index(LIBRERIA_T* lib, const char* nombre_indice);
int lib_save_index(LIBRERIA_T* lib, const char* nombre_indice);
int lib_build_index(LIBRERIA_T* lib);
void lib_free_index(LIBRERIA_T* lib);

void pos_init(LIBRERIA_T* lib, LibPosic* posic);
int pos_next(LIBRERIA_T* lib, LibPosic* posic);
// Any of cabecera (16 bytes), nombre and texto (LIB_TEXT_SIZE bytes each) may be null.
int read_entry(LIBRERIA_T* lib, LibPosic* posic, uint8_t* cabecera, char* nombre, char* texto, int verificar);
int lib_find_pos(LIBRERIA_T* lib, const char* nombre_obj, LibPosic* posic);
// A stream of its own, open for binary reading at the object's data; the caller closes it.
FILE* lib_find(LIBRERIA_T* lib, const char* nombre_obj, long* tam);
