// Record mode's length and level options: --tail, --end-at-silence and --max-duration read into the
// record's length; --normalize (a peak) and --loudness (an integrated loudness, EBU R128) rendered in
// two passes, a first that measures without writing and a second at the level that gives the target.
#pragma once

#include "front/program.h"

// Reads the options into e.record.length and keeps the level target; the reason a value is refused
// (one line naming the option), or null.
const char* record_read_level_options(Program& p);
// With --normalize or --loudness and a song given at start-up: renders it once, measured and unwritten,
// in a copy of the process (its state is the render's start, so the measured render is the one that
// follows), then sets the volume that gives the target. A signal during the measure ends the run with no
// file, as at any other time before the first frame.
void record_measure_level(Program& p);
