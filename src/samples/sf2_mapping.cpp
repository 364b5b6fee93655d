/*
 * Turns the presets of a SoundFont file into instruments, drums, envelopes and zones of the
 * instrument tables. read_file fills an sfinfo, collect_zones flattens the links from preset to
 * instrument to sample into a plain zone list, and build_from_zones or import_kit writes that list
 * into the tables. Samples are registered as byte ranges of the file, without their data, and a
 * zone's sample number becomes a table index by adding the file's base. Helpers that refuse a file
 * leave the reason in sf->error, and their callers pass it to the report callback.
 */
#include "samples/sf2_mapping.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/memory.h"
#include "core/strings.h"

namespace {

// The values are the operator numbers of the SoundFont 2 format, so they must not be renumbered.
// Generators without a name here still reach the extended zones through set_gen, which works by
// number.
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

// Limits the search for the terminal record in sf2_sample_count.
const int MAX_SAMPLE_HEADERS = 65536;
const int PERCUSSION_BANK = 128;
// The modulator arrays are not in the mask: a file without them still loads, as read_mods cuts its
// range to the records present.
const uint16_t REQUIRED_ARRAYS = SF2_PHDR | SF2_PBAG | SF2_PGEN | SF2_INST | SF2_IBAG | SF2_IGEN | SF2_SHDR;

// Leaves the message in sf->error and returns -1, so a check can return its result directly.
// Nothing is shown to the user until a caller reports that text.
int refuse(sfinfo* sf, const char* fmt, int a, int b = 0) {
    bsprintf(sf->error, sizeof sf->error, fmt, a, b);
    error_set(ERR_FORMATO);
    return -1;
}

// Instrument-level generators: values replace, address offsets add.
void apply_instrument_gen(Sf2ZoneData& z, const Sf2Generator& g) {
    // Most amounts are signed numbers, but a sample number is read unsigned and a range as two
    // separate bytes.
    int v = g.signed_amount();
    switch (g.oper) {
        case GEN_SAMPLE_ID:
            z.sample_id = g.amount;
            break;
        case GEN_COARSE_TUNE:
            z.coarse_tune = v;
            break;
        case GEN_FINE_TUNE:
            z.fine_tune = v;
            break;
        case GEN_ROOT_OVERRIDE:
            z.root_override = v;
            break;
        case GEN_KEY_RANGE:
            z.pri_nota = g.lo();
            z.ult_nota = g.hi();
            break;
        case GEN_VEL_RANGE:
            z.first_vel = g.lo();
            z.last_vel = g.hi();
            break;
        case GEN_SAMPLE_MODES:
            // Bit 0 is the one fill_zone and import_kit test to decide whether the zone loops.
            z.sample_modes = g.amount & 3;
            break;
        case GEN_START_OFS:
            z.start_ofs += v;
            break;
        case GEN_START_COARSE:
            // Coarse offsets count in units of 32768 frames and add to the fine part: coarse 2
            // with fine -100 gives 65436.
            z.start_ofs += 32768 * v;
            break;
        case GEN_END_OFS:
            z.end_ofs += v;
            break;
        case GEN_END_COARSE:
            z.end_ofs += 32768 * v;
            break;
        case GEN_LOOP_START_OFS:
            z.loop_start_ofs += v;
            break;
        case GEN_LOOP_START_COARSE:
            z.loop_start_ofs += 32768 * v;
            break;
        case GEN_LOOP_END_OFS:
            z.loop_end_ofs += v;
            break;
        case GEN_LOOP_END_COARSE:
            z.loop_end_ofs += 32768 * v;
            break;
        case GEN_DELAY:
            z.delay = v;
            break;
        case GEN_ATTACK:
            z.attack = v;
            break;
        case GEN_HOLD:
            z.hold = v;
            break;
        case GEN_DECAY:
            z.decay = v;
            break;
        case GEN_SUSTAIN:
            z.sustain = v;
            break;
        case GEN_RELEASE:
            z.release = v;
            break;
        case GEN_ATTENUATION:
            z.attenuation = v;
            break;
        case GEN_EXCLUSIVE_CLASS:
            z.exclusive_class = v;
            break;
        case GEN_PAN:
            z.pan = v;
            break;
        case GEN_SCALE_TUNING:
            z.scale_tuning = v;
            break;
        default:
            break;
    }
}

// What a preset zone contributes when preset zones are honoured.
struct PresetZone {
    // The defaults cover the full key and velocity range with no attenuation, so a preset zone
    // without these generators narrows and changes nothing.
    uint8_t pri_nota = 0, ult_nota = 127, first_vel = 0, last_vel = 127;
    int attenuation = 0;
};

// Values replace those copied from the preset's global zone. Other generators reach the extended
// zones through set_gen instead.
void apply_preset_gen(PresetZone& p, const Sf2Generator& g) {
    if (g.oper == GEN_KEY_RANGE) {
        p.pri_nota = g.lo();
        p.ult_nota = g.hi();
    } else if (g.oper == GEN_VEL_RANGE) {
        p.first_vel = g.lo();
        p.last_vel = g.hi();
    } else if (g.oper == GEN_ATTENUATION) {
        p.attenuation = g.signed_amount();
    }
}

struct Range {
    int first, last;  // last excluded
};

// The generators of bag b of a bag array, checked against the generator array.
bool gen_range(const std::vector<Sf2Bag>& bags, const std::vector<Sf2Generator>& gens, int b, Range* r) {
    // A bag ends where the next one begins, so the array needs one more entry after the last real
    // bag. With start indexes 0, 3 and 7, bag 1 holds generators 3 to 6. An empty bag is valid.
    if (b < 0 || static_cast<size_t>(b) + 1 >= bags.size()) return false;
    r->first = bags[b].gen_index;
    r->last = bags[b + 1].gen_index;
    return r->first <= r->last && static_cast<size_t>(r->last) <= gens.size();
}

int check_ranges(sfinfo* sf, uint8_t lo, uint8_t hi, uint8_t vlo, uint8_t vhi) {
    // Equal ends are fine and mean a single key or velocity.
    if (lo > hi) return refuse(sf, "a key range runs from %d down to %d", lo, hi);
    if (vlo > vhi) return refuse(sf, "a velocity range runs from %d down to %d", vlo, vhi);
    return 0;
}

using GenValues = std::array<int, SF2_GENERATORS>;

// The SoundFont's default values (instrument level); the preset level starts at 0 everywhere.
GenValues instrument_defaults() {
    // Generators not listed below start at 0.
    GenValues g{};
    // These are times in timecents: -12000 is 2 to the power -10 of a second, about 1 ms.
    for (int i : {21, 23, 25, 26, 27, 28, 30, 33, 34, 35, 36, 38}) g[i] = -12000;
    g[8] = 13500;  // initialFilterFc
    // Ranges hold the low end in the low byte and the high end in the high byte, so this is 0 to
    // 127.
    g[43] = 127 << 8;
    g[44] = 127 << 8;
    // -1 means that no fixed key, fixed velocity or root key is given.
    g[46] = g[47] = g[58] = -1;
    g[56] = 100;  // scaleTuning
    return g;
}

// Generators that exist only at instrument level: offsets, ranges, links, fixed key and velocity,
// sample modes, exclusive class, root key; the rest of a preset zone adds to the instrument zone.
bool instrument_only(int g) {
    // For example, 43 (key range) is true, so the preset's value stays out of the sum, while 48
    // (attenuation) is false and both levels add up.
    return g <= 4 || g == 12 || (g >= 41 && g <= 47) || g == 50 || (g >= 53 && g <= 55) || g >= 57 ||
           g == 14 || (g >= 18 && g <= 20);
}

void set_gen(GenValues& v, const Sf2Generator& g) {
    // The operator number comes from the file, so one beyond the array is ignored rather than
    // written out of bounds.
    if (g.oper < SF2_GENERATORS) v[g.oper] = g.signed_amount();
}

using ModList = std::vector<sf2_mod_def>;

// The amount is left out on purpose of the comparison: it is the part that read_mods replaces and
// fill_mods adds up.
bool same_modulator(const sf2_mod_def& a, const sf2_mod_def& b) {
    return a.src == b.src && a.dest == b.dest && a.amt_src == b.amt_src && a.trans == b.trans;
}

// The modulators of bag b: those of a zone replace identical ones of the global zone (`into`).
void read_mods(const std::vector<Sf2Bag>& bags, const std::vector<Sf2Modulator>& mods, int b, ModList& into) {
    if (b < 0 || static_cast<size_t>(b) + 1 >= bags.size()) return;
    // Unlike generators, modulators that reach past the array are cut off without refusing the
    // file. A start beyond the end leaves the loop empty.
    size_t last = std::min<size_t>(bags[b + 1].mod_index, mods.size());
    for (size_t i = bags[b].mod_index; i < last; i++) {
        const Sf2Modulator& m = mods[i];
        sf2_mod_def d{m.src_oper, m.dest_oper, m.amt_src_oper, m.trans_oper, m.amount};
        auto same = std::find_if(into.begin(), into.end(),
                                 [&](const sf2_mod_def& o) { return same_modulator(o, d); });
        if (same != into.end())
            *same = d;
        else
            into.push_back(d);
    }
}

// Preset modulators add to identical instrument ones, the others join them.
void fill_mods(sf2_zone_def& z, const ModList& instrument, const ModList& preset) {
    ModList all = instrument;
    for (const sf2_mod_def& p : preset) {
        auto same =
            std::find_if(all.begin(), all.end(), [&](const sf2_mod_def& o) { return same_modulator(o, p); });
        // The sum is made in int and then limited to 16 bits, so 30000 + 5000 becomes 32767 and
        // does not wrap round.
        if (same != all.end())
            same->amount = static_cast<int16_t>(std::clamp(same->amount + p.amount, -32768, 32767));
        else
            all.push_back(p);
    }
    // Instrument modulators stand first in the list, so when there are too many, those a preset
    // added at the end are the first to be lost.
    z.mod_count = static_cast<uint8_t>(std::min<size_t>(all.size(), SF2_ZONE_MODULATORS));
    std::copy(all.begin(), all.begin() + z.mod_count, z.mods);
}

void fill_full_zone(sf2_zone_def& z, const GenValues& ig, const GenValues& pg, const Sf2ZoneData& d) {
    for (int i = 0; i < SF2_GENERATORS; i++) {
        // An instrument pan of 100 with a preset pan of -50 gives 50. Sums outside 16 bits are
        // held at the limit.
        int v = instrument_only(i) ? ig[i] : ig[i] + pg[i];
        z.gen[i] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
    }
    z.sample = static_cast<int16_t>(d.sample_id);  // made absolute when the zones are stored
    // The ranges come from the merged zone, which collect_zones has already narrowed to the
    // preset's. The raw range generators in z.gen keep the instrument's own values.
    z.key_lo = d.pri_nota;
    z.key_hi = d.ult_nota;
    z.vel_lo = d.first_vel;
    z.vel_hi = d.last_vel;
}

// Every zone of a preset, in the order of its instrument links; with `full` also every generator
// (preset level added to instrument level).
int collect_zones(sfinfo* sf, int preset, bool honour, std::vector<Sf2ZoneData>* out,
                  std::vector<sf2_zone_def>* full = nullptr) {
    // Clearing first lets sf2_import reuse the same vectors for one preset after another.
    out->clear();
    if (full) full->clear();
    if ((sf->present & REQUIRED_ARRAYS) != REQUIRED_ARRAYS)
        return refuse(sf, "the file lacks preset, instrument or sample records", 0);
    // The last preset header is a terminal record that marks where the bags of the real last
    // preset end, so it cannot be asked for itself.
    if (preset < 0 || static_cast<size_t>(preset) + 1 >= sf->phdr.size())
        return refuse(sf, "there is no preset %d", preset);
    int b0 = sf->phdr[preset].bag_index, b1 = sf->phdr[preset + 1].bag_index;
    if (b0 > b1 || static_cast<size_t>(b1) >= sf->pbag.size())
        return refuse(sf, "preset %d has a damaged zone list", preset);
    PresetZone preset_global;
    GenValues preset_global_gens{};
    ModList preset_global_mods;
    for (int b = b0; b < b1; b++) {
        Range pr;
        if (!gen_range(sf->pbag, sf->pgen, b, &pr))
            return refuse(sf, "preset zone %d has damaged generators", b);
        // Each zone starts from a copy of the global values, so its own generators override them
        // without reaching the next zone.
        PresetZone pz = preset_global;
        GenValues pg = preset_global_gens;
        ModList pm = preset_global_mods;
        for (int g = pr.first; g < pr.last; g++) {
            apply_preset_gen(pz, sf->pgen[g]);
            set_gen(pg, sf->pgen[g]);
        }
        if (full) read_mods(sf->pbag, sf->pmod, b, pm);
        // A preset zone is a real one when its last generator links an instrument. The first bag
        // without such a link sets the global values; later ones are ignored.
        if (pr.first == pr.last || sf->pgen[pr.last - 1].oper != GEN_INSTRUMENT) {
            // The preset's global zone.
            if (b == b0) preset_global = pz, preset_global_gens = pg, preset_global_mods = pm;
            continue;
        }
        if (honour && check_ranges(sf, pz.pri_nota, pz.ult_nota, pz.first_vel, pz.last_vel) != 0) return -1;
        int in = sf->pgen[pr.last - 1].amount;
        // The terminal instrument record is excluded too, as the entry after it would be needed to
        // find where its bags end.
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
        // The first bag of an instrument is its global zone when it does not end in a sample
        // number. Its values go into the base, and i0 moves on so that the loop below does not
        // take it for a playable zone.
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
            // As at preset level, the zone works on copies of the instrument's global values.
            Sf2ZoneData z = base;
            GenValues zg = base_gens;
            ModList zm = base_mods;
            for (int g = zr.first; g < zr.last; g++) {
                apply_instrument_gen(z, sf->igen[g]);
                set_gen(zg, sf->igen[g]);
            }
            if (full) read_mods(sf->ibag, sf->imod, ib, zm);
            if (check_ranges(sf, z.pri_nota, z.ult_nota, z.first_vel, z.last_vel) != 0) return -1;
            // The zone keeps the overlap of both ranges: instrument keys 48 to 84 under preset
            // keys 60 to 127 become 60 to 84. Without an overlap it could not sound and is
            // dropped. Attenuation adds up, and with honour off the preset's range and attenuation
            // have no effect on the plain zones.
            if (honour) {
                z.pri_nota = std::max(z.pri_nota, pz.pri_nota);
                z.ult_nota = std::min(z.ult_nota, pz.ult_nota);
                z.first_vel = std::max(z.first_vel, pz.first_vel);
                z.last_vel = std::min(z.last_vel, pz.last_vel);
                z.attenuation += pz.attenuation;
                if (z.pri_nota > z.ult_nota || z.first_vel > z.last_vel) continue;
            }
            out->push_back(z);
            if (full) {
                // Filled after the narrowing, and in step with out, so entry i of both lists
                // describes the same zone.
                fill_full_zone(full->emplace_back(), zg, pg, z);
                fill_mods(full->back(), zm, pm);
            }
        }
    }
    // A preset whose zones were all dropped counts as a failure, so a successful result is at
    // least 1.
    if (out->empty()) return refuse(sf, "preset %d links no instrument zone", preset);
    return static_cast<int>(out->size());
}

uint8_t clamp_u8(double v) {
    // The cast cuts off the fraction, so 32.9 becomes 32. import_kit rounds before calling.
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

// 10^(-cB/200): the amplitude of an attenuation in centibels.
double attenuation_gain(int centibels) {
    // 60 cB gives about 0.5 and 200 cB gives 0.1. A negative attenuation counts as 0, so the gain
    // does not exceed 1.
    return std::pow(10.0, -std::max(centibels, 0) / 200.0);
}

envelope_def zone_envelope(const Sf2ZoneData& d) {
    envelope_def e;
    // Timecents become counts of envelope steps, with the step length in milliseconds as the
    // second argument. An attack of -1200 timecents is 500 ms, which makes 106 steps of 4.7 ms.
    e.delay = static_cast<int16_t>(sf2_timecents_steps(d.delay, 4.7));
    e.attack = static_cast<int16_t>(sf2_timecents_steps(d.attack, 4.7));
    e.hold = static_cast<int16_t>(sf2_timecents_steps(d.hold, 6.5));
    e.decay = static_cast<int16_t>(sf2_timecents_steps(d.decay, 36));
    e.sustain = static_cast<int16_t>(sf2_sustain_level(d.sustain));
    e.release = static_cast<int16_t>(sf2_timecents_steps(d.release, 36));
    // The cut release is the normal one, limited to 8 steps.
    e.cut_release = std::min<int16_t>(e.release, 8);
    return e;
}

bool read_file(sfinfo* sf, const char* path, const Sf2Report& report) {
    sf2_init(sf);
    if (sf2_read(sf, path) == 0) return true;
    char text[256];
    // A text in sf->error explains what is wrong with the file's contents and goes first. Without
    // it the error code tells the cause, and a missing file gets a hint on where to find one.
    if (sf->error[0] != '\0')
        bsprintf(text, sizeof text, "error leyendo '%s': %s", path, sf->error);
    else if (error_code_now() == KERR_ENOENT)
        bsprintf(text, sizeof text,
                 "error leyendo '%s': %s (install a General MIDI SoundFont, such as Debian's "
                 "timgm6mb-soundfont package, or name one with -s FILE)",
                 path, error_text(KERR_ENOENT));
    else
        bsprintf(text, sizeof text, "error leyendo '%s': %s", path, error_text(error_code_now()));
    report(true, text);
    return false;
}

// Shows the text that refuse or a reader left in sf->error, so it must run before another failure
// overwrites it. The flag true marks an error; warn passes false.
void report_sf(sfinfo* sf, const char* path, const Sf2Report& report) {
    char text[256];
    bsprintf(text, sizeof text, "'%s': %s", path, sf->error);
    report(true, text);
}

// Registers every sample of the file; returns the index of the first, or -1 after reporting.
int register_samples(InstrumentTables& t, sfinfo* sf, const char* path, const Sf2Report& report) {
    int count = sf2_sample_count(sf);
    if (count < 0) {
        report_sf(sf, path, report);
        return -1;
    }
    if (sf->smpl_offset < 0 && count > 0) {
        refuse(sf, "the file has no sample data", 0);
        report_sf(sf, path, report);
        return -1;
    }
    // Samples are added one after another, so sample n of the file ends up at base + n. The zones
    // depend on that when they turn a sample number into a table index.
    int base = t.total_samples;
    for (int i = 0; i < count; i++) {
        const Sf2SampleHeader& h = sf->shdr[i];
        // Positions count 16-bit frames, hence the factor of 2. The product is made in 64 bits
        // because a large end from the file would overflow 32.
        if (h.start > h.end || static_cast<uint64_t>(h.end) * 2 > sf->smpl_size) {
            refuse(sf, "sample %d lies outside the sample data", i);
            report_sf(sf, path, report);
            return -1;
        }
        if (t.total_samples >= MAX_SAMPLES) {
            char text[128];
            bsprintf(text, sizeof text, "Too many samples defined (max. %d)", MAX_SAMPLES);
            report(true, text);
            return -1;
        }
        sample_def* s = sample_new();
        s->nombre_arch = cad_dup(path);
        s->sample_name = cad_dup(h.name);
        s->rate = static_cast<uint16_t>(h.sample_rate);
        // The header's correction is what to apply on playback; fine_tune is the sample's own deviation.
        s->fine_tune = static_cast<int16_t>(-h.correction);
        s->root_key = h.original_key <= 127 ? h.original_key : 60;  // 255 marks an unpitched sample
        // Header positions count from the start of the whole sample pool, and here they become
        // relative to this sample, with the loop held inside it. Start 1000, end 5000 and loop
        // 2000 to 4900 give a loop of 1000 to 3900.
        s->loop_start = SamplePos{static_cast<int32_t>(std::max(h.start_loop, h.start) - h.start), 0};
        s->loop_end = SamplePos{static_cast<int32_t>(std::min(h.end_loop, h.end) - h.start), 0};
        // Byte offsets into the file, which sample_load uses to read this range: a pool at offset
        // 500 and a start of 1000 give 2500.
        s->sf2_begin = sf->smpl_offset + 2 * static_cast<int32_t>(h.start);
        s->sf2_end = sf->smpl_offset + 2 * static_cast<int32_t>(h.end);
        s->declared_info = SAMPLE_KIND_SF2 | SAMPLE_INFO_S16 | SAMPLE_INFO_SIGNED;
        tables_add_sample(t, s);
    }
    return base;
}

int registered_base(InstrumentTables& t, Sf2SampleBases& bases, sfinfo* sf, const char* path,
                    const Sf2Report& report) {
    auto it = bases.find(path);
    // A file whose samples are already in the table is not registered again, so several
    // instruments can share them. A failed registration is not remembered.
    if (it != bases.end()) return it->second;
    int base = register_samples(t, sf, path, report);
    if (base >= 0) bases[path] = base;
    return base;
}

void fill_header(instrument_def* ins, const char* path, int transpose) {
    // The instrument gets its own copy of the name; sf2_import frees it when the instrument is not
    // kept.
    ins->sf2_file = cad_dup(path);
    // -1 stands for no table entry, since 0 is a valid index.
    ins->modul = ins->envolv = ins->envolv2 = ins->env_flt = -1;
    ins->flt_env_depth = ins->pitch_env_depth = 0;
    ins->resonance = 0;
    ins->key_divisor = 1;
    ins->transpose = static_cast<int8_t>(transpose & 0xFF);
}

void fill_zone(const InstrumentTables& t, instrument_def* ins, int z, const Sf2ZoneData& d, int base,
               double level) {
    // The sample must already be registered and its number checked, since the table entry is also
    // read below for its root key.
    ins->zone_sample[z] = static_cast<int16_t>(base + d.sample_id);
    ins->zone_level[z] = clamp_u8(level);
    ins->zone_cutoff[z] = 127;
    ins->zone_last_key[z] = d.ult_nota;
    zone_def& zone = ins->zones[z];
    zone.pri_nota = d.pri_nota;
    zone.ult_nota = d.ult_nota;
    zone.first_vel = d.first_vel;
    zone.last_vel = d.last_vel;
    zone.loop_on = d.sample_modes & 1;
    zone.loop_start_ofs = d.loop_start_ofs;
    zone.loop_end_ofs = d.loop_end_ofs;
    int coarse = d.coarse_tune;
    // An override moves the pitch by its distance from the sample's own root: a sample with root
    // 60 and an override of 48 sounds 12 semitones higher.
    if (d.root_override != -1) coarse += t.samples[base + d.sample_id]->root_key - d.root_override;
    zone.coarse_tune = static_cast<int16_t>(coarse);
    zone.fine_tune = static_cast<int16_t>(d.fine_tune);
    zone.env = zone_envelope(d);
}

float level_factor(int level_offset) {
    // An offset of 0 gives 1.0 and -32 gives 0.5. The clamp keeps the factor between 0 and about
    // 3.98.
    return static_cast<float>(std::clamp(level_offset + 64, 0, 255)) / 64.0f;
}

// Stores the zones (those of `full` that hold key `key`, or all with -1) in the SoundFont zone table;
// returns the index of the first.
int store_zones(InstrumentTables& t, const std::vector<sf2_zone_def>& full, int base, int level_offset,
                int key, int* count) {
    // The zones are copied, so `full` keeps sample numbers relative to the file and import_kit can
    // pass it again for the next key.
    std::vector<sf2_zone_def> kept;
    for (const sf2_zone_def& z : full) {
        if (key >= 0 && (key < z.key_lo || key > z.key_hi)) continue;
        sf2_zone_def& k = kept.emplace_back(z);
        k.sample = static_cast<int16_t>(base + z.sample);
        k.level = level_factor(level_offset);
    }
    *count = static_cast<int>(kept.size());
    return tables_add_sf2_zones(t, kept.data(), *count);
}

int check_sample_ids(sfinfo* sf, const std::vector<Sf2ZoneData>& zones) {
    // The terminal record does not count as a sample. This check has to pass before a zone's
    // number is used to index the sample table.
    int count = sf2_sample_count(sf);
    for (const Sf2ZoneData& d : zones)
        if (d.sample_id >= count) return refuse(sf, "a zone names sample %d of %d", d.sample_id, count);
    return 0;
}

// Fills an instrument from zones; `full` (the extended forms) selects the SoundFont voice model: its zones
// go to the zone table, and the old per-instrument zone arrays keep the first 192 for the displays.
int build_from_zones(InstrumentTables& t, sfinfo* sf, const char* path, const std::vector<Sf2ZoneData>& zones,
                     const std::vector<sf2_zone_def>* full, int base, int level_offset, int transpose,
                     instrument_def* ins, const Sf2Report& report) {
    bool extended = full != nullptr;
    // Checked before anything is written, so a bad zone list leaves the instrument and the zone
    // table as they were.
    if (check_sample_ids(sf, zones) != 0) {
        report_sf(sf, path, report);
        return -1;
    }
    int n = static_cast<int>(zones.size());
    char text[256];
    if (n > ZONE_MAX) {
        // The plain form has nowhere else to keep zones and must refuse. The extended form
        // shortens just the list for the displays.
        if (!extended) {
            bsprintf(text, sizeof text, "Too many samples for an instrument (max. %d)", ZONE_MAX);
            report(true, text);
            return -1;
        }
        n = ZONE_MAX;  // the SoundFont zone table below keeps them all
    }
    fill_header(ins, path, transpose);
    if (extended) ins->sf2_first = store_zones(t, *full, base, level_offset, -1, &ins->sf2_count);
    ins->zone_count = static_cast<uint8_t>(n);
    // An offset of 0 gives level 64. In the extended form a zone with 60 cB of attenuation then
    // shows 32, while the plain form leaves attenuation out.
    double level = std::clamp(level_offset + 64, 0, 255);
    for (int z = 0; z < n; z++)
        fill_zone(t, ins, z, zones[z], base,
                  extended ? level * attenuation_gain(zones[z].attenuation) : level);
    return 0;
}

int find_preset(const sfinfo* sf, int bank, int preset) {
    // Stops before the terminal record. Writing the test as p + 1 also holds for an empty list,
    // where size() - 1 would wrap round.
    for (size_t p = 0; p + 1 < sf->phdr.size(); p++)
        if (sf->phdr[p].bank == bank && sf->phdr[p].preset == preset) return static_cast<int>(p);
    return -1;
}

// Shares identical envelopes among the drums of one import.
int envelope_index(InstrumentTables& t, const envelope_def& e, int first_of_import) {
    // The search starts at the first envelope of this import, so envelopes that existed before are
    // not shared with it.
    for (int i = first_of_import; i < t.total_dat_envolv; i++)
        if (std::memcmp(t.envelopes[i], &e, sizeof e) == 0) return i;
    envelope_def* rec = envelope_new();
    *rec = e;
    int idx = tables_add_envelope(t, rec);
    // The table takes ownership just when the add succeeds; otherwise the record is freed here.
    if (idx < 0) mem_free(rec);
    return idx;
}

// A drum zone that does not loop needs a sample without a loop, whatever the sample header says.
int unlooped_sample(InstrumentTables& t, int sample, std::map<int, int>& unlooped) {
    const sample_def* s = t.samples[sample];
    // A sample whose loop is already empty can be used as it stands.
    if (s->loop_end <= s->loop_start) return sample;
    // The map leads from a looped sample to its loopless copy, so drums of one import that use the
    // same sample share one copy.
    auto it = unlooped.find(sample);
    if (it != unlooped.end()) return it->second;
    sample_def* copy = sample_new();
    *copy = *s;
    // The structure copy above took over the string pointers, so both records would own the same
    // text without these duplicates. The copy still refers to the same bytes of the file.
    copy->nombre_arch = cad_dup(s->nombre_arch);
    copy->sample_name = cad_dup(s->sample_name);
    copy->loop_start = copy->loop_end = SamplePos{};
    int idx = tables_add_sample(t, copy);
    if (idx < 0) {
        mem_free(copy->nombre_arch);
        mem_free(copy->sample_name);
        mem_free(copy);
        return -1;
    }
    unlooped[sample] = idx;
    return idx;
}

// The zone that plays key k of a kit: the first that covers it at a middle velocity, else the first.
const Sf2ZoneData* drum_zone(const std::vector<Sf2ZoneData>& zones, int k) {
    const Sf2ZoneData* any = nullptr;
    for (const Sf2ZoneData& z : zones) {
        if (k < z.pri_nota || k > z.ult_nota) continue;
        // Velocity 100 decides between layers: with zones for 0 to 64 and 65 to 127 the second is
        // chosen. A key that just soft or loud layers cover falls back to the first of them, and
        // an uncovered key gives null.
        if (z.first_vel <= 100 && 100 <= z.last_vel) return &z;
        if (any == nullptr) any = &z;
    }
    return any;
}

void warn(const Sf2Report& report, const char* path, const char* preset, const char* why) {
    char text[256];
    bsprintf(text, sizeof text, "'%s', preset '%s': %s", path, preset, why);
    report(false, text);
}

void import_kit(InstrumentTables& t, BankSet* juego, const char* path, const Sf2PresetHeader& h,
                const std::vector<Sf2ZoneData>& zones, const std::vector<sf2_zone_def>& full, int base,
                int level_offset, int first_envelope, std::map<int, int>& unlooped, const Sf2Report& report,
                Sf2ImportCounts& counts) {
    counts.kits++;
    for (int k = 0; k < NUM_INS_BANCO; k++) {
        const Sf2ZoneData* z = drum_zone(zones, k);
        // A key without a zone gets no drum.
        if (z == nullptr) continue;
        int first, count;
        // Stores every velocity layer that holds this key, while z alone supplies the drum's own
        // fields below.
        first = store_zones(t, full, base, level_offset, k, &count);
        int sample = base + z->sample_id;
        if ((z->sample_modes & 1) == 0) sample = unlooped_sample(t, sample, unlooped);
        // A failure runs down this chain: no sample gives env -1, that gives a null drum, and the
        // single test below handles them and a full drum table together.
        int env = sample < 0 ? -1 : envelope_index(t, zone_envelope(*z), first_envelope);
        drum_def* d = (env < 0) ? nullptr : drum_new();
        if (d == nullptr || tables_add_drum(t, d) < 0) {
            if (d != nullptr) mem_free(d);
            warn(report, path, h.name, "the instrument tables are full; the rest of the kit is left out");
            return;
        }
        // Read from the original sample, not from the loopless copy; both have the same root key.
        int root = z->root_override != -1 ? z->root_override : t.samples[base + z->sample_id]->root_key;
        // The key's distance from the root is scaled in cents per key, then the tuning is added.
        // Key 36 with root 60 and scale 100 gives -24 semitones; with scale 0 the key has no
        // effect.
        double shift = (k - root) * z->scale_tuning / 100.0 + z->coarse_tune + z->fine_tune / 100.0;
        d->sample = static_cast<int16_t>(sample);
        d->envolv = static_cast<int16_t>(env);
        d->level =
            clamp_u8(std::lround(std::clamp(level_offset + 64, 0, 255) * attenuation_gain(z->attenuation)));
        d->cutoff = 127;
        // Tenths of a percent, -500 to 500, become -64 to 64, so 250 gives 32.
        d->pan = static_cast<int8_t>(std::clamp<long>(std::lround(z->pan * 64 / 500.0), -64, 64));
        d->exclusive_class = static_cast<uint8_t>(std::clamp(z->exclusive_class, 0, 255));
        // Rounded to whole semitones and limited so that it fits the int8.
        d->transpose = static_cast<int8_t>(std::clamp<long>(std::lround(shift), -120, 120));
        d->sf2_first = first;
        d->sf2_count = count;
        // total_drums - 1 is the drum just added, so no other drum may be added between
        // tables_add_drum and this call.
        set_drum(t.total_drums - 1, juego, h.preset, k);
        counts.drums++;
    }
}

}  // namespace

int obtNumInstrumentos(const sfinfo* sf) {
    assert2(!sf->phdr.empty());
    // The answer is 1 however many presets the file holds. sf2_build_instrument, the form without
    // a preset number, reads preset 0 alone.
    return 1;
}

// Builds the whole zone list just to count it, and returns -1 with the reason in sf->error on
// failure. The count depends on the flag, because honoured preset zones can drop instrument zones.
int sf2_zone_count(sfinfo* sf, int preset, bool honour_preset_zones) {
    std::vector<Sf2ZoneData> zones;
    return collect_zones(sf, preset, honour_preset_zones, &zones);
}

// zone_number counts in the list that collect_zones makes for the same flag, so a caller must use
// the flag it passed to sf2_zone_count. *zone is left alone on failure.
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
    // The index of the record named EOS is the number of real samples before it. A list without
    // that record is refused, since its end cannot be known.
    for (size_t i = 0; i < limit; i++)
        if (std::strcmp(sf->shdr[i].name, "EOS") == 0) return static_cast<int>(std::min<size_t>(i, 65535));
    // The error text is written through a const pointer, so the object passed must not itself be
    // const.
    bsprintf(const_cast<sfinfo*>(sf)->error, sizeof sf->error,
             "the sample headers have no terminal EOS record");
    error_set(ERR_FORMATO);
    return -1;
}

void sf2_sample_header(const sfinfo* sf, Sf2SampleHeader* dest, int sample_number) {
    assert2(sample_number >= 0 && static_cast<size_t>(sample_number) < sf->shdr.size());
    *dest = sf->shdr[sample_number];
}

int sf2_timecents_steps(int timecents, double step_ms) {
    // The lowest 16-bit value means no time at all, not a very short one.
    if (timecents == -32768) return 0;
    // 0 timecents is one second: at 36 ms a step that is 27.8, and the added half rounds it to 28.
    // The limit of 32767 lets callers store the result in an int16.
    double v = std::pow(2.0, timecents / 1200.0) * 1000.0 / step_ms + 0.5;
    return static_cast<int>(std::clamp(std::trunc(v), 0.0, 32767.0));
}

int sf2_sustain_level(int c) {
    // Maps the sustain attenuation to a level from 127 down to 0, steeply at first: 5 gives 112
    // and 10 gives 96. The gentler line then goes on without a jump, with 96 at 11, 87 at 100 and
    // 1 at 969.
    if (c <= 0) return 127;
    if (c >= 970) return 0;
    if (c <= 10) return 127 - static_cast<int>(3.1 * c);
    return 97 - c / 10;
}

int sf2_build_instrument(InstrumentTables& t, const char* path, int level_offset, int transpose,
                         instrument_def* ins, const Sf2Report& report) {
    sfinfo sf;
    if (!read_file(&sf, path, report)) return -1;
    // No base map is passed in, so each call registers the file's samples anew.
    int base = register_samples(t, &sf, path, report);
    std::vector<Sf2ZoneData> zones;
    int r = -1;
    if (base >= 0) {
        // Preset 0 is read with its preset-level ranges and attenuation ignored, and the null
        // below selects the plain zone arrays without the zone table.
        if (collect_zones(&sf, 0, false, &zones) < 0)
            report_sf(&sf, path, report);
        else
            r = build_from_zones(t, &sf, path, zones, nullptr, base, level_offset, transpose, ins, report);
    }
    // Reached by success and failure alike once the file has been read, so new error paths should
    // not return before it.
    sf2_free(&sf);
    return r;
}

int sf2_build_instrument_preset(InstrumentTables& t, Sf2SampleBases& bases, const char* path,
                                int level_offset, int transpose, int sf2_bank, int sf2_preset,
                                instrument_def* ins, const Sf2Report& report) {
    sfinfo sf;
    if (!read_file(&sf, path, report)) return -1;
    int r = -1;
    // The preset is looked up and its zones are checked before any sample is registered, so a
    // wrong bank or preset number adds nothing to the tables.
    int p = find_preset(&sf, sf2_bank, sf2_preset);
    std::vector<Sf2ZoneData> zones;
    std::vector<sf2_zone_def> full;
    if (p < 0) {
        char text[256];
        bsprintf(text, sizeof text, "'%s' has no preset %d in bank %d", path, sf2_preset, sf2_bank);
        report(true, text);
    } else if (collect_zones(&sf, p, true, &zones, &full) < 0) {
        report_sf(&sf, path, report);
    } else {
        int base = registered_base(t, bases, &sf, path, report);
        if (base >= 0)
            r = build_from_zones(t, &sf, path, zones, &full, base, level_offset, transpose, ins, report);
    }
    sf2_free(&sf);
    return r;
}

int sf2_import(InstrumentTables& t, BankSet* juego, Sf2SampleBases& bases, const char* path, int level_offset,
               const Sf2Report& report, Sf2ImportCounts* counts_out) {
    sfinfo sf;
    if (!read_file(&sf, path, report)) return -1;
    // Taken before registration, so the final count covers the file's samples and the loopless
    // copies. It leaves out samples that an earlier call registered.
    int samples_before = t.total_samples;
    int base = registered_base(t, bases, &sf, path, report);
    // A single header is just the terminal record, so a file needs at least two to hold a preset.
    if (base < 0 || sf.phdr.size() < 2) {
        if (base >= 0) report(true, "the SoundFont has no presets");
        sf2_free(&sf);
        return -1;
    }
    Sf2ImportCounts counts;
    // Lets envelope_index share envelopes within this import alone.
    int first_envelope = t.total_dat_envolv;
    std::map<int, int> unlooped;
    std::vector<Sf2ZoneData> zones;
    std::vector<sf2_zone_def> full;
    // Kits are taken in order of their number, so the standard kit gets its drums if the table fills up.
    std::vector<int> order(sf.phdr.size() - 1);
    for (size_t p = 0; p < order.size(); p++) order[p] = static_cast<int>(p);
    std::stable_sort(order.begin(), order.end(), [&sf](int a, int b) {
        // Presets outside the percussion bank all get key 0, so they come first and the stable
        // sort keeps them in file order. Kits follow by number, with kit 0 at 1000 and kit 8 at
        // 1008.
        auto key = [&sf](int p) { return sf.phdr[p].bank == PERCUSSION_BANK ? 1000 + sf.phdr[p].preset : 0; };
        return key(a) < key(b);
    });
    for (int p : order) {
        const Sf2PresetHeader& h = sf.phdr[p];
        bool kit = h.bank == PERCUSSION_BANK;
        // Presets that have no place in the bank set are passed over without a warning and are not
        // counted as skipped. The percussion bank is let through, as kits are stored by key
        // instead.
        if ((h.bank >= NUM_BANCOS_JUEGO && !kit) || h.preset >= NUM_INS_BANCO) continue;
        // A damaged preset costs a warning and is left out, and the import goes on with the next
        // one.
        if (collect_zones(&sf, p, true, &zones, &full) < 0 || check_sample_ids(&sf, zones) != 0) {
            warn(report, path, h.name, sf.error);
            counts.skipped++;
            continue;
        }
        if (kit) {
            import_kit(t, juego, path, h, zones, full, base, level_offset, first_envelope, unlooped, report,
                       counts);
            continue;
        }
        instrument_def* ins = instrument_new();
        // The sample numbers were checked above and the extended form accepts any number of zones,
        // so a failure here means a full instrument table. The table did not take the instrument,
        // so it and its file name are freed.
        if (build_from_zones(t, &sf, path, zones, &full, base, level_offset, 0, ins, report) != 0 ||
            tables_add_instrument(t, ins) < 0) {
            mem_free(ins->sf2_file);
            mem_free(ins);
            warn(report, path, h.name, "the instrument table is full; the preset is left out");
            counts.skipped++;
            continue;
        }
        // The instrument just added is the last in the table, so this must follow
        // tables_add_instrument directly.
        set_instrument(t.total_instruments - 1, juego, h.bank, h.preset);
        counts.instruments++;
    }
    counts.samples = t.total_samples - samples_before;
    // The result is 0 even when presets were skipped; a caller learns of them from the counts or
    // the warnings.
    if (counts_out != nullptr) *counts_out = counts;
    sf2_free(&sf);
    return 0;
}
