/*
 * Packs dates into 16 bits and converts UTF-8 names for the console.
 */
#include "host/dir_listing.h"

#include "core/cp850.h"

uint16_t dos_date(int year, int month, int day) {
    if (year < 1980 || year > 1980 + 127) return 0;
    // 15 March 2024 gives 15 + 96 + 22528 = 22639; the seven year bits end at 2107.
    return static_cast<uint16_t>(day | month << 5 | (year - 1980) << 9);
}

std::string utf8_to_cp850(const std::string& utf8) {
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp = 0;
        const int len = utf8_decode(s + i, utf8.size() - i, &cp);
        out += len == 0 ? '?' : static_cast<char>(unicode_to_cp850(cp));
        // An undecodable byte is skipped alone, so decoding resumes at the next one.
        i += len == 0 ? 1 : size_t(len);
    }
    return out;
}
