// Data blocks carved out of large regions the host maps (in a batch run: transparent huge pages). A
// process forked from a loaded store copies the page tables of every sample it shares; in 2 MB pages
// that is one entry where there would be 512, which is most of what a fork after loading a large
// SoundFont costs.
#pragma once

#include <cstddef>

// Takes `bytes` from the regions (a new one when they are full); null when no regions are being used
// or none can be mapped, and the caller takes the block from the heap instead.
void* huge_blocks_alloc(size_t bytes);
// True when the block came from huge_blocks_alloc; it is then given back (the regions are unmapped
// when the last of their blocks goes and no more are being taken).
bool huge_blocks_free(void* block);
