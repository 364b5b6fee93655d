// Code page 850, the console's character set: its glyphs for surfaces that speak Unicode, and text
// from files and songs brought into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

uint32_t cp850_to_unicode(uint8_t code);
// Writes the glyph's UTF-8 bytes (1 to 3) to out and returns their count.
int cp850_to_utf8(uint8_t code, char* out);
// The code page 850 code of a printable character, or '?' when the code page lacks it (control
// characters included: names never show the PC's symbols).
uint8_t unicode_to_cp850(uint32_t code_point);

// Decodes one UTF-8 sequence at text[0..len): its length, or 0 when the bytes are not whole UTF-8.
int utf8_decode(const unsigned char* text, size_t len, uint32_t* code_point);
// Text from inside a song (lyrics, track names) in code page 850: UTF-8 when all of it is UTF-8, else
// Windows-1252, what older karaoke files hold; characters the code page lacks become '?'.
std::string song_text_to_cp850(const char* text, size_t len);
