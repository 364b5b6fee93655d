/*
 * Tells how many data bytes a status takes and passes channel messages to the handlers, saving and
 * restoring the playing flag around the call.
 */
#include "midi/live_input.h"

int live_data_bytes(uint8_t status) {
    switch (status & 0xF0) {
        case 0xC0:
        case 0xD0:
            return 1;
        case 0xF0:
            // Statuses F4 and above take no data.
            return status == 0xF2 ? 2 : (status == 0xF1 || status == 0xF3 ? 1 : 0);
        default:
            return 2;
    }
}

void live_dispatch(Channels& cs, PlaybackState& play, uint8_t status, uint8_t data1, uint8_t data2) {
    const int playing = play.playing;
    play.playing = 0;
    if (status >= 0x80 && status < 0xF0) {
        cs.chan[status & 0x0F].activity_stamp = play.block_counter;
        chan_message(cs, status, data1, data2);
    }
    play.playing = playing;
}
