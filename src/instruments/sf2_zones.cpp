/*
 * Flattens a preset into the list of instrument zones it plays. collect_zones follows the
 * SoundFont links from preset to preset zones, instrument and instrument zones, laying global
 * values under each zone's own; sf2_zone_count and sf2_zone are thin wrappers that run it afresh
 * at each call. Structural damage goes through refuse, which leaves a message in the sfinfo and
 * returns -1. The sample header functions work from the shdr array alone.
 */
#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "core/strings.h"
#include "instruments/sf2_detail.h"

namespace sf2_detail {

namespace {

const int MAX_SAMPLE_HEADERS = 65536;

struct Range {
    int first, last;  // last excluded
};

// The generators of bag b of a bag array, checked against the generator array.
bool gen_range(const std::vector<Sf2Bag>& bags, const std::vector<Sf2Generator>& gens, int b, Range* r) {
    // A zone's generators end where the next bag's begin, so the last bag only closes the one
    // before. With gen_index 0, 3, 7, bag 0 has generators 0 to 2, bag 1 has 3 to 6 and bag 2 is
    // refused.
    if (b < 0 || static_cast<size_t>(b) + 1 >= bags.size()) return false;
    r->first = bags[b].gen_index;
    r->last = bags[b + 1].gen_index;
    return r->first <= r->last && static_cast<size_t>(r->last) <= gens.size();
}

int check_ranges(sfinfo* sf, uint8_t lo, uint8_t hi, uint8_t vlo, uint8_t vhi) {
    if (lo > hi) return refuse(sf, "a key range runs from %d down to %d", lo, hi);
    if (vlo > vhi) return refuse(sf, "a velocity range runs from %d down to %d", vlo, vhi);
    return 0;
}

}  // namespace

int refuse(sfinfo* sf, const char* fmt, int a, int b) {
    bsprintf(sf->error, sizeof sf->error, fmt, a, b);
    error_set(ERR_FORMATO);
    return -1;
}

// out and full, when given, are filled in step, so the same index means the same zone. After -1
// the lists may still hold zones collected before the damage; check the result first.
int collect_zones(sfinfo* sf, int preset, bool honour, std::vector<Sf2ZoneData>* out,
                  std::vector<sf2_zone_def>* full) {
    out->clear();
    if (full) {
        full->clear();
        forget_collected_mods();
    }
    if ((sf->present & REQUIRED_ARRAYS) != REQUIRED_ARRAYS)
        return refuse(sf, "the file lacks preset, instrument or sample records", 0);
    // The last phdr record only marks where the preset before it ends, so three records make
    // presets 0 and 1.
    if (preset < 0 || static_cast<size_t>(preset) + 1 >= sf->phdr.size())
        return refuse(sf, "there is no preset %d", preset);
    int b0 = sf->phdr[preset].bag_index, b1 = sf->phdr[preset + 1].bag_index;
    if (b0 > b1 || static_cast<size_t>(b1) >= sf->pbag.size())
        return refuse(sf, "preset %d has a damaged zone list", preset);
    PresetZone preset_global;
    // Value-initialised, unlike the instrument side, which starts from instrument_defaults(): in
    // SoundFont, preset generators are offsets to the instrument's values.
    GenValues preset_global_gens{};
    ModList preset_global_mods;
    for (int b = b0; b < b1; b++) {
        Range pr;
        if (!gen_range(sf->pbag, sf->pgen, b, &pr))
            return refuse(sf, "preset zone %d has damaged generators", b);
        PresetZone pz = preset_global;
        GenValues pg = preset_global_gens;
        ModList pm = preset_global_mods;
        for (int g = pr.first; g < pr.last; g++) {
            apply_preset_gen(pz, sf->pgen[g]);
            set_gen(pg, sf->pgen[g]);
        }
        if (full) read_mods(sf->pbag, sf->pmod, b, pm);
        // The link to an instrument must be a zone's last generator. A zone without it plays
        // nothing itself: the first such zone supplies the globals only if it opens the preset,
        // and later ones are ignored. The empty test comes first because pr.last - 1 would lie
        // outside an empty range.
        if (pr.first == pr.last || sf->pgen[pr.last - 1].oper != GEN_INSTRUMENT) {
            // The preset's global zone.
            if (b == b0) preset_global = pz, preset_global_gens = pg, preset_global_mods = pm;
            continue;
        }
        if (honour && check_ranges(sf, pz.pri_nota, pz.ult_nota, pz.first_vel, pz.last_vel) != 0) return -1;
        int in = sf->pgen[pr.last - 1].amount;
        if (static_cast<size_t>(in) + 1 >= sf->inst.size())
            return refuse(sf, "preset zone %d links to instrument %d, which does not exist", b, in);
        int i0 = sf->inst[in].bag_index, i1 = sf->inst[in + 1].bag_index;
        if (i0 >= i1) return refuse(sf, "instrument %d has no zones", in);
        if (static_cast<size_t>(i1) >= sf->ibag.size())
            return refuse(sf, "instrument %d has a damaged zone list", in);
        Sf2ZoneData base;
        GenValues base_gens = instrument_defaults();
        ModList base_mods;
        Range gr;
        if (!gen_range(sf->ibag, sf->igen, i0, &gr))
            return refuse(sf, "instrument %d has damaged generators", in);
        // The same rule for instruments, with the sample link as last generator. Stepping i0 past
        // the global zone keeps it out of the list; an instrument with nothing else adds no zone.
        if (gr.first == gr.last || sf->igen[gr.last - 1].oper != GEN_SAMPLE_ID) {
            for (int g = gr.first; g < gr.last; g++) {
                apply_instrument_gen(base, sf->igen[g]);
                set_gen(base_gens, sf->igen[g]);
            }
            if (full) read_mods(sf->ibag, sf->imod, i0, base_mods);
            i0++;
        }
        for (int ib = i0; ib < i1; ib++) {
            Range zr;
            if (!gen_range(sf->ibag, sf->igen, ib, &zr))
                return refuse(sf, "instrument %d has damaged generators", in);
            // Only the first zone may go without a sample (the global zone); a later one has nothing to
            // play, and the extended forms pass it over as the reference player does.
            if (honour && (zr.first == zr.last || sf->igen[zr.last - 1].oper != GEN_SAMPLE_ID)) continue;
            Sf2ZoneData z = base;
            GenValues zg = base_gens;
            ModList zm = base_mods;
            for (int g = zr.first; g < zr.last; g++) {
                apply_instrument_gen(z, sf->igen[g]);
                set_gen(zg, sf->igen[g]);
            }
            if (full) read_mods(sf->ibag, sf->imod, ib, zm);
            // Checked before the narrowing below: a reversed range in the file is damage, while
            // one produced by narrowing only means no overlap.
            if (check_ranges(sf, z.pri_nota, z.ult_nota, z.first_vel, z.last_vel) != 0) return -1;
            if (honour) {
                // Keys 36 to 60 under a preset zone of 48 to 72 become 48 to 60; under 72 to 96
                // they become 72 to 60, which is empty, and the zone is dropped.
                z.pri_nota = std::max(z.pri_nota, pz.pri_nota);
                z.ult_nota = std::min(z.ult_nota, pz.ult_nota);
                z.first_vel = std::max(z.first_vel, pz.first_vel);
                z.last_vel = std::min(z.last_vel, pz.last_vel);
                z.attenuation += pz.attenuation;
                if (z.pri_nota > z.ult_nota || z.first_vel > z.last_vel) continue;
            }
            out->push_back(z);
            if (full) {
                fill_full_zone(full->emplace_back(), zg, pg, z);
                fill_mods(full->back(), zm, pm);
            }
        }
    }
    if (out->empty()) return refuse(sf, "preset %d links no instrument zone", preset);
    return static_cast<int>(out->size());
}

// The terminal record is not a sample: with ten headers, the last being EOS, the count is 9 and id
// 9 is refused.
int check_sample_ids(sfinfo* sf, const std::vector<Sf2ZoneData>& zones) {
    int count = sf2_sample_count(sf);
    for (const Sf2ZoneData& d : zones)
        if (d.sample_id >= count) return refuse(sf, "a zone names sample %d of %d", d.sample_id, count);
    return 0;
}

}  // namespace sf2_detail

using namespace sf2_detail;

int obtNumInstrumentos(const sfinfo* sf) {
    assert2(!sf->phdr.empty());
    return 1;
}

int sf2_zone_count(sfinfo* sf, int preset, bool honour_preset_zones) {
    std::vector<Sf2ZoneData> zones;
    return collect_zones(sf, preset, honour_preset_zones, &zones);
}

// zone_number counts in the list made with the same honour_preset_zones, so pass the value given
// to sf2_zone_count. Each call collects the whole preset again.
int sf2_zone(sfinfo* sf, Sf2ZoneData* zone, int preset, int zone_number, bool honour_preset_zones) {
    std::vector<Sf2ZoneData> zones;
    if (collect_zones(sf, preset, honour_preset_zones, &zones) < 0) return -1;
    if (zone_number < 0 || zone_number >= static_cast<int>(zones.size()))
        return refuse(sf, "preset %d has no zone %d", preset, zone_number);
    *zone = zones[zone_number];
    return 0;
}

int sf2_sample_count(const sfinfo* sf) {
    size_t limit = std::min<size_t>(sf->shdr.size(), MAX_SAMPLE_HEADERS);
    for (size_t i = 0; i < limit; i++)
        if (std::strcmp(sf->shdr[i].name, "EOS") == 0) return static_cast<int>(std::min<size_t>(i, 65535));
    // SoundFont 3 writers leave the terminal record's name empty; it is still the last record.
    if (!sf->shdr.empty() && sf->shdr.size() <= limit && sf->shdr.back().name[0] == '\0')
        return static_cast<int>(std::min<size_t>(sf->shdr.size() - 1, 65535));
    // The message is written through a const_cast, so the sfinfo passed in must not itself be a
    // const object.
    bsprintf(const_cast<sfinfo*>(sf)->error, sizeof sf->error,
             "the sample headers have no terminal EOS record");
    error_set(ERR_FORMATO);
    return -1;
}

void sf2_sample_header(const sfinfo* sf, Sf2SampleHeader* dest, int sample_number) {
    // The bound is the whole array, so the terminal record can be fetched too.
    assert2(sample_number >= 0 && static_cast<size_t>(sample_number) < sf->shdr.size());
    *dest = sf->shdr[sample_number];
}
