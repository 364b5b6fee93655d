#include "player/remote.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/le_bytes.h"
#include "player/transport.h"

namespace {

const uint32_t HEADER = 8;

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
            le_put32(two, uint32_t(int32_t(play.song_pos * 1000)));
            le_put32(two + 4, uint32_t(int32_t(play.song_len * 1000)));
            link.reply(peer, remote_message(reply, two, sizeof two));
            break;
        }
        case REMOTE_ASK_VOLUME:
            link.reply(peer, remote_int_message(reply, int32_t(std::lround(volume_db * 100))));
            break;
    }
}

// The name as sent, cut at a zero inside it and at 259 characters; an empty one keeps the current name.
SongResult play_file(Engine& e, const RemoteMessage& m) {
    if (m.data.empty()) return engine_restart(e);
    const size_t len = std::min(m.data.size(), size_t(PATH_SIZE - 1));
    char name[PATH_SIZE];
    std::memcpy(name, m.data.data(), len);
    name[len] = 0;
    return engine_open_song(e, name);
}

}  // namespace

RemoteMessage remote_message(uint32_t code, const void* data, uint32_t size) {
    RemoteMessage m;
    m.code = code;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (size > 0) m.data.assign(bytes, bytes + size);
    return m;
}

RemoteMessage remote_int_message(uint32_t code, int32_t value) {
    uint8_t four[4];
    le_put32(four, uint32_t(value));
    return remote_message(code, four, 4);
}

bool remote_int(const RemoteMessage& m, int32_t* value) {
    if (m.data.size() != 4) return false;
    *value = int32_t(le_get32(m.data.data()));
    return true;
}

std::vector<uint8_t> remote_frame(const RemoteMessage& m) {
    std::vector<uint8_t> frame(HEADER + m.data.size());
    le_put32(frame.data(), m.code);
    le_put32(frame.data() + 4, uint32_t(m.data.size()));
    std::copy(m.data.begin(), m.data.end(), frame.begin() + HEADER);
    return frame;
}

RemoteFrameResult remote_frame_take(std::vector<uint8_t>& bytes, RemoteMessage* out) {
    if (bytes.size() < HEADER) return FRAME_MORE;
    const uint32_t size = le_get32(bytes.data() + 4);
    if (size > REMOTE_DATA_MAX) return FRAME_BAD;
    if (bytes.size() < HEADER + size) return FRAME_MORE;
    out->code = le_get32(bytes.data());
    out->data.assign(bytes.begin() + HEADER, bytes.begin() + HEADER + size);
    bytes.erase(bytes.begin(), bytes.begin() + HEADER + size);
    return FRAME_WHOLE;
}

RemoteOutcome remote_act(Engine& e, const RemoteMessage& m, RemoteServer& link, int peer) {
    RemoteOutcome out;
    int32_t value = 0;
    switch (m.code) {
        case REMOTE_PLAY:
            out.song = play_file(e, m);
            out.song_opened = true;
            break;
        case REMOTE_PAUSE:
            if (!m.data.empty()) return out.refused = true, out;
            engine_pause_toggle(e);
            break;
        case REMOTE_SKIP:
            if (!remote_int(m, &value)) return out.refused = true, out;
            engine_skip(e, value);
            break;
        case REMOTE_VOLUME:
            if (!remote_int(m, &value)) return out.refused = true, out;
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
            return out;
    }
    out.handled = true;
    return out;
}
