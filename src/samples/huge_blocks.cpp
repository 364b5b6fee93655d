#include "samples/huge_blocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <vector>

#include "samples/sample_store.h"

namespace {

const size_t HUGE_PAGE = size_t(2) << 20;
const size_t REGION = size_t(64) << 20;
const size_t BLOCK_ALIGN = 16;  // what malloc gives

struct Region {
    char* base;
    size_t size, used;
};

struct HugeBlocks {
    bool taking = false;
    std::vector<Region> regions;
    long live = 0;
};

HugeBlocks& blocks() {
    static HugeBlocks b;
    return b;
}

size_t round_up(size_t n, size_t to) {
    return (n + to - 1) / to * to;
}

// A mapping of `size` bytes (a multiple of HUGE_PAGE) that starts on a huge page, so that every 2 MB
// of it can be one; where the kernel keeps no huge pages it is ordinary memory.
char* map_region(size_t size) {
    const size_t padded = size + HUGE_PAGE;
    void* got = mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (got == MAP_FAILED) return nullptr;
    char* start = static_cast<char*>(got);
    char* base = reinterpret_cast<char*>(round_up(reinterpret_cast<uintptr_t>(start), HUGE_PAGE));
    if (base > start) munmap(start, size_t(base - start));
    if (start + padded > base + size) munmap(base + size, size_t(start + padded - (base + size)));
    madvise(base, size, MADV_HUGEPAGE);
    return base;
}

void unmap_all(HugeBlocks& b) {
    for (const Region& r : b.regions) munmap(r.base, r.size);
    b.regions.clear();
}

}  // namespace

void sample_blocks_in_huge_pages(bool on) {
    HugeBlocks& b = blocks();
    b.taking = on;
    if (!on && b.live == 0) unmap_all(b);
}

void* huge_blocks_alloc(size_t bytes) {
    HugeBlocks& b = blocks();
    if (!b.taking) return nullptr;
    bytes = round_up(bytes, BLOCK_ALIGN);
    Region* room = nullptr;
    for (Region& r : b.regions)
        if (r.size - r.used >= bytes) {
            room = &r;
            break;
        }
    if (room == nullptr) {
        const size_t size = bytes > REGION ? round_up(bytes, HUGE_PAGE) : REGION;
        char* base = map_region(size);
        if (base == nullptr) return nullptr;
        b.regions.push_back({base, size, 0});
        room = &b.regions.back();
    }
    char* block = room->base + room->used;
    room->used += bytes;
    b.live++;
    return block;
}

bool huge_blocks_free(void* block) {
    HugeBlocks& b = blocks();
    const char* p = static_cast<const char*>(block);
    for (const Region& r : b.regions) {
        if (p < r.base || p >= r.base + r.size) continue;
        if (--b.live == 0 && !b.taking) unmap_all(b);
        return true;
    }
    return false;
}
