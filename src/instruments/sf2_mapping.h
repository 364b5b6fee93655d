// Turns SoundFont 2 presets into the program's own instruments and drums.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "instruments/banks.h"
#include "instruments/sf2_reader.h"
#include "instruments/tables.h"

// One zone as read from the file: defaults, then the instrument's global zone, then the zone itself.
struct Sf2ZoneData {
    int sample_id = 0;
    int coarse_tune = 0;
    int fine_tune = 0;
    int root_override = -1;
    uint8_t pri_nota = 0, ult_nota = 127;
    uint8_t first_vel = 0, last_vel = 127;
    int sample_modes = 0;
    int32_t start_ofs = 0, end_ofs = 0, loop_start_ofs = 0, loop_end_ofs = 0;
    int delay = -12000, attack = -12000, hold = -12000, decay = -12000, release = -12000;  // timecents
    int sustain = 0;                                                                       // centibels
    int attenuation = 0;  // centibels, instrument plus preset zone
    int exclusive_class = 0;
    int pan = 0;             // 0.1 % units, -500..500
    int scale_tuning = 100;  // cents per key
};

// Messages of the mapping go to the definition compiler's reporter: warnings (errors == false) or
// errors that the compiler counts.
using Sf2Report = std::function<void(bool error, const char* text)>;

int obtNumInstrumentos(const sfinfo* sf);
// Zones of a preset (index into phdr), -1 when the preset's structure is damaged (sf->error says why).
// With `honour_preset_zones` the preset zones' key and velocity ranges narrow each instrument zone
// (zones left empty are passed over) and their attenuation adds to the zone's.
int sf2_zone_count(sfinfo* sf, int preset, bool honour_preset_zones = false);
int sf2_zone(sfinfo* sf, Sf2ZoneData* zone, int preset, int zone_number, bool honour_preset_zones = false);
// Sample headers before the terminal "EOS" record; -1 when there is none within the first 65536.
int sf2_sample_count(const sfinfo* sf);
void sf2_sample_header(const sfinfo* sf, Sf2SampleHeader* dest, int sample_number);

// Envelope steps and levels of the engine from SoundFont units.
int sf2_timecents_steps(int timecents, double step_ms);
int sf2_sustain_level(int centibels);

// Samples already registered per resolved SoundFont path, so a file used by many presets is
// registered once (the extended forms only).
using Sf2SampleBases = std::map<std::string, int>;

// The SoundFont form of an instrument entry: preset 0 of the file at `path` (already resolved).
// Returns 0, or -1 after reporting an error (the instrument is not stored).
int sf2_build_instrument(InstrumentTables& t, const char* path, int level_offset, int transpose,
                         instrument_def* ins, const Sf2Report& report);
// The same for the preset with the given SoundFont bank and preset number.
int sf2_build_instrument_preset(InstrumentTables& t, Sf2SampleBases& bases, const char* path,
                                int level_offset, int transpose, int sf2_bank, int sf2_preset,
                                instrument_def* ins, const Sf2Report& report);
struct Sf2ImportCounts {
    int instruments = 0, kits = 0, drums = 0, samples = 0, skipped = 0;
    // The first melodic preset's instrument and the first kit's first drum (kits by number, keys upwards);
    // -1 when the file has none.
    int first_instrument = -1, first_drum = -1;
};
// A whole file: melodic presets become instruments of (bank, program), percussion presets (bank 128)
// become drum kits. Files imported one after the other stack: a later file's preset replaces an
// earlier one of the same bank and program, and its kit replaces the whole kit of that number, while
// what it lacks stays as the earlier files left it. Returns 0, or -1 after reporting an error.
int sf2_import(InstrumentTables& t, BankSet* juego, Sf2SampleBases& bases, const char* path, int level_offset,
               const Sf2Report& report, Sf2ImportCounts* counts = nullptr);
