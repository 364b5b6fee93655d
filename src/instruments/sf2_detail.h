// What the SoundFont mapping's three parts share: the generators' arithmetic (sf2_generators.cpp), the
// walk over a preset's zones (sf2_zones.cpp) and the building of instruments and kits (sf2_import.cpp).
#pragma once

#include <array>
#include <vector>

#include "instruments/sf2_generator_ids.h"
#include "instruments/sf2_mapping.h"

namespace sf2_detail {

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
// Preset modulators add to identical instrument ones, the others join them. The zone points to a list
// kept until forget_collected_mods (collect_zones calls it when it starts).
void fill_mods(sf2_zone_def& z, const ModList& instrument, const ModList& preset);
void forget_collected_mods();
void fill_full_zone(sf2_zone_def& z, const GenValues& ig, const GenValues& pg, const Sf2ZoneData& d);

// Every zone of a preset, in the order of its instrument links; with `full` also every generator
// (preset level added to instrument level) and modulator. The modulator lists of `full` stay valid until
// the next call with `full` on the same thread: store the zones before (tables_add_sf2_zones copies them).
int collect_zones(sfinfo* sf, int preset, bool honour, std::vector<Sf2ZoneData>* out,
                  std::vector<sf2_zone_def>* full = nullptr);
// -1 (refused) when a zone names a sample the file does not have.
int check_sample_ids(sfinfo* sf, const std::vector<Sf2ZoneData>& zones);

}  // namespace sf2_detail
