/*
 * Runs start-up in two steps: clear the tables and banks and compile a definition into them, then
 * complete bank 0 and kit 0, which happens only if the compilation succeeded.
 */
#include "core/errors.h"
#include "instruments/definitions.h"

bool instruments_compile(InstrumentTables& t, BankSet* juego, const char* dat_path,
                         const DefinitionHooks& hooks) {
    tables_clear(t);
    bank_set_free(juego);
    return compile_definitions(t, juego, dat_path, hooks);
}

bool instruments_complete_defaults(BankSet* juego, const char* dat_path) {
    // Both checks run before the result is decided, so one start shows both messages if both
    // defaults are missing.
    bool ok = true;
    if (find_instrument(juego, 0, 0) < 0) {
        error_message(SEGUIR, "No instrument for program 0 of bank 0: the bank cannot be completed (%s)",
                      dat_path);
        ok = false;
    }
    if (find_drum(juego, 0, 42) < 0) {
        error_message(SEGUIR, "No drum for key 42 of kit 0: the kit cannot be completed (%s)", dat_path);
        ok = false;
    }
    return ok && bank_fill_defaults(juego);
}

bool instruments_load(InstrumentTables& t, BankSet* juego, const char* dat_path,
                      const DefinitionHooks& hooks) {
    return instruments_compile(t, juego, dat_path, hooks) && instruments_complete_defaults(juego, dat_path);
}
