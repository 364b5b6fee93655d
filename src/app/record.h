// Record mode on the program's side: the output file with its checks and overwrite question, standard
// output for a streamed render, the end on a signal, and the progress line.
#pragma once

#include "front/program.h"

// Called first of all: with "-g -" or "-g /dev/stdout" among the arguments, standard output is kept
// for the sound and everything the program prints goes to standard error instead.
void record_claim_stdout(int argc, char** argv);
// Refuses what cannot make one whole output (several songs, an unknown type or sample format, a
// directory, a pattern, an existing file nobody agreed to overwrite: one line, status 1; a refusal
// on the terminal ends with 0), resolves the name against the working directory at start-up, creates
// the file (a failure: one line naming it and the reason, status 1) and makes it the program's output.
void record_open_output(Program& p, int yes);
// The signals that end a render with what was rendered, written whole; a fault (SIGSEGV, SIGBUS,
// SIGFPE, SIGABRT) still ends the process by its signal, after the files that can be finished so are.
void record_catch_signals();
// A signal asked to end: says so, keeps what was rendered, and the status is 128 + the signal's number.
bool record_interrupted(Program& p);
// About four times a second, the progress line on standard error when it is a terminal; the last one
// (done) closes its line.
void record_show_progress(Program& p, bool done);
