/*
 * Hands out sample blocks by moving an offset up through large mapped regions, taking the first
 * region with enough room. A freed block does not give its space back by itself: one count covers
 * the blocks of all regions, and the regions go together once it reaches zero and the source has
 * been withdrawn.
 */
#include "samples/huge_blocks.h"

#include <vector>

#include "samples/sample_store.h"

namespace {

const size_t REGION = size_t(64) << 20;
const size_t BLOCK_ALIGN = 16;  // what malloc gives

struct Region {
    // Kept for each region, since the source may be null or another one when the region is
    // unmapped.
    const MemoryRegions* host;
    char* base;
    size_t size, used;
};

struct HugeBlocks {
    const MemoryRegions* source = nullptr;  // null: blocks are not being taken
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

void unmap_all(HugeBlocks& b) {
    for (const Region& r : b.regions) r.host->unmap(r.base, r.size);
    b.regions.clear();
}

}  // namespace

void sample_blocks_in_regions(const MemoryRegions* regions) {
    HugeBlocks& b = blocks();
    b.source = regions;
    if (regions == nullptr && b.live == 0) unmap_all(b);
}

void* huge_blocks_alloc(size_t bytes) {
    HugeBlocks& b = blocks();
    if (b.source == nullptr) return nullptr;
    bytes = round_up(bytes, BLOCK_ALIGN);
    Region* room = nullptr;
    for (Region& r : b.regions)
        if (r.size - r.used >= bytes) {
            room = &r;
            break;
        }
    if (room == nullptr) {
        // A block larger than REGION gets a region sized for it, rounded up to whole granules.
        const size_t size = round_up(bytes > REGION ? bytes : REGION, b.source->granule);
        char* base = static_cast<char*>(b.source->map(size));
        if (base == nullptr) return nullptr;
        b.regions.push_back({b.source, base, size, 0});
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
        // Only the address tells a region block from a heap block.
        if (p < r.base || p >= r.base + r.size) continue;
        if (--b.live == 0 && b.source == nullptr) unmap_all(b);
        return true;
    }
    return false;
}
