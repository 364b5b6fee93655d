// Record mode on the program's side: the output file with its overwrite question, the record loop with
// its progress line, and closing the file at shutdown.
#pragma once

#include "app/engine.h"

// Resolves the WAV name against the local directory, asks before overwriting (a refusal ends the
// process with 0; without a terminal the answer is No unless `yes`), creates the file (fatal failure)
// and marks the output active.
void record_open_output(Engine& e, int yes);
// One playback step of record mode: one buffer rendered and written, and about four times a second
// the progress line on standard error when it is a terminal. RECORD_DONE after the song and its tail.
int record_playback_step(Engine& e);
// Steps until the song and its tail are written.
void record_run(Engine& e);
// Closes the WAV file (a failure is fatal) and frees the record buffer.
void record_shutdown(Engine& e);
