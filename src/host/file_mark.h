// Setting a sample file's archive mark (switch /a), as the sample store asks for it; the host's way of
// keeping the mark is src/platform/file_mark.h.
#pragma once

// How setting a file's archive mark went.
enum MarkResult : int { MARK_OK = 0, MARK_UNSUPPORTED = 1, MARK_FAILED = 2 };
using MarkFileFn = MarkResult (*)(const char* path);
