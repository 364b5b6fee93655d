/*
 * Copies, edits, formats and compares C strings in buffers the callers supply; cad_dup alone
 * allocates. bsprintf is a front for bprintf, and cad_group_thousands inserts its dots through
 * cad_insert_char.
 */
#include "core/strings.h"

#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "core/memory.h"

char* cad_dup(const char* cad) {
    assert2(cad);
    size_t len = std::strlen(cad);
    char* copy = static_cast<char*>(mem_alloc(static_cast<long>(len + 1)));
    std::memcpy(copy, cad, len + 1);
    return copy;
}

char* cad_copy(char* dest, const char* orig, int dest_nby) {
    // clang-format off
    assert2(dest && orig && dest_nby>0);
    // clang-format on
    size_t n = strnlen(orig, static_cast<size_t>(dest_nby - 1));
    // memmove lets dest and orig overlap.
    std::memmove(dest, orig, n);
    dest[n] = '\0';
    return dest;
}

void cad_insert_char(char* text, char c, int pos, int len) {
    // The count includes the terminator, so the buffer needs len + 2 bytes.
    std::memmove(text + pos + 1, text + pos, static_cast<size_t>(len - pos + 1));
    text[pos] = c;
}

int cad_group_thousands(char* text) {
    int len = static_cast<int>(std::strlen(text));
    int digits = 0;
    for (int i = len - 1; i >= 0 && text[i] >= '0' && text[i] <= '9'; i--) {
        // Counts digits from the right: "1234567" gets a dot at index 4, then at 1, giving
        // "1.234.567" and length 9.
        if (digits > 0 && digits % 3 == 0) {
            cad_insert_char(text, '.', i + 1, len);
            len++;
        }
        digits++;
    }
    return len;
}

int bprintf(char* buf, int size, const char* fmt, va_list args) {
    assert2(buf);
    if (fmt == nullptr || size < 1) return 0;
    int n = std::vsnprintf(buf, static_cast<size_t>(size), fmt, args);
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    // vsnprintf returns the uncut length; clipping it lets callers append at buf + n.
    return n < size ? n : size - 1;
}

int bsprintf(char* buf, int size, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = bprintf(buf, size, fmt, args);
    va_end(args);
    return n;
}

bool ascii_equal_nocase(const char* a, const char* b) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (; *a && *b; a++, b++)
        if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}
