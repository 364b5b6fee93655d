// Helpers shared by the sample store's modules.
#pragma once

#include <cstdio>

#include "samples/sample_store.h"

// Writes to the loading log; nothing when the store has none.
void store_log(const SampleStore& st, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A text longer than the width shows "..." and its last width - 3 characters; a shorter one is padded.
void store_log_fit(const SampleStore& st, int width, const char* text);

// When the path names no file, looks in its directory for a file whose name differs only in the case
// of ASCII letters and, if there is one, puts its name into the path (definitions and libraries name
// their files as a case-blind file system would find them).
void store_find_nocase(char* path);

// Data blocks with the "Samp" header; sizes in bytes of the data.
void* sample_block_alloc(long tam);
void sample_block_free(void* datos);
// The block's byte size, after checking its tag.
long sample_block_size(const void* datos);

// Starts decoding every needed Ogg Vorbis sample without data on worker threads (st.decoding).
void store_decode_ahead(SampleStore& st, const InstrumentTables& t);
// Takes the frames decoded ahead for `sam`, waiting for them, or decoding them on this thread when no
// worker has begun; false when the sample is not among them (or was taken) or its stream cannot be read.
bool store_take_decoded(SampleStore& st, const sample_def* sam, DecodedSample& out);
// Stops the workers (the samples not begun are left) and frees what was not taken.
void store_decode_finish(SampleStore& st);
