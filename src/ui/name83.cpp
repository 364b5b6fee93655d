/*
 * Converts between a dotted name and the 11-byte field: packing blanks the field first so short
 * parts need no padding step, and letter case is left alone unless nombre83_upper is called on the
 * packed result.
 */
#include "ui/name83.h"

#include <cstring>

void nombre83_pack(char* dest, const char* nombre) {
    std::memset(dest, ' ', NOMBRE83_LEN);
    if (std::strcmp(nombre, ".") == 0 || std::strcmp(nombre, "..") == 0) {
        std::memcpy(dest, nombre, std::strlen(nombre));
        return;
    }
    const char* p = nombre;
    for (int i = 0; i < 8 && *p != 0 && *p != '.'; ++i) dest[i] = *p++;
    if (*p == '.') ++p;
    // "LONGFILENAME" has no dot, so this loop continues at its ninth character and the extension
    // becomes "NAM".
    for (int i = 8; i < NOMBRE83_LEN && *p != 0 && *p != '.'; ++i) dest[i] = *p++;
}

char* nombre83_unpack(char* dest, const char* n83) {
    int len = 0;
    for (int i = 0; i < 8 && n83[i] != ' '; ++i) dest[len++] = n83[i];
    if (n83[8] != ' ') {
        dest[len++] = '.';
        for (int i = 8; i < NOMBRE83_LEN && n83[i] != ' '; ++i) dest[len++] = n83[i];
    }
    dest[len] = 0;
    return dest;
}

void nombre83_upper(char* n83) {
    for (int i = 0; i < NOMBRE83_LEN; ++i)
        if (n83[i] >= 'a' && n83[i] <= 'z') n83[i] = static_cast<char>(n83[i] - 'a' + 'A');
}
