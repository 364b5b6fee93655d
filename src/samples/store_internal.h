// Helpers shared by the sample store's modules.
#pragma once

#include <cstdio>

#include "samples/sample_store.h"

inline FILE* store_log(const SampleStore& st) {
    return st.log ? st.log : stdout;
}

// A text longer than the width shows "..." and its last width - 3 characters; a shorter one is padded.
void store_print_fit(FILE* out, int width, const char* text);

// When the path names no file, looks in its directory for a file whose name differs only in the case
// of ASCII letters and, if there is one, puts its name into the path (definitions and libraries name
// their files as a case-blind file system would find them).
void store_find_nocase(char* path);

// Data blocks with the "Samp" header; sizes in bytes of the data.
void* sample_block_alloc(long tam);
void sample_block_free(void* datos);
// The block's byte size, after checking its tag.
long sample_block_size(const void* datos);
