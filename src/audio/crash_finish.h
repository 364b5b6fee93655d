// What a fault (SIGSEGV, SIGBUS, SIGFPE, SIGABRT) leaves of the sound files being written: each writer
// of a file that can seek registers the descriptor, where the header's sizes lie and the names, and
// the fault's handler, with async-signal-safe calls only, cuts the file to whole frames, writes the
// sizes its length gives, renames the temporary file to the output's name and lets the fault end the
// process as it would have. FLAC and Ogg cannot be finished without their library: they are left as
// they lie, under the temporary name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/sound_writer.h"

// A size field of the header and what it holds.
struct CrashSizeField {
    enum Base : uint8_t { FILE_LENGTH, DATA_BYTES, FRAMES };
    uint32_t at = 0;    // byte offset in the file
    uint8_t width = 4;  // 4 or 8 bytes
    bool big_endian = false;
    Base base = DATA_BYTES;
    int32_t add = 0;  // added to the base: RIFF's size is the file's length - 8
};

const int CRASH_SIZE_FIELDS = 4;
const int CRASH_HEADER_COPY = 64;  // our WAV's header, which may still be in the stdio buffer

struct CrashPlan {
    uint32_t data_start = 0;  // the first data byte: the header's length
    int frame_bytes = 0;
    int field_count = 0;
    CrashSizeField fields[CRASH_SIZE_FIELDS];
    // When the header may not have reached the file yet, its bytes (data_start of them), written first.
    int header_copy = 0;
    uint8_t header[CRASH_HEADER_COPY] = {};
};

// The plan of a file of this type whose header is the n bytes given, just as written before the first
// frame (its length is where the data begins); false for a header that is not understood, or a type
// that cannot be finished so (FLAC, Ogg, Opus).
bool crash_plan_for(SoundType type, const uint8_t* header, size_t n, int frame_bytes, CrashPlan* plan);

// A slot for the file written through fd under temp, to be renamed path; -1 when every slot is taken.
int crash_finish_arm(int fd, const CrashPlan& plan, const char* temp, const char* path);
// The file is finished or dropped in order: a fault leaves it alone from now on.
void crash_finish_disarm(int slot);
// In a forked copy of the process, which must never finish the parent's files.
void crash_finish_forget_all();

// The handlers of the faults; the actions found before take the fault when the files are done.
void crash_finish_install();
// Every registered file finished from its length and renamed; async-signal-safe.
void crash_finish_all();
