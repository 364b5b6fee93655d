// The command line: the single-instance pre-pass, the first pass (help, configuration file, local
// directory, echo) and the second pass (every other option and the file arguments).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "config/cfg.h"

// The options start with "-" ("/" too on Windows); the letter after it is taken in any case. GNU-style
// long names ("--help") are accepted where an entry has one.
enum CmdKind {
    CMD_SWITCH,      // int field: 1, or 0 with a trailing "-"
    CMD_TEXT,        // char[PATH_SIZE] field
    CMD_SOUNDFONT,   // the SoundFont field: a repeat stacks the file it replaces below the new one
    CMD_TEXT_BARE,   // char[PATH_SIZE] field: "--name=value", or "--name" alone for "yes"
    CMD_DEC,         // uint32_t field, decimal
    CMD_HEX,         // uint32_t field, hexadecimal
    CMD_FLOAT,       // float field
    CMD_PASS,        // handled by an earlier pass; passed over
    CMD_SKIP_VALUE,  // handled by an earlier pass; its value is skipped
};

struct CmdOption {
    char letra;         // 0 for an option with a long name only
    const char* largo;  // name after "--", or null
    CmdKind tipo;
    size_t campo;       // offsetof(CONFIG_PROG, field)
    double min, max;    // number ranges
    const char* ext;    // default extension merged into a text value, or null
    const char* ayuda;  // line appended after the system's own help text, or null
};

// Why a reader failed, for the invalid-option box.
struct CmdError {
    int no_val = 0;
    const char* motivo = "";
};

// arg is "--name", where "-" and "_" count as one character ("--no-window", "--no_window").
bool cmd_long_is(const char* arg, const char* name);
// "--version" among the arguments: the program writes its version (cmd_version_write) and ends
// before anything else.
bool cmd_version_requested(int argc, char** argv);
// "kobla 2.04" and the banner line.
void cmd_version_write(std::FILE* out);
// arg is an option whose value is the next argument (a text or number option without a glued value).
bool cmd_value_follows(const char* arg);
void cmd_pre_pass(int argc, char** argv, char* dest);
void cmd_first_pass(CONFIG_PROG* cfg);
void cmd_second_pass(CONFIG_PROG* cfg);

int cmd_switch(const char* argum, int* opc, CmdError* no_val);
int cmd_text(char* dest, int dest_nby, int argc, char** argum, int* argn, CmdError* no_val);
int cmd_int(const char* cad, int base, long min, long max, uint32_t* dest, CmdError* no_val);
int cmd_float(const char* cad, double min, double max, float* dest, CmdError* no_val);
// The help with the defaults: asked for by name (--help) on standard output with exit status 0; for -?
// and -h on standard error with exit status 1.
[[noreturn]] void cmd_help(CONFIG_PROG* cfg, bool asked_by_name);
// The invalid option in one line (the option, its value, why and the allowed range) and the pointer
// to --help, on standard error; exit status 1.
[[noreturn]] void cmd_invalid(const CONFIG_PROG* cfg, const char* what);

// "\nKOBLA v%s  (comp. %s)  %s": the program's banner line.
const char* banner_text();
