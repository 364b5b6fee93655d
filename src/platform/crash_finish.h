// The fault handler of record mode (SIGSEGV, SIGBUS, SIGFPE, SIGABRT): with async-signal-safe calls
// only, every file registered through the host's hooks (src/host/file_rescue.h) is cut to whole frames,
// given the sizes its length gives and renamed to the output's name; then the action found before
// takes the fault, so the process ends by its signal as it would have. FLAC and Ogg cannot be finished
// without their library: their writers register nothing and the files stay under the temporary name.
#pragma once

#include "host/file_rescue.h"

// The hooks set and the handlers installed; the actions found before take the fault when the files are
// done. Before the output files are created.
void crash_finish_install();
// Every registered file finished from its length and renamed; async-signal-safe.
void crash_finish_all();
// In a forked copy of the process, which must never finish the parent's files.
void crash_finish_forget_all();
