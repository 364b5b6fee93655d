// Version records of the program and its modules, and the module-information listing.
#pragma once

#include <cstdint>
#include <cstdio>

struct version_info {
    const char* tag;           // always "VERS"
    const char* name;          // display name
    int16_t version;           // version times 100: 131 is 1.31
    const char* version_date;  // "Mar 08 1999": English month abbreviation, day, year
    const char* compile_date;  // same form
    const char* source;        // the module's source path
};

// The program's own record (banner, window title, remote-control version query).
extern const version_info kobla_version;

const int MODULE_INFO_COUNT = 7;
extern const version_info* const module_info_records[MODULE_INFO_COUNT];

// Each returns a buffer of its own that the next call of the same function overwrites.
const char* version_text(const version_info* v);
const char* version_date_text(const version_info* v);

// Writes the listing (without the key pause) to out.
void module_info_write(std::FILE* out);
// Prints the listing on the console, then waits for a key with key_pause (a plain prompt reading
// standard input when null; the console screen supplies its own).
void module_info_list(void (*key_pause)() = nullptr);
