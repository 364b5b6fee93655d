// Record mode on the program's side: the output file with its overwrite question, and the progress line.
#pragma once

#include "front/program.h"

// Resolves the WAV name against the working directory at start-up, asks before overwriting (a refusal
// ends the process with 0; without a terminal the answer is No unless `yes`), creates the file (a
// failure is fatal) and makes it the program's output.
void record_open_output(Program& p, int yes);
// About four times a second, the progress line on standard error when it is a terminal; the last one
// (done) closes its line.
void record_show_progress(Program& p, bool done);
