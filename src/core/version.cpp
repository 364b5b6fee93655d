/*
 * Holds the version records of the program and its modules and formats them as a listing.
 * module_info_write walks module_info_records and prints a line for each, using pad_to for the
 * name column and the two text functions for version and date. module_info_list sends that listing
 * to the console and then waits for a key.
 */
#include "core/version.h"

#include <cstring>

#include "core/strings.h"

const version_info kobla_version = {"VERS", "KOBLA", 204, "Feb 11 2006", __DATE__, "src/app/main.cpp"};

namespace {

const version_info versions_module = {"VERS",        "info. versiones", 100,
                                      "Mar 03 1999", "Sep 28 2000",     "src/core/version.cpp"};
const version_info sound_module = {"VERS",        "SB16 interface", 103,
                                   "Mar 08 1999", "Feb 11 2006",    "src/audio/sound_out.cpp"};
const version_info wav_module = {"VERS",        "formato WAV", 112,
                                 "Mar 08 1999", "Sep 28 2000", "src/audio/wav.cpp"};
const version_info envelope_module = {"VERS",        "envelope handler", 102,
                                      "Mar 08 1999", "Feb 11 2006",      "src/synth/envelope.cpp"};
const version_info errors_module = {"VERS",        "gestor de mensajes de error", 131, "Mar 08 1999",
                                    "Sep 28 2000", "src/core/errors.cpp"};
const version_info wcs_module = {"VERS",        "formato WCS", 81,
                                 "Mar 08 1999", "Sep 28 2000", "src/audio/wcs.cpp"};
const version_info library_module = {"VERS",        "módulo para manejar librerías", 122, "Mar 08 1999",
                                     "Oct  1 2000", "src/samples/library.cpp"};

const char MONTHS_EN[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
const char MONTHS_ES[] = "EneFebMarAbrMayJunJulAgoSepOctNovDic";

// Spaces that left-justify a UTF-8 text in a field of width characters (not bytes).
int pad_to(const char* text, int width) {
    int chars = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted. "módulo para manejar
    // librerías" is 31 bytes but 29 characters, so a field of 32 gets 3 spaces.
    for (const char* p = text; *p != '\0'; p++)
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) chars++;
    return chars < width ? width - chars : 0;
}

void plain_key_pause() {
    std::printf("\n\nPress any key to continue...");
    std::fflush(stdout);
    std::getchar();
    std::printf("\n");
}

}  // namespace

// The listing follows this order. The array must have MODULE_INFO_COUNT entries: a shorter list
// would leave null pointers, which module_info_write would follow.
const version_info* const module_info_records[MODULE_INFO_COUNT] = {
    &versions_module, &sound_module, &wav_module,     &envelope_module,
    &errors_module,   &wcs_module,   &library_module,
};

const char* version_text(const version_info* v) {
    static thread_local char text[16];
    // The two-digit remainder keeps its leading zero: 102 gives "1.02" and 81 gives "0.81".
    bsprintf(text, sizeof text, "%d.%02d", v->version / 100, v->version % 100);
    return text;
}

// Turns "Aug 05 2001" into " 5 Ago 2001": the position of the month in MONTHS_EN picks the three
// letters at the same offset in MONTHS_ES. A date in another form or with an unknown month is
// returned as it stands.
const char* version_date_text(const version_info* v) {
    static thread_local char text[64];
    char month[64];
    int day = 0, year = 0;
    // The month word is read into a buffer as large as the whole date, so it cannot overflow.
    if (std::strlen(v->version_date) < sizeof month &&
        std::sscanf(v->version_date, "%63s %d %d", month, &day, &year) == 3 && std::strlen(month) == 3) {
        for (int i = 0; i < 12; i++) {
            if (std::strncmp(month, MONTHS_EN + 3 * i, 3) == 0) {
                bsprintf(text, sizeof text, "%2d %.3s %d", day, MONTHS_ES + 3 * i, year);
                return text;
            }
        }
    }
    return cad_copy(text, v->version_date, sizeof text);
}

void module_info_write(std::FILE* out) {
    std::fprintf(out, "\nmodule information:\n");
    for (const version_info* v : module_info_records) {
        // Printing an empty string in a field of the computed width produces just the padding.
        std::fprintf(out, "\n  %s%*s", v->name, pad_to(v->name, 32), "");
        std::fprintf(out, "   v%s", version_text(v));
        std::fprintf(out, "   %s", version_date_text(v));
        std::fprintf(out, "   %s", v->compile_date);
    }
}

void module_info_list(void (*key_pause)()) {
    module_info_write(stdout);
    (key_pause != nullptr ? key_pause : plain_key_pause)();
}
