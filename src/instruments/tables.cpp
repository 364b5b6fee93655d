/*
 * Stores instrument records in fixed arrays of pointers and SoundFont zones in one growing array,
 * and hands out indices into both. A record is made with its defaults, filled by the caller and
 * then added; from then on the table frees it. Zones are copied in by value, and their modulator
 * lists are replaced by shared copies from a pool. Clearing releases the strings inside the
 * records before the records themselves, then the zones and the pool.
 */
#include "instruments/tables.h"

#include <algorithm>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/memory.h"

namespace {

// Placement new runs the default member initialisers on memory from mem_alloc. These records have
// no destructor work, so releasing them with mem_free alone is enough.
template <typename T>
T* record_new() {
    return new (mem_alloc(static_cast<long>(sizeof(T)))) T{};
}

template <typename T>
int table_add(T** table, int& count, int limit, T* rec) {
    // A full table is left untouched and rec still belongs to the caller, who has to free it.
    if (count >= limit) return -1;
    table[count] = rec;
    return count++;
}

// Frees the records only; strings they own must be released first, as tables_clear does.
template <typename T>
void table_clear(T** table, int& count) {
    for (int i = 0; i < count; i++) table[i] = static_cast<T*>(mem_free(table[i]));
    count = 0;
}

// A list's bytes field by field (the struct has padding), the key that finds an identical list.
std::string mod_list_key(const sf2_mod_def* mods, int n) {
    std::string key;
    // Five 16-bit fields and one level byte make 11 bytes per modulator, so a list of 3 takes 33.
    key.reserve(static_cast<size_t>(n) * 11);
    for (int i = 0; i < n; i++) {
        const sf2_mod_def& m = mods[i];
        const uint16_t fields[5] = {m.src, m.dest, m.amt_src, m.trans, static_cast<uint16_t>(m.amount)};
        key.append(reinterpret_cast<const char*>(fields), sizeof fields);
        key.push_back(static_cast<char>(m.preset_level));
    }
    return key;
}

}  // namespace

// A large SoundFont gives most of its zones the same few lists (up to 64 modulators each): one copy each.
// The map's nodes do not move, so the zones' pointers stay valid until tables_clear.
struct Sf2ModPool {
    std::unordered_map<std::string, std::vector<sf2_mod_def>> lists;

    // Equal lists get the same pointer. The vector is filled only when the key is new and is not
    // changed afterwards, so its data stays where it is.
    const sf2_mod_def* intern(const sf2_mod_def* mods, int n) {
        auto [it, added] = lists.try_emplace(mod_list_key(mods, n));
        if (added) it->second.assign(mods, mods + n);
        return it->second.data();
    }
};

sample_def* sample_new() {
    return record_new<sample_def>();
}
envelope_def* envelope_new() {
    return record_new<envelope_def>();
}
modulator_def* modulator_new() {
    return record_new<modulator_def>();
}
instrument_def* instrument_new() {
    return record_new<instrument_def>();
}
drum_def* drum_new() {
    return record_new<drum_def>();
}

int tables_add_sample(InstrumentTables& t, sample_def* rec) {
    return table_add(t.samples, t.total_samples, MAX_SAMPLES, rec);
}
int tables_add_envelope(InstrumentTables& t, envelope_def* rec) {
    return table_add(t.envelopes, t.total_dat_envolv, MAX_ENVOLV, rec);
}
int tables_add_modulator(InstrumentTables& t, modulator_def* rec) {
    return table_add(t.modulators, t.total_dat_modul, MAX_MODUL, rec);
}
int tables_add_instrument(InstrumentTables& t, instrument_def* rec) {
    return table_add(t.instruments, t.total_instruments, MAX_INSTRUM, rec);
}
int tables_add_drum(InstrumentTables& t, drum_def* rec) {
    return table_add(t.drums, t.total_drums, DRUM_TABLE_SIZE, rec);
}

// Growth moves the array, so keep the returned index and not a pointer to a zone. The zones passed
// in must not lie in the table's own array, which is freed before they are copied.
int tables_add_sf2_zones(InstrumentTables& t, const sf2_zone_def* zones, int n) {
    int first = t.total_sf2_zones;
    if (first + n > t.sf2_zones_capacity) {
        // At least doubles the room: 100 zones added to an empty table give capacity 100, and 10
        // more give max(110, 200) = 200.
        int capacity = std::max(first + n, 2 * t.sf2_zones_capacity);
        auto* grown =
            static_cast<sf2_zone_def*>(mem_alloc(static_cast<long>(capacity * sizeof(sf2_zone_def))));
        std::copy(t.sf2_zones, t.sf2_zones + first, grown);
        mem_free(t.sf2_zones);
        t.sf2_zones = grown;
        t.sf2_zones_capacity = capacity;
    }
    std::copy(zones, zones + n, t.sf2_zones + first);
    // The copied zones still point to the caller's lists here; this loop moves each one to the
    // pool's copy, or to null when it has no modulators.
    for (int i = first; i < first + n; i++) {
        sf2_zone_def& z = t.sf2_zones[i];
        if (z.mod_count == 0) {
            z.mods = nullptr;
            continue;
        }
        if (t.sf2_mod_pool == nullptr) t.sf2_mod_pool = new Sf2ModPool;
        z.mods = t.sf2_mod_pool->intern(z.mods, z.mod_count);
    }
    t.total_sf2_zones = first + n;
    return first;
}

void tables_clear(InstrumentTables& t) {
    // The strings go first because table_clear frees the records that hold the only pointers to
    // them here.
    for (int i = 0; i < t.total_samples; i++) {
        t.samples[i]->nombre_arch = static_cast<char*>(mem_free(t.samples[i]->nombre_arch));
        t.samples[i]->sample_name = static_cast<char*>(mem_free(t.samples[i]->sample_name));
    }
    for (int i = 0; i < t.total_instruments; i++)
        t.instruments[i]->sf2_file = static_cast<char*>(mem_free(t.instruments[i]->sf2_file));
    table_clear(t.samples, t.total_samples);
    table_clear(t.envelopes, t.total_dat_envolv);
    table_clear(t.modulators, t.total_dat_modul);
    table_clear(t.instruments, t.total_instruments);
    table_clear(t.drums, t.total_drums);
    t.sf2_zones = static_cast<sf2_zone_def*>(mem_free(t.sf2_zones));
    t.total_sf2_zones = t.sf2_zones_capacity = 0;
    delete t.sf2_mod_pool;
    t.sf2_mod_pool = nullptr;
}

const modulator_def& instrument_modulator(const InstrumentTables& t, const instrument_def& ins) {
    // An index outside the table gets the default as well, not just -1. A reference to a table
    // record lasts until tables_clear.
    if (ins.modul >= 0 && ins.modul < t.total_dat_modul) return *t.modulators[ins.modul];
    return DEFAULT_MODULATION;
}
