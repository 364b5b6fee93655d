// The playlist (`lista_repr`): entries of an 8.3 name and an index into the directory table
// (`lista_dir`), kept in kbl_repr.lst between runs and exchanged with the text file lista.txt.
//
// On hosts whose names do not fit 8.3, an entry also keeps the real name it was added with; an entry
// read back from the file finds its real file by packing the names of its directory the same way
// (the first match, in name order). Directory texts keep their case: they are real paths.
#pragma once

#include <cstdint>

#include "core/dynlist.h"
#include "core/paths.h"
#include "core/strings.h"
#include "host/dir_listing.h"
#include "ui/name83.h"

const int REPR_MAX_DIRS = 8192;
const int REPR_HEADER_SIZE = 48;
const int REPR_ENTRY_SIZE = 13;  // in the file: the 8.3 name and the directory index
const char* const REPR_FILE = "kbl_repr.lst";
const char* const REPR_TEXT_FILE = "lista.txt";

struct ENTRADA_REPR {
    char nombre83[NOMBRE83_LEN];
    uint16_t num_dir;
    char real[PATH_NAME_MAX + 1];  // the host's name; empty until known
};

struct Playlist {
    LISTA_DIN_T* lista_repr = nullptr;  // ENTRADA_REPR; its `modificada` says it must be saved
    LISTA_DIN_T* lista_dir = nullptr;   // char*: directory texts ending in a separator (mem_alloc)
    int ultimo_dir = 0;                 // the directory found last
    DirListing* listing = nullptr;
};

// The 48 bytes the file starts with.
const uint8_t* repr_header();

void playlist_create(Playlist& pl, DirListing& listing);
void playlist_destroy(Playlist& pl);
inline int repr_count(const Playlist& pl) {
    return static_cast<int>(pl.lista_repr->usados);
}
inline ENTRADA_REPR* repr_entry(const Playlist& pl, int i) {
    return din_item<ENTRADA_REPR>(pl.lista_repr, static_cast<dword>(i));
}
// The directory text of an entry ("" for an index out of range).
const char* repr_dir(const Playlist& pl, int i);

// The functions that can fail report the failure and return false; the program does not go on after
// one (a directory table that is full, a read or write error, a forged file). A file that cannot be
// created is only reported. A failed save leaves the file as it was before it.
bool repr_add(Playlist& pl, const char* path);
void repr_remove(Playlist& pl, const char* path);
char* repr_path(Playlist& pl, char* dest, int i);
// Drops entries whose directory index is out of range and directories no entry uses.
void repr_compact(Playlist& pl);
// The name is resolved against dir_local (the program's local directory).
bool repr_save(Playlist& pl, const char* dir_local, const char* nombre);
bool repr_load(Playlist& pl, const char* dir_local, const char* nombre);
bool repr_export_text(Playlist& pl, const char* dir_local, const char* nombre);
bool repr_import_text(Playlist& pl, const char* dir_local, const char* nombre);
