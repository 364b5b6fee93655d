// Large regions of memory as the host can give them, for data that processes forked from this one
// share (the sample store's blocks in a batch run); the host's way is src/platform/huge_pages.h.
#pragma once

#include <cstddef>

struct MemoryRegions {
    size_t granule;  // every region's size is a multiple of it, and so is its start
    // A region of `bytes` (a multiple of granule), or null when none can be had.
    void* (*map)(size_t bytes);
    void (*unmap)(void* region, size_t bytes);
};
