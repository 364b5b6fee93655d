// Data blocks, loop preparation and sample positions.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/errors.h"
#include "core/memory.h"
#include "core/paths.h"
#include "samples/huge_blocks.h"
#include "samples/sample_store.h"
#include "samples/store_internal.h"

namespace {

const char SAMPLE_TAG[4] = {'S', 'a', 'm', 'p'};

char* block_header(const void* datos) {
    return static_cast<char*>(const_cast<void*>(datos)) - SAMPLE_BLOCK_HEADER;
}

}  // namespace

void* sample_block_alloc(long tam) {
    assert2(tam > 0);
    char* p = static_cast<char*>(huge_blocks_alloc(size_t(tam + SAMPLE_BLOCK_HEADER)));
    // A region block does not pass through mem_alloc, so its bytes are counted in mem_in_use by
    // hand, and taken off again in sample_block_free.
    if (p != nullptr)
        mem_in_use += tam + SAMPLE_BLOCK_HEADER;
    else
        p = static_cast<char*>(mem_alloc(tam + SAMPLE_BLOCK_HEADER));
    // The header in front of the data: the tag, then the size in bytes without the header.
    // sample_block_size refuses a pointer whose block lacks the tag.
    std::memcpy(p, SAMPLE_TAG, 4);
    const int32_t size = static_cast<int32_t>(tam);
    std::memcpy(p + 4, &size, 4);
    return p + SAMPLE_BLOCK_HEADER;
}

long sample_block_size(const void* datos) {
    const char* p = block_header(datos);
    // clang-format off
    assert2(!memcmp( p, "Samp", 4 ));
    // clang-format on
    int32_t tam;
    std::memcpy(&tam, p + 4, 4);
    return tam;
}

void sample_block_free(void* datos) {
    char* p = block_header(datos);
    const long tam = sample_block_size(datos);
    assert2(tam > 0);
    // The tag goes only after sample_block_size has checked it; a second free of the same
    // untouched memory then fails that check.
    std::memset(p, 0, 4);
    if (huge_blocks_free(p))
        mem_in_use -= tam + SAMPLE_BLOCK_HEADER;
    else
        mem_free(p);
}

void sample_unload(sample_def* sam) {
    if (sam->datos) sample_block_free(sam->datos);
    sam->datos = nullptr;
}

int pos_compare(SamplePos a, SamplePos b) {
    if (a < b) return -1;
    return a == b ? 0 : 1;
}

void pos_subtract(SamplePos* result, SamplePos a, SamplePos b) {
    *result = a - b;
}

bool zone_loop_valid(int32_t length, int32_t loop_start, int32_t loop_end) {
    // In 64 bits, so that adding 8 cannot overflow. With a length of 100 the loop may end at 92
    // but not at 93.
    const int64_t len = length, s = loop_start, e = loop_end;
    return s >= 0 && s + 8 <= len && e > s && e + 8 <= len;
}

// A loop that ends with the data continues, past the end, with its own start: what a window reaching
// over the end should see.
void fill_loop_tail(sample_def* sam) {
    const int32_t start = sam->loop_start.whole, length = sam->loop_length.whole;
    if (sam->loop_end.whole != sam->length || length <= 0) return;
    int16_t* after = sam->datos + EXTRA_FRAMES + sam->length;
    // With start 10 and length 4 the tail gets frames 10, 11, 12, 13, 10 and so on. EXTRA_FRAMES
    // is added because the data have already been moved up.
    for (int i = 0; i < LOOP_TAIL_FRAMES; i++) after[i] = sam->datos[EXTRA_FRAMES + start + i % length];
}

// Clamps the loop into the sample and lays out the guard frames. The block must hold length +
// EXTRA_FRAMES + LOOP_TAIL_FRAMES frames, as the zeroing and the loop tail write that far. An
// empty range after clamping means no loop.
void sample_prepare_loop(sample_def* sam, SamplePos s, SamplePos e) {
    assert2(sam->info & SAMPLE_INFO_S16);
    const SamplePos end{sam->length, 0};
    if (s < SamplePos{0, 0}) s = SamplePos{0, 0};
    if (s > end) s = end;
    if (e < s) e = s;
    if (e.whole >= sam->length) e = end;
    sam->loop_start = s;
    sam->loop_end = e;
    sam->loop_length = e - s;
    sam->looped = e > s ? 1 : 0;
    std::memset(sam->datos + sam->length, 0, (EXTRA_FRAMES + LOOP_TAIL_FRAMES) * sizeof(int16_t));
    sam->end_pos = sam->looped ? e : end;
    // A loop on whole frames, or one ending inside the last guard window, reads frames before the
    // start or past the end: the data move up by the guard so that both windows stay inside the block.
    sam->lead_frames = 0;
    if (sam->looped && ((s.frac == 0 && e.frac == 0) || e > SamplePos{sam->length - EXTRA_FRAMES, 0})) {
        sam->lead_frames = EXTRA_FRAMES;
        std::memmove(sam->datos + EXTRA_FRAMES, sam->datos,
                     static_cast<size_t>(sam->length) * sizeof(int16_t));
        std::memset(sam->datos, 0, EXTRA_FRAMES * sizeof(int16_t));
        fill_loop_tail(sam);
    }
}

void store_log(const SampleStore& st, const char* format, ...) {
    if (!st.log) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(st.log, format, args);
    va_end(args);
}

void store_log_fit(const SampleStore& st, int width, const char* text) {
    const int len = static_cast<int>(std::strlen(text));
    // A long text keeps its end: at width 48, one of 60 characters loses its first 15 and shows
    // the other 45 after the dots.
    if (len > width)
        store_log(st, "...%s", text + len - (width - 3));
    else
        store_log(st, "%-*s", width, text);
}

void store_find_nocase(char* path) {
    path_match_case(path, PATH_SIZE);
}
