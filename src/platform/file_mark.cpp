/*
 * Stores the archive mark as the single character '1' in an extended attribute and reads it back.
 */
#include "platform/file_mark.h"

#include <sys/xattr.h>

#include <cerrno>

const char* const FILE_MARK_ATTRIBUTE = "user.kobla.archive";

MarkResult file_mark_archive(const char* path) {
    const char value = '1';
    if (setxattr(path, FILE_MARK_ATTRIBUTE, &value, 1, 0) == 0) return MARK_OK;
    return errno == ENOTSUP ? MARK_UNSUPPORTED : MARK_FAILED;
}

int file_mark_get(const char* path) {
    char value = 0;
    if (getxattr(path, FILE_MARK_ATTRIBUTE, &value, 1) == 1) return value == '1';
    // ENODATA means the attribute is absent.
    return errno == ENODATA ? 0 : -1;
}
