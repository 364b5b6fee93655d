// Live MIDI input: the short messages a MIDI port delivers, with the live running status, turned into
// whole channel messages for the engine's queue, and their dispatch through the same channel handlers
// as the file's events.
//
// Threads: live_input_message on the MIDI input thread (it only reads and writes the LiveInput it is
// given and calls `post`); live_dispatch on the rendering side, where the channel handlers run.
#pragma once

#include <cstdint>

#include "core/runtime.h"
#include "synth/channels.h"

struct LiveInput {
    uint8_t running_status = 0;  // 0: none yet
    uint32_t ignored = 0;        // data bytes that came before any status
};

// One short message of the port (up to three bytes; a shorter one is padded with zeros): the first byte
// as the status, the next two as data bytes (bit 7 cleared). A data byte where the status belongs
// takes the live running status and is not consumed; only statuses below 0xA0 become the running
// status. Every message it makes is handed to post(status, data1, data2); system bytes (real-time
// clock, active sensing) are handed on too and do nothing when dispatched.
template <typename Post>
void live_input_message(LiveInput& in, const uint8_t* bytes, int len, Post&& post);

// Acts on one whole message as the file's events act: channel messages stamp the channel's activity
// with the block counter and go to the channel handlers; the playing flag is cleared while it acts.
void live_dispatch(Channels& cs, PlaybackState& play, uint8_t status, uint8_t data1, uint8_t data2);

// Data bytes a status takes (channel messages, and the system common messages that carry data).
int live_data_bytes(uint8_t status);

template <typename Post>
void live_input_message(LiveInput& in, const uint8_t* bytes, int len, Post&& post) {
    uint8_t buf[4] = {0, 0, 0, 0};
    for (int i = 0; i < len && i < 3; i++) buf[i] = i == 0 ? bytes[0] : uint8_t(bytes[i] & 0x7F);
    int i = 0;
    do {
        uint8_t status = buf[i];
        if (status < 0xA0) {
            if (status & 0x80)
                i++;
            else
                status = in.running_status;
            if (status < 0x80) {  // a data byte with no running status yet: nothing to play
                in.ignored++;
                i++;
                continue;
            }
            in.running_status = status;
        } else {
            i++;
        }
        const int n = live_data_bytes(status);
        post(status, n > 0 ? buf[i] : uint8_t(0), n > 1 ? buf[i + 1] : uint8_t(0));
        i += n;
    } while (i < 3 && buf[i] != 0);
}
