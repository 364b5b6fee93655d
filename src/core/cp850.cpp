// Code page 850, the console's character set, as Unicode code points and UTF-8.
#include "core/cp850.h"

namespace {

// 0x00..0x1F show the PC's graphic symbols (the cell 0 is a blank), 0x7F the house.
const uint16_t low_glyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// 0xF0, the soft hyphen, is drawn as a hyphen: terminals give the soft one no width.
const uint16_t high_glyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x002D, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

// Codes 0x20 to 0x7E are ASCII and stand for themselves; the others go through the two tables,
// except 0x7F, which lies between their ranges.
uint32_t cp850_to_unicode(uint8_t code) {
    if (code < 0x20) return low_glyphs[code];
    if (code == 0x7F) return 0x2302;
    if (code < 0x80) return code;
    return high_glyphs[code - 0x80];
}

// No glyph in the tables lies above 0xFFFF, so three bytes are enough; no terminator is written.
// Code 0x82 is U+00E9 and gives C3 A9, while 0xC4 is U+2500 and gives E2 94 80.
int cp850_to_utf8(uint8_t code, char* out) {
    uint32_t u = cp850_to_unicode(code);
    if (u < 0x80) {
        out[0] = static_cast<char>(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = static_cast<char>(0xC0 | (u >> 6));
        out[1] = static_cast<char>(0x80 | (u & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (u >> 12));
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
}

// Only the upper table is searched, so a symbol found just among the low glyphs, such as U+263A,
// gives '?'. U+00B6 and U+00A7 are in both tables and get their upper codes, 0xF4 and 0xF5.
uint8_t unicode_to_cp850(uint32_t code_point) {
    if (code_point >= 0x20 && code_point < 0x7F) return static_cast<uint8_t>(code_point);
    if (code_point >= 0x80)
        for (int i = 0; i < 128; ++i)
            if (high_glyphs[i] == code_point) return static_cast<uint8_t>(0x80 + i);
    return '?';
}

// Reads s[0] before looking at n, so n must be at least 1. On failure code_point is left
// untouched.
int utf8_decode(const unsigned char* s, size_t n, uint32_t* code_point) {
    uint32_t cp = s[0];
    const int len = cp < 0x80 ? 1 : (cp >> 5) == 6 ? 2 : (cp >> 4) == 14 ? 3 : (cp >> 3) == 30 ? 4 : 0;
    if (len == 0 || size_t(len) > n) return 0;
    // Strips the length marker from the lead byte: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4
    // bytes. E2 82 AC starts as 2, becomes 0x82 after the second byte and 0x20AC after the third.
    if (len > 1) cp &= 0x7Fu >> len;
    for (int k = 1; k < len; ++k) {
        if ((s[k] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (s[k] & 0x3F);
    }
    *code_point = cp;
    return len;
}

namespace {

// Windows-1252's 0x80..0x9F (0: unassigned).
const uint16_t CP1252_HIGH[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Typographic quotes and dashes, common in lyrics, as the code page's plain ones.
uint8_t song_char_to_cp850(uint32_t cp) {
    switch (cp) {
        case 0x2018:
        case 0x2019:
            return '\'';
        case 0x201C:
        case 0x201D:
            return '"';
        case 0x2013:
        case 0x2014:
            return '-';
        default:
            return unicode_to_cp850(cp);
    }
}

// The start of a sequence that a fixed-size field cut short.
bool cut_utf8(const unsigned char* s, size_t n) {
    // The lead byte tells how many bytes the sequence needs. It counts as cut only when fewer
    // remain and those present are continuation bytes, so E2 82 at the end passes but E2 41 does
    // not.
    const int need = (s[0] >> 5) == 6 ? 2 : (s[0] >> 4) == 14 ? 3 : (s[0] >> 3) == 30 ? 4 : 0;
    if (need == 0 || n >= size_t(need)) return false;
    for (size_t k = 1; k < n; ++k)
        if ((s[k] & 0xC0) != 0x80) return false;
    return true;
}

// A failed decode is forgiven only when the text ends inside the sequence; a bad byte anywhere
// else rejects the whole text. Empty text and plain ASCII pass.
bool whole_utf8(const unsigned char* s, size_t n) {
    for (size_t i = 0; i < n;) {
        uint32_t cp;
        const int len = utf8_decode(s + i, n - i, &cp);
        if (len == 0) return cut_utf8(s + i, n - i);
        i += size_t(len);
    }
    return true;
}

}  // namespace

// The encoding is settled for the whole text before any character is converted, so the two are
// never mixed. The bytes E9 74 E9 fail as UTF-8, because 74 cannot continue a sequence, and are
// read as Windows-1252, giving 82 74 82.
std::string song_text_to_cp850(const char* text, size_t len) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::string out;
    if (whole_utf8(s, len)) {
        for (size_t i = 0; i < len;) {
            uint32_t cp = 0;
            const int n = utf8_decode(s + i, len - i, &cp);
            if (n == 0) break;  // a cut sequence at the end
            i += size_t(n);
            out += char(song_char_to_cp850(cp));
        }
        return out;
    }
    for (size_t i = 0; i < len; ++i) {
        // Windows-1252 differs from Unicode's first 256 code points only in 0x80 to 0x9F. An
        // unassigned byte maps to 0, which then comes out as '?'.
        const uint32_t cp = s[i] >= 0x80 && s[i] < 0xA0 ? CP1252_HIGH[s[i] - 0x80] : s[i];
        out += char(song_char_to_cp850(cp));
    }
    return out;
}
