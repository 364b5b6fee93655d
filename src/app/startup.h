// The program's life: entry, start-up in its fixed order, host loop, shutdown.
#pragma once

#include "front/program.h"

// Runs the whole program; the result is the process's exit status.
int run_program(Program& p, int argc, char** argv);
