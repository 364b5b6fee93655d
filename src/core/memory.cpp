/*
 * Wraps malloc, realloc and free so that mem_in_use follows the heap. Blocks are counted at
 * malloc_usable_size, not at the size requested, so the amount taken off on release matches the
 * amount added.
 */
#include "core/memory.h"

#include <malloc.h>

#include <cstdlib>

#include "core/errors.h"

std::atomic<long> mem_in_use{0};

namespace {
long usable(void* block) {
    return static_cast<long>(malloc_usable_size(block));
}
}  // namespace

void* mem_alloc(long tam) {
    assert2(tam >= 0);
    void* block = std::malloc(tam > 0 ? static_cast<size_t>(tam) : 1);
    if (block == nullptr) error_report(KERR_ENOMEM, SALIR, " (pedido: %ld)", tam);
    mem_in_use += usable(block);
    return block;
}

void* mem_realloc(void* block, long pedido) {
    assert2(pedido >= 0);
    if (pedido == 0) return mem_free(block);
    // Read before realloc runs: afterwards the old block may already be gone and can't be
    // measured.
    long before = block ? usable(block) : 0;
    void* result = std::realloc(block, static_cast<size_t>(pedido));
    if (result == nullptr) error_report(KERR_ENOMEM, SALIR, " (pedido: %ld)", pedido);
    mem_in_use += usable(result) - before;
    return result;
}

void* mem_free(void* block) {
    if (block != nullptr) {
        mem_in_use -= usable(block);
        std::free(block);
    }
    return nullptr;
}
