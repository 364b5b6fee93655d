// What the SoundFont mapping's three parts share: the generators' arithmetic (sf2_generators.cpp), the
// walk over a preset's zones (sf2_zones.cpp) and the building of instruments and kits (sf2_import.cpp).
#pragma once

#include <array>
#include <vector>

#include "instruments/sf2_mapping.h"

namespace sf2_detail {

enum Generator : uint16_t {
    GEN_START_OFS = 0,
    GEN_END_OFS = 1,
    GEN_LOOP_START_OFS = 2,
    GEN_LOOP_END_OFS = 3,
    GEN_START_COARSE = 4,
    GEN_END_COARSE = 12,
    GEN_PAN = 17,
    GEN_DELAY = 33,
    GEN_ATTACK = 34,
    GEN_HOLD = 35,
    GEN_DECAY = 36,
    GEN_SUSTAIN = 37,
    GEN_RELEASE = 38,
    GEN_INSTRUMENT = 41,
    GEN_KEY_RANGE = 43,
    GEN_VEL_RANGE = 44,
    GEN_LOOP_START_COARSE = 45,
    GEN_ATTENUATION = 48,
    GEN_LOOP_END_COARSE = 50,
    GEN_COARSE_TUNE = 51,
    GEN_FINE_TUNE = 52,
    GEN_SAMPLE_ID = 53,
    GEN_SAMPLE_MODES = 54,
    GEN_SCALE_TUNING = 56,
    GEN_EXCLUSIVE_CLASS = 57,
    GEN_ROOT_OVERRIDE = 58,
};

const uint16_t REQUIRED_ARRAYS = SF2_PHDR | SF2_PBAG | SF2_PGEN | SF2_INST | SF2_IBAG | SF2_IGEN | SF2_SHDR;

// Fills sf->error, sets the format error and returns -1.
int refuse(sfinfo* sf, const char* fmt, int a, int b = 0);

// What a preset zone contributes when preset zones are honoured.
struct PresetZone {
    uint8_t pri_nota = 0, ult_nota = 127, first_vel = 0, last_vel = 127;
    int attenuation = 0;
};

// Instrument-level generators: values replace, address offsets add.
void apply_instrument_gen(Sf2ZoneData& z, const Sf2Generator& g);
void apply_preset_gen(PresetZone& p, const Sf2Generator& g);

using GenValues = std::array<int, SF2_GENERATORS>;

// The SoundFont's default values (instrument level); the preset level starts at 0 everywhere.
GenValues instrument_defaults();
void set_gen(GenValues& v, const Sf2Generator& g);

using ModList = std::vector<sf2_mod_def>;

// The modulators of bag b: those of a zone replace identical ones of the global zone (`into`).
void read_mods(const std::vector<Sf2Bag>& bags, const std::vector<Sf2Modulator>& mods, int b, ModList& into);
// Preset modulators add to identical instrument ones, the others join them.
void fill_mods(sf2_zone_def& z, const ModList& instrument, const ModList& preset);
void fill_full_zone(sf2_zone_def& z, const GenValues& ig, const GenValues& pg, const Sf2ZoneData& d);

// Every zone of a preset, in the order of its instrument links; with `full` also every generator
// (preset level added to instrument level).
int collect_zones(sfinfo* sf, int preset, bool honour, std::vector<Sf2ZoneData>* out,
                  std::vector<sf2_zone_def>* full = nullptr);
// -1 (refused) when a zone names a sample the file does not have.
int check_sample_ids(sfinfo* sf, const std::vector<Sf2ZoneData>& zones);

}  // namespace sf2_detail
