/*
 * Loads the program name table in a single read and turns its unterminated records into C strings,
 * emptying the caller's table first.
 */
#include "config/program_names.h"

#include <cstdio>
#include <cstring>

#include "config/file_lookup.h"
#include "config/msg_box.h"
#include "core/errors.h"

namespace {

const char* const ARCH_NOMBRES = "GM.NOM";

std::FILE* abre(const CONFIG_PROG* cfg) {
    char ruta[PATH_SIZE];
    // The result can be ignored: on a miss ruta still holds the local directory's path, and fopen
    // fails on it.
    cfg_find_file(cfg, ruta, ARCH_NOMBRES, PATH_SIZE);
    if (cfg->ver_opciones) info_box("\nprogram names: %s\n", ruta);
    return std::fopen(ruta, "rb");
}

}  // namespace

int program_names_read(const CONFIG_PROG* cfg, ProgramNames* names) {
    assert2(cfg && names);
    *names = ProgramNames{};
    std::FILE* f = abre(cfg);
    if (f == nullptr) {
        error_report(error_code_now(), SEGUIR, " (%s)", ARCH_NOMBRES);
        return -1;
    }
    char datos[NUM_PROGRAM_NAMES][PROGRAM_NAME_LEN];
    // One item of 128 * 8 = 1024 bytes, so leidos is 1 or 0.
    size_t leidos = std::fread(datos, sizeof datos, 1, f);
    // Picked before fclose can disturb the error code; a short file sets no stream error and gives
    // ERR_FORMATO.
    int code = std::ferror(f) ? error_code_now() : ERR_FORMATO;
    std::fclose(f);
    if (leidos != 1) error_report(code, SALIR, " (%s)", ARCH_NOMBRES);
    // Byte 8 of each row stays zero from the reset above and ends the string.
    for (int i = 0; i < NUM_PROGRAM_NAMES; i++) std::memcpy(names->nombres[i], datos[i], PROGRAM_NAME_LEN);
    return 0;
}
