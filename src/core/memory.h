// Allocation with a running count of the bytes in use.
#pragma once

#include <atomic>

extern std::atomic<long> mem_in_use;

void* mem_alloc(long tam);
void* mem_realloc(void* block, long pedido);
void* mem_free(void* block);
