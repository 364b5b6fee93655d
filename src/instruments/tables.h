// The instrument tables: samples, envelopes, modulators, melodic instruments and drums, filled once by
// the definition compiler and read by index by the engine.
#pragma once

#include <compare>
#include <cstdint>

const int MAX_SAMPLES = 4096;
const int MAX_ENVOLV = 512;
const int MAX_MODUL = 256;
const int MAX_INSTRUM = 1024;
const int MAX_PERCUSION = 1024;  // drums a definition file may define
// The drum table's room: a SoundFont's kits (a GM SoundFont has a dozen of up to 128 keys each) may go
// past the definition language's limit.
const int DRUM_TABLE_SIZE = 4096;
const int ZONE_MAX = 192;

// Sizes of the records as the dump files and the memory listing give them (32-bit layout, natural
// alignment); the in-memory structs below may be larger.
const int SAMPLE_DEF_FILE_SIZE = 72;
const int ENVELOPE_DEF_FILE_SIZE = 16;
const int MODULATOR_DEF_FILE_SIZE = 12;
const int INSTRUMENT_DEF_FILE_SIZE = 7892;
const int DRUM_DEF_FILE_SIZE = 20;

// A position inside a sample: whole frames plus a fraction in 1/65536 of a frame.
struct SamplePos {
    int32_t whole = 0;
    uint16_t frac = 0;

    friend constexpr bool operator==(SamplePos a, SamplePos b) = default;
    friend constexpr std::strong_ordering operator<=>(SamplePos a, SamplePos b) {
        if (auto c = a.whole <=> b.whole; c != 0) return c;
        return a.frac <=> b.frac;
    }
};

constexpr SamplePos operator-(SamplePos a, SamplePos b) {
    int32_t whole = a.whole - b.whole;
    int32_t frac = int32_t{a.frac} - int32_t{b.frac};
    if (frac < 0) {
        frac += 65536;
        whole -= 1;
    }
    return SamplePos{whole, static_cast<uint16_t>(frac)};
}

constexpr SamplePos operator+(SamplePos a, SamplePos b) {
    int32_t frac = int32_t{a.frac} + int32_t{b.frac};
    return SamplePos{a.whole + b.whole + (frac >> 16), static_cast<uint16_t>(frac & 0xFFFF)};
}

// Bits of sample_def::info and declared_info.
enum : uint16_t {
    SAMPLE_KIND_RAW = 0,
    SAMPLE_KIND_WAV = 1,
    SAMPLE_KIND_WCS = 2,
    SAMPLE_KIND_SF2 = 3,
    SAMPLE_KIND_SF3 = 4,  // an Ogg Vorbis stream inside a SoundFont file
    SAMPLE_INFO_KIND_MASK = 0x07,
    SAMPLE_INFO_S16 = 0x08,
    SAMPLE_INFO_SIGNED = 0x10,
    SAMPLE_INFO_STEREO = 0x20,
    SAMPLE_INFO_NEEDED = 0x40,
};

struct sample_def {
    int16_t* datos = nullptr;  // owned by the sample store; null while not loaded
    int32_t length = 0;
    SamplePos end_pos;
    SamplePos loop_start;
    SamplePos loop_end;
    SamplePos loop_length;
    int32_t tuning_cents = 0;
    uint32_t rate = 44100;  // Hz; definition files give 16 bits, SoundFont headers 32
    int16_t fine_tune = 0;
    uint8_t root_key = 69;
    uint8_t looped = 0;
    uint8_t lead_frames = 0;  // zero frames before the data (the guard a loop's window may reach back into)
    uint16_t info = 0;
    uint16_t declared_info = 0;
    int32_t sf2_begin = 0;
    int32_t sf2_end = 0;
    char* nombre_arch = nullptr;
    char* sample_name = nullptr;
};

struct envelope_def {
    int16_t delay = 0;
    int16_t attack = 0;
    int16_t hold = 0;
    int16_t decay = 0;
    int16_t sustain = 0;
    int16_t release = 0;
    int16_t cut_release = 0;
    int16_t reserved = 0;
};

struct modulator_def {
    float rate = 0.0f;  // Hz
    int32_t delay = 0;  // ms
    int16_t pitch_depth = 0;
    int16_t level_depth = 0;
};

// What an instrument with modul -1 uses.
const modulator_def DEFAULT_MODULATION{5.376f, 0, 0, 0};

struct zone_def {
    uint8_t pri_nota = 0;
    uint8_t ult_nota = 0;
    uint8_t first_vel = 0;
    uint8_t last_vel = 0;
    uint8_t loop_on = 0;
    uint8_t reserved[3] = {0, 0, 0};
    int32_t loop_start_ofs = 0;
    int32_t loop_end_ofs = 0;
    int16_t coarse_tune = 0;
    int16_t fine_tune = 0;
    envelope_def env;  // delay..cut_release, then the always-zero word
};

// A SoundFont zone as the file means it (the extended SoundFont forms): the generators in SoundFont
// units, preset-level values already added to instrument-level ones, the sample and the key and velocity
// ranges of both levels intersected. A note sounds every zone whose ranges hold it.
const int SF2_GENERATORS = 61;
const int SF2_ZONE_MODULATORS = 64;  // a zone's own modulators beyond these are left out
struct sf2_mod_def {
    uint16_t src = 0, dest = 0, amt_src = 0, trans = 0;
    int16_t amount = 0;
    // A preset-level modulator that no instrument modulator of the zone matches: it adds to an identical
    // default instead of replacing it.
    uint8_t preset_level = 0;
};
struct sf2_zone_def {
    int16_t gen[SF2_GENERATORS] = {};
    // The instrument and preset modulators of the zone. Zones of the table point into its pool of lists
    // (`tables_add_sf2_zones`), where zones with the same modulators share one list.
    const sf2_mod_def* mods = nullptr;
    uint8_t mod_count = 0;
    int16_t sample = 0;  // index into the sample table
    uint8_t key_lo = 0, key_hi = 127, vel_lo = 0, vel_hi = 127;
    float level = 1.0f;  // the import's level offset as an amplitude factor
};

struct instrument_def {
    char* sf2_file = nullptr;
    // Zones in InstrumentTables::sf2_zones; a count above 0 selects the SoundFont voice model.
    int32_t sf2_first = 0;
    int32_t sf2_count = 0;
    uint8_t zone_count = 0;
    uint8_t key_divisor = 1;
    uint8_t used = 0;
    uint8_t reserved = 0;
    int16_t modul = -1;
    int16_t envolv = -1;
    int16_t envolv2 = -1;
    int16_t env_flt = -1;
    int8_t flt_env_depth = 0;
    int8_t pitch_env_depth = 0;
    int8_t transpose = 0;
    uint8_t resonance = 0;
    int16_t zone_sample[ZONE_MAX] = {};
    uint8_t zone_level[ZONE_MAX] = {};
    uint8_t zone_cutoff[ZONE_MAX] = {};
    uint8_t zone_last_key[ZONE_MAX] = {};
    zone_def zones[ZONE_MAX];
    // The keys the song plays (after `transpose`), bit k of word k / 64: a SoundFont instrument's zones
    // that hold none of them need no sample loaded (nor decoded, for a SoundFont 3 file).
    uint64_t used_keys[2] = {0, 0};
};

struct drum_def {
    uint8_t defined = 1;
    uint8_t used = 0;
    int16_t envolv = -1;
    int16_t envolv2 = -1;
    int16_t env_flt = -1;
    int8_t flt_env_depth = 0;
    int8_t pitch_env_depth = 0;
    uint8_t exclusive_class = 0;
    int8_t transpose = 0;
    int16_t sample = 0;
    uint8_t level = 64;
    uint8_t cutoff = 127;
    int8_t pan = 0;
    uint8_t reserved[3] = {0, 0, 0};
    // The SoundFont zones of the kit from the first to the last that covers key `sf2_key`, as in
    // instrument_def: the keys of a kit share its zones, and a note plays those that hold it.
    int32_t sf2_first = 0;
    int32_t sf2_count = 0;
    uint8_t sf2_key = 0;
};

// Identical modulator lists of SoundFont zones, stored once (tables.cpp).
struct Sf2ModPool;

// The five tables. Records are allocated one by one and owned by the table; a record's index is the
// order of definition and never changes. Build a fresh one with `InstrumentTables t{};`.
struct InstrumentTables {
    sample_def* samples[MAX_SAMPLES];
    int total_samples;
    envelope_def* envelopes[MAX_ENVOLV];
    int total_dat_envolv;
    modulator_def* modulators[MAX_MODUL];
    int total_dat_modul;
    instrument_def* instruments[MAX_INSTRUM];
    int total_instruments;
    drum_def* drums[DRUM_TABLE_SIZE];
    int total_drums;
    // SoundFont zones, unlimited in number: one growing array, owned here.
    sf2_zone_def* sf2_zones;
    int total_sf2_zones;
    int sf2_zones_capacity;
    Sf2ModPool* sf2_mod_pool;  // the zones' modulator lists; created with the first list
};

// New records with the defaults above, allocated through mem_alloc.
sample_def* sample_new();
envelope_def* envelope_new();
modulator_def* modulator_new();
instrument_def* instrument_new();
drum_def* drum_new();

// Append a record: returns its index, or -1 when the table is full (the caller keeps the record).
int tables_add_sample(InstrumentTables& t, sample_def* rec);
int tables_add_envelope(InstrumentTables& t, envelope_def* rec);
int tables_add_modulator(InstrumentTables& t, modulator_def* rec);
int tables_add_instrument(InstrumentTables& t, instrument_def* rec);
int tables_add_drum(InstrumentTables& t, drum_def* rec);

// Appends zones to the SoundFont zone table; returns the index of the first. The zones' modulator lists
// are copied into the table's pool (the caller's lists may go afterwards).
int tables_add_sf2_zones(InstrumentTables& t, const sf2_zone_def* zones, int n);

// Frees every record and the strings they own (not sample data) and sets every count to 0.
void tables_clear(InstrumentTables& t);

// The modulator an instrument plays with: its own, or the default one for -1.
const modulator_def& instrument_modulator(const InstrumentTables& t, const instrument_def& ins);
