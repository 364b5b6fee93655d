/*
 * Keeps tables that map a bank and program, or a drum kit and key, to an index, with a fallback
 * bank for entries that are not set. A table is allocated at the first write to its bank and holds
 * each index plus one, so zeroed memory means unset. Lookups follow the fallbacks in
 * find_in_chain() and give -1 when nothing turns up. bank_set_init() must come first, because the
 * setters, the lookups and bank_set_free() read the pointers it nulls.
 */
#include "instruments/banks.h"

#include <cstring>

#include "core/errors.h"
#include "core/memory.h"

namespace {

uint16_t* table_for(uint16_t** banks, int num_banco) {
    if (banks[num_banco] == nullptr) {
        long size = NUM_INS_BANCO * static_cast<long>(sizeof(uint16_t));
        banks[num_banco] = static_cast<uint16_t*>(mem_alloc(size));
        std::memset(banks[num_banco], 0, static_cast<size_t>(size));
    }
    return banks[num_banco];
}

// A chain visits at most every bank once; more steps than banks means it runs in a cycle.
int find_in_chain(uint16_t* const* banks, const int32_t* fallback, int bank, int entry) {
    // Bad numbers simply find nothing here, whereas the setters assert on them.
    if (bank < 0 || bank >= NUM_BANCOS_JUEGO || entry < 0 || entry >= NUM_INS_BANCO) return -1;
    for (int steps = 0; steps < NUM_BANCOS_JUEGO; steps++) {
        // A stored 5 means index 4. A bank without a table and a table with a 0 at this entry both
        // go on to the fallback.
        if (banks[bank] != nullptr && banks[bank][entry] != 0) return banks[bank][entry] - 1;
        int next = fallback[bank];
        // The -1 that bank_set_init() puts in every fallback ends the chain here.
        if (next < 0 || next >= NUM_BANCOS_JUEGO) return -1;
        bank = next;
    }
    return -1;
}

}  // namespace

void bank_set_init(BankSet* juego) {
    assert2(juego);
    for (int b = 0; b < NUM_BANCOS_JUEGO; b++) {
        juego->inst_banks[b] = nullptr;
        juego->drum_banks[b] = nullptr;
        juego->inst_fallback[b] = -1;
        juego->drum_fallback[b] = -1;
    }
}

void bank_set_free(BankSet* juego) {
    assert2(juego);
    for (int b = 0; b < NUM_BANCOS_JUEGO; b++) {
        mem_free(juego->inst_banks[b]);
        mem_free(juego->drum_banks[b]);
    }
    // Nulls the pointers to the tables just released and clears the fallbacks, so the set can be
    // filled again.
    bank_set_init(juego);
}

void set_instrument(int ind_inst, BankSet* juego, int num_banco, int num_inst) {
    assert2(juego);
    assert2(ind_inst < MAX_INSTRUM);
    assert2(num_banco < NUM_BANCOS_JUEGO);
    assert2(num_inst < NUM_INS_BANCO);
    assert2(ind_inst >= 0 && num_banco >= 0 && num_inst >= 0);
    table_for(juego->inst_banks, num_banco)[num_inst] = static_cast<uint16_t>(ind_inst + 1);
}

void set_drum(int ind_perc, BankSet* juego, int num_banco, int num_perc) {
    assert2(juego);
    assert2(ind_perc < DRUM_TABLE_SIZE);
    assert2(num_banco < NUM_BANCOS_JUEGO);
    assert2(num_perc < NUM_INS_BANCO);
    assert2(ind_perc >= 0 && num_banco >= 0 && num_perc >= 0);
    table_for(juego->drum_banks, num_banco)[num_perc] = static_cast<uint16_t>(ind_perc + 1);
}

// Zeroes the entries but keeps the table and the kit's fallback, so lookups in this kit then go
// straight on to the fallback kit.
void clear_kit(BankSet* juego, int num_banco) {
    assert2(juego);
    assert2(num_banco >= 0 && num_banco < NUM_BANCOS_JUEGO);
    if (juego->drum_banks[num_banco] != nullptr)
        std::memset(juego->drum_banks[num_banco], 0, NUM_INS_BANCO * sizeof(uint16_t));
}

void set_inst_fallback(BankSet* juego, int num_banco, int banco_def) {
    assert2(juego);
    assert2(num_banco < NUM_BANCOS_JUEGO);
    assert2(banco_def < NUM_BANCOS_JUEGO);
    assert2(num_banco >= 0);
    // A negative banco_def passes the checks and means no fallback.
    juego->inst_fallback[num_banco] = banco_def;
}

void set_drum_fallback(BankSet* juego, int num_banco, int banco_def) {
    assert2(juego);
    assert2(num_banco < NUM_BANCOS_JUEGO);
    assert2(banco_def < NUM_BANCOS_JUEGO);
    assert2(num_banco >= 0);
    juego->drum_fallback[num_banco] = banco_def;
}

int find_instrument(const BankSet* juego, int bank, int program) {
    assert2(juego);
    return find_in_chain(juego->inst_banks, juego->inst_fallback, bank, program);
}

int find_drum(const BankSet* juego, int kit, int key) {
    assert2(juego);
    return find_in_chain(juego->drum_banks, juego->drum_fallback, kit, key);
}

// Bank 0 is tried only after the whole chain of the requested bank has failed, and its own
// fallback is followed too. An out-of-range bank therefore also ends up at bank 0.
int find_instrument_or_bank0(const BankSet* juego, int bank, int program) {
    int ind = find_instrument(juego, bank, program);
    return ind >= 0 ? ind : find_instrument(juego, 0, program);
}

int find_drum_or_kit0(const BankSet* juego, int kit, int key) {
    int ind = find_drum(juego, kit, key);
    return ind >= 0 ? ind : find_drum(juego, 0, key);
}

// Takes the fillers from program 0 and key 42 of bank 0. Both must resolve before anything is
// written, so on false the set is unchanged.
bool bank_fill_defaults(BankSet* juego) {
    assert2(juego);
    int inst = find_instrument(juego, 0, 0);
    int drum = find_drum(juego, 0, 42);
    if (inst < 0 || drum < 0) return false;
    bank_fill_with(juego, inst, drum);
    return true;
}

// A negative inst or drum skips its loop, so one kind can be filled alone. Gaps are judged by the
// lookup, not by the table: an entry that bank 0 reaches through its fallback counts as present
// and is not overridden.
void bank_fill_with(BankSet* juego, int inst, int drum) {
    assert2(juego);
    for (int p = 0; inst >= 0 && p < NUM_INS_BANCO; p++)
        if (find_instrument(juego, 0, p) < 0) set_instrument(inst, juego, 0, p);
    for (int k = 0; drum >= 0 && k < NUM_INS_BANCO; k++)
        if (find_drum(juego, 0, k) < 0) set_drum(drum, juego, 0, k);
}
