// The program's life: entry, start-up in its fixed order, run loop, shutdown.
#pragma once

#include "app/engine.h"

// Runs the whole program; the result is the process's exit status.
int run_program(Engine& e, int argc, char** argv);
