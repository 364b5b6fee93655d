// Memory regions in transparent huge pages: anonymous mappings aligned to 2 MB and marked with
// MADV_HUGEPAGE (what a kernel in "madvise" mode waits for). Where the kernel keeps no huge pages they
// are ordinary memory.
#pragma once

#include "host/memory_regions.h"

const MemoryRegions& huge_page_regions();
