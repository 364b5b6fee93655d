// SoundFont entries of a definition: the SoundFont form of an instrument (preset 0, or a chosen bank
// and preset) and the SOUNDFONT block that imports a whole file into banks and drum kits.
#include <cstring>

#include "core/errors.h"
#include "core/memory.h"
#include "instruments/compiler.h"
#include "instruments/sf2_mapping.h"

namespace {

Sf2Report reporter(DefCompiler& c) {
    return
        [&c](bool error, const char* text) { report(c, error ? REPORT_ERROR : REPORT_WARNING, "%s", text); };
}

// The file as the sample store finds it; false after reporting when it cannot be resolved.
bool resolve(DefCompiler& c, const char* name, char* path) {
    if (!c.hooks.resolve_sample_path) {
        cad_copy(path, name, PATH_SIZE);
        return true;
    }
    if (c.hooks.resolve_sample_path(name, path, PATH_SIZE)) return true;
    report(c, REPORT_ERROR, "%s '%s'", error_text(error_code_now()), name);
    return false;
}

}  // namespace

bool sf2_instrument_entry(DefCompiler& c, instrument_def& ins, bool* built) {
    *built = false;
    char* name = nullptr;
    int16_t level_offset, transpose, sf2_bank = -1, sf2_preset = -1;
    bool read = read_string(c, name, ',') && read_s16(c, level_offset, ',') && read_s16(c, transpose, 0);
    bool selects_preset = read && accept_char(c, ',');
    if (selects_preset) read = read_s16(c, sf2_bank, ',') && read_s16(c, sf2_preset, 0);
    read = read && expect_char(c, '}');
    char path[PATH_SIZE];
    if (read && resolve(c, name, path)) {
        int r = selects_preset
                    ? sf2_build_instrument_preset(*c.tables, c.sf2_bases, path, level_offset, transpose,
                                                  sf2_bank, sf2_preset, &ins, reporter(c))
                    : sf2_build_instrument(*c.tables, path, level_offset, transpose, &ins, reporter(c));
        *built = r == 0;
    }
    mem_free(name);
    return read;
}

void soundfont_block(DefCompiler& c) {
    char* name = nullptr;
    int16_t level_offset;
    if (!expect_char(c, '{') || !read_string(c, name, ',') || !read_s16(c, level_offset, '}')) {
        mem_free(name);
        skip_past(c, '}');
        return;
    }
    char path[PATH_SIZE];
    if (resolve(c, name, path)) sf2_import(*c.tables, c.juego, c.sf2_bases, path, level_offset, reporter(c));
    mem_free(name);
}

bool instruments_compile_soundfont(InstrumentTables& t, BankSet* juego, const char* sf2_name,
                                   const DefinitionHooks& hooks) {
    tables_clear(t);
    bank_set_free(juego);
    FILE* out = hooks.out ? hooks.out : stdout;
    char path[PATH_SIZE];
    if (!hooks.resolve_sample_path) {
        cad_copy(path, sf2_name, PATH_SIZE);
    } else if (!hooks.resolve_sample_path(sf2_name, path, PATH_SIZE)) {
        error_report(error_code_now(), SEGUIR, " '%s'", sf2_name);
        return false;
    }
    int errors = 0;
    Sf2SampleBases bases;
    sf2_import(t, juego, bases, path, 0, [&](bool error, const char* text) {
        if (error) {
            errors++;
            error_message(SEGUIR, "%s", text);
        } else {
            std::fprintf(out, "\nWarning: %s", text);
        }
    });
    std::fflush(out);
    return errors == 0;
}
