// The compiler of the instrument definition language: fills the instrument tables and the bank set.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "instruments/banks.h"
#include "instruments/tables.h"

// What a definition reaches outside the tables. Unset hooks make the matching entries do nothing.
struct DefinitionHooks {
    // A LIBRERIA item, the name as written (the sample store adds the extension and resolves it).
    std::function<void(const char* name)> library_register;
    // Resolves a SoundFont file name against the samples directory into `dest`; false (errno code set)
    // when it cannot. Unset: the name is used as written.
    std::function<bool(const char* name, char* dest, int size)> resolve_sample_path;
    // Where messages, the summary and MOSTRAR output go; null = standard output.
    FILE* out = nullptr;
    // Called instead of ending the process when too many errors or warnings cancel the analysis or the
    // INFO_DAT header refuses the file; the compilation then reads nothing more and fails. Unset: the
    // process ends (start-up's behaviour).
    std::function<void()> cancelled;
};

// Compiles the definition file `path` (its directory becomes the base directory for includes) into
// `t` and `juego`. Prints the compiler's messages and summary to standard output; on errors shows
// "%d errors parsing '%s'" and returns false.
bool compile_definitions(InstrumentTables& t, BankSet* juego, const char* path,
                         const DefinitionHooks& hooks = {});

// Start-up's two steps. instruments_compile clears the tables and the bank set (which must be
// initialised or zeroed) and compiles `dat_path`. instruments_complete_defaults refuses, after its
// message, a definition without program 0 of bank 0 or key 42 of kit 0, and otherwise completes bank 0
// and kit 0. The program must not start when either returns false.
bool instruments_compile(InstrumentTables& t, BankSet* juego, const char* dat_path,
                         const DefinitionHooks& hooks);
bool instruments_complete_defaults(BankSet* juego, const char* dat_path);
// Instead of compiling a definition: the instruments of one `SOUNDFONT { name, 0 }` per name, in
// order (a later file's presets take precedence), each resolved through the hooks like a sample file;
// then bank 0 and kit 0 completed. Where no file has program 0 of bank 0 (or key 42 of kit 0), the first
// melodic preset (the first drum) of the latest file that has one stands in, and with none at all the
// missing programs (keys) stay silent; either way with a warning. False after its messages when a file
// cannot be used.
bool instruments_compile_soundfont(InstrumentTables& t, BankSet* juego, const std::vector<std::string>& names,
                                   const DefinitionHooks& hooks);
// Both steps: clears the tables and the bank set (which must be initialised or zeroed), compiles
// `dat_path` and completes bank 0 and kit 0. False, after the messages, when the definition has errors
// or lacks program 0 of bank 0 or key 42 of kit 0; the program must not start then.
bool instruments_load(InstrumentTables& t, BankSet* juego, const char* dat_path,
                      const DefinitionHooks& hooks);
