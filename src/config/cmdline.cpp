/*
 * Reads the command line in several walks over the same argv. cmd_pre_pass needs no settings
 * record and looks only for -r; cmd_first_pass takes what must be known before the configuration
 * file is read; cmd_second_pass applies the other options over the file's values and takes plain
 * arguments as songs, directories or patterns. In the second pass a table row gives each option
 * its reader and its field. Readers move the argument index when the value is a separate argument
 * and report failures in a CmdError, from which opcion_fallida builds the message that ends the
 * program.
 */
#include "config/cmdline.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/msg_box.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/runtime.h"
#include "core/strings.h"
#include "core/version.h"

namespace {

#ifdef _WIN32
const bool SLASH_STARTS_OPTION = true;
#else
const bool SLASH_STARTS_OPTION = false;  // "/x" would clash with absolute paths
#endif

const int NUM_TEXT_SIZE = 64;

// The system's own help text, with "/" before each option; on hosts where options start with "-"
// only, every "/" in it is shown as "-".
const char texto_ayuda[] =
    "\n"
    "command line options:\n"
    "\n"
    "  %s [<file[.MID]>] [option...]\n"
    "\n"
    "options:                                               -x- = turn switch x off\n"
    "  /?     \t show this help (also /h).\n"
    "  /rxxx  \t play the given midi file in single-instance mode.\n"
    "  /lxxx  \t use the given directory as the local directory.\n"
    "  /fxxx  \t use the specified configuration file (def: /f%s).\n"
    "  /c#    \t active MIDI channels mask (hexadecimal) (0..FFFF, def: %X).\n"
    "  /gxxx  \t write a WAV file, instead of using the sound card.\n"
    "  /v     \t show the options read from the config file.\n"
    "  /m#    \t mixing frequency (%u..%u Hz)\n"
    "  /t     \t load all samples\n"
    "  /e#    \t advance to the given position (in seconds) before starting to play.\n"
    "  /n#    \t main volume (dB)";

// A letter of 0 or a null long name means that the option has no such form. The rows give the
// order of the help lines; a null help text marks an option that texto_ayuda already covers or
// that the help does not show. The last row's text also carries the closing note on long options,
// so new rows belong above it. Options read by the first pass need rows too, or the second pass
// would refuse them as unknown.
const CmdOption opciones[] = {
    {'?', "help", CMD_PASS, 0, 0, 0, nullptr,
     "\n  --help \t show this help on standard output and exit (-? shows it as an error)."},
    {'h', nullptr, CMD_PASS, 0, 0, 0, nullptr, nullptr},
    {'v', nullptr, CMD_PASS, 0, 0, 0, nullptr, nullptr},
    {0, "version", CMD_PASS, 0, 0, 0, nullptr, "\n  --version \t show the version and exit."},
    {'f', nullptr, CMD_SKIP_VALUE, 0, 0, 0, nullptr, nullptr},
    {'l', nullptr, CMD_SKIP_VALUE, 0, 0, 0, nullptr, nullptr},
    {'r', nullptr, CMD_SKIP_VALUE, 0, 0, 0, nullptr, nullptr},
    {'a', nullptr, CMD_SWITCH, offsetof(CONFIG_PROG, marcar_samples), 0, 0, nullptr, nullptr},
    {'d', nullptr, CMD_SWITCH, offsetof(CONFIG_PROG, volcado), 0, 0, nullptr, nullptr},
    {'i', nullptr, CMD_SWITCH, offsetof(CONFIG_PROG, info_modulos), 0, 0, nullptr, nullptr},
    {'t', nullptr, CMD_SWITCH, offsetof(CONFIG_PROG, cargar_todo), 0, 0, nullptr, nullptr},
    {'c', nullptr, CMD_HEX, offsetof(CONFIG_PROG, mascara_canales), 0, 0xFFFF, nullptr, nullptr},
    {'e', nullptr, CMD_DEC, offsetof(CONFIG_PROG, avance), 0, 2147483647.0, nullptr, nullptr},
    {'m', nullptr, CMD_DEC, offsetof(CONFIG_PROG, mixing_freq), MIXING_FREQ_MIN, MIXING_FREQ_MAX, nullptr,
     nullptr},
    {'n', nullptr, CMD_FLOAT, offsetof(CONFIG_PROG, main_volume), -79, 24, nullptr, nullptr},
    {'g', nullptr, CMD_TEXT, offsetof(CONFIG_PROG, arch_wav), 0, 0, nullptr,
     "\n  -g -   \t stream a WAV file to standard output (also -g /dev/stdout)."},
    {0, "format", CMD_TEXT, offsetof(CONFIG_PROG, output_format), 0, 0, nullptr,
     "\n  --format xxx \t the -g file's type: wav, flac, ogg, opus, aiff, caf, w64, rf64, au or raw"
     "\n         \t (def: from its extension)."},
    {0, "sample-format", CMD_TEXT, offsetof(CONFIG_PROG, sample_format), 0, 0, nullptr,
     "\n  --sample-format xxx \t the -g file's samples: s16, s24, s32 or f32 (def: s16)."},
    {0, "tail", CMD_TEXT, offsetof(CONFIG_PROG, tail_seconds), 0, 0, nullptr,
     "\n  --tail # \t seconds rendered after the song's end (def: about 2)."},
    {0, "end-at-silence", CMD_SWITCH, offsetof(CONFIG_PROG, end_at_silence), 0, 0, nullptr,
     "\n  --end-at-silence \t end the tail once the output stays below -90 dBFS (at most --tail, def: 30 "
     "s)."},
    {0, "max-duration", CMD_TEXT, offsetof(CONFIG_PROG, max_duration), 0, 0, nullptr,
     "\n  --max-duration # \t stop the render after that many seconds."},
    {0, "normalize", CMD_TEXT, offsetof(CONFIG_PROG, normalize), 0, 0, nullptr,
     "\n  --normalize xdB \t render at the level that gives that peak (as -1dB), in two passes."},
    {0, "loudness", CMD_TEXT, offsetof(CONFIG_PROG, loudness), 0, 0, nullptr,
     "\n  --loudness xLUFS \t render at that integrated loudness (EBU R128, as -16LUFS), in two passes."},
    {0, "stems", CMD_TEXT_BARE, offsetof(CONFIG_PROG, stems), 0, 0, nullptr,
     "\n  --stems \t beside the -g file, one file per MIDI channel that sounds (NAME.ch01.EXT ..);"
     "\n         \t --stems=program: one per program and drum kit (NAME.p000.EXT, NAME.kit000.EXT)."},
    {'s', "soundfont", CMD_SOUNDFONT, offsetof(CONFIG_PROG, soundfont), 0, 0, nullptr,
     "\n  -sxxx, --soundfont xxx \t play with the given SoundFont instead of the definition file;"
     "\n         \t repeated, the later file's presets win and the earlier ones fill its gaps."},
    {0, "midi-in", CMD_TEXT, offsetof(CONFIG_PROG, midi_in), 0, 0, nullptr,
     "\n  --midi-in xxx \t live MIDI input: a source's number or part of its name, or none."},
    {'y', "yes", CMD_SWITCH, offsetof(CONFIG_PROG, overwrite_output), 0, 0, nullptr,
     "\n  -y     \t overwrite an existing WAV file without asking (also --yes)."},
    {0, "verbose", CMD_SWITCH, offsetof(CONFIG_PROG, verbose), 0, 0, nullptr,
     "\n  --verbose \t show the sample loading log (a line per sample)."},
    {0, "no-console", CMD_SWITCH, offsetof(CONFIG_PROG, no_console), 0, 0, nullptr,
     "\n  --no-console \t on a terminal, a status line instead of the text console."},
    {0, "audio-api", CMD_TEXT, offsetof(CONFIG_PROG, audio_api), 0, 0, nullptr,
     "\n  --audio-api xxx \t sound output: auto, jack, pulse or alsa (def: auto)."},
    {0, "audio-device", CMD_TEXT, offsetof(CONFIG_PROG, audio_device), 0, 0, nullptr,
     "\n  --audio-device xxx \t sound output device, by name or number (def: the default one)."},
    {0, "remote", CMD_PASS, 0, 0, 0, nullptr,
     "\n  --remote cmd \t control the running Kobla and exit: play FILE, pause, skip SECONDS, volume DB,"
     "\n         \t state, file, times, version or get-volume."},
    {0, "out-dir", CMD_PASS, 0, 0, 0, nullptr,
     "\n  --out-dir xxx \t render every song given (files, directories, patterns) to a file each in"
     "\n         \t the directory (also -g DIR/); NAME.EXT, EXT from --format (def: wav)."},
    {0, "list", CMD_PASS, 0, 0, 0, nullptr,
     "\n  --list xxx \t the songs to render, one a line, each optionally with a tab and its output name"
     "\n         \t (- reads standard input)."},
    {'j', nullptr, CMD_PASS, 0, 0, 0, nullptr,
     "\n  -j#    \t songs rendered at once (def: the cores the program may use)."},
    {0, "report", CMD_PASS, 0, 0, 0, nullptr, "\n  --report xxx \t a JSON line per song in the file."},
    {0, "shard", CMD_PASS, 0, 0, 0, nullptr,
     "\n  --shard I/N \t render only the I-th (from 0) of N equal shares of the sorted songs."},
    {0, "timeout", CMD_PASS, 0, 0, 0, nullptr,
     "\n  --timeout # \t a song that takes longer (seconds) to render fails."},
    {0, "keep-tree", CMD_PASS, 0, 0, 0, nullptr,
     "\n  --keep-tree \t the songs' folders below a directory (or the list's relative ones) are kept."},
    {0, "no-window", CMD_PASS, 0, 0, 0, nullptr,
     "\n  --no-window \t no main window, even where there is a display."
     "\n\nLong options may be written with - or _ (--audio-api, --audio_api)."},
};

bool es_opcion(const char* a) {
    // A lone "-" counts as an option here, so it can name standard output only as the value of
    // another option, as in "-g -".
    return a[0] == '-' || (SLASH_STARTS_OPTION && a[0] == '/');
}
bool es_largo(const char* a) {
    // A bare "--" is not a long option. It is looked up as the letter "-", which no row has, and
    // so is refused.
    return a[0] == '-' && a[1] == '-' && a[2] != 0;
}
char letra_de(const char* a) {
    // Letters are matched without regard to case, so -M is -m, while long names must match in
    // case. The cast is needed because tolower is undefined for negative char values.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(a[1])));
}

// Long names are compared here only: "-" and "_" are one character, so that every long option is
// accepted both ways (--audio-api, --audio_api).
bool mismo_nombre(const char* escrito, const char* nombre, size_t len) {
    // escrito may be shorter than len: its final null then differs from the name's character and
    // the loop stops before reading past it.
    for (size_t i = 0; i < len; i++) {
        const char a = escrito[i] == '_' ? '-' : escrito[i], b = nombre[i] == '_' ? '-' : nombre[i];
        if (a != b) return false;
    }
    return true;
}

// The long name of "--name" or "--name=value" equals nombre.
bool largo_es(const char* a, const char* nombre) {
    size_t len = std::strlen(nombre);
    // The character after the name must end it, so "--tailx" is not "--tail". For "--format=wav"
    // the length is 6 and a[8] is the "=".
    return mismo_nombre(a + 2, nombre, len) && (a[2 + len] == 0 || a[2 + len] == '=');
}

const CmdOption* busca_opcion(const char* a) {
    for (const CmdOption& o : opciones) {
        // The test for letter 0 matters for a lone "-", whose letter is the terminating null:
        // without it the first row that has only a long name would match.
        if (es_largo(a) ? o.largo != nullptr && largo_es(a, o.largo) : o.letra != 0 && o.letra == letra_de(a))
            return &o;
    }
    return nullptr;
}

template <typename T>
T* campo_de(CONFIG_PROG* cfg, size_t offset) {
    // The caller's T has to fit the row: int for switches, uint32_t for CMD_DEC and CMD_HEX, float
    // for CMD_FLOAT and char for the text types, whose fields hold PATH_SIZE bytes.
    return reinterpret_cast<T*>(reinterpret_cast<char*>(cfg) + offset);
}

void option_failed(CmdError* no_val, const char* motivo) {
    // Only the pointer is kept, so motivo must outlive the call, as a literal does. An empty
    // reason marks a malformed switch, which opcion_fallida reports as the bare argument.
    no_val->no_val = 1;
    no_val->motivo = motivo;
}

// A value glued to the option (pegado) or in the next argument.
int read_option_value(const char* pegado, char* dest, int dest_nby, int argc, char** argum, int* argn,
                      CmdError* no_val) {
    if (*pegado == 0) {
        if (*argn + 1 >= argc) {
            option_failed(no_val, "incomplete");
            return -1;
        }
        // The index moves on to the value so that the caller's loop does not read it again as a
        // song or an option. The argument is taken whatever it starts with, which lets "-n -6" set
        // a negative volume.
        pegado = argum[++*argn];
    }
    // A null dest still consumes the value; the second pass skips those of -f, -l and -r this way.
    if (dest != nullptr) cad_copy(dest, pegado, dest_nby);
    return 0;
}

// The value of "--name=value" or "--name value".
int read_long_option_value(const CmdOption& o, char* dest, int dest_nby, int argc, char** argum, int* argn,
                           CmdError* no_val) {
    // Points just past the name: in "--tail=3" that is a[6], the "=".
    const char* a = argum[*argn] + 2 + std::strlen(o.largo);
    if (*a == '=') {
        // "--tail=" is incomplete; it does not fall back to the next argument.
        if (a[1] == 0) {
            option_failed(no_val, "incomplete");
            return -1;
        }
        cad_copy(dest, a + 1, dest_nby);
        return 0;
    }
    return read_option_value("", dest, dest_nby, argc, argum, argn, no_val);
}

void merge_ext(char* campo, const char* ext) {
    char con_ext[PATH_SIZE];
    path_merge(con_ext, campo, ext);
    cad_copy(campo, con_ext, PATH_SIZE);
}

// Before a -s value is read: from the second -s on, the file named before goes below it.
int stack_soundfont(CONFIG_PROG* cfg, CmdError* no_val) {
    // The first -s only replaces the configuration file's SoundFont, which is not stacked. With
    // "-s a -s b -s c" the list below becomes a, b and soundfont ends as c. The counter goes up on
    // every call, whichever test returns.
    if (cfg->soundfont_args++ == 0 || cfg->soundfont[0] == 0) return 0;
    // 15 files below and the one on top make the full stack of 16.
    if (cfg->soundfonts_below_count >= CFG_SOUNDFONT_STACK - 1) {
        option_failed(no_val, "too many SoundFonts");
        return -1;
    }
    cad_copy(cfg->soundfonts_below[cfg->soundfonts_below_count++], cfg->soundfont, PATH_SIZE);
    return 0;
}

// Reads the option at argum[*argn] into its field; -1 after a reader error.
int lee_opcion(CONFIG_PROG* cfg, const CmdOption& o, int* argn, CmdError* no_val) {
    int argc = cfg->argumentos.argc;
    char** argum = cfg->argumentos.argv;
    const char* a = argum[*argn];
    bool largo = es_largo(a);
    // Rows of this type are left alone here; the first pass has already dealt with -?, -h and -v.
    if (o.tipo == CMD_PASS) return 0;
    if (o.tipo == CMD_SWITCH) {
        // Only the short form can turn a switch off, as in "-y-".
        if (!largo) return cmd_switch(a, campo_de<int>(cfg, o.campo), no_val);
        // A long switch takes no value, so "--yes=1" fails and the whole argument is shown.
        if (a[2 + std::strlen(o.largo)] != 0) return option_failed(no_val, ""), -1;
        *campo_de<int>(cfg, o.campo) = 1;
        return 0;
    }
    // Has to come before the value is read, because the reader overwrites soundfont.
    if (o.tipo == CMD_SOUNDFONT && stack_soundfont(cfg, no_val) != 0) return -1;
    // A bare "--stems" must not take the next argument, which may be the song: in "--stems
    // tune.mid" the file is still read as one.
    if (o.tipo == CMD_TEXT_BARE && largo && a[2 + std::strlen(o.largo)] == 0) {
        cad_copy(campo_de<char>(cfg, o.campo), "yes", PATH_SIZE);
        return 0;
    }
    bool texto =
        o.tipo == CMD_TEXT || o.tipo == CMD_TEXT_BARE || o.tipo == CMD_SOUNDFONT || o.tipo == CMD_SKIP_VALUE;
    char num[NUM_TEXT_SIZE];
    // Text goes straight into its field. Numbers stop in num first, to be converted and checked,
    // so a refused number leaves the field as it was.
    char* dest = o.tipo == CMD_SKIP_VALUE ? nullptr : texto ? campo_de<char>(cfg, o.campo) : num;
    int size = texto ? PATH_SIZE : NUM_TEXT_SIZE;
    int r = largo ? read_long_option_value(o, dest != nullptr ? dest : num, size, argc, argum, argn, no_val)
                  : cmd_text(dest, size, argc, argum, argn, no_val);
    if (r != 0) return r;
    switch (o.tipo) {
        case CMD_TEXT:
            if (o.ext != nullptr) merge_ext(dest, o.ext);
            return 0;
        case CMD_DEC:
        case CMD_HEX:
            return cmd_int(num, o.tipo == CMD_HEX ? 16 : 10, static_cast<long>(o.min),
                           static_cast<long>(o.max), campo_de<uint32_t>(cfg, o.campo), no_val);
        case CMD_FLOAT:
            return cmd_float(num, o.min, o.max, campo_de<float>(cfg, o.campo), no_val);
        default:
            return 0;
    }
}

// The base for names typed on the command line: the working directory at start-up.
const char* base_inicio(const CONFIG_PROG* cfg) {
    // Null when the start directory is not known.
    return cfg->argumentos.start_dir[0] != 0 ? cfg->argumentos.start_dir : nullptr;
}

void lee_dir_local(CONFIG_PROG* cfg) {
    char ruta[PATH_SIZE + 1];
    // Resolved into a separate buffer, since dir_local is the source, and copied back only once
    // the directory has been checked. Each -l counts from the start directory, not from an earlier
    // -l.
    if (path_resolve(ruta, cfg->dir_local, PATH_SIZE, base_inicio(cfg)) == nullptr)
        error_report(error_code_now(), SALIR, " (%s)", cfg->dir_local);
    if (path_check_dir(ruta) == nullptr) error_report(error_code_now(), SALIR, " (%s)", ruta);
    cad_copy(cfg->dir_local, ruta, PATH_SIZE);
}

// The help asked for: -? and -h (the switch, "-h-" clears it again) or --help.
struct Ayuda {
    // An int because cmd_switch writes through an int pointer.
    int corta = 0;
    bool larga = false;
};

// One option of the first pass; -1 after a reader error.
int primera_opcion(CONFIG_PROG* cfg, int* argn, Ayuda* ayuda, CmdError* no_val) {
    const char* a = cfg->argumentos.argv[*argn];
    // Of the long options only --help matters this early; the others wait for the second pass.
    if (es_largo(a)) {
        if (cmd_long_is(a, "help")) ayuda->larga = true;
        return 0;
    }
    int argc = cfg->argumentos.argc;
    char** argum = cfg->argumentos.argv;
    switch (letra_de(a)) {
        case '?':
        case 'h':
            return cmd_switch(a, &ayuda->corta, no_val);
        case 'v':
            return cmd_switch(a, &cfg->ver_opciones, no_val);
        case 'f':
            if (cmd_text(cfg->arch_cfg, PATH_SIZE, argc, argum, argn, no_val) != 0) return -1;
            // Merged at once, so that cfg_read_file finds the complete name.
            merge_ext(cfg->arch_cfg, ".cfg");
            return 0;
        case 'l':
            if (cmd_text(cfg->dir_local, PATH_SIZE, argc, argum, argn, no_val) != 0) return -1;
            lee_dir_local(cfg);
            return 0;
        default:
            // The option's value, if it is a separate argument, is not consumed here; the loop in
            // cmd_first_pass passes over it when it does not look like an option.
            return 0;
    }
}

bool existe_archivo(const char* ruta) {
    std::error_code ec;
    // The overload with an error code turns a missing or unreachable path into false instead of an
    // exception. Links are followed, and anything that is not a directory counts as a file.
    std::filesystem::file_status st = std::filesystem::status(ruta, ec);
    return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

void lee_archivo(CONFIG_PROG* cfg, const char* a) {
    char ruta[PATH_SIZE + 1];
    if (path_resolve(ruta, a, PATH_SIZE, base_inicio(cfg)) == nullptr)
        error_report(error_code_now(), SALIR, " (%s)", a);
    // The result is not tested because the argument may well be a file, which is no error here.
    // The directory part below must exist, though.
    path_check_dir(ruta);
    char dir[PATH_SIZE + 1];
    path_extract(dir, ruta, PATH_DRIVE | PATH_DIR);
    if (path_check_dir(dir) == nullptr) error_report(error_code_now(), SALIR, " (%s)", dir);
    cad_copy(cfg->dir_mid, dir, PATH_SIZE);
    char parte[PATH_SIZE];
    path_extract(parte, ruta, PATH_NAME | PATH_EXT);
    // No name part means that a directory was given: dir_mid now points to it and the patterns in
    // extens stay as they were.
    if (parte[0] == 0) {
        cfg->listing_args++;
        return;
    }
    char nombre[PATH_SIZE];
    path_merge(nombre, parte, "*.mid");
    if (std::strpbrk(nombre, "*?[") != nullptr) {
        cfg->listing_args++;
        // The typed pattern replaces the whole list, both the defaults and the configuration
        // file's patterns, so that it alone decides what is listed.
        for (char* e : cfg->extens) e[0] = 0;
        cad_copy(cfg->extens[0], nombre, CFG_EXTENS_SIZE);
        return;
    }
    // Each song overwrites the one before it, and the count tells how many there were. For "tune"
    // the stored name is "tune" when such a file exists and "tune.mid" otherwise.
    cfg->song_args++;
    // On a case-sensitive file system the name as stored is the name as typed.
    cad_copy(cfg->arch_mid, existe_archivo(ruta) ? parte : nombre, PATH_SIZE);
}

// A record-mode name without an extension gets that of its type (--format), else ".wav"; standard
// output, a device, a pattern and a name ending in a separator stay as typed, to be streamed or
// refused by name.
void complete_output_name(CONFIG_PROG* cfg) {
    char* out = cfg->arch_wav;
    const size_t len = std::strlen(out);
    // An empty name means that no output file was asked for, so there is nothing to complete.
    if (len == 0 || std::strcmp(out, "-") == 0 || std::strcmp(out, "/dev/stdout") == 0) return;
    if (out[len - 1] == '/' || out[len - 1] == '\\') return;
    if (std::strpbrk(out, "*?[") != nullptr) return;
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(out, ec);
    if (!ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) return;  // a device
    // One byte more than PATH_SIZE, for the dot in front of the copied type. With "--format FLAC"
    // the name "out" becomes "out.flac".
    char ext[PATH_SIZE + 1] = ".wav";
    if (cfg->output_format[0] != 0) {
        ext[0] = '.';
        cad_copy(ext + 1, cfg->output_format, PATH_SIZE);
        for (char* c = ext; *c != 0; c++)
            *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    merge_ext(out, ext);
}

void muestra_ayuda(const CONFIG_PROG* cfg, std::FILE* out) {
    // A writable copy, as the text is constant and the option marks are changed in it. The
    // conversions contain no "/", so the replacement leaves the format intact.
    char frmt[sizeof texto_ayuda];
    std::memcpy(frmt, texto_ayuda, sizeof texto_ayuda);
    if (!SLASH_STARTS_OPTION)
        for (char* p = frmt; *p != 0; p++)
            if (*p == '/') *p = '-';
    char texto[1024];
    // The arguments must follow the order of the conversions in texto_ayuda: program name,
    // configuration file, channel mask, lowest and highest frequency.
    bsprintf(texto, sizeof texto, frmt, cfg->nombre_prog, cfg->arch_cfg, cfg->mascara_canales,
             MIXING_FREQ_MIN, MIXING_FREQ_MAX);
    std::fputs(texto, out);
    // Written with fputs, not as a format, so a "%" in a row's text would be printed as it is.
    for (const CmdOption& o : opciones)
        if (o.ayuda != nullptr) std::fputs(o.ayuda, out);
    std::fputs("\n", out);
    std::fflush(out);
}

// "-m", "--format": the option as typed, without its value.
std::string nombre_escrito(const char* a) {
    // "-m100" gives "-m". The minimum keeps a one-character argument from being read past its end.
    if (!es_largo(a)) return std::string(a, std::min<size_t>(std::strlen(a), 2));
    return std::string(a, std::strcspn(a, "="));
}

// The value the reader stopped at: glued to the option, after "=", or the next argument.
std::string valor_escrito(char** argv, int primero, int ultimo) {
    const char* a = argv[primero];
    // The index has moved only if the value was a separate argument: for "-m 100" primero is the
    // place of "-m" and ultimo that of "100". An option left incomplete gives an empty text.
    if (ultimo > primero) return argv[ultimo];
    if (es_largo(a)) {
        const char* igual = std::strchr(a, '=');
        return igual != nullptr ? igual + 1 : "";
    }
    return std::strlen(a) > 2 ? a + 2 : "";
}

// Uses the limits that the reader checked against, so the message cannot drift from the table.
// Options without a numeric range give an empty text and no parentheses are added.
std::string rango_de(const CmdOption& o) {
    char texto[96];
    switch (o.tipo) {
        case CMD_DEC:
            bsprintf(texto, sizeof texto, "%.0f .. %.0f", o.min, o.max);
            return texto;
        case CMD_HEX:
            bsprintf(texto, sizeof texto, "hexadecimal %lX .. %lX", long(o.min), long(o.max));
            return texto;
        case CMD_FLOAT:
            bsprintf(texto, sizeof texto, "%g .. %g", o.min, o.max);
            return texto;
        default:
            return "";
    }
}

// A reader's failure at the option of argv[primero] (its value at argv[ultimo]): "-m 100: out of
// range (11025 .. 2147483647)"; a malformed switch is the argument alone.
[[noreturn]] void opcion_fallida(const CONFIG_PROG* cfg, int primero, int ultimo, const CmdError& e) {
    char** argv = cfg->argumentos.argv;
    const char* a = argv[primero];
    const CmdOption* o = busca_opcion(a);
    // cmd_invalid does not return, so below this line o is not null and there is a reason to
    // print.
    if (o == nullptr || e.motivo[0] == 0) cmd_invalid(cfg, a);
    std::string texto = nombre_escrito(a);
    const std::string valor = valor_escrito(argv, primero, ultimo);
    // Left out when there is no value: a closing "-f" gives "-f: incomplete".
    if (!valor.empty()) texto += " " + valor;
    texto += std::string(": ") + e.motivo;
    const std::string rango = rango_de(*o);
    if (!rango.empty()) texto += " (" + rango + ")";
    cmd_invalid(cfg, texto.c_str());
}

}  // namespace

bool cmd_value_follows(const char* arg) {
    // Tells code that walks argv by itself whether the next argument belongs to this one. "-m" and
    // "--tail" answer true; "-m44100" and "--tail=3" carry their value already and answer false,
    // as do switches and unknown options.
    if (!es_opcion(arg)) return false;
    const CmdOption* o = busca_opcion(arg);
    if (o == nullptr || o->tipo == CMD_SWITCH || o->tipo == CMD_PASS) return false;
    return es_largo(arg) ? std::strchr(arg, '=') == nullptr : arg[1] != 0 && arg[2] == 0;
}

void cmd_pre_pass(int argc, char** argv, char* dest) {
    CmdError no_val;
    for (int argn = 1; argn < argc; argn++) {
        const char* a = argv[argn];
        // Skips everything but -r without judging it; unknown options are refused only in the
        // second pass.
        if (!es_opcion(a) || es_largo(a) || letra_de(a) != 'r') continue;
        // A -r without a value ends the walk without a message, and the second pass reports it.
        // With several -r the last one stays in dest, which is not touched when there is none.
        if (cmd_text(dest, PATH_SIZE, argc, argv, &argn, &no_val) != 0) break;
    }
}

bool cmd_long_is(const char* arg, const char* name) {
    // The whole argument must be the name, unlike in largo_es, which also accepts "=value". Equal
    // lengths are checked first.
    return es_largo(arg) && std::strlen(arg + 2) == std::strlen(name) &&
           mismo_nombre(arg + 2, name, std::strlen(name));
}

bool cmd_version_requested(int argc, char** argv) {
    // Each argument is looked at on its own, so no settings record is needed.
    for (int argn = 1; argn < argc; argn++)
        if (cmd_long_is(argv[argn], "version")) return true;
    return false;
}

void cmd_version_write(std::FILE* out) {
    // The + 1 skips the newline that banner_text puts first.
    std::fprintf(out, "kobla %s\n%s\n", version_text(&kobla_version), banner_text() + 1);
}

void cmd_first_pass(CONFIG_PROG* cfg) {
    assert2(cfg);
    Ayuda ayuda;
    for (int argn = 1; argn < cfg->argumentos.argc; argn++) {
        if (!es_opcion(cfg->argumentos.argv[argn])) continue;
        CmdError no_val;
        // Kept because a reader may move argn on to the value, and the message needs both places.
        const int primero = argn;
        if (primera_opcion(cfg, &argn, &ayuda, &no_val) != 0) opcion_fallida(cfg, primero, argn, no_val);
    }
    // Shown only after the whole walk, so a later "-h-" can cancel "-h", and a bad value for an
    // option of this pass is reported before any help. --help wins over the short form when both
    // are given.
    if (ayuda.larga || ayuda.corta) cmd_help(cfg, ayuda.larga);
}

void cmd_second_pass(CONFIG_PROG* cfg) {
    assert2(cfg);
    // Later arguments overwrite earlier ones. This pass must run after cfg_read_file for the
    // command line to win over the file.
    for (int argn = 1; argn < cfg->argumentos.argc; argn++) {
        const char* a = cfg->argumentos.argv[argn];
        if (!es_opcion(a)) {
            lee_archivo(cfg, a);
            continue;
        }
        const CmdOption* o = busca_opcion(a);
        // Does not return, so o can be dereferenced below.
        if (o == nullptr) cmd_invalid(cfg, a);
        CmdError no_val;
        const int primero = argn;
        if (lee_opcion(cfg, *o, &argn, &no_val) != 0) opcion_fallida(cfg, primero, argn, no_val);
    }
    // Done after the loop because --format may come after -g and decides the extension.
    complete_output_name(cfg);
}

int cmd_switch(const char* argum, int* opc, CmdError* no_val) {
    assert2(argum && opc && no_val);
    // An argument too short to hold a letter is given the text "x", which leads to the failure
    // below. Otherwise "-t" sets the switch, "-t-" clears it and "-tx" is malformed.
    const char* resto = argum[0] != 0 && argum[1] != 0 ? argum + 2 : "x";
    if (*resto == 0) {
        *opc = 1;
    } else if (*resto == '-') {
        *opc = 0;
    } else {
        option_failed(no_val, "");
        return -1;
    }
    return 0;
}

int cmd_text(char* dest, int dest_nby, int argc, char** argum, int* argn, CmdError* no_val) {
    assert2(argum && argn && no_val);
    assert2(dest == nullptr || dest_nby > 1);
    const char* a = argum[*argn];
    // The text after the letter is the glued value: "-fmy.cfg" gives "my.cfg", while "-f" gives an
    // empty text and so the next argument. An argument shorter than two characters must not be
    // indexed past its end.
    return read_option_value(a[0] != 0 && a[1] != 0 ? a + 2 : "", dest, dest_nby, argc, argum, argn, no_val);
}

int cmd_int(const char* cad, int base, long min, long max, uint32_t* dest, CmdError* no_val) {
    assert2(cad && dest && no_val);
    assert2(base == 10 || base == 16);
    char* fin = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would make a good
    // number fail.
    errno = 0;
    long long v = std::strtoll(cad, &fin, base);
    if (fin == cad) {
        option_failed(no_val, "invalid data");
        return -1;
    }
    // Compared as long long before the value is narrowed, so 5000000000 is refused instead of
    // wrapping into the range. A negative number fails against a minimum of 0. dest is written
    // only on success.
    if (errno == ERANGE || v < min || v > max) {
        option_failed(no_val, "out of range");
        return -1;
    }
    *dest = static_cast<uint32_t>(v);
    return 0;
}

int cmd_float(const char* cad, double min, double max, float* dest, CmdError* no_val) {
    assert2(cad && dest && no_val);
    char* fin = nullptr;
    double v = std::strtod(cad, &fin);
    if (fin == cad) {
        option_failed(no_val, "invalid data");
        return -1;
    }
    // The negated test also refuses "nan", which strtod accepts. Infinity and overflowing numbers
    // fall outside the limits, so errno need not be looked at.
    if (!(v >= min && v <= max)) {
        option_failed(no_val, "out of range");
        return -1;
    }
    *dest = static_cast<float>(v);
    return 0;
}

void cmd_help(CONFIG_PROG* cfg, bool asked_by_name) {
    // The options read so far may have changed the record, and the help has to show the defaults.
    // Passing the record's own argumentos works because cfg_defaults copies them before it clears.
    cfg_defaults(cfg, cfg->argumentos);
    muestra_ayuda(cfg, asked_by_name ? stdout : stderr);
    // Help asked for with --help is a success on standard output; -? and -h end with status 1 and
    // write to standard error. The function does not return in either case.
    std::exit(asked_by_name ? 0 : 1);
}

void cmd_invalid(const CONFIG_PROG* cfg, const char* what) {
    // nombre_prog is set by cfg_defaults, which must have run before any option is read.
    std::fprintf(stderr, "invalid option: %s\nTry '%s --help'.\n", what, cfg->nombre_prog);
    std::fflush(stderr);
    // Callers rely on this exit: they go on to use values that are valid only if the call was not
    // made.
    std::exit(1);
}

const char* banner_text() {
    // One static buffer, written again on each call, so the caller must not free the result. The
    // text starts with a newline, which cmd_version_write steps over.
    static char texto[128];
    bsprintf(texto, sizeof texto, "\nKOBLA v%s  (comp. %s)  %s", version_text(&kobla_version),
             version_date_text(&kobla_version), "English version");
    return texto;
}
