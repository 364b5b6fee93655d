/*
 * Checks the allocator that counts the memory in use and the string helpers that respect a buffer
 * size. The counter is shared by the whole process, so tests note its value first and compare
 * against that instead of against zero. Running out of memory or passing invalid arguments ends
 * the process with a message, which is matched in a child.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/memory.h"
#include "core/strings.h"
#include "support/capture_sink.h"

// Lets the out-of-memory tests see a failed allocation under AddressSanitizer too.
extern "C" const char* __asan_default_options() {
    // The sanitizer looks this function up by its plain C name at startup. Without the option it
    // would stop the process on an oversized request before mem_alloc could print its own message.
    return "allocator_may_return_null=1";
}

namespace {

TEST(Memory, CounterReturnsToStart) {
    long start = mem_in_use;
    void* block = mem_alloc(100);
    // A lower bound, since the counter may include more than the bytes asked for.
    EXPECT_GE(mem_in_use - start, 100);
    block = mem_realloc(block, 5000);
    EXPECT_GE(mem_in_use - start, 5000);
    EXPECT_EQ(mem_free(block), nullptr);
    EXPECT_EQ(mem_in_use, start);
    EXPECT_EQ(mem_free(nullptr), nullptr);
    EXPECT_EQ(mem_in_use, start);
}

// A request for zero bytes still yields a block that can be freed, while resizing a block to zero
// frees it and returns null. Neither counts as an error, so the sink must stay empty.
TEST(Memory, ZeroSizes) {
    CaptureSink sink;
    long start = mem_in_use;
    void* empty = mem_alloc(0);
    EXPECT_NE(empty, nullptr);
    mem_free(empty);
    void* grown = mem_realloc(nullptr, 16);  // a null block allocates
    ASSERT_NE(grown, nullptr);
    // Fifteen characters and the terminator fill the 16 bytes exactly, so the later comparison
    // covers the whole old block.
    std::memcpy(grown, "0123456789abcde", 16);
    grown = mem_realloc(grown, 4096);
    EXPECT_STREQ(static_cast<char*>(grown), "0123456789abcde");
    EXPECT_EQ(mem_realloc(grown, 0), nullptr);
    EXPECT_EQ(mem_in_use, start);
    EXPECT_EQ(sink.count(), 0u);
}

TEST(MemoryDeath, FatalPaths) {
    EXPECT_EXIT(mem_alloc(-1), testing::ExitedWithCode(255),
                "assert2\\( tam >= 0 \\)\nfichero: .*memory\\.cpp\nlínea [0-9]+");
    // Far too large to be granted, yet low enough that adding a small overhead does not overflow a
    // long.
    const long huge = LONG_MAX / 2;
    EXPECT_EXIT(mem_alloc(huge), testing::ExitedWithCode(255),
                "No hay suficiente memoria \\(pedido: " + std::to_string(huge) + "\\)");
    EXPECT_EXIT(mem_realloc(mem_alloc(8), huge), testing::ExitedWithCode(255),
                "No hay suficiente memoria \\(pedido: " + std::to_string(huge) + "\\)");
}

// The size includes the terminator and the result is the number of characters stored, not the
// length wanted as with snprintf: size 3 stores "ab" and returns 2.
TEST(Strings, BoundedFormatting) {
    struct Case {
        int size;
        const char* text;
        int result;
    } cases[] = {{1, "", 0}, {2, "a", 1}, {3, "ab", 2}, {4, "abc", 3}, {100, "abc", 3}};
    for (const Case& c : cases) {
        char buf[100];
        // Filling the buffer first makes a missing terminator visible.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(bsprintf(buf, c.size, "%s", "abc"), c.result) << "size " << c.size;
        EXPECT_STREQ(buf, c.text) << "size " << c.size;
    }
    char buf[4] = "zzz";
    // Neither a size of 0 nor a null format may touch the buffer, which is why "zzz" survives both
    // calls.
    EXPECT_EQ(bsprintf(buf, 0, "%s", "abc"), 0);
    EXPECT_EQ(bsprintf(buf, sizeof buf, nullptr), 0);
    EXPECT_STREQ(buf, "zzz");
}

TEST(Strings, CopyAndDuplicate) {
    char dest[4];
    EXPECT_EQ(cad_copy(dest, "abcdef", sizeof dest), dest);
    EXPECT_STREQ(dest, "abc");
    EXPECT_STREQ(cad_copy(dest, "", sizeof dest), "");
    long start = mem_in_use;
    // The duplicate comes from the counted allocator, so the caller must release it with mem_free.
    char* copy = cad_dup("módulo");
    EXPECT_STREQ(copy, "módulo");
    EXPECT_GT(mem_in_use, start);
    mem_free(copy);
    EXPECT_EQ(mem_in_use, start);
}

TEST(StringsDeath, NullChecks) {
    char dest[4];
    EXPECT_EXIT(cad_copy(dest, "a", 0), testing::ExitedWithCode(255),
                "assert2\\( dest && orig && dest_nby>0 \\)");
    EXPECT_EXIT(cad_dup(nullptr), testing::ExitedWithCode(255), "assert2\\( cad \\)");
    EXPECT_EXIT(bsprintf(nullptr, 4, "x"), testing::ExitedWithCode(255), "assert2\\( buf \\)");
}

// Only digits at the very end of the text are grouped, so "12345 bytes" stays as it is. Grouping
// happens in place and returns the new length, so the buffer needs room for the points: "1234567"
// grows from 7 to 9 characters.
TEST(Strings, InsertAndGroupThousands) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"1000", "1.000"},
        {"999", "999"},
        {"1234567", "1.234.567"},
        {"100000", "100.000"},
        {"size 12345", "size 12.345"},
        {"12345 bytes", "12345 bytes"},
        {"", ""},
        {"a1234", "a1.234"},
    };
    for (const Case& c : cases) {
        char buf[32];
        std::strcpy(buf, c.in);
        EXPECT_EQ(cad_group_thousands(buf), static_cast<int>(std::strlen(c.out))) << c.in;
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    char text[8] = "acd";
    // Inserts at index 1, and the last argument is the current length of "acd".
    cad_insert_char(text, 'b', 1, 3);
    EXPECT_STREQ(text, "abcd");
}

}  // namespace
