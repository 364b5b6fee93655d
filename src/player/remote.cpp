/*
 * Carries out one remote message at a time: remote_act checks the data that came with the code,
 * then calls the transport, or has answer send a reply to the peer that asked. Song steps are the
 * exception, handed back in the outcome for the caller to act on. Replies use the request's code
 * plus a fixed offset.
 */
#include "player/remote.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/le_bytes.h"
#include "player/transport.h"

namespace {

void reply_text(RemoteServer& link, int peer, uint32_t code, const char* text) {
    link.reply(peer, remote_message(code, text, uint32_t(std::strlen(text) + 1)));  // with its zero
}

// "stop" once no track is active, else "play" or "pause". The sequencer's own count, not the playback
// flag the next block sets, so a song just opened is playing at once.
const char* state_text(const PlaybackState& play, int tracks_active) {
    if (tracks_active == 0) return "stop";
    return play.playing ? "play" : "pause";
}

void answer(Engine& e, uint32_t code, RemoteServer& link, int peer) {
    const uint32_t reply = code + REMOTE_REPLY_OFFSET;
    if (code == REMOTE_ASK_VERSION) {
        link.reply(peer, remote_int_message(reply, REMOTE_VERSION));
        return;
    }
    // The state is copied under the lock and the reply sent after it is let go, because the audio
    // thread renders silence for as long as the lock is held.
    PlaybackState play;
    float volume_db;
    int tracks_active;
    {
        EngineLock hold(e);
        play = e.play;
        volume_db = e.run.main_volume_db;
        tracks_active = e.seq.tracks_active;
    }
    switch (code) {
        case REMOTE_ASK_STATE:
            reply_text(link, peer, reply, state_text(play, tracks_active));
            break;
        case REMOTE_ASK_FILE:
            reply_text(link, peer, reply, play.file_name);
            break;
        case REMOTE_ASK_TIMES: {
            uint8_t two[8];
            // Position, then length, in whole milliseconds with the fraction cut off: 1.2345 s
            // goes out as 1234.
            le_put32(two, uint32_t(int32_t(play.song_pos * 1000)));
            le_put32(two + 4, uint32_t(int32_t(play.song_len * 1000)));
            link.reply(peer, remote_message(reply, two, sizeof two));
            break;
        }
        case REMOTE_ASK_VOLUME:
            // Hundredths of a decibel, rounded because the float product can fall just short of a
            // whole number: -6.02 dB goes out as -602.
            link.reply(peer, remote_int_message(reply, int32_t(std::lround(volume_db * 100))));
            break;
    }
}

// The name as sent, cut at a zero inside it and at 259 characters; an empty one keeps the current name.
SongResult play_file(Engine& e, const RemoteMessage& m) {
    if (m.data.empty()) return engine_restart(e);
    // One byte is left for the zero added below, as the data need not end in one.
    const size_t len = std::min(m.data.size(), size_t(PATH_SIZE - 1));
    char name[PATH_SIZE];
    std::memcpy(name, m.data.data(), len);
    name[len] = 0;
    return engine_open_song(e, name);
}

}  // namespace

RemoteOutcome remote_act(Engine& e, const RemoteMessage& m, RemoteServer& link, int peer) {
    RemoteOutcome out;
    int32_t value = 0;
    switch (m.code) {
        case REMOTE_PLAY:
            out.song = play_file(e, m);
            // Set whatever play_file returned; out.song holds the result.
            out.song_opened = true;
            break;
        case REMOTE_PAUSE:
            // The comma expression sets refused and returns at once, so the handled flag below is
            // not set.
            if (!m.data.empty()) return out.refused = true, out;
            engine_pause_toggle(e);
            break;
        case REMOTE_SKIP:
            if (!remote_int(m, &value)) return out.refused = true, out;
            engine_skip(e, value);
            break;
        case REMOTE_NEXT:
        case REMOTE_PREVIOUS:
            if (!m.data.empty()) return out.refused = true, out;
            out.song_step = m.code == REMOTE_NEXT ? 1 : -1;
            break;
        case REMOTE_VOLUME:
            if (!remote_int(m, &value)) return out.refused = true, out;
            // The inverse of the volume reply: -602 becomes -6.02 dB.
            engine_set_volume(e, float(value) / 100.0f);
            break;
        case REMOTE_ASK_VERSION:
        case REMOTE_ASK_STATE:
        case REMOTE_ASK_FILE:
        case REMOTE_ASK_TIMES:
        case REMOTE_ASK_VOLUME:
            if (!m.data.empty()) return out.refused = true, out;
            answer(e, m.code, link, peer);
            break;
        default:
            // An unknown code leaves both refused and handled unset here, which tells it apart
            // from a known code with wrong data.
            return out;
    }
    out.handled = true;
    return out;
}
