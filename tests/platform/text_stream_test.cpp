/*
 * Checks that text printed to a FILE stream reaches the console through a callback, a finished
 * line at once and an unfinished one by the time the stream closes.
 */
#include "platform/text_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "host/memory_surface.h"
#include "ui/console.h"

namespace {

// The precision bounds each piece: 1500 characters in one call go as 1000 and 500.
void write_to_console(void* ctx, const char* text, size_t size) {
    auto* con = static_cast<ConsoleScreen*>(ctx);
    // con_printf takes at most 1023 characters a call.
    for (size_t at = 0; at < size; at += 1000)
        con_printf(*con, "%.*s", static_cast<int>(size - at < 1000 ? size - at : 1000), text + at);
}

TEST(TextStream, AFileStreamWritesOntoTheConsole) {
    MemorySurface surface;
    ConsoleScreen con;
    con.surface = &surface;
    con_enable(con, 1);
    FILE* log = text_stream_open(write_to_console, &con);
    ASSERT_NE(log, nullptr);
    std::fprintf(log, "Loading %s\n", "piano.wav");
    EXPECT_EQ(surface.row_text(1).substr(0, 18), "Loading piano.wav ");  // a whole line goes at once
    std::fprintf(log, "%s", std::string(1500, 'z').c_str());
    std::fclose(log);
    EXPECT_EQ(surface.row_text(2), std::string(80, 'z'));
    // 1500 characters fill 18 rows and leave 60 on row 20.
    EXPECT_EQ(con.cursor.row, 2 + 1500 / 80);
}

}  // namespace
