// A standard C stream whose text goes to a function: how the modules that log to a FILE* (the sample
// store's loading log, the definition compiler's output) write onto the text console while it is up,
// e.g. text_stream_open([](void* con, const char* t, size_t n) { ... con_printf ... }, &console).
#pragma once

#include <cstddef>
#include <cstdio>

using TextWriteFn = void (*)(void* ctx, const char* text, size_t size);

// The stream is line buffered; fclose it when done. Null when the host cannot make one.
FILE* text_stream_open(TextWriteFn write, void* ctx);
