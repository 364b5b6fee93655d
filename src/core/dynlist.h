// Growable arrays of fixed-size elements, resized in whole blocks of elements.
#pragma once

#include <cstdint>

using dword = uint32_t;

// "LDin" in memory order.
const uint32_t NUM_ID_LISTA_DIN_T = 0x6E69444C;
const uint16_t DIN_INCREMENTO = 256;

struct LISTA_DIN_T {
    uint32_t num_id;
    void* datos;  // element i is the tam_elem bytes at datos + i * tam_elem
    uint32_t total;
    uint32_t usados;
    uint32_t tam_elem;
    uint16_t incremento;
    uint8_t modificada;  // set by every change; cleared by the owner once it has saved the contents
};

LISTA_DIN_T* din_create(uint16_t tam_elem);
void din_destroy(LISTA_DIN_T* din);
LISTA_DIN_T* din_check(LISTA_DIN_T* din);
void din_clear(LISTA_DIN_T* din);
void* din_append(LISTA_DIN_T* din, int num);
void* din_append_one(LISTA_DIN_T* din);
void din_remove_last(LISTA_DIN_T* din);
void din_copy_range(LISTA_DIN_T* din, dword orig, dword dest, int num);
void din_move(LISTA_DIN_T* din, int orig, int dest);
void din_delete(LISTA_DIN_T* din, int num_elem);

// Address of element i (no range check: callers index within usados).
inline void* din_at(const LISTA_DIN_T* din, dword i) {
    return static_cast<char*>(din->datos) + static_cast<uint64_t>(i) * din->tam_elem;
}
template <class T>
T* din_item(const LISTA_DIN_T* din, dword i) {
    return static_cast<T*>(din_at(din, i));
}
