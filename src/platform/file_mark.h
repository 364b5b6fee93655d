// The archive mark of a sample file (switch /a). Linux keeps it in the extended attribute
// "user.kobla.archive"; file systems without user attributes cannot hold it.
#pragma once

#include "host/file_mark.h"

extern const char* const FILE_MARK_ATTRIBUTE;

MarkResult file_mark_archive(const char* path);
// 1 when the file carries the mark, 0 when not, -1 when it cannot be read.
int file_mark_get(const char* path);
