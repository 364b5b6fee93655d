// Code page 850 glyphs for surfaces that speak Unicode.
#pragma once

#include <cstdint>

uint32_t cp850_to_unicode(uint8_t code);
// Writes the glyph's UTF-8 bytes (1 to 3) to out and returns their count.
int cp850_to_utf8(uint8_t code, char* out);
// The code page 850 code of a printable character, or '?' when the code page lacks it (control
// characters included: names never show the PC's symbols).
uint8_t unicode_to_cp850(uint32_t code_point);
