/*
 * Fills the settings record in two steps: cfg_defaults clears it and sets the built-in values,
 * then cfg_read_file overwrites what the configuration file names. The file is loaded as a list of
 * lines, and a table of keys drives the reading: lee_clave picks a reader by the row's type, and
 * that reader writes straight into the record at the row's offset. A key that is absent leaves its
 * field alone, so the defaults must be in place first. A Lector carries the record, the loaded
 * file and its path through all the readers.
 */
#include "config/cfg.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "config/arch_dat.h"
#include "config/dat_simp.h"
#include "config/file_lookup.h"
#include "config/msg_box.h"
#include "config/proc_dat.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/runtime.h"

namespace {

enum TipoClave { CL_SI_NO, CL_UNSIGNED, CL_FLOAT, CL_TEXT, CL_INFO_SCREEN, CL_ECHO_PARAMS };

// One setting with its Spanish and English key. tipo must agree with the field's real type, since
// the offset is turned into a typed pointer without a check: int for CL_SI_NO, uint32_t for
// CL_UNSIGNED, float for CL_FLOAT and char[PATH_SIZE] for CL_TEXT. min and max count only for
// CL_UNSIGNED and CL_FLOAT.
struct ClaveCfg {
    const char* es;
    const char* en;
    TipoClave tipo;
    size_t campo;  // offset of the field in CONFIG_PROG
    double min, max;
};

// Upper limit for the version number: 2^31 - 1, the largest signed 32-bit value.
const double U32_MAX_RANGO = 2147483647.0;

// Read in this order, first all Spanish names, then all English ones, so that English wins.
const ClaveCfg claves[] = {
    {"usar_efec_dig", "use_digital_effects", CL_SI_NO, offsetof(CONFIG_PROG, use_digital_effects), 0, 0},
    {"grabar_mono", "mono_recording", CL_SI_NO, offsetof(CONFIG_PROG, mono_recording), 0, 0},
    {"invertir_canales", "swap_channels", CL_SI_NO, offsetof(CONFIG_PROG, swap_channels), 0, 0},
    {"frec_mezcla", "mixing_freq", CL_UNSIGNED, offsetof(CONFIG_PROG, mixing_freq), MIXING_FREQ_MIN,
     MIXING_FREQ_MAX},
    {"canales", "channels", CL_UNSIGNED, offsetof(CONFIG_PROG, channels), 1, MAX_VOICES},
    {"bloques_por_buffer", "blocks_per_buffer", CL_UNSIGNED, offsetof(CONFIG_PROG, blocks_per_buffer), 0,
     BLOCKS_PER_BUFFER_MAX},
    {"info_instr", "instr_info", CL_UNSIGNED, offsetof(CONFIG_PROG, instr_info), 0, 127},
    {"surround", "surround", CL_UNSIGNED, offsetof(CONFIG_PROG, surround), 0, 3},
    {"max_CPU_porcent", "max_CPU_percent", CL_UNSIGNED, offsetof(CONFIG_PROG, max_CPU_percent), 10, 95},
    {"max_msj_nota_on", "max_note_on_msg", CL_UNSIGNED, offsetof(CONFIG_PROG, max_note_on_msg), 0, 1000},
    {"volumen_general", "main_volume", CL_FLOAT, offsetof(CONFIG_PROG, main_volume), -79, 24},
    {"nivel_revb", "reverb_level", CL_FLOAT, offsetof(CONFIG_PROG, reverb_level), 0, 100},
    {"nivel_coro", "chorus_level", CL_FLOAT, offsetof(CONFIG_PROG, chorus_level), 0, 100},
    {"nivel_eco", "echo_level", CL_FLOAT, offsetof(CONFIG_PROG, echo_level), 0, 100},
    {"nivel_eco_a_revb", "echo_to_revb_level", CL_FLOAT, offsetof(CONFIG_PROG, echo_to_revb_level), 0, 100},
    {"sf2_max_note_vel", "sf2_max_note_vel", CL_UNSIGNED, offsetof(CONFIG_PROG, sf2_max_note_vel), 0, 127},
    {"arch_dat", "dat_file", CL_TEXT, offsetof(CONFIG_PROG, dat_file), 0, 0},
    {"dir_samples", "samples_dir", CL_TEXT, offsetof(CONFIG_PROG, samples_dir), 0, 0},
    {"arch_sf2", "soundfont", CL_TEXT, offsetof(CONFIG_PROG, soundfont), 0, 0},
    {"entrada_midi", "midi_in", CL_TEXT, offsetof(CONFIG_PROG, midi_in), 0, 0},
    {"audio_api", "audio_api", CL_TEXT, offsetof(CONFIG_PROG, audio_api), 0, 0},
    {"audio_device", "audio_device", CL_TEXT, offsetof(CONFIG_PROG, audio_device), 0, 0},
    {"pant_info", "info_screen", CL_INFO_SCREEN, offsetof(CONFIG_PROG, info_screen), 0, 0},
    {"params_eco", "echo_params", CL_ECHO_PARAMS, offsetof(CONFIG_PROG, echo_params), 0, 0},
};

struct Lector {
    CONFIG_PROG* cfg;
    ARCH_DATOS_T* dat;
    const char* ruta;
};

template <typename T>
T* campo_de(CONFIG_PROG* cfg, size_t offset) {
    // The offset is in bytes, hence the step through char*.
    return reinterpret_cast<T*>(reinterpret_cast<char*>(cfg) + offset);
}

void lee_si_no(Lector& l, const char* clave, int* campo) {
    int32_t v = 0;
    if (dat_get_si_no(l.dat, CFG_SECTION, clave, &v) != 0) return;
    *campo = v != 0;
    if (l.cfg->ver_opciones) info_box("\n%s = %s", clave, *campo ? "YES" : "NO");
}

// Returns whether the key was read.
bool lee_unsigned(Lector& l, const char* clave, uint32_t* campo, double min, double max) {
    // The value goes into the field before the range check. That is harmless for the table's
    // settings only because a value out of range ends the process.
    if (dat_get_ulong(l.dat, CFG_SECTION, clave, campo) != 0) return false;
    if (l.cfg->ver_opciones) info_box("\n%s = %lu", clave, static_cast<unsigned long>(*campo));
    if (*campo < min || *campo > max)
        error_message(SALIR, "Out of range\n\n%s = %lu\n\nvalid range: %.0f .. %.0f", clave,
                      static_cast<unsigned long>(*campo), min, max);
    return true;
}

void lee_float(Lector& l, const char* clave, float* campo, double min, double max) {
    if (dat_get_float(l.dat, CFG_SECTION, clave, campo) != 0) return;
    if (l.cfg->ver_opciones) info_box("\n%s = %f", clave, *campo);
    // Written as a negated "inside" test so that a NaN, which fails every comparison, is refused
    // too.
    if (!(*campo >= min && *campo <= max))
        error_message(SALIR, "Out of range\n\n%s = %.3f\n\nvalid range: %.3f .. %.3f", clave, *campo, min,
                      max);
}

void lee_texto(Lector& l, const char* clave, char* campo, bool es_dat) {
    if (dat_get_text(l.dat, CFG_SECTION, clave, campo, PATH_SIZE) != 0) return;
    if (l.cfg->ver_opciones) info_box("\n%s = %s", clave, campo);
    if (es_dat) {
        // The merge goes to a buffer of its own so that its source and destination do not overlap.
        char con_ext[PATH_SIZE];
        path_merge(con_ext, campo, ".dat");
        cad_copy(campo, con_ext, PATH_SIZE);
    }
}

// The key's line and value text in the section; 0 when the key is absent.
int valor_de_clave(Lector& l, const char* clave, char* valor) {
    // The search for the key starts on the line after the section's own. valor needs room for
    // DAT_LINE_MAX + 1 = 257 bytes, the longest line and its null.
    int sec = dat_find_section(l.dat, CFG_SECTION, 1);
    return sec == 0 ? 0 : dat_find_key(l.dat, clave, sec + 1, valor, DAT_LINE_MAX + 1);
}

void lee_info_screen(Lector& l, const char* clave, uint32_t* v) {
    char valor[PATH_SIZE];
    int linea = valor_de_clave(l, clave, valor);
    if (linea == 0) return;
    int n = procesa_datos(valor, "&d,&d", &v[0], &v[1]);
    if (l.cfg->ver_opciones)
        info_box("\n%s = %lu, %lu", clave, static_cast<unsigned long>(v[0]),
                 static_cast<unsigned long>(v[1]));
    // FALTAN_DATOS gets its code from the first dat_create, which cfg_read_file calls before any
    // key is read. The line number from valor_de_clave lets the report point at the faulty line.
    if (n < 2) dat_report_line(FALTAN_DATOS, SALIR, l.dat, linea);
    if (v[0] > 12 || v[1] > 12) error_message(SALIR, "Out of range (param: %s)", clave);
}

void lee_echo_params(Lector& l, const char* clave, float* v) {
    char valor[PATH_SIZE];
    int linea = valor_de_clave(l, clave, valor);
    if (linea == 0) return;
    int n = procesa_datos(valor, "&f,&f,&f", &v[0], &v[1], &v[2]);
    if (l.cfg->ver_opciones) info_box("\n%s = %f, %f, %f", clave, v[0], v[1], v[2]);
    if (n < 3) dat_report_line(FALTAN_DATOS, SALIR, l.dat, linea);
    // As in lee_float, the negated tests refuse NaN as well.
    if (!(v[0] >= -1 && v[0] <= 1) || !(v[1] >= 0 && v[1] <= 100) || !(v[2] >= 0 && v[2] <= 1))
        error_message(SALIR, "Out of range (param: %s)", clave);
}

void lee_clave(Lector& l, const ClaveCfg& c, const char* clave) {
    switch (c.tipo) {
        case CL_SI_NO:
            lee_si_no(l, clave, campo_de<int>(l.cfg, c.campo));
            break;
        case CL_UNSIGNED:
            lee_unsigned(l, clave, campo_de<uint32_t>(l.cfg, c.campo), c.min, c.max);
            break;
        case CL_FLOAT:
            lee_float(l, clave, campo_de<float>(l.cfg, c.campo), c.min, c.max);
            break;
        case CL_TEXT:
            // dat_file is told from the other texts by its offset, as it alone gets a default
            // extension.
            lee_texto(l, clave, campo_de<char>(l.cfg, c.campo), c.campo == offsetof(CONFIG_PROG, dat_file));
            break;
        case CL_INFO_SCREEN:
            lee_info_screen(l, clave, campo_de<uint32_t>(l.cfg, c.campo));
            break;
        case CL_ECHO_PARAMS:
            lee_echo_params(l, clave, campo_de<float>(l.cfg, c.campo));
            break;
    }
}

void guarda_extension(Lector& l, const char* item, int n) {
    if (l.cfg->ver_opciones) info_box("%s%s", n > 0 ? ", " : "", item);
    // n is the slot about to be written, so 16 patterns fit in slots 0..15 and a further one stops
    // here, before the write past the array.
    if (n >= CFG_NUM_EXTENS) error_message(SALIR, "Too many extensions defined (param: %s)", "extens");
    // Tested on the text as typed, so a directory in front counts towards the 63 characters even
    // though it is dropped below.
    if (std::strlen(item) > CFG_EXTENS_SIZE - 1)
        error_message(SALIR, "The extension is too long (param: %s)", "extens");
    char nombre[PATH_SIZE];
    path_extract(nombre, item, PATH_NAME | PATH_EXT);
    cad_copy(l.cfg->extens[n], nombre, CFG_EXTENS_SIZE);
}

void lee_extens(Lector& l) {
    char valor[PATH_SIZE];
    if (valor_de_clave(l, "extens", valor) == 0) return;
    if (l.cfg->ver_opciones) info_box("\n%s = ", "extens");
    int n = 0;
    for (const char* p = valor; p != nullptr;) {
        // Emptied for each piece, so when the reader finds nothing between two commas no slot is
        // used and the stored patterns stay contiguous.
        char item[PATH_SIZE] = "";
        procesa_datos(p, "&.*t", DAT_LINE_MAX, item);
        if (item[0] != 0) guarda_extension(l, item, n++);
        // The step past the comma keeps the loop from finding the same one again; after the last
        // piece p becomes null and ends it.
        p = std::strchr(p, ',');
        if (p != nullptr) p++;
    }
    // A list replaces the default patterns; an empty one keeps them.
    if (n > 0)
        for (int i = n; i < CFG_NUM_EXTENS; ++i) l.cfg->extens[i][0] = 0;
}

void lee_seccion(Lector& l) {
    if (l.cfg->ver_opciones) info_box("\n[ %s ]", CFG_SECTION);
    // A missing section is reported, but the program goes on with the defaults.
    if (dat_find_section(l.dat, CFG_SECTION, 1) == 0) {
        error_message(SEGUIR, "Can't find the section [ %s ]", CFG_SECTION);
        return;
    }
    uint32_t version = 0;
    // A file without a version key passes silently. A version other than 1 gives a message and the
    // keys are read all the same.
    if (lee_unsigned(l, "version", &version, 0, U32_MAX_RANGO) && version != 1)
        error_message(SEGUIR, "The configuration file is not valid for this version of KOBLA (%s)", l.ruta);
    // A row whose two names are equal, such as surround, is read twice with the same result.
    for (const ClaveCfg& c : claves) lee_clave(l, c, c.es);
    for (const ClaveCfg& c : claves) lee_clave(l, c, c.en);
    lee_extens(l);
}

}  // namespace

void cfg_defaults(CONFIG_PROG* cfg, const CfgArgs& args) {
    assert2(cfg);
    CfgArgs copia = args;  // args may live inside the record being cleared
    *cfg = CONFIG_PROG{};
    // Put back right after the clearing, since the command line passes take argc and argv from the
    // record. Fields not set below stay zero or empty, as channels does: its 0 stands for 64
    // voices, and the file cannot ask for it because its range starts at 1.
    cfg->argumentos = copia;
    cfg->mascara_canales = 0xFFFF;
    cfg->use_digital_effects = 1;
    cfg->mixing_freq = 44100;
    cfg->blocks_per_buffer = 32;
    cfg->max_CPU_percent = 95;
    cfg->max_note_on_msg = 5;
    cfg->main_volume = -6.0f;
    cfg->info_screen[0] = 5;
    cfg->info_screen[1] = 8;
    cfg->echo_params[0] = 0.4f;
    cfg->echo_params[1] = 0.3f;
    cfg->echo_params[2] = 0.5f;
    cfg->reverb_level = 1.0f;
    cfg->chorus_level = 0.8f;
    cfg->echo_level = 1.0f;
    cfg->echo_to_revb_level = 0.55f;
    cfg->sf2_max_note_vel = 127;
    path_extract(cfg->nombre_prog, copia.exe_path, PATH_NAME | PATH_EXT);
    path_extract(cfg->dir_prog, copia.exe_path, PATH_DRIVE | PATH_DIR);
    // Needs dir_prog from the line above. The -l option may replace dir_local later, while
    // dir_prog stays.
    cad_copy(cfg->dir_local, cfg->dir_prog, PATH_SIZE);
    cad_copy(cfg->arch_cfg, "KOBLA.CFG", PATH_SIZE);
    cad_copy(cfg->arch_mid, copia.start_file, PATH_SIZE);
    cad_copy(cfg->samples_dir, ".", PATH_SIZE);
    cad_copy(cfg->dat_file, "GM.DAT", PATH_SIZE);
    cad_copy(cfg->dir_mid, copia.start_dir, PATH_SIZE);
    const char* patterns[] = {"*.MID", "*.KAR", "*.RMI"};  // songs, karaoke songs, RIFF-wrapped songs
    // Fills the first three of the 16 slots; the others stay empty from the clearing.
    for (size_t i = 0; i < std::size(patterns); ++i) cad_copy(cfg->extens[i], patterns[i], CFG_EXTENS_SIZE);
    cad_copy(cfg->audio_api, "auto", PATH_SIZE);
}

void cfg_read_file(CONFIG_PROG* cfg) {
    assert2(cfg);
    char ruta[PATH_SIZE];
    // arch_cfg, dir_local and ver_opciones may come from -f, -l and -v, so cmd_first_pass has to
    // run before this function.
    cfg_find_file(cfg, ruta, cfg->arch_cfg, PATH_SIZE);
    if (cfg->ver_opciones) info_box("\nconfiguration file: %s\n", ruta);
    Lector l{cfg, dat_create(), ruta};
    // An unreadable file is reported and the record keeps its defaults. Either way the list is
    // released below.
    if (dat_read_file(l.dat, ruta, 0) != 0)
        error_report(error_code_now(), SEGUIR, " (%s)", ruta);
    else
        lee_seccion(l);
    dat_destroy(l.dat);
    if (cfg->ver_opciones) key_pause();
}

namespace {

char* resolve_against(const char* base, char* dest, const char* nombre, int size) {
    assert2(nombre && dest);
    // The message shows both parts, since the base may be the wrong one. dest is returned so that
    // the call can be used inside an expression.
    if (path_resolve(dest, nombre, size, base) == nullptr)
        error_report(error_code_now(), SALIR, " ( %s %s )", base, nombre);
    return dest;
}

}  // namespace

char* cfg_resolve_local(const CONFIG_PROG* cfg, char* dest, const char* nombre, int size) {
    return resolve_against(cfg->dir_local, dest, nombre, size);
}

char* cfg_resolve_prog(const CONFIG_PROG* cfg, char* dest, const char* nombre, int size) {
    return resolve_against(cfg->dir_prog, dest, nombre, size);
}
