// Where a sound file's sizes lie, read from its header as written before the first frame, so that a
// fault can finish the file (src/host/file_rescue.h).
#pragma once

#include <cstddef>

#include "audio/sound_writer.h"
#include "host/file_rescue.h"

// The plan of a file of this type whose header is the n bytes given, just as written before the first
// frame (its length is where the data begins); false for a header that is not understood, or a type
// that cannot be finished so (FLAC, Ogg, Opus).
bool crash_plan_for(SoundType type, const uint8_t* header, size_t n, int frame_bytes, CrashPlan* plan);
