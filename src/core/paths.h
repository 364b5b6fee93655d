// Taking paths apart and putting them together, making them absolute, checking directories and
// matching file names against wildcard patterns.
//
// Every function accepts both "\" and "/" as separators. The pure functions (splitting, making,
// merging, matching) also accept drive prefixes ("C:") on every host. On POSIX hosts the functions
// that touch the file system know no drives: the drive part is empty, "/" is the root and the
// separators they add or write are "/". Failures leave an errno-style code (see error_code_now).
#pragma once

#include <cstddef>
#include <cstdio>

// Longest text of each part (buffers need one byte more for the terminator).
const int PATH_DRIVE_MAX = 3;
const int PATH_DIR_MAX = 255;
const int PATH_NAME_MAX = 255;
const int PATH_EXT_MAX = 255;

// Part-selection mask of path_extract.
enum : int { PATH_DRIVE = 1, PATH_DIR = 2, PATH_NAME = 4, PATH_EXT = 8 };

#ifdef _WIN32
const char PATH_SEP = '\\';
#else
const char PATH_SEP = '/';
#endif

inline bool path_is_sep(char c) {
    return c == '\\' || c == '/';
}

void path_split(const char* ruta, char* unidad, char* dir, char* nombre, char* ext);
char* path_make(char* ruta, const char* unidad, const char* dir, const char* nombre, const char* ext);
char* path_extract(char* ruta_dest, const char* ruta_orig, int mask);
char* path_merge(char* ruta_dest, const char* ruta1, const char* ruta2);
const char* path_file_name(const char* ruta);
char* path_file_name(char* ruta);
char* path_last_dir(char* dest, const char* ruta);
char* path_first_dir(char* dest, const char* ruta);
char* path_resolve(char* dest, const char* ruta_rel, size_t tam_dest, const char* base);
char* path_check_dir(char* ruta);
// When `path` (a buffer of `size` bytes) names nothing, every name along it that is missing as written
// takes the name its directory holds that differs only in the case of ASCII letters (definitions
// written for a case-blind file system name their files so). True when the path then names something;
// otherwise it is left as it was.
bool path_match_case(char* path, size_t size);
// fopen after path_match_case.
FILE* path_fopen_nocase(char* path, size_t size, const char* mode);
int path_drive_cwd(int unidad, char* dest, size_t tam_dest);
int path_drive(const char* ruta);
int drive_get(int* unidad);
int drive_set(int unidad);

int wildcard_match(const char* pattern, const char* text);
int file_name_match(const char* pattern, const char* nombre);
