/*
 * Feeds hand-written MIDI port traffic to the live input functions and compares what comes out.
 * live_join_event turns event fragments into whole messages, live_input_message turns a message
 * into a status and two data bytes, and live_dispatch applies such a triple to the channels and
 * play state of a Song. What carries over between messages lives in the LiveInput or SysexJoin
 * object, so each case gets a fresh one and its messages go in by order of arrival.
 */
#include "midi/live_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/midi_input.h"
#include "support/midi_song.h"

namespace {

// What the port's messages become, one "status d1 d2" text per whole message.
std::vector<std::string> feed(const std::vector<std::vector<uint8_t>>& port) {
    // One object serves the whole port list, because the running status set by one message must
    // reach the next.
    LiveInput in;
    std::vector<std::string> out;
    for (const auto& m : port)
        live_input_message(in, m.data(), int(m.size()), [&](uint8_t s, uint8_t a, uint8_t b) {
            // The longest text, such as "FF 255 255", takes 11 bytes with its terminator.
            char text[16];
            std::snprintf(text, sizeof text, "%02X %d %d", s, a, b);
            out.push_back(text);
        });
    return out;
}

using Port = std::vector<std::vector<uint8_t>>;
using Out = std::vector<std::string>;

TEST(LiveInput, RunningStatusRules) {
    struct Case {
        const char* what;
        Port port;
        Out made;
    };
    // A message with fewer than two data bytes comes out padded with zeros, as in "C0 5 0" and "F8
    // 0 0". In the bit 7 row, 0xBC & 0x7F is 60 and 0xE4 & 0x7F is 100.
    const Case cases[] = {
        {"a whole note on", {{0x90, 60, 100}}, {"90 60 100"}},
        {"data only after a note on plays notes",
         {{0x90, 60, 100}, {62, 90}, {64, 0}},
         {"90 60 100", "90 62 90", "90 64 0"}},
        {"a controller is no running status",
         {{0x91, 60, 100}, {0xB1, 7, 80}, {62, 70}},
         {"91 60 100", "B1 7 80", "91 62 70"}},
        {"note off and program change below A0 or not",
         {{0x80, 60, 0}, {0xC0, 5}, {61, 1}},
         {"80 60 0", "C0 5 0", "80 61 1"}},
        {"real-time bytes are handed on and change nothing",
         {{0x90, 60, 100}, {0xF8}, {0xFE}, {62, 90}},
         {"90 60 100", "F8 0 0", "FE 0 0", "90 62 90"}},
        {"data before any status is dropped", {{60, 100}, {0x92, 1, 2}}, {"92 1 2"}},
        {"data bytes lose bit 7", {{0x90, 0xBC, 0xE4}}, {"90 60 100"}},
        {"pitch bend and key pressure take two bytes but are no running status",
         {{0x90, 60, 100}, {0xE3, 0, 64}, {0xA3, 60, 10}, {5, 6}},
         {"90 60 100", "E3 0 64", "A3 60 10", "90 5 6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(feed(c.port), c.made);
    }
}

TEST(LiveInput, DispatchActsAsAFileEventAndKeepsThePlayingFlag) {
    Song s;  // channels with recorders in place of the voices
    s.play.playing = 1;
    s.play.block_counter = 77;
    live_dispatch(s.chans, s.play, 0x93, 60, 0);  // velocity 0: a note off
    live_dispatch(s.chans, s.play, 0xF8, 0, 0);
    live_dispatch(s.chans, s.play, 0xB3, 7, 99);
    EXPECT_EQ(s.play.playing, 1);
    EXPECT_EQ(s.chans.chan[3].activity_stamp, 77);
    EXPECT_EQ(s.chans.chan[3].volume, 99);
    // The whole list is compared, so an extra note off caused by the F8 or the controller would
    // fail too.
    EXPECT_EQ(s.calls_with("off"), std::vector<std::string>{"off 3 60"});
}

// Events as a MIDI layer hands them over, made whole messages: split system-exclusive messages joined,
// an unterminated one dropped at the next status byte (real-time bytes pass inside it).
TEST(LiveInput, SystemExclusiveIsJoinedAndAnUnterminatedOneEndsAtTheNextStatus) {
    struct Case {
        const char* what;
        Port events;
        Port whole;
        uint32_t unterminated;
    };
    // Messages are listed in the order they are completed: F8 comes out before the
    // system-exclusive message that surrounds it. One event can also yield two messages, as when
    // 64, 100 follows F7.
    const Case cases[] = {
        {"short messages pass", {{0x90, 60, 100}, {62, 90}, {0xF8}}, {{0x90, 60, 100}, {62, 90}, {0xF8}}, 0},
        {"whole", {{0xF0, 0x7E, 0x7F, 0xF7}}, {{0xF0, 0x7E, 0x7F, 0xF7}}, 0},
        {"split", {{0xF0, 0x41}, {0x10, 0x42}, {0xF7}}, {{0xF0, 0x41, 0x10, 0x42, 0xF7}}, 0},
        {"a lone F0, then a note and all notes off",
         {{0xF0}, {0x90, 60, 100}, {0xB0, 123, 0}},
         {{0x90, 60, 100}, {0xB0, 123, 0}},
         1},
        {"cut by a status inside the event", {{0xF0, 1, 2, 0x80, 60, 0}}, {{0x80, 60, 0}}, 1},
        {"real-time inside", {{0xF0, 1}, {0xF8}, {2, 0xF7}}, {{0xF8}, {0xF0, 1, 2, 0xF7}}, 0},
        {"a new F0 drops the open one", {{0xF0, 1}, {0xF0, 2, 0xF7}}, {{0xF0, 2, 0xF7}}, 1},
        {"running status after the end", {{0xF0, 0xF7, 64, 100}}, {{0xF0, 0xF7}, {64, 100}}, 0},
    };
    for (const Case& c : cases) {
        // A new joiner per case makes unterminated count from 0.
        SysexJoin j;
        Port got;
        for (const auto& e : c.events)
            live_join_event(j, e.data(), int(e.size()),
                            [&](const uint8_t* b, int n) { got.emplace_back(b, b + n); });
        EXPECT_EQ(got, c.whole) << c.what;
        EXPECT_EQ(j.unterminated, c.unterminated) << c.what;
    }
    SysexJoin j;  // longer than it keeps: handed on cut, for the engine to drop and count
    std::vector<uint8_t> dump(1000, 5);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    int len = 0;
    // len starts at 0, so a dump that was swallowed instead of handed on would fail here as well.
    live_join_event(j, dump.data(), int(dump.size()), [&](const uint8_t*, int n) { len = n; });
    EXPECT_EQ(len, SysexJoin::MAX);
}

}  // namespace
