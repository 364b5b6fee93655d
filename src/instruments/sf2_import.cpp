/*
 * Turns presets of a SoundFont file into instruments and drum kits in the shared tables. The entry
 * points read the file, register its samples as one consecutive block, collect a preset's zones
 * and store them with the sample numbers moved by the index where that block starts. Two of the
 * three remember that index per path, so a file used again does not add its samples twice. The
 * extended forms also store full generator zones, which must happen before the next full
 * collection.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "core/errors.h"
#include "core/memory.h"
#include "core/strings.h"
#include "instruments/sf2_detail.h"

using namespace sf2_detail;

namespace {

const int PERCUSSION_BANK = 128;
// Rates no recording has: 0 has no pitch, and beyond a megahertz the header is damaged.
const unsigned SF2_MIN_SAMPLE_RATE = 1, SF2_MAX_SAMPLE_RATE = 1000000;

uint8_t clamp_u8(double v) {
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

// 10^(-cB/200): the amplitude of an attenuation in centibels.
double attenuation_gain(int centibels) {
    return std::pow(10.0, -std::max(centibels, 0) / 200.0);
}

// The times become counts of steps whose length differs by stage. A decay of 0 timecents is one
// second, 1000 / 36 + 0.5 = 28.3, stored as 28. Sustain is turned from an attenuation into a
// level: 0 cB is 127 and 100 cB is 97 - 10 = 87.
envelope_def zone_envelope(const Sf2ZoneData& d) {
    envelope_def e;
    e.delay = static_cast<int16_t>(sf2_timecents_steps(d.delay, 4.7));
    e.attack = static_cast<int16_t>(sf2_timecents_steps(d.attack, 4.7));
    e.hold = static_cast<int16_t>(sf2_timecents_steps(d.hold, 6.5));
    e.decay = static_cast<int16_t>(sf2_timecents_steps(d.decay, 36));
    e.sustain = static_cast<int16_t>(sf2_sustain_level(d.sustain));
    e.release = static_cast<int16_t>(sf2_timecents_steps(d.release, 36));
    e.cut_release = std::min<int16_t>(e.release, 8);
    return e;
}

bool read_file(sfinfo* sf, const char* path, const Sf2Report& report) {
    sf2_init(sf);
    if (sf2_read(sf, path) == 0) return true;
    char text[256];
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

void report_sf(sfinfo* sf, const char* path, const Sf2Report& report) {
    char text[256];
    bsprintf(text, sizeof text, "'%s': %s", path, sf->error);
    report(true, text);
}

// 16-bit frames: the header's positions count frames from the start of the sample data.
void set_pcm_region(sample_def* s, const sfinfo* sf, const Sf2SampleHeader& h) {
    // With start 1000, end 5000 and a loop of 900 to 6000, the loop becomes 0 to 4000, relative to
    // the sample's start. The byte range doubles the positions, as a frame takes two bytes: 2000
    // to 10000 past the sample data's offset.
    s->loop_start = SamplePos{static_cast<int32_t>(std::max(h.start_loop, h.start) - h.start), 0};
    s->loop_end = SamplePos{static_cast<int32_t>(std::min(h.end_loop, h.end) - h.start), 0};
    s->sf2_begin = sf->smpl_offset + 2 * static_cast<int32_t>(h.start);
    s->sf2_end = sf->smpl_offset + 2 * static_cast<int32_t>(h.end);
    s->declared_info = SAMPLE_KIND_SF2 | SAMPLE_INFO_S16 | SAMPLE_INFO_SIGNED;
}

// An Ogg Vorbis stream: start and end are bytes of the sample data, the loop counts decoded frames (the
// store fits it to the decoded length).
void set_vorbis_region(sample_def* s, const sfinfo* sf, const Sf2SampleHeader& h) {
    // Loop positions above this are cut to it first, as the cast to a signed type would otherwise
    // make them negative.
    const uint32_t most = INT32_MAX;
    s->loop_start = SamplePos{static_cast<int32_t>(std::min(h.start_loop, most)), 0};
    s->loop_end = SamplePos{static_cast<int32_t>(std::min(h.end_loop, most)), 0};
    s->sf2_begin = sf->smpl_offset + static_cast<int32_t>(h.start);
    s->sf2_end = sf->smpl_offset + static_cast<int32_t>(h.end);
    s->declared_info = SAMPLE_KIND_SF3 | SAMPLE_INFO_S16 | SAMPLE_INFO_SIGNED;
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
    // Sample i of the file ends up at base + i. Zones name samples by their number in the file, so
    // the loop adds them in order and gives up rather than skip one.
    int base = t.total_samples;
    for (int i = 0; i < count; i++) {
        const Sf2SampleHeader& h = sf->shdr[i];
        const bool vorbis = (h.sample_type & SF2_SAMPLE_VORBIS) != 0;
        // Positions are bytes in a Vorbis sample and 16-bit frames otherwise. The product is taken
        // in 64 bits: an end of 0x80000000 doubled would be 0 in 32 bits and pass the test.
        const uint64_t bytes_per_position = vorbis ? 1 : 2;
        if (h.start > h.end || static_cast<uint64_t>(h.end) * bytes_per_position > sf->smpl_size) {
            refuse(sf, "sample %d lies outside the sample data", i);
            report_sf(sf, path, report);
            return -1;
        }
        if (h.sample_rate < SF2_MIN_SAMPLE_RATE || h.sample_rate > SF2_MAX_SAMPLE_RATE) {
            char text[256];
            bsprintf(text, sizeof text,
                     "'%s': sample %d ('%.20s') has a sample rate of %u Hz (%u to %u accepted)", path, i,
                     h.name, static_cast<unsigned>(h.sample_rate), SF2_MIN_SAMPLE_RATE, SF2_MAX_SAMPLE_RATE);
            error_set(ERR_FORMATO);
            report(true, text);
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
        s->rate = h.sample_rate;
        // The header's correction is what to apply on playback; fine_tune is the sample's own deviation.
        s->fine_tune = static_cast<int16_t>(-h.correction);
        s->root_key = h.original_key <= 127 ? h.original_key : 60;  // 255 marks an unpitched sample
        if (vorbis)
            set_vorbis_region(s, sf, h);
        else
            set_pcm_region(s, sf, h);
        tables_add_sample(t, s);
    }
    return base;
}

// Looks the file up by the exact text of its path, so two spellings count as two files. A failure
// is not remembered, and the next request tries again.
int registered_base(InstrumentTables& t, Sf2SampleBases& bases, sfinfo* sf, const char* path,
                    const Sf2Report& report) {
    auto it = bases.find(path);
    if (it != bases.end()) return it->second;
    int base = register_samples(t, sf, path, report);
    if (base >= 0) bases[path] = base;
    return base;
}

// sf2_file is a copy that goes with the instrument; sf2_import frees it when the table refuses the
// instrument. The mask keeps the low eight bits of transpose, so -12 becomes 244 and, as int8_t,
// -12 again.
void fill_header(instrument_def* ins, const char* path, int transpose) {
    ins->sf2_file = cad_dup(path);
    ins->modul = ins->envolv = ins->envolv2 = ins->env_flt = -1;
    ins->flt_env_depth = ins->pitch_env_depth = 0;
    ins->resonance = 0;
    ins->key_divisor = 1;
    ins->transpose = static_cast<int8_t>(transpose & 0xFF);
}

void fill_zone(const InstrumentTables& t, instrument_def* ins, int z, const Sf2ZoneData& d, int base,
               double level) {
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
    // The root key belongs to the sample, which several zones may share, so an override is turned
    // into coarse tune: with root 60 and override 48, 12 semitones are added, and key 48 gets the
    // pitch key 60 would have had.
    if (d.root_override != -1) coarse += t.samples[base + d.sample_id]->root_key - d.root_override;
    zone.coarse_tune = static_cast<int16_t>(coarse);
    zone.fine_tune = static_cast<int16_t>(d.fine_tune);
    zone.env = zone_envelope(d);
}

float level_factor(int level_offset) {
    return static_cast<float>(std::clamp(level_offset + 64, 0, 255)) / 64.0f;
}

// Stores the zones (those of `full` that hold key `key`, or all with -1) in the SoundFont zone table;
// returns the index of the first.
int store_zones(InstrumentTables& t, const std::vector<sf2_zone_def>& full, int base, int level_offset,
                int key, int* count) {
    // The copies keep the modulator pointers of `full`, whose lists last only until the next full
    // collection; tables_add_sf2_zones has to run before that.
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

// Fills an instrument from zones; `full` (the extended forms) selects the SoundFont voice model: its zones
// go to the zone table, and the old per-instrument zone arrays keep the first 192 for the displays.
int build_from_zones(InstrumentTables& t, sfinfo* sf, const char* path, const std::vector<Sf2ZoneData>& zones,
                     const std::vector<sf2_zone_def>* full, int base, int level_offset, int transpose,
                     instrument_def* ins, const Sf2Report& report) {
    bool extended = full != nullptr;
    // Comes before anything is stored, as fill_zone indexes the sample table with these numbers.
    if (check_sample_ids(sf, zones) != 0) {
        report_sf(sf, path, report);
        return -1;
    }
    int n = static_cast<int>(zones.size());
    char text[256];
    if (n > ZONE_MAX) {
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
    // The extended form works the attenuation into the level of the old zone arrays: offset 0 with
    // 20 cB gives 64 * 0.794 = 50.8, which clamp_u8 cuts to 50. store_zones applies only the
    // offset, because the full zones still carry the attenuation among their generators.
    double level = std::clamp(level_offset + 64, 0, 255);
    for (int z = 0; z < n; z++)
        fill_zone(t, ins, z, zones[z], base,
                  extended ? level * attenuation_gain(zones[z].attenuation) : level);
    return 0;
}

int find_preset(const sfinfo* sf, int bank, int preset) {
    // The last header only marks the end of the list, hence p + 1. With duplicates the first match
    // wins.
    for (size_t p = 0; p + 1 < sf->phdr.size(); p++)
        if (sf->phdr[p].bank == bank && sf->phdr[p].preset == preset) return static_cast<int>(p);
    return -1;
}

// Shares identical envelopes among the drums of one import.
int envelope_index(InstrumentTables& t, const envelope_def& e, int first_of_import) {
    for (int i = first_of_import; i < t.total_dat_envolv; i++)
        if (std::memcmp(t.envelopes[i], &e, sizeof e) == 0) return i;
    envelope_def* rec = envelope_new();
    *rec = e;
    int idx = tables_add_envelope(t, rec);
    // The table did not take the record, so it is freed here; the -1 makes import_kit end the kit.
    if (idx < 0) mem_free(rec);
    return idx;
}

// A drum zone that does not loop needs a sample without a loop, whatever the sample header says.
int unlooped_sample(InstrumentTables& t, int sample, std::map<int, int>& unlooped) {
    const sample_def* s = t.samples[sample];
    if (s->loop_end <= s->loop_start) return sample;
    auto it = unlooped.find(sample);
    if (it != unlooped.end()) return it->second;
    sample_def* copy = sample_new();
    *copy = *s;
    // The assignment copied only the pointers; the new record needs strings of its own, which the
    // failure path below can free without touching the original's.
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
    // With layers for velocities 0-80 and 81-127 the second is taken, since 100 lies in it. Null
    // means that no zone covers the key.
    const Sf2ZoneData* any = nullptr;
    for (const Sf2ZoneData& z : zones) {
        if (k < z.pri_nota || k > z.ult_nota) continue;
        if (z.first_vel <= 100 && 100 <= z.last_vel) return &z;
        if (any == nullptr) any = &z;
    }
    return any;
}

// The run of a kit's zones from the first to the last that covers key k (the keys share the kit's zones:
// copies per key made a kit of many wide zones cost zones x keys).
void key_run(const std::vector<sf2_zone_def>& full, int k, int kit_first, drum_def* d) {
    // At least one zone must cover k; import_kit asks only for keys where drum_zone found one.
    // Zones in between that do not cover k are part of the run: if zones 1 and 3 cover it, first
    // is at 1, full.rend() - last is 4 and the count is 3.
    auto covers = [k](const sf2_zone_def& z) { return k >= z.key_lo && k <= z.key_hi; };
    auto first = std::find_if(full.begin(), full.end(), covers);
    auto last = std::find_if(full.rbegin(), full.rend(), covers);
    d->sf2_first = kit_first + static_cast<int>(first - full.begin());
    d->sf2_count = static_cast<int>(full.rend() - last) - static_cast<int>(first - full.begin());
    d->sf2_key = static_cast<uint8_t>(k);
}

void warn(const Sf2Report& report, const char* path, const char* preset, const char* why) {
    char text[256];
    bsprintf(text, sizeof text, "'%s', preset '%s': %s", path, preset, why);
    report(false, text);
}

// Makes one drum for each key that a zone covers, choosing the zone, then the sample, the envelope
// and the slot in the kit. When a table is full it warns and stops, and the drums made so far
// stay.
void import_kit(InstrumentTables& t, BankSet* juego, const char* path, const Sf2PresetHeader& h,
                const std::vector<Sf2ZoneData>& zones, const std::vector<sf2_zone_def>& full, int base,
                int level_offset, int first_envelope, std::map<int, int>& unlooped, const Sf2Report& report,
                Sf2ImportCounts& counts) {
    counts.kits++;
    clear_kit(juego, h.preset);  // a kit is one preset: none of an earlier file's keys stay behind
    int kit_first = -1;
    for (int k = 0; k < NUM_INS_BANCO; k++) {
        const Sf2ZoneData* z = drum_zone(zones, k);
        if (z == nullptr) continue;
        int stored;
        // The kit's zones are stored once, at the first key that has a drum; later keys only point
        // into them through key_run.
        if (kit_first < 0) kit_first = store_zones(t, full, base, level_offset, -1, &stored);
        int sample = base + z->sample_id;
        if ((z->sample_modes & 1) == 0) sample = unlooped_sample(t, sample, unlooped);
        // A failure runs down the chain: no sample gives env -1, and that gives a null drum, so
        // one test below covers them all.
        int env = sample < 0 ? -1 : envelope_index(t, zone_envelope(*z), first_envelope);
        drum_def* d = (env < 0) ? nullptr : drum_new();
        if (d == nullptr || tables_add_drum(t, d) < 0) {
            if (d != nullptr) mem_free(d);
            warn(report, path, h.name, "the instrument tables are full; the rest of the kit is left out");
            return;
        }
        int root = z->root_override != -1 ? z->root_override : t.samples[base + z->sample_id]->root_key;
        // The distance from the root in semitones, scaled by cents per key: key 42 with root 60
        // and scale 100 gives -18, and scale 0 gives one pitch on all keys. The sum is rounded to
        // a whole semitone below, so 50 cents alone become 1.
        double shift = (k - root) * z->scale_tuning / 100.0 + z->coarse_tune + z->fine_tune / 100.0;
        d->sample = static_cast<int16_t>(sample);
        d->envolv = static_cast<int16_t>(env);
        // Rounded before clamp_u8, which would otherwise drop the fraction: 50.8 is stored as 51.
        d->level =
            clamp_u8(std::lround(std::clamp(level_offset + 64, 0, 255) * attenuation_gain(z->attenuation)));
        d->cutoff = 127;
        // Tenths of a percent, -500 to 500, become -64 to 64: 250 gives 32.
        d->pan = static_cast<int8_t>(std::clamp<long>(std::lround(z->pan * 64 / 500.0), -64, 64));
        d->exclusive_class = static_cast<uint8_t>(std::clamp(z->exclusive_class, 0, 255));
        d->transpose = static_cast<int8_t>(std::clamp<long>(std::lround(shift), -120, 120));
        key_run(full, k, kit_first, d);
        set_drum(t.total_drums - 1, juego, h.preset, k);
        if (counts.first_drum < 0) counts.first_drum = t.total_drums - 1;
        counts.drums++;
    }
}

}  // namespace

// Takes the first preset in the file's list, without honouring preset zones and without full
// zones, so build_from_zones works in its plain form. The samples are registered anew at each
// call, as no map of known files is passed.
int sf2_build_instrument(InstrumentTables& t, const char* path, int level_offset, int transpose,
                         instrument_def* ins, const Sf2Report& report) {
    sfinfo sf;
    if (!read_file(&sf, path, report)) return -1;
    int base = register_samples(t, &sf, path, report);
    std::vector<Sf2ZoneData> zones;
    int r = -1;
    if (base >= 0) {
        if (collect_zones(&sf, 0, false, &zones) < 0)
            report_sf(&sf, path, report);
        else
            r = build_from_zones(t, &sf, path, zones, nullptr, base, level_offset, transpose, ins, report);
    }
    sf2_free(&sf);
    return r;
}

// The zones are collected before the samples are registered, so a missing or refused preset adds
// nothing to the tables. No other full collection may run on this thread before build_from_zones
// has stored them, or the modulator lists are gone.
int sf2_build_instrument_preset(InstrumentTables& t, Sf2SampleBases& bases, const char* path,
                                int level_offset, int transpose, int sf2_bank, int sf2_preset,
                                instrument_def* ins, const Sf2Report& report) {
    sfinfo sf;
    if (!read_file(&sf, path, report)) return -1;
    int r = -1;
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

// Gives 0 once the presets have been gone through, even if some were skipped with a warning. With
// -1 the file, its samples or its preset list could not be used, and *counts_out is left
// untouched.
int sf2_import(InstrumentTables& t, BankSet* juego, Sf2SampleBases& bases, const char* path, int level_offset,
               const Sf2Report& report, Sf2ImportCounts* counts_out) {
    sfinfo sf;
    if (!read_file(&sf, path, report)) return -1;
    // Taken before registration, so that the count covers the file's samples and the unlooped
    // copies; for a file already registered only the copies count.
    int samples_before = t.total_samples;
    int base = registered_base(t, bases, &sf, path, report);
    // One header is just the end mark, so a file needs two. A negative base has been reported
    // already and gets no second message.
    if (base < 0 || sf.phdr.size() < 2) {
        if (base >= 0) report(true, "the SoundFont has no presets");
        sf2_free(&sf);
        return -1;
    }
    Sf2ImportCounts counts;
    int first_envelope = t.total_dat_envolv;
    std::map<int, int> unlooped;
    std::vector<Sf2ZoneData> zones;
    std::vector<sf2_zone_def> full;
    // Kits are taken in order of their number, so the standard kit gets its drums if the table fills up.
    std::vector<int> order(sf.phdr.size() - 1);
    for (size_t p = 0; p < order.size(); p++) order[p] = static_cast<int>(p);
    // Melodic presets have key 0 and come first, in file order thanks to the stable sort; kits 40
    // and 0 get 1040 and 1000, so kit 0 is taken before kit 40.
    std::stable_sort(order.begin(), order.end(), [&sf](int a, int b) {
        auto key = [&sf](int p) { return sf.phdr[p].bank == PERCUSSION_BANK ? 1000 + sf.phdr[p].preset : 0; };
        return key(a) < key(b);
    });
    for (int p : order) {
        const Sf2PresetHeader& h = sf.phdr[p];
        bool kit = h.bank == PERCUSSION_BANK;
        // Presets whose bank or number has no place in the bank set are passed over without a
        // warning and do not count as skipped.
        if ((h.bank >= NUM_BANCOS_JUEGO && !kit) || h.preset >= NUM_INS_BANCO) continue;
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
        if (build_from_zones(t, &sf, path, zones, &full, base, level_offset, 0, ins, report) != 0 ||
            tables_add_instrument(t, ins) < 0) {
            // Sample numbers were checked above and the extended form accepts more than ZONE_MAX
            // zones, so a full table is what leads here. The table did not take ins, which is
            // freed along with the path fill_header copied.
            mem_free(ins->sf2_file);
            mem_free(ins);
            warn(report, path, h.name, "the instrument table is full; the preset is left out");
            counts.skipped++;
            continue;
        }
        set_instrument(t.total_instruments - 1, juego, h.bank, h.preset);
        if (counts.first_instrument < 0) counts.first_instrument = t.total_instruments - 1;
        counts.instruments++;
    }
    counts.samples = t.total_samples - samples_before;
    if (counts_out != nullptr) *counts_out = counts;
    sf2_free(&sf);
    return 0;
}
