// Simple data files in memory: a list of lines that can be read from disk, searched by section and
// key, edited and written back.
#pragma once

#include <cstdint>
#include <cstdio>

// "ADat" in memory order.
const uint32_t NUM_ID_ARCH_DATOS_T = 'A' | ('D' << 8) | ('a' << 16) | (static_cast<uint32_t>('t') << 24);

// Longest line kept; a longer physical line continues as further lines.
const int DAT_LINE_MAX = 256;

enum : int {
    LIN_DESCONOCIDA = 0,
    LIN_CABEZA = 1,
    LIN_SECCION = 2,
    LIN_CLAVE = 3,
    LIN_COMENTARIO = 4,
    LIN_VACIA = 5
};

struct LINEA_DAT {
    LINEA_DAT* ant;
    LINEA_DAT* sig;
    int tipo;   // one of LIN_*, 0 until first asked
    char* txt;  // without line terminator; null for the head
};

struct ARCH_DATOS_T {
    uint32_t num_id;
    int num_nodos;  // lines + 1 (the head)
    LINEA_DAT cabeza;
    LINEA_DAT* cursor;
    int lin_cursor;  // -1 while there is none
};

// Code of "Faltan datos", registered by the first dat_create of the process.
extern int FALTAN_DATOS;

ARCH_DATOS_T* dat_create();
// Deletes all lines and releases the record; returns null.
ARCH_DATOS_T* dat_destroy(ARCH_DATOS_T* dat);
int dat_num_lines(const ARCH_DATOS_T* dat);
LINEA_DAT* dat_line(ARCH_DATOS_T* dat, int num);
int dat_line_kind(ARCH_DATOS_T* dat, int num);
// Inserts a copy of txt after line num (clamped to 0..n); returns the new line's number.
int dat_insert_line(ARCH_DATOS_T* dat, const char* txt, int num);
void dat_delete_line(ARCH_DATOS_T* dat, int num);
int dat_read_file(ARCH_DATOS_T* dat, const char* ruta, int num);
int dat_write_file(ARCH_DATOS_T* dat, FILE* f);
int dat_find_section(ARCH_DATOS_T* dat, const char* nombre, int desde);
int dat_find_key(ARCH_DATOS_T* dat, const char* clave, int desde, char* dest, int dest_nby);
void dat_report_line(int code, int action, ARCH_DATOS_T* dat, int num);
