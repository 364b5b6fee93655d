/*
 * Wraps a write function and its context in a C stream by way of fopencookie; the small sink that
 * holds them belongs to the stream and dies with fclose.
 */
#include "platform/text_stream.h"

#include <stdio.h>

#include <new>

namespace {

struct TextSink {
    TextWriteFn write;
    void* ctx;
};

ssize_t sink_write(void* cookie, const char* buf, size_t size) {
    auto* sink = static_cast<TextSink*>(cookie);
    sink->write(sink->ctx, buf, size);
    return static_cast<ssize_t>(size);
}

int sink_close(void* cookie) {
    delete static_cast<TextSink*>(cookie);
    return 0;
}

}  // namespace

FILE* text_stream_open(TextWriteFn write, void* ctx) {
    auto* sink = new (std::nothrow) TextSink{write, ctx};
    if (!sink) return nullptr;
    cookie_io_functions_t io{};
    io.write = sink_write;
    io.close = sink_close;
    FILE* f = fopencookie(sink, "w", io);
    if (!f) {
        // Without a stream the close hook will not run, so the sink is freed here.
        delete sink;
        return nullptr;
    }
    setvbuf(f, nullptr, _IOLBF, 0);
    return f;
}
