// Bounded strings and formatting.
#pragma once

#include <cstdarg>
#include <cstddef>

// Paths and file names are held in buffers of this size.
const int PATH_SIZE = 260;

char* cad_dup(const char* cad);
char* cad_copy(char* dest, const char* orig, int dest_nby);
void cad_insert_char(char* text, char c, int pos, int len);
int cad_group_thousands(char* text);
int bprintf(char* buf, int size, const char* fmt, va_list args);
int bsprintf(char* buf, int size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Names compare without regard to the case of ASCII letters.
bool ascii_equal_nocase(const char* a, const char* b);
