// The bank set: (bank, program) -> instrument index and (kit, key) -> drum index, with fallback banks.
#pragma once

#include <cstdint>
#include <cstdio>

#include "instruments/tables.h"

const int NUM_BANCOS_JUEGO = 128;
const int NUM_INS_BANCO = 128;

// A program (or key) table entry holds the record index plus 1; 0 = not defined in this bank.
struct BankSet {
    uint16_t* inst_banks[NUM_BANCOS_JUEGO];
    int32_t inst_fallback[NUM_BANCOS_JUEGO];
    uint16_t* drum_banks[NUM_BANCOS_JUEGO];
    int32_t drum_fallback[NUM_BANCOS_JUEGO];
};

void bank_set_init(BankSet* juego);
// Frees the program and key tables and leaves the set as bank_set_init does.
void bank_set_free(BankSet* juego);

void set_instrument(int ind_inst, BankSet* juego, int num_banco, int num_inst);
void set_drum(int ind_perc, BankSet* juego, int num_banco, int num_perc);
// Every key of the kit undefined again (its fallback stays).
void clear_kit(BankSet* juego, int num_banco);
void set_inst_fallback(BankSet* juego, int num_banco, int banco_def);
void set_drum_fallback(BankSet* juego, int num_banco, int banco_def);

// Follow the fallback chain; -1 when nothing along it defines the entry (cycles end too).
int find_instrument(const BankSet* juego, int bank, int program);
int find_drum(const BankSet* juego, int kit, int key);

// What a note plays: the chain's answer, or else bank 0's program (kit 0's key), which
// bank_fill_defaults has made complete. -1 only before the defaults are filled.
int find_instrument_or_bank0(const BankSet* juego, int bank, int program);
int find_drum_or_kit0(const BankSet* juego, int kit, int key);

// Completes bank 0 from program 0 and kit 0 from key 42. Returns false (changing nothing) when
// bank 0 has no program 0 or kit 0 no key 42, even through fallbacks.
bool bank_fill_defaults(BankSet* juego);
// Completes bank 0 with instrument `inst` and kit 0 with drum `drum`, where nothing along their
// fallbacks defines a program or key; -1 leaves that one as it is.
void bank_fill_with(BankSet* juego, int inst, int drum);

// Prints the memory listing to `out` and writes SAMPLES.BIN, ENVOLV.BIN, MODUL.BIN, INSTRUM.BIN
// and PERCUS.BIN into the directory `dir_local`.
void tables_dump(const InstrumentTables& t, const char* dir_local, FILE* out);
