/*
 * Keeps elements in one contiguous block whose capacity grows and shrinks by incremento elements.
 * Each public operation on an existing list first passes through din_check, directly or by way of
 * another; din_append is the one place that grows the block, and din_delete leaves the shrinking
 * to din_remove_last. Because both may reallocate, an element address must be fetched again after
 * either.
 */
#include "core/dynlist.h"

#include <cstring>

#include "core/errors.h"
#include "core/memory.h"

namespace {

long bytes_for(const LISTA_DIN_T* din, uint32_t elements) {
    return static_cast<long>(elements) * static_cast<long>(din->tam_elem);
}

}  // namespace

LISTA_DIN_T* din_create(uint16_t tam_elem) {
    LISTA_DIN_T* din = static_cast<LISTA_DIN_T*>(mem_alloc(sizeof(LISTA_DIN_T)));
    din->num_id = NUM_ID_LISTA_DIN_T;
    din->datos = nullptr;
    din->total = 0;
    din->usados = 0;
    din->tam_elem = tam_elem;
    din->incremento = DIN_INCREMENTO;
    din->modificada = 0;
    return din;
}

// The null test comes first because the second one reads through the pointer.
LISTA_DIN_T* din_check(LISTA_DIN_T* din) {
    assert2(din);
    assert2(din->num_id == NUM_ID_LISTA_DIN_T);
    return din;
}

// The element size and increment survive, so the list can be filled again from zero capacity.
void din_clear(LISTA_DIN_T* din) {
    din_check(din);
    din->datos = mem_free(din->datos);
    din->total = 0;
    din->usados = 0;
    din->modificada = 1;
}

void din_destroy(LISTA_DIN_T* din) {
    din_clear(din);
    // Wiping the mark keeps it from lingering in the released block, where din_check could take it
    // for a live list.
    din->num_id = 0;
    mem_free(din);
}

// Returns the address of the first of num new elements, which the caller fills in; nothing is
// written to them here.
void* din_append(LISTA_DIN_T* din, int num) {
    din_check(din);
    assert2(num > 0);
    uint64_t needed = static_cast<uint64_t>(din->usados) + static_cast<uint64_t>(num);
    if (din->total < needed) {
        // Rounds the needed count up to a multiple of incremento. With 250 used, 10 more and an
        // increment of 256, a is 515 and the capacity 512. The sums are 64-bit so that the limit
        // check sees the true value.
        uint64_t a = din->usados + static_cast<uint64_t>(din->incremento) + num - 1;
        uint64_t capacity = a - (a % din->incremento);
        assert2(capacity <= UINT32_MAX);
        din->datos = mem_realloc(din->datos, bytes_for(din, static_cast<uint32_t>(capacity)));
        din->total = static_cast<uint32_t>(capacity);
    }
    void* first = din_at(din, din->usados);
    din->usados += static_cast<uint32_t>(num);
    din->modificada = 1;
    assert2(din->usados <= din->total);
    return first;
}

void* din_append_one(LISTA_DIN_T* din) {
    return din_append(din, 1);
}

void din_remove_last(LISTA_DIN_T* din) {
    din_check(din);
    // Removing from an empty list does nothing and leaves modificada alone.
    if (din->usados == 0) return;
    din->usados--;
    din->modificada = 1;
    // Going from 257 elements to 256 with a capacity of 512 gives back one block of 256; going
    // from 1 to 0 gives back the last one and frees the data.
    uint32_t before = din->total;
    while (static_cast<uint64_t>(din->usados) + din->incremento <= din->total) din->total -= din->incremento;
    if (din->total == before) return;
    if (bytes_for(din, din->total) != 0) {
        din->datos = mem_realloc(din->datos, bytes_for(din, din->total));
    } else {
        din->datos = mem_free(din->datos);
        assert2(!din->total && !din->usados);
    }
}

// Overwrites elements that already exist and never lengthens the list. Both start indices must be
// in use even when num is 0. The ranges may overlap, hence memmove.
void din_copy_range(LISTA_DIN_T* din, dword orig, dword dest, int num) {
    din_check(din);
    // clang-format off
    assert2(num >= 0);
    assert2(orig < din->usados && orig+num <= din->usados);
    assert2(dest < din->usados && dest+num <= din->usados);
    // clang-format on
    if (orig == dest || num == 0) return;
    std::memmove(din_at(din, dest), din_at(din, orig), static_cast<size_t>(bytes_for(din, num)));
    din->modificada = 1;
}

// A negative index means the last element. In A B C D, moving 0 to 2 gives B C A D, and moving 3
// to 1 gives A D B C.
void din_move(LISTA_DIN_T* din, int orig, int dest) {
    din_check(din);
    assert2(din->usados);
    if (orig < 0) orig = static_cast<int>(din->usados - 1);
    if (dest < 0) dest = static_cast<int>(din->usados - 1);
    assert2((dword)orig < din->usados);
    assert2((dword)dest < din->usados);
    if (orig == dest) return;
    din->modificada = 1;
    size_t size = din->tam_elem;
    // The moved element is set aside first because the shift overwrites its place.
    void* saved = mem_alloc(static_cast<long>(size));
    std::memcpy(saved, din_at(din, orig), size);
    if (dest > orig)
        std::memmove(din_at(din, orig), din_at(din, orig + 1), size * static_cast<size_t>(dest - orig));
    else
        std::memmove(din_at(din, dest + 1), din_at(din, dest), size * static_cast<size_t>(orig - dest));
    std::memcpy(din_at(din, dest), saved, size);
    mem_free(saved);
}

void din_delete(LISTA_DIN_T* din, int num_elem) {
    din_check(din);
    // A negative index becomes a huge unsigned value and fails here, as does any index on an empty
    // list, before usados - 1 could wrap.
    assert2((dword)num_elem < din->usados);
    dword last = din->usados - 1;
    if ((dword)num_elem != last) {
        size_t count = last - (dword)num_elem;
        // The gap is closed before din_remove_last, which may shrink the block and drop the tail.
        std::memmove(din_at(din, num_elem), din_at(din, num_elem + 1), count * din->tam_elem);
    }
    din_remove_last(din);
}
