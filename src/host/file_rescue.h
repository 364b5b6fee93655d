// What a fault (SIGSEGV, SIGBUS, SIGFPE, SIGABRT) may still do for a sound file being written: cut it
// to whole frames, write the sizes its length gives and give it the output's name. The writers say
// where a file's sizes lie (`CrashPlan`, made by src/audio/crash_plan.h) through the hooks; the host's
// fault handler that uses them is src/platform/crash_finish.h. Without hooks nothing is registered.
#pragma once

#include <cstdint>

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

struct FileRescueHooks {
    // A slot for the file written under temp, to be named path; -1 when none is left.
    int (*arm)(const CrashPlan& plan, const char* temp, const char* path);
    // The file is finished or dropped in order: a fault leaves it alone from now on.
    void (*disarm)(int slot);
};

// Set once, before the first file is created (null: none).
void file_rescue_set(const FileRescueHooks* hooks);
const FileRescueHooks* file_rescue();
