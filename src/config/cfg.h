// Program settings: defaults, then the configuration file, then the command line.
#pragma once

#include <cstdint>

#include "core/strings.h"

const int CFG_NUM_EXTENS = 16;
const int CFG_SOUNDFONT_STACK = 16;  // SoundFonts named with -s, the one on top included
const int CFG_EXTENS_SIZE = 64;
const char* const CFG_SECTION = "kobla_config";

// What start-up knows before any setting is read; kept in the record so that the command-line help
// can rebuild the defaults.
struct CfgArgs {
    int argc = 0;
    char** argv = nullptr;
    char exe_path[PATH_SIZE] = "";    // the program's own file, absolute
    char start_dir[PATH_SIZE] = "";   // working directory at start-up, ending in a separator
    char start_file[PATH_SIZE] = "";  // named by the single-instance option, if any
};

struct CONFIG_PROG {
    CfgArgs argumentos;
    int ver_opciones;
    uint32_t mascara_canales;
    int info_modulos;
    int volcado;
    int overwrite_output;  // -y/--yes: an existing WAV output is overwritten without the question
    int verbose;           // --verbose: the sample loading log goes to standard output
    int no_console;        // --no-console: a terminal shows the status line instead of the console
    int cargar_todo;
    int marcar_samples;
    uint32_t avance;  // seconds
    int use_digital_effects;
    int mono_recording;
    int swap_channels;
    uint32_t mixing_freq;  // Hz
    uint32_t channels;     // voices; 0 stands for 64
    uint32_t blocks_per_buffer;
    uint32_t instr_info;
    uint32_t surround;
    uint32_t max_CPU_percent;
    uint32_t max_note_on_msg;
    float main_volume;  // dB
    uint32_t info_screen[2];
    float echo_params[3];
    float reverb_level;
    float chorus_level;
    float echo_level;
    float echo_to_revb_level;
    uint32_t sf2_max_note_vel;
    char nombre_prog[PATH_SIZE];
    char dir_prog[PATH_SIZE];
    char dir_local[PATH_SIZE];
    char arch_cfg[PATH_SIZE];
    char arch_wav[PATH_SIZE];       // record mode's output; "-" for standard output
    char output_format[PATH_SIZE];  // --format: the output's type; empty: from arch_wav's extension
    char sample_format[PATH_SIZE];  // --sample-format: s16, s24, s32 or f32; empty: s16
    char stems[PATH_SIZE];          // --stems: "yes" (bare), "channel" or "program"; empty: no stems
    char tail_seconds[PATH_SIZE];   // --tail: seconds after the song; empty: about two seconds
    char max_duration[PATH_SIZE];   // --max-duration: seconds at most; empty: no cap
    char normalize[PATH_SIZE];      // --normalize: the peak, as "-1dB"; empty: none
    char loudness[PATH_SIZE];       // --loudness: the integrated loudness, as "-16LUFS"; empty: none
    int end_at_silence;             // --end-at-silence: the tail ends once the output is silent
    int song_args;                  // file arguments that named a song (the last one is played)
    int listing_args;               // file arguments that named a directory or a pattern
    char arch_mid[PATH_SIZE];
    char samples_dir[PATH_SIZE];
    char dat_file[PATH_SIZE];
    char soundfont[PATH_SIZE];  // when set, played instead of dat_file
    // Earlier -s files, stacked under `soundfont` (bottom first): its presets win, theirs fill the gaps.
    char soundfonts_below[CFG_SOUNDFONT_STACK - 1][PATH_SIZE];
    int soundfonts_below_count;
    int soundfont_args;  // -s options read so far (the first replaces the configuration file's SoundFont)
    char audio_api[PATH_SIZE];     // sound-card mode: auto, jack, pulse or alsa
    char audio_device[PATH_SIZE];  // sound-card mode: the output device; empty for the default
    char midi_in[PATH_SIZE];       // live MIDI source: "" the first, a number, part of a name, or "none"
    char dir_mid[PATH_SIZE];
    char extens[CFG_NUM_EXTENS][CFG_EXTENS_SIZE];
};

// Clears the record and sets every default (own name and directory from args.exe_path, the local
// directory = the program directory, dir_mid = args.start_dir, arch_mid = args.start_file).
void cfg_defaults(CONFIG_PROG* cfg, const CfgArgs& args);
// Reads arch_cfg (relative to dir_local) into the record; bad values end the process.
void cfg_read_file(CONFIG_PROG* cfg);
// A name relative to dir_local / dir_prog made absolute in dest; failure is fatal.
char* cfg_resolve_local(const CONFIG_PROG* cfg, char* dest, const char* nombre, int size);
char* cfg_resolve_prog(const CONFIG_PROG* cfg, char* dest, const char* nombre, int size);
