// The samples directory, the registered libraries and the per-song passes over the sample table.
#include "samples/sample_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/memory.h"
#include "core/paths.h"
#include "samples/store_internal.h"

namespace {

// Sets the flag in the needed list only; the sample itself is not written here. An index outside
// the table, such as a negative one, is skipped without a message. The announced flag is shared by
// every call of one pass, so the song line comes out once, at the first marked sample that has no
// data.
void mark_needed(const InstrumentTables& t, std::vector<bool>& needed, int index, const char* song,
                 long song_size, bool& announced, FILE* out) {
    if (index < 0 || index >= t.total_samples) return;
    const sample_def* sam = t.samples[index];
    needed[size_t(index)] = true;
    if (!sam->datos && !announced) {
        std::fprintf(out, "%s  %ld bytes\n", song, song_size);
        announced = true;
    }
}

// The index file's name: the library's with its extension replaced, in the same letter case.
void index_name(char* dest, const char* lbr) {
    char ext[PATH_EXT_MAX + 1];
    path_split(lbr, nullptr, nullptr, nullptr, ext);
    // Only the first letter after the dot decides the case: "drums.lbr" gives "drums.ind" and
    // "DRUMS.LBR" gives "DRUMS.IND". A name without an extension gets the upper-case one.
    const bool lower = ext[0] == '.' && ext[1] >= 'a' && ext[1] <= 'z';
    char base[PATH_SIZE];
    path_extract(base, lbr, PATH_DRIVE | PATH_DIR | PATH_NAME);
    bsprintf(dest, PATH_SIZE, "%s%s", base, lower ? ".ind" : ".IND");
    store_find_nocase(dest);
}

// An index that cannot be loaded is built from the library and saved under the same name, so that
// the next run can load it. Failures here are reported but leave the library open.
void open_index(SampleStore& st, SampleLibNode* node) {
    char ind[PATH_SIZE];
    index_name(ind, node->nombre);
    if (lib_load_index(node->lib, ind) == 0) return;
    error_report(error_code_now(), SEGUIR, " (%s)", ind);
    store_log(st, "\nCreating index for '%s' ...", node->nombre);
    if (lib_build_index(node->lib) != 0)
        error_report(error_code_now(), SEGUIR, " (%s)", node->nombre);
    else if (lib_save_index(node->lib, ind) != 0)
        error_report(error_code_now(), SEGUIR, " (%s)", ind);
}

// Whether the song plays a key of the zone's range on the instrument.
bool plays_a_key(const instrument_def& ins, const sf2_zone_def& z) {
    // The played keys are bits in groups of 64, so key 70 is bit 6 of element 1. The limit of 128
    // keeps a large key_hi inside the two elements, and a range with key_lo above key_hi finds
    // nothing.
    for (int k = z.key_lo; k <= z.key_hi && k < 128; k++)
        if ((ins.used_keys[k / 64] >> (k % 64)) & 1) return true;
    return false;
}

}  // namespace

char* samples_resolve(const SampleStore& st, char* dest, const char* nombre, int size) {
    return path_resolve(dest, nombre, static_cast<size_t>(size),
                        st.samples_dir[0] ? st.samples_dir : nullptr);
}

// Only resolves and records the name; the file is opened later by libraries_open. The node is raw
// memory, so each field has to be set here, and libraries_close frees it.
void library_register(SampleStore& st, const char* nombre) {
    char with_ext[PATH_SIZE];
    path_merge(with_ext, nombre, "*.LBR");
    char resolved[PATH_SIZE];
    if (!samples_resolve(st, resolved, with_ext, PATH_SIZE))
        error_report(error_code_now(), SALIR, " ( %s %s )", st.samples_dir, with_ext);
    auto* node = static_cast<SampleLibNode*>(mem_alloc(sizeof(SampleLibNode)));
    cad_copy(node->nombre, resolved, PATH_SIZE);
    node->lib = nullptr;
    node->tried = false;
    node->next = st.libraries;
    st.libraries = node;
}

void libraries_open(SampleStore& st) {
    for (SampleLibNode* node = st.libraries; node; node = node->next) {
        if (node->tried) continue;
        // Set before the attempt, so that a library that fails is neither opened nor reported
        // again when the next song's pass comes through here.
        node->tried = true;
        // Corrects the stored name in place, since the index name and later messages are derived
        // from it.
        store_find_nocase(node->nombre);
        node->lib = lib_open(node->nombre);
        if (!node->lib) {
            const int code = error_code_now();
            // A library file that does not exist is passed over silently; other errors are
            // reported. Either way the node stays in the list with a null lib.
            if (code != KERR_ENOENT) error_report(code, SEGUIR, " (%s)", node->nombre);
            continue;
        }
        open_index(st, node);
    }
}

void libraries_close(SampleStore& st) {
    while (st.libraries) {
        SampleLibNode* node = st.libraries;
        // The head moves on before the node is freed, which also leaves the list empty at the end,
        // so a second call does nothing.
        st.libraries = node->next;
        if (node->lib) lib_close(node->lib);
        mem_free(node);
    }
}

// The marks are gathered first and a sample's flags written only when they change: a process forked
// from a loaded store then keeps sharing the pages of the sample definitions.
void samples_mark_needed(SampleStore& st, InstrumentTables& t, const char* song, long song_size) {
    // A negative total would turn into a huge size_t, hence the lower bound of 0.
    std::vector<bool> needed(size_t(std::max(t.total_samples, 0)));
    bool announced = song == nullptr;
    FILE* out = st.out ? st.out : stdout;
    for (int i = 0; i < t.total_instruments; i++) {
        const instrument_def* ins = t.instruments[i];
        if (!ins || !(ins->used || st.cargar_todo)) continue;
        for (int z = 0; z < ins->zone_count; z++)
            mark_needed(t, needed, ins->zone_sample[z], song, song_size, announced, out);
        // A zone counts only if the song plays a key in its range, so the unused key ranges of a
        // large SoundFont instrument are not loaded unless cargar_todo is set.
        for (int z = ins->sf2_first; z < ins->sf2_first + ins->sf2_count; z++)
            if (st.cargar_todo || plays_a_key(*ins, t.sf2_zones[z]))
                mark_needed(t, needed, t.sf2_zones[z].sample, song, song_size, announced, out);
    }
    for (int i = 0; i < t.total_drums; i++) {
        const drum_def* drum = t.drums[i];
        if (!drum || !(drum->used || st.cargar_todo)) continue;
        // A SoundFont drum plays its zones; its own sample field is only what the displays show.
        if (drum->sf2_count == 0) mark_needed(t, needed, drum->sample, song, song_size, announced, out);
        // A drum sounds at the single key sf2_key: with key 38, a zone of 36 to 40 is marked and
        // one of 41 to 45 is not. This test holds with cargar_todo too.
        for (int z = drum->sf2_first; z < drum->sf2_first + drum->sf2_count; z++) {
            const sf2_zone_def& zone = t.sf2_zones[z];
            if (drum->sf2_key >= zone.key_lo && drum->sf2_key <= zone.key_hi)
                mark_needed(t, needed, zone.sample, song, song_size, announced, out);
        }
    }
    for (int i = 0; i < t.total_samples; i++) {
        sample_def* sam = t.samples[i];
        // Marks left by an earlier song are cleared here, which is what lets samples_release find
        // the data no longer wanted. The other bits of info are kept.
        const uint16_t info = needed[size_t(i)] ? uint16_t(sam->info | SAMPLE_INFO_NEEDED)
                                                : uint16_t(sam->info & ~SAMPLE_INFO_NEEDED);
        if (info != sam->info) sam->info = info;
    }
}

// Relies on the flags set by samples_mark_needed. Samples are loaded one after another in table
// order, while the worker threads decode compressed ones ahead.
int samples_load_needed(SampleStore& st, InstrumentTables& t, uint32_t output_rate) {
    libraries_open(st);
    store_decode_ahead(st, t);
    // The destructor stops the workers and frees frames nobody took on every way out, including
    // the early returns inside the loop.
    struct Forget {
        SampleStore& st;
        ~Forget() { store_decode_finish(st); }
    } forget{st};
    int failures = 0;
    for (int i = 0; i < t.total_samples; i++) {
        sample_def* sam = t.samples[i];
        if (!(sam->info & SAMPLE_INFO_NEEDED) || sam->datos) continue;
        const int loaded = sample_load(st, sam, 1);
        if (loaded == SAMPLE_LOAD_ENDS) return -2;
        if (loaded != 0) {
            const int code = error_code_now();
            error_report(code, SEGUIR, " (%s)", sam->nombre_arch);
            // Running out of memory ends the pass only as the first failure; after an earlier one
            // it is counted like the rest.
            if (failures == 0 && code == KERR_ENOMEM) {
                store_log(st, "\n\n");
                return -1;
            }
            failures++;
            continue;
        }
        // With a rate of 0 the logarithm below would be minus infinity, which no int32_t can hold,
        // so the data are dropped again and the sample counts as failed.
        if (sam->rate == 0) {  // no pitch: the SoundFont import refuses it; a raw sample may declare it
            error_report(ERR_FORMATO, SEGUIR, " (%s, sample rate 0)", sam->nombre_arch);
            sample_unload(sam);
            failures++;
            continue;
        }
        // The offset in cents that, added to 100 times the key, gives the playback pitch. A 22050
        // Hz sample at an output of 44100 with root key 60 and no fine tuning gives -1200 - 6000 =
        // -7200, so key 60 plays it an octave down in frame steps, which is its natural pitch.
        sam->tuning_cents =
            static_cast<int32_t>(std::trunc(1200.0 * std::log2(static_cast<double>(sam->rate) / output_rate) -
                                            (sam->fine_tune + 100 * sam->root_key)));
    }
    store_log(st, "\n");
    if (failures == 0) return 0;
    error_message(SEGUIR, "%d error%s has occurred during the sample loading", failures,
                  failures > 1 ? "s" : "");
    return -2;
}

int samples_release(InstrumentTables& t, int all) {
    int released = 0;
    for (int i = 0; i < t.total_samples; i++) {
        sample_def* sam = t.samples[i];
        if (sam->datos && (all || !(sam->info & SAMPLE_INFO_NEEDED))) {
            sample_unload(sam);
            released++;
        }
    }
    return released ? 0 : -1;
}

long samples_touch(const InstrumentTables& t) {
    long sum = 0;
    for (int i = 0; i < t.total_samples; i++) {
        const sample_def* sam = t.samples[i];
        if (!sam->datos) continue;
        const long tam = sample_block_size(sam->datos);
        // Volatile keeps the compiler from dropping the reads. The step of 256 is smaller than a
        // memory page, so no page of the block is missed; a block of 1000 bytes is read at 0, 256,
        // 512 and 768.
        const volatile uint8_t* bytes = reinterpret_cast<const uint8_t*>(sam->datos);
        for (long k = 0; k < tam; k += 256) sum += bytes[k];
    }
    return sum;
}
