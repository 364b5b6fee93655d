#include "platform/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

const size_t HUGE_PAGE = size_t(2) << 20;

// Mapped one huge page larger than asked and trimmed to start on one, so every 2 MB of it can be one.
void* map_aligned(size_t bytes) {
    const size_t padded = bytes + HUGE_PAGE;
    void* got = mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (got == MAP_FAILED) return nullptr;
    char* start = static_cast<char*>(got);
    const uintptr_t at = (reinterpret_cast<uintptr_t>(start) + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    char* base = reinterpret_cast<char*>(at);
    if (base > start) munmap(start, size_t(base - start));
    if (start + padded > base + bytes) munmap(base + bytes, size_t(start + padded - (base + bytes)));
    madvise(base, bytes, MADV_HUGEPAGE);  // refused: ordinary pages
    return base;
}

void unmap(void* region, size_t bytes) {
    munmap(region, bytes);
}

}  // namespace

const MemoryRegions& huge_page_regions() {
    static const MemoryRegions regions{HUGE_PAGE, map_aligned, unmap};
    return regions;
}
