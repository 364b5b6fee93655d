#include <algorithm>
#include <cmath>
#include <deque>

#include "instruments/sf2_detail.h"

namespace sf2_detail {

void apply_instrument_gen(Sf2ZoneData& z, const Sf2Generator& g) {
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
            z.sample_modes = g.amount & 3;
            break;
        case GEN_START_OFS:
            z.start_ofs += v;
            break;
        case GEN_START_COARSE:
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
        case GEN_VOL_ENV_DELAY:
            z.delay = v;
            break;
        case GEN_VOL_ENV_ATTACK:
            z.attack = v;
            break;
        case GEN_VOL_ENV_HOLD:
            z.hold = v;
            break;
        case GEN_VOL_ENV_DECAY:
            z.decay = v;
            break;
        case GEN_VOL_ENV_SUSTAIN:
            z.sustain = v;
            break;
        case GEN_VOL_ENV_RELEASE:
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

GenValues instrument_defaults() {
    GenValues g{};
    for (int i : {21, 23, 25, 26, 27, 28, 30, 33, 34, 35, 36, 38}) g[i] = -12000;
    g[8] = 13500;  // initialFilterFc
    g[43] = 127 << 8;
    g[44] = 127 << 8;
    g[46] = g[47] = g[58] = -1;
    g[56] = 100;  // scaleTuning
    return g;
}

// Generators that exist only at instrument level: offsets, ranges, links, fixed key and velocity,
// sample modes, exclusive class, root key; the rest of a preset zone adds to the instrument zone.
bool instrument_only(int g) {
    return g <= 4 || g == 12 || (g >= 41 && g <= 47) || g == 50 || (g >= 53 && g <= 55) || g >= 57 ||
           g == 14 || (g >= 18 && g <= 20);
}

void set_gen(GenValues& v, const Sf2Generator& g) {
    if (g.oper < SF2_GENERATORS) v[g.oper] = g.signed_amount();
}

using ModList = std::vector<sf2_mod_def>;

// Identical modulators have the same sources and destination; the transform does not count.
bool same_modulator(const sf2_mod_def& a, const sf2_mod_def& b) {
    return a.src == b.src && a.dest == b.dest && a.amt_src == b.amt_src;
}

// A source the voice can read: "no controller", velocity, key, poly and channel pressure, the pitch wheel
// and its sensitivity, or a controller that is not bank select, data entry, (N)RPN or a mode message.
bool valid_source(uint16_t src) {
    const int index = src & 0x7F;
    if (!(src & 0x80))
        return index == 0 || index == 2 || index == 3 || index == 10 || index == 13 || index == 14 ||
               index == 16;
    return index != 0 && index != 6 && index != 32 && index != 38 && (index < 98 || index > 101) &&
           index < 120;
}

// A modulator whose primary source is "no controller" always gives 0, so it is left out like one whose
// sources the voice cannot read.
bool useful_modulator(const sf2_mod_def& d) {
    const bool no_primary = (d.src & 0x80) == 0 && (d.src & 0x7F) == 0;
    return !no_primary && valid_source(d.src) && valid_source(d.amt_src);
}

// The modulators of bag b: those of a zone replace identical ones of the global zone (`into`).
void read_mods(const std::vector<Sf2Bag>& bags, const std::vector<Sf2Modulator>& mods, int b, ModList& into) {
    if (b < 0 || static_cast<size_t>(b) + 1 >= bags.size()) return;
    size_t last = std::min<size_t>(bags[b + 1].mod_index, mods.size());
    for (size_t i = bags[b].mod_index; i < last; i++) {
        const Sf2Modulator& m = mods[i];
        sf2_mod_def d{m.src_oper, m.dest_oper, m.amt_src_oper, m.trans_oper, m.amount};
        if (!useful_modulator(d)) continue;
        auto same = std::find_if(into.begin(), into.end(),
                                 [&](const sf2_mod_def& o) { return same_modulator(o, d); });
        if (same != into.end())
            *same = d;
        else
            into.push_back(d);
    }
}

namespace {
// The lists of the zones collect_zones is building, until the zones are stored (the table keeps copies).
// A deque, so that a list does not move when more are added.
thread_local std::deque<ModList> collected_mods;
}  // namespace

// Preset modulators add to identical instrument ones, the others join them.
void fill_mods(sf2_zone_def& z, const ModList& instrument, const ModList& preset) {
    ModList all = instrument;
    for (const sf2_mod_def& p : preset) {
        auto same =
            std::find_if(all.begin(), all.end(), [&](const sf2_mod_def& o) { return same_modulator(o, p); });
        if (same != all.end()) {
            same->amount = static_cast<int16_t>(std::clamp(same->amount + p.amount, -32768, 32767));
        } else {
            all.push_back(p);
            all.back().preset_level = 1;
        }
    }
    z.mod_count = static_cast<uint8_t>(std::min<size_t>(all.size(), SF2_ZONE_MODULATORS));
    all.resize(z.mod_count);
    collected_mods.push_back(std::move(all));
    z.mods = collected_mods.back().data();
}

void forget_collected_mods() {
    collected_mods.clear();
}

void fill_full_zone(sf2_zone_def& z, const GenValues& ig, const GenValues& pg, const Sf2ZoneData& d) {
    for (int i = 0; i < SF2_GENERATORS; i++) {
        int v = instrument_only(i) ? ig[i] : ig[i] + pg[i];
        z.gen[i] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
    }
    z.sample = static_cast<int16_t>(d.sample_id);  // made absolute when the zones are stored
    z.key_lo = d.pri_nota;
    z.key_hi = d.ult_nota;
    z.vel_lo = d.first_vel;
    z.vel_hi = d.last_vel;
}

}  // namespace sf2_detail

int sf2_timecents_steps(int timecents, double step_ms) {
    if (timecents == -32768) return 0;
    double v = std::pow(2.0, timecents / 1200.0) * 1000.0 / step_ms + 0.5;
    return static_cast<int>(std::clamp(std::trunc(v), 0.0, 32767.0));
}

int sf2_sustain_level(int c) {
    if (c <= 0) return 127;
    if (c >= 970) return 0;
    if (c <= 10) return 127 - static_cast<int>(3.1 * c);
    return 97 - c / 10;
}
