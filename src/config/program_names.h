// The General MIDI program names shown by the information displays: "GM.NOM", 128 names of 8 bytes.
#pragma once

#include "config/cfg.h"

const int NUM_PROGRAM_NAMES = 128;
const int PROGRAM_NAME_LEN = 8;

struct ProgramNames {
    char nombres[NUM_PROGRAM_NAMES][PROGRAM_NAME_LEN + 1];  // terminated copies
};

// Reads "GM.NOM" from the local directory, else from the program directory. A missing file is
// reported and gives -1 with empty names; a file that cannot be read whole is fatal.
int program_names_read(const CONFIG_PROG* cfg, ProgramNames* names);
