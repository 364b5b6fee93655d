// SoundFont entries of a definition: the SoundFont form of an instrument (preset 0, or a chosen bank
// and preset) and the SOUNDFONT block that imports a whole file into banks and drum kits.
#include <cstring>

#include "core/errors.h"
#include "core/memory.h"
#include "instruments/compiler.h"
#include "instruments/sf2_mapping.h"

namespace {

// The returned function holds c by reference, so it may only be used while c lives. The text goes
// through "%s" because it carries file and preset names, in which a percent sign would otherwise
// be read as a format.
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

// The result tells whether the entry was read up to its closing brace, and *built whether an
// instrument came of it. A file that cannot be resolved or built therefore gives true with *built
// false, its error already reported.
bool sf2_instrument_entry(DefCompiler& c, instrument_def& ins, bool* built) {
    *built = false;
    char* name = nullptr;
    int16_t level_offset, transpose, sf2_bank = -1, sf2_preset = -1;
    bool read = read_string(c, name, ',') && read_s16(c, level_offset, ',') && read_s16(c, transpose, 0);
    // A comma after the transpose announces bank and preset, and then both are required. They are
    // looked up by number, while the short form takes the first preset in the file's list,
    // whatever its number.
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
    // The tests run in reading order and stop at the first failure; skipping past '}' then lets
    // parsing go on after the block.
    if (!expect_char(c, '{') || !read_string(c, name, ',') || !read_s16(c, level_offset, '}')) {
        mem_free(name);
        skip_past(c, '}');
        return;
    }
    char path[PATH_SIZE];
    if (resolve(c, name, path)) sf2_import(*c.tables, c.juego, c.sf2_bases, path, level_offset, reporter(c));
    mem_free(name);
}

namespace {

// The stand-ins where the files lack the defaults, each with one warning; returns the warnings.
int complete_soundfont_defaults(BankSet* juego, int first_instrument, int first_drum, FILE* out) {
    int warnings = 0;
    int inst = find_instrument(juego, 0, 0);
    if (inst < 0) {
        warnings++;
        inst = first_instrument;
        std::fprintf(out, "\nWarning: %s",
                     inst >= 0 ? "no program 0 in bank 0: the first preset plays every program bank 0 lacks"
                               : "no melodic preset: melodic channels are silent");
    }
    int drum = find_drum(juego, 0, 42);
    if (drum < 0) {
        warnings++;
        drum = first_drum;
        std::fprintf(out, "\nWarning: %s",
                     drum >= 0 ? "no key 42 in kit 0: the first kit's first drum plays every key kit 0 lacks"
                               : "no drum kit: drum channels are silent");
    }
    // Either index may still be -1 here, when no file brought a preset or drum of that kind.
    bank_fill_with(juego, inst, drum);
    return warnings;
}

}  // namespace

// Starts from empty tables and banks, imports the files in order, then fills the gaps. True means
// that no import reported an error; warnings do not count. A name that cannot be resolved ends the
// work at once.
bool instruments_compile_soundfont(InstrumentTables& t, BankSet* juego, const std::vector<std::string>& names,
                                   const DefinitionHooks& hooks) {
    tables_clear(t);
    bank_set_free(juego);
    FILE* out = hooks.out ? hooks.out : stdout;
    int errors = 0, warnings = 0;
    auto report = [&](bool error, const char* text) {
        if (error) {
            errors++;
            error_message(SEGUIR, "%s", text);
        } else {
            warnings++;
            std::fprintf(out, "\nWarning: %s", text);
        }
    };
    // Shared by all the imports, so a path listed twice has its samples registered once.
    Sf2SampleBases bases;
    int first_instrument = -1, first_drum = -1;
    for (const std::string& name : names) {
        char path[PATH_SIZE];
        if (!hooks.resolve_sample_path) {
            cad_copy(path, name.c_str(), PATH_SIZE);
        } else if (!hooks.resolve_sample_path(name.c_str(), path, PATH_SIZE)) {
            error_report(error_code_now(), SEGUIR, " '%s'", name.c_str());
            return false;
        }
        Sf2ImportCounts counts;
        sf2_import(t, juego, bases, path, 0, report, &counts);
        if (counts.first_instrument >= 0) first_instrument = counts.first_instrument;
        if (counts.first_drum >= 0) first_drum = counts.first_drum;
    }
    if (errors == 0) warnings += complete_soundfont_defaults(juego, first_instrument, first_drum, out);
    if (warnings > 0) std::fputc('\n', out);  // what follows starts a line of its own
    std::fflush(out);
    return errors == 0;
}
