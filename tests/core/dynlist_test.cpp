/*
 * Checks a growable array of fixed-size elements: its capacity follows the number of used elements
 * in blocks of 256, and its elements can be moved, deleted and copied in place. The behaviour
 * tests mostly build a list with counting_list, where a value equals its starting position, run
 * one operation and compare what contents reads back. Capacity, used count and modified flag are
 * read straight from the list's fields. Misuse is tested apart, because it ends the process.
 */
#include "core/dynlist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/memory.h"

namespace {

// A list of ints 0..n-1 (as created and filled one by one) with the modified flag cleared.
LISTA_DIN_T* counting_list(int n) {
    LISTA_DIN_T* din = din_create(sizeof(int));
    // The append returns the address of the new slot, and the value is written through it at once,
    // since a later append may move the array.
    for (int i = 0; i < n; i++) *static_cast<int*>(din_append_one(din)) = i;
    // Filling the list sets the flag. With it cleared, a test that later reads 1 knows that its
    // own operation set it.
    din->modificada = 0;
    return din;
}

// Reads as far as usados, so spare capacity, whose values are undefined, never enters a
// comparison.
std::vector<int> contents(const LISTA_DIN_T* din) {
    std::vector<int> v;
    for (dword i = 0; i < din->usados; i++) v.push_back(*din_item<int>(din, i));
    return v;
}

TEST(DynList, NewListIsEmptyAndDestroyReleasesAll) {
    long start = mem_in_use;
    LISTA_DIN_T* din = din_create(12);
    EXPECT_EQ(din->num_id, 0x6E69444Cu);
    // Agrees with the numeric check on a little-endian machine: the lowest byte 0x4C is 'L',
    // followed by 0x44 'D', 0x69 'i' and 0x6E 'n'.
    EXPECT_EQ(std::memcmp(&din->num_id, "LDin", 4), 0);
    EXPECT_EQ(din->total, 0u);
    EXPECT_EQ(din->usados, 0u);
    EXPECT_EQ(din->datos, nullptr);
    EXPECT_EQ(din->modificada, 0);
    EXPECT_EQ(din->tam_elem, 12u);
    EXPECT_EQ(din->incremento, 256);
    // Gives the list an array to release, so the final counter check covers more than the header.
    din_append(din, 1000);
    din_destroy(din);
    EXPECT_EQ(mem_in_use, start);
}

// Traces the counts 1, 257, 258, 512 and 812 against capacities 256, 512, 512, 512 and 1024.
// Reaching a block limit exactly does not allocate the next block.
TEST(DynList, GrowsInBlocksOf256) {
    LISTA_DIN_T* din = din_create(sizeof(int));
    char* first = static_cast<char*>(din_append_one(din));
    EXPECT_EQ(din->total, 256u);
    EXPECT_EQ(din->modificada, 1);
    EXPECT_EQ(first, din->datos);
    // An append of several elements returns the address of the first new one, here index 1,
    // computed from the array as it is after growing.
    char* second = static_cast<char*>(din_append(din, 256));
    EXPECT_EQ(din->total, 512u);
    EXPECT_EQ(din->usados, 257u);
    EXPECT_EQ(second, static_cast<char*>(din->datos) + sizeof(int));
    char* next = static_cast<char*>(din_append_one(din));
    EXPECT_EQ(next, static_cast<char*>(din->datos) + 257 * sizeof(int));
    din_append(din, 254);  // exactly fills 512
    EXPECT_EQ(din->total, 512u);
    din_append(din, 300);
    EXPECT_EQ(din->total, 1024u);
    EXPECT_EQ(din->usados, 812u);
    din_destroy(din);
}

TEST(DynList, GrowthKeepsElements) {
    LISTA_DIN_T* din = counting_list(1000);
    std::vector<int> v = contents(din);
    for (int i = 0; i < 1000; i++) ASSERT_EQ(v[i], i);
    din_destroy(din);
}

// At 256 used elements the second block is wholly free and goes away. From 255 down to 1 the last
// block is still in use, so the capacity stays at 256, and at 0 the array itself is released.
TEST(DynList, ShrinksOnlyWhenAWholeBlockIsFree) {
    LISTA_DIN_T* din = counting_list(257);
    ASSERT_EQ(din->total, 512u);
    din_remove_last(din);
    EXPECT_EQ(din->total, 256u);
    EXPECT_EQ(din->modificada, 1);
    EXPECT_EQ(contents(din).back(), 255);
    din_remove_last(din);
    EXPECT_EQ(din->total, 256u);
    while (din->usados > 1) din_remove_last(din);
    EXPECT_EQ(din->total, 256u);
    din_remove_last(din);
    EXPECT_EQ(din->total, 0u);
    EXPECT_EQ(din->datos, nullptr);
    din->modificada = 0;
    din_remove_last(din);  // empty: nothing happens
    EXPECT_EQ(din->usados, 0u);
    EXPECT_EQ(din->modificada, 0);
    din_destroy(din);
}

TEST(DynList, ClearReleasesTheArray) {
    long start = mem_in_use;
    LISTA_DIN_T* din = counting_list(300);
    din_clear(din);
    EXPECT_EQ(din->total, 0u);
    EXPECT_EQ(din->usados, 0u);
    EXPECT_EQ(din->datos, nullptr);
    // counting_list left the flag at 0, so this 1 comes from din_clear.
    EXPECT_EQ(din->modificada, 1);
    din_destroy(din);
    EXPECT_EQ(mem_in_use, start);
}

// An index of -1 stands for the last element. The destination is the final position of the moved
// element: 1 -> 3 takes out the value 1, closes the gap and puts it back at index 3, giving 0 2 3
// 1 4.
TEST(DynList, MoveOneElement) {
    struct Case {
        int orig, dest;
        std::vector<int> expected;
    } cases[] = {
        {-1, 0, {4, 0, 1, 2, 3}}, {0, -1, {1, 2, 3, 4, 0}}, {1, 3, {0, 2, 3, 1, 4}},
        {3, 1, {0, 3, 1, 2, 4}},  {2, 2, {0, 1, 2, 3, 4}},  {-1, -1, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        LISTA_DIN_T* din = counting_list(5);
        din_move(din, c.orig, c.dest);
        EXPECT_EQ(contents(din), c.expected) << c.orig << " -> " << c.dest;
        // A move onto its own position, such as 2 -> 2 or -1 -> -1, must leave the modified flag
        // clear.
        bool moved = c.expected != std::vector<int>{0, 1, 2, 3, 4};
        EXPECT_EQ(din->modificada, moved ? 1 : 0) << c.orig << " -> " << c.dest;
        din_destroy(din);
    }
}

TEST(DynList, DeleteClosesTheGapAndShrinks) {
    LISTA_DIN_T* din = counting_list(257);
    din_delete(din, 256);  // the last: only shrinks
    EXPECT_EQ(din->usados, 256u);
    EXPECT_EQ(din->total, 256u);
    EXPECT_EQ(contents(din).back(), 255);
    din_delete(din, 0);
    std::vector<int> v = contents(din);
    ASSERT_EQ(v.size(), 255u);
    EXPECT_EQ(v.front(), 1);
    EXPECT_EQ(v.back(), 255);
    // Index 100 holds 101 here because the earlier deletion shifted the values down by one.
    // Removing it leaves 100 at index 99 and brings 102 to index 100.
    din_delete(din, 100);
    v = contents(din);
    EXPECT_EQ(v[99], 100);
    EXPECT_EQ(v[100], 102);
    din_destroy(din);
}

// Source and destination may overlap in both directions. For 0 -> 2 x5, a simple ascending copy
// would read slots it had already overwritten and repeat 0 1 0 1 0, while the expected result is 0
// 1 2 3 4 from index 2.
TEST(DynList, CopyRangeOverlapping) {
    struct Case {
        dword orig, dest;
        int num;
        std::vector<int> expected;
    } cases[] = {
        {0, 2, 5, {0, 1, 0, 1, 2, 3, 4, 7, 8, 9}}, {2, 0, 5, {2, 3, 4, 5, 6, 5, 6, 7, 8, 9}},
        {3, 3, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {9, 0, 1, {9, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {0, 5, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        LISTA_DIN_T* din = counting_list(10);
        din_copy_range(din, c.orig, c.dest, c.num);
        EXPECT_EQ(contents(din), c.expected) << c.orig << " -> " << c.dest << " x" << c.num;
        // The copy overwrites existing elements and never lengthens the list.
        EXPECT_EQ(din->usados, 10u);
        din_destroy(din);
    }
}

// The expected texts are regular expressions, hence the escaped parentheses and plus signs.
// Deleting at -1 fails the same check as deleting at 3, because the cast to an unsigned type turns
// it into a very large index.
TEST(DynListDeath, Misuse) {
    LISTA_DIN_T foreign = {};  // what a destroyed list's tag reads: 0
    struct Case {
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {[] { din_append(counting_list(1), 0); }, "assert2\\( num > 0 \\)"},
        {[&] { din_append_one(&foreign); }, "assert2\\( din->num_id == NUM_ID_LISTA_DIN_T \\)"},
        {[&] { din_clear(&foreign); }, "assert2\\( din->num_id == NUM_ID_LISTA_DIN_T \\)"},
        {[] { din_check(nullptr); }, "assert2\\( din \\)"},
        {[] { din_move(counting_list(0), 0, 0); }, "assert2\\( din->usados \\)"},
        {[] { din_move(counting_list(3), 3, 0); }, "assert2\\( \\(dword\\)orig < din->usados \\)"},
        {[] { din_move(counting_list(3), 0, 3); }, "assert2\\( \\(dword\\)dest < din->usados \\)"},
        {[] { din_delete(counting_list(3), 3); }, "assert2\\( \\(dword\\)num_elem < din->usados \\)"},
        {[] { din_delete(counting_list(3), -1); }, "assert2\\( \\(dword\\)num_elem < din->usados \\)"},
        {[] { din_copy_range(counting_list(3), 0, 1, -1); }, "assert2\\( num >= 0 \\)"},
        {[] { din_copy_range(counting_list(3), 1, 0, 3); },
         "assert2\\( orig < din->usados && orig\\+num <= din->usados \\)"},
        {[] { din_copy_range(counting_list(3), 0, 1, 3); },
         "assert2\\( dest < din->usados && dest\\+num <= din->usados \\)"},
    };
    for (const Case& c : cases) EXPECT_EXIT(c.call(), testing::ExitedWithCode(255), c.text);
}

}  // namespace
