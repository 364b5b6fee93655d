/*
 * Feeds one block of arbitrary bytes to a reader of the program: songs, SoundFonts, sample files,
 * libraries, instrument definitions, data files or the configuration. Apart from songs, which open
 * from memory, the bytes are written under a fixed name in one scratch directory and read back by
 * path, so two inputs of a kind cannot run at the same time. Each entry point frees what it built
 * for the input, on refusal too, while the song engine, the configuration and the scratch
 * directory are kept for the whole process. Zero means the input was accepted, except for the
 * configuration, which returns zero whatever it reads.
 */
#include "support/fuzz_inputs.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "config/arch_dat.h"
#include "config/cfg.h"
#include "config/dat_simp.h"
#include "config/proc_dat.h"
#include "core/errors.h"
#include "core/memory.h"
#include "instruments/definitions.h"
#include "instruments/sf2_mapping.h"
#include "instruments/sf2_reader.h"
#include "midi/sequencer.h"
#include "player/transport.h"
#include "render/renderer.h"
#include "samples/library.h"
#include "samples/sample_store.h"
#include "samples/vorbis_decode.h"
#include "support/engine_rig.h"
#include "support/sample_files.h"
#include "support/sf2_writer.h"

namespace {

const int RENDER_BUFFERS = 12;  // of 2 blocks of 128 frames: about 0.07 s of sound
const int SKIP_SECONDS = 4;
// These caps limit how many presets, samples and library objects are visited, however many the
// input declares.
const int SF2_PRESETS_WALKED = 4;
const int SF2_SAMPLES_LOADED = 8;
const int LIB_OBJECTS_WALKED = 64;

std::string write_scratch(const char* name, const uint8_t* data, size_t size) {
    const std::string path = fuzz_scratch_file(name);
    bytes_write_file(path, Bytes(data, data + size));
    return path;
}

// Opened on the first call and shared from then on, so callers must not close it.
FILE* null_log() {
    static FILE* devnull = std::fopen("/dev/null", "w");
    return devnull;
}

// The program's engine with a few in-memory instruments on the programs and keys songs use most.
struct SongRig : EngineRig {
    SongRig() : EngineRig(2) {
        InstrumentMaker m = maker();
        const int sample = m.add_sample(2000, 60, 100, 1900);
        const int env = m.add_envelope(0, 2, 0, 10, 100, 5, 1);
        for (int prog : {0, 1, 25, 48}) m.add_instrument(0, prog, sample, env);
        m.add_drum(0, 36, sample, env);
        // Keys 42 and 46 share exclusive class 1, so songs that play both also exercise the
        // cutting of one by the other; key 36 keeps class 0.
        m.add_drum(0, 42, sample, env, 1);
        m.add_drum(0, 46, sample, env, 1);
        bank_fill_defaults(&e.juego);
    }
};

// The name is copied with its terminator into a mem_alloc block, so the caller's string may go
// away and load_and_drop can release the copy with mem_free.
sample_def* named_sample(const char* name, uint16_t declared_info) {
    sample_def* s = sample_new();
    const size_t n = std::strlen(name) + 1;
    s->nombre_arch = static_cast<char*>(mem_alloc(static_cast<long>(n)));
    std::memcpy(s->nombre_arch, name, n);
    s->declared_info = declared_info;
    return s;
}

// Takes ownership of s: the name and the sample are freed whether or not the load worked, and the
// data is unloaded only after a load that returned 0. The caller must not touch s afterwards.
int load_and_drop(SampleStore& st, sample_def* s) {
    const int r = sample_load(st, s, 1);
    if (r == 0) sample_unload(s);
    mem_free(s->nombre_arch);
    mem_free(s);
    return r;
}

int load_sample_file(const uint8_t* data, size_t size, const char* name, uint16_t declared_kind) {
    const std::string path = write_scratch(name, data, size);
    SampleStore st;
    sample_def* s = named_sample(path.c_str(), declared_kind);
    // A loop inside short samples, so the loop preparation runs too.
    s->loop_start = SamplePos{4, 0};
    s->loop_end = SamplePos{40, 0};
    s->looped = 1;
    return load_and_drop(st, s);
}

void load_some_samples(InstrumentTables& t) {
    SampleStore st;
    // The cap counts samples looked at, including those skipped for having data already or no file
    // name. Each one is unloaded before the next, so only one is in memory at a time.
    for (int i = 0; i < t.total_samples && i < SF2_SAMPLES_LOADED; i++) {
        sample_def* s = t.samples[i];
        if (!s->datos && s->nombre_arch && sample_load(st, s, 0) == 0) sample_unload(s);
    }
}

int sf2_walk_image(const uint8_t* data, size_t size) {
    sfinfo sf;
    sf2_init(&sf);
    const int read = sf2_read_image(&sf, data, size);
    if (read == 0) {
        // The last preset header only ends the list; the mapping checks which arrays are there.
        const int presets = sf.phdr.empty() ? 0 : static_cast<int>(sf.phdr.size()) - 1;
        for (int p = 0; p < presets && p < SF2_PRESETS_WALKED; p++) {
            // Odd presets are walked with the flag on and even ones with it off, so both ways run
            // once there are two presets. The count and the zone calls get the same value, since n
            // counts zones under that setting.
            const bool honour = p % 2 == 1;
            const int zones = sf2_zone_count(&sf, p, honour);
            Sf2ZoneData z;
            for (int n = 0; n < zones; n++) sf2_zone(&sf, &z, p, n, honour);
        }
        const int count = sf2_sample_count(&sf);
        Sf2SampleHeader h;
        for (int n = 0; n < count; n++) sf2_sample_header(&sf, &h, n);
    }
    // Runs after a failed read as well, to release whatever was read before the failure.
    sf2_free(&sf);
    return read;
}

void lib_walk(LIBRERIA_T* lib) {
    LibPosic posic;
    pos_init(lib, &posic);
    char name[LIB_TEXT_SIZE], text[LIB_TEXT_SIZE];
    uint8_t cab[LIB_OBJ_HEADER_SIZE];
    // An entry is read only after pos_next has succeeded, and the first failure of either ends the
    // walk. The last argument alternates between 0 and 1, so both forms of reading are used.
    for (int i = 0; i < LIB_OBJECTS_WALKED && i < lib_object_count(lib); i++)
        if (pos_next(lib, &posic) != 0 || read_entry(lib, &posic, cab, name, text, i % 2) != 0) break;
}

}  // namespace

std::string fuzz_scratch_file(const char* name) {
    static ScratchDir dir;
    return dir.file(name);
}

void fuzz_quiet_errors() {
    // The static initialiser runs once, so repeated calls cost nothing, but they also do not put
    // this sink back if another one has been set since.
    static const bool done = [] {
        error_set_sink([](const char*) {});
        return true;
    }();
    (void)done;
}

int fuzz_midi_input(const uint8_t* data, size_t size) {
    static SongRig* rig = new SongRig;  // built once: the tables and the pool serve every input
    Engine& e = rig->e;
    const SongResult opened = engine_open_song_bytes(e, data, static_cast<long>(size), "fuzz.mid");
    if (opened != SONG_PLAYING) return -1;
    // Two channels, 2 blocks and 128 frames give 512 values. The block count must match the one
    // SongRig passes to EngineRig, or render would write past the end.
    int16_t out[2 * 2 * 128];
    for (int i = 0; i < RENDER_BUFFERS && e.seq.tracks_active; i++) rig->render(out);
    // Reached even when the song ran out of tracks during the rendering above, so skipping is also
    // tried on a finished song.
    engine_skip(e, SKIP_SECONDS);
    return 0;
}

int fuzz_sf2_input(const uint8_t* data, size_t size) {
    // The image is walked in memory first, and one refused there never reaches the file-based
    // paths below.
    if (sf2_walk_image(data, size) != 0) return -1;
    const std::string path = write_scratch("fuzz.sf2", data, size);
    const Sf2Report quiet = [](bool, const char*) {};
    auto* t = new InstrumentTables{};
    instrument_def ins;
    const int built = sf2_build_instrument(*t, path.c_str(), 0, 0, &ins, quiet);
    // ins is a local outside the tables, so tables_clear does not reach its file name; it is freed
    // here, after a successful build only.
    if (built == 0) mem_free(ins.sf2_file);
    // Runs after a failed build too, on whatever samples had reached the tables.
    load_some_samples(*t);
    tables_clear(*t);

    BankSet juego;
    bank_set_init(&juego);
    Sf2SampleBases bases;
    const int imported = sf2_import(*t, &juego, bases, path.c_str(), 0, quiet);
    load_some_samples(*t);
    tables_clear(*t);
    bank_set_free(&juego);
    delete t;
    return built == 0 && imported == 0 ? 0 : -1;
}

int fuzz_wav_input(const uint8_t* data, size_t size) {
    return load_sample_file(data, size, "fuzz.wav", SAMPLE_KIND_WAV);
}

int fuzz_wcs_input(const uint8_t* data, size_t size) {
    return load_sample_file(data, size, "fuzz.wcs", SAMPLE_KIND_WCS);
}

int fuzz_library_input(const uint8_t* data, size_t size) {
    const size_t head = size >= 2 ? 2 : size;
    const size_t rest = size - head;
    // The first two bytes give the size of the library part, low byte first, and what follows it
    // is the index. With 102 bytes starting 0x10 0x00, 16 go to FUZZ.LBR and the other 84 to
    // FUZZ.IND. A size beyond the data is cut to it, which leaves no index.
    size_t lbr_size = size >= 2 ? data[0] | data[1] << 8 : 0;
    if (lbr_size > rest) lbr_size = rest;
    write_scratch("FUZZ.LBR", data + head, lbr_size);
    // Without an index part the old file has to go, or this input would be read with the index of
    // an earlier one.
    if (rest > lbr_size)
        write_scratch("FUZZ.IND", data + head + lbr_size, rest - lbr_size);
    else
        std::remove(fuzz_scratch_file("FUZZ.IND").c_str());

    SampleStore st;
    // The directory must be set before the library is registered and opened, so that the files
    // just written are the ones found.
    std::snprintf(st.samples_dir, sizeof st.samples_dir, "%s", fuzz_scratch_file("").c_str());
    library_register(st, "FUZZ");
    libraries_open(st);
    int loaded = -1;
    // When the library did not open there is nothing to walk, and the result stays -1.
    if (LIBRERIA_T* lib = st.libraries->lib) {
        lib_walk(lib);
        char name[LIB_TEXT_SIZE] = "piano";
        if (lib->indice && lib->indice->usados > 0)
            std::memcpy(name, din_item<LibIndexEntry>(lib->indice, 0)->nombre, sizeof name);
        // The copied name comes from the input and may fill the whole array without a terminator.
        name[LIB_TEXT_SIZE - 1] = '\0';
        // 8-bit frames: any object length is whole frames.
        loaded = load_and_drop(st, named_sample(name, SAMPLE_KIND_RAW));
    }
    libraries_close(st);
    return loaded;
}

int fuzz_sf3_input(const uint8_t* data, size_t size) {
    std::vector<int16_t> frames;
    // The result is kept for the end only: a stream the decoder refuses still goes through the
    // font and the store, so their handling of it runs too.
    const VorbisResult decoded = vorbis_decode(data, size, frames);
    if (size == 0) return -1;  // the writer would encode a stream of its own
    sf2w::Font font = sf2w::minimal_font();
    font.samples[0].vorbis = true;
    font.samples[0].stream.assign(data, data + size);
    font.samples[0].loop_end = 100000;        // past most decoded ends: the store fits it
    font.samples.push_back(font.samples[0]);  // two, so that they decode on worker threads
    font.instruments[0].zones.push_back({{}, 1});
    const std::string path = fuzz_scratch_file("fuzz.sf3");
    sf2w::write_file(path, font);
    auto* t = new InstrumentTables{};
    BankSet juego;
    bank_set_init(&juego);
    Sf2SampleBases bases;
    int loaded = sf2_import(*t, &juego, bases, path.c_str(), 0, [](bool, const char*) {});
    if (loaded == 0) {
        SampleStore st;
        st.cargar_todo = 1;
        samples_mark_needed(st, *t, nullptr, 0);
        loaded = samples_load_needed(st, *t, 44100);
    }
    // The store is already gone here, but the sample data hangs from the tables and is released
    // before they are cleared, also when the import failed.
    samples_release(*t, 1);
    tables_clear(*t);
    bank_set_free(&juego);
    delete t;
    return decoded == VorbisResult::ok && loaded == 0 ? 0 : -1;
}

int fuzz_definitions_input(const uint8_t* data, size_t size) {
    // A SoundFont beside the text, for its SOUNDFONT blocks and SoundFont instruments to read.
    static const bool font_written = [] {
        sf2w::write_file(fuzz_scratch_file("fuzz.sf2"), sf2w::minimal_font());
        return true;
    }();
    (void)font_written;
    const std::string path = write_scratch("fuzz.dat", data, size);
    auto* t = new InstrumentTables{};
    BankSet juego;
    bank_set_init(&juego);
    // Output is thrown away and the other two hooks do nothing, so the text is compiled without
    // registering any library.
    DefinitionHooks hooks;
    hooks.out = null_log();
    hooks.library_register = [](const char*) {};
    hooks.cancelled = [] {};
    const bool ok = compile_definitions(*t, &juego, path.c_str(), hooks);
    // Defaults are filled in only for a bank set that compiled completely; the clearing below runs
    // either way.
    if (ok) bank_fill_defaults(&juego);
    tables_clear(*t);
    bank_set_free(&juego);
    delete t;
    return ok ? 0 : -1;
}

namespace {

const char* const DAT_SECTIONS[] = {"kobla_config", "ventana", ""};
const char* const DAT_KEYS[] = {"version", "channels", "main_volume", "echo_params", "extens", "x"};

void read_fields(const char* text) {
    int32_t a = 0, b = 0;
    float f[3];
    // Room for the DAT_LINE_MAX characters the text format is limited to, plus the terminator.
    char item[DAT_LINE_MAX + 1];
    procesa_datos(text, "&d,&d", &a, &b);
    procesa_datos(text, "&f,&f,&f", &f[0], &f[1], &f[2]);
    procesa_datos(text, "&.*t", DAT_LINE_MAX, item);
    procesa_datos(text, "&(tipo_si_no)l", &a);
    procesa_datos(text, "&(tipo_nota)d &(tipo_bucle)d", &a, &b);
    procesa_datos(text, "&(tipo_sample_signo)b,&(tipo_sample_mnst).3t", item, item + 1);
}

}  // namespace

int fuzz_datafile_input(const uint8_t* data, size_t size) {
    const std::string path = write_scratch("fuzz.ini", data, size);
    ARCH_DATOS_T* dat = dat_create();
    if (dat_read_file(dat, path.c_str(), 0) != 0) {
        dat_destroy(dat);
        return -1;
    }
    const int lines = dat_num_lines(dat);
    // Line numbers start at 1 and include the last one.
    for (int n = 1; n <= lines; n++) {
        dat_line_kind(dat, n);
        read_fields(dat_line(dat, n)->txt);
    }
    for (const char* section : DAT_SECTIONS) {
        for (const char* key : DAT_KEYS) {
            char text[DAT_LINE_MAX + 1];
            int32_t l;
            uint32_t u;
            float f;
            dat_get_value(dat, section, key, text, sizeof text);
            // Passes a limit of 8 although the buffer is larger, so longer values meet a short
            // destination.
            dat_get_text(dat, section, key, text, 8);
            dat_get_long(dat, section, key, &l);
            dat_get_si_no(dat, section, key, &l);
            dat_get_ulong(dat, section, key, &u);
            dat_get_float(dat, section, key, &f);
        }
    }
    // The edits come after all the lookups, so those see the file as it was read, and the write
    // below covers the changed lines.
    dat_set_value(dat, "kobla_config", "channels", "32");
    dat_set_int(dat, "ventana", "x", -7);
    if (lines > 2) dat_delete_line(dat, lines / 2);
    dat_write_file(dat, null_log());
    dat_destroy(dat);
    return 0;
}

int fuzz_config_input(const uint8_t* data, size_t size) {
    write_scratch("KOBLA.CFG", data, size);
    static CONFIG_PROG* cfg = new CONFIG_PROG;  // nothing to release when a bad value ends the reading
    CfgArgs args;
    // Places the program in the scratch directory, beside the KOBLA.CFG just written.
    std::snprintf(args.exe_path, sizeof args.exe_path, "%s", fuzz_scratch_file("kobla").c_str());
    // The defaults are set anew for each input, because cfg is kept between calls and would
    // otherwise carry values over from the previous one.
    cfg_defaults(cfg, args);
    cfg_read_file(cfg);
    return 0;
}
