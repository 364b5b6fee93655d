#include "app/remote_mode.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/sound_card_mode.h"
#include "config/cmdline.h"
#include "core/le_bytes.h"
#include "core/paths.h"
#include "front/selector_mode.h"
#include "platform/remote_socket.h"

namespace {

// Open and play can take a while (the stop, the samples): long enough for a big song's loading.
const int REPLY_WAIT_MS = 15000;

const char USAGE[] =
    "usage: kobla --remote play FILE | pause | skip SECONDS | next | previous | volume DB | state | file | "
    "times | version | get-volume\n";

// A relative name is resolved against the sender's working directory, since the receiving process
// may have another. If that fails, the merged name goes out as it is.
std::string absolute_name(const char* file) {
    char merged[PATH_SIZE];
    path_merge(merged, file, ".mid");
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(merged, ec);
    return ec ? std::string(merged) : abs.string();
}

RemoteMessage play_message(const char* file) {
    const std::string name = absolute_name(file);
    return remote_message(REMOTE_PLAY, name.data(), uint32_t(name.size()));  // without the zero
}

// The message a command stands for; false when the command is not one.
bool command_message(int n, char** args, RemoteMessage* m) {
    const std::string cmd = n > 0 ? args[0] : "";
    const char* arg = n > 1 ? args[1] : nullptr;
    char* end = nullptr;
    if (cmd == "play" && arg != nullptr)
        *m = play_message(arg);
    else if (cmd == "pause")
        *m = remote_message(REMOTE_PAUSE);
    else if (cmd == "skip" && arg != nullptr)
        *m = remote_int_message(REMOTE_SKIP, int32_t(std::strtol(arg, &end, 10)));
    else if (cmd == "next")
        *m = remote_message(REMOTE_NEXT);
    else if (cmd == "previous")
        *m = remote_message(REMOTE_PREVIOUS);
    else if (cmd == "volume" && arg != nullptr)
        *m = remote_int_message(REMOTE_VOLUME, int32_t(std::lround(std::strtod(arg, &end) * 100)));
    else if (cmd == "state")
        *m = remote_message(REMOTE_ASK_STATE);
    else if (cmd == "file")
        *m = remote_message(REMOTE_ASK_FILE);
    else if (cmd == "times")
        *m = remote_message(REMOTE_ASK_TIMES);
    else if (cmd == "version")
        *m = remote_message(REMOTE_ASK_VERSION);
    else if (cmd == "get-volume")
        *m = remote_message(REMOTE_ASK_VOLUME);
    else
        return false;
    return end == nullptr || (end != arg && *end == 0);
}

// The text ends at the first zero byte or, without one, at the data's size, so an unterminated
// reply is not read past its end.
std::string reply_text(const RemoteMessage& r) {
    const char* text = reinterpret_cast<const char*>(r.data.data());
    const void* zero = std::memchr(text, 0, r.data.size());
    return std::string(text, zero != nullptr ? static_cast<const char*>(zero) - text : r.data.size());
}

void print_reply(const RemoteMessage& r) {
    int32_t value = 0;
    switch (r.code) {
        case REMOTE_ASK_STATE + REMOTE_REPLY_OFFSET:
        case REMOTE_ASK_FILE + REMOTE_REPLY_OFFSET:
            std::printf("%s\n", reply_text(r).c_str());
            break;
        case REMOTE_ASK_TIMES + REMOTE_REPLY_OFFSET:  // position and length in ms
            // A reply of any other size prints nothing, which keeps both reads inside the data.
            if (r.data.size() == 8)
                std::printf("%d %d\n", int32_t(le_get32(r.data.data())),
                            int32_t(le_get32(r.data.data() + 4)));
            break;
        case REMOTE_ASK_VERSION + REMOTE_REPLY_OFFSET:
            if (remote_int(r, &value)) std::printf("%d\n", value);
            break;
        case REMOTE_ASK_VOLUME + REMOTE_REPLY_OFFSET:  // dB
            // Hundredths back to decibels: -650 prints as -6.50.
            if (remote_int(r, &value)) std::printf("%.2f\n", value / 100.0);
            break;
    }
}

// A render to a file without a window has nothing remote control could steer, and parallel renders
// must neither wait on the running instance nor take its socket: only -r brings the socket in.
bool remote_wanted(const Program& p) {
    const CfgArgs& args = p.engine.cfg.argumentos;
    if (p.gui || args.start_file[0] != 0) return true;
    for (int i = 1; i < args.argc; i++) {
        const char* a = args.argv[i];
        if (a[0] == '-' && (a[1] == 'g' || a[1] == 'G')) return false;
    }
    return true;
}

}  // namespace

void program_song_opened(Program& p, SongResult result) {
    if (result != SONG_PLAYING && result != SONG_NOT_READ) {
        program_failed(p, song_result_exit_code(result));
        return;
    }
    // A windowless run that was given a song ends after the song it plays now; one that started as a
    // soft synthesizer goes on.
    if (result == SONG_PLAYING && !p.engine.run.grabar && p.card.song_given) sound_card_song_started(p);
}

bool remote_client_requested(int argc, char** argv) {
    for (int i = 1; i < argc; i++)
        if (cmd_long_is(argv[i], "remote")) return true;
    return false;
}

// An action has no reply; the version question after it returns once the player has acted, so a
// script's next command sees the effect.
int remote_client_main(int argc, char** argv) {
    int at = 1;
    while (at < argc && !cmd_long_is(argv[at], "remote")) at++;
    RemoteMessage m;
    if (!command_message(argc - at - 1, argv + at + 1, &m)) {
        std::fputs(USAGE, stderr);
        return 1;
    }
    std::unique_ptr<RemoteClient> link = remote_connect();
    if (!link) {
        std::fputs("No Kobla is running.\n", stderr);
        return 1;
    }
    const bool question = m.code >= REMOTE_ASK_VERSION;
    RemoteMessage reply;
    if (!link->send(m) || (!question && !link->send(remote_message(REMOTE_ASK_VERSION))) ||
        !link->receive(&reply, REPLY_WAIT_MS)) {
        std::fputs("Kobla did not answer.\n", stderr);
        return 1;
    }
    if (question) print_reply(reply);
    return 0;
}

// True means only that the message was sent, not that the song plays.
bool remote_hand_over(const char* file) {
    std::unique_ptr<RemoteClient> link = remote_connect();
    return link && link->send(play_message(file));
}

void remote_serve_start(Program& p) {
    if (!remote_wanted(p)) return;
    std::string why;
    p.remote = remote_listen(&why);
    if (!why.empty()) std::fprintf(stderr, "Remote control is off: %s\n", why.c_str());
}

void remote_pump(Program& p) {
    if (!p.remote) return;
    remote_serve(p.engine, *p.remote, [&p](const RemoteOutcome& out) {
        if (out.song_opened) program_song_opened(p, out.song);
        if (out.song_step != 0) selector_song_step(p, out.song_step);
    });
}
