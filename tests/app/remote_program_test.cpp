// Remote control between processes: a player on a JACK server (the dummy driver), a second kobla that
// hands it a song with -r, the --remote client's questions, and peers that send garbage.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "support/midi_writer.h"
#include "support/sample_files.h"
#include "support/sine_program.h"

namespace {

// A song of one short note every two seconds: `seconds` long.
Bytes sparse_song(int seconds) {
    MidiTrack t;
    t.tempo(0, 500000);
    for (int s = 0; s < seconds; s += 2) t.on(s == 0 ? 0 : 380, 0, 69, 100).off(20, 0, 69);
    t.end(380);
    return midi_file_bytes({t}, 100, 0);  // a tick is 5 ms
}

struct Exit {
    int status;
    std::string out;
};

class RemoteProgram : public ::testing::Test {
   protected:
    ScratchDir dir;
    std::string server, env;
    pid_t player = -1;

    void SetUp() override {
        const std::vector<std::string> servers = jack_servers_from_env();
        if (servers.empty())
            GTEST_SKIP() << "no JACK server named in KOBLA_JACK_SERVERS (the test command starts them)";
        server = servers.back();
        write_sine_program_dir(dir, false);
        bytes_write_file(dir.file("song1.mid"), sparse_song(60));
        bytes_write_file(dir.file("song2.mid"), sparse_song(40));
        mkdir(dir.file("run").c_str(), 0700);
        env = jack_env(server) + "XDG_RUNTIME_DIR='" + dir.file("run") + "' ";
    }
    void TearDown() override {
        if (player > 0) {
            kill(player, SIGKILL);
            waitpid(player, nullptr, 0);
        }
    }

    Exit kobla(const std::string& args) {
        const std::string cmd = "cd '" + dir.path + "' && " + env + "timeout 30 '" + KOBLA_BINARY + "' " +
                                args + " -l '" + dir.path + "' 2>&1 </dev/null";
        int status = -1;
        std::string out = shell_output(cmd, &status);
        return {status, out};
    }
    std::string ask(const std::string& what) {
        const Exit r = kobla("--remote " + what);
        EXPECT_EQ(r.status, 0) << what << ": " << r.out;
        return r.out;
    }
    void start_player(const std::string& song) {
        player = spawn_shell(env + "'" + KOBLA_BINARY + "' '" + dir.file(song) + "' -l '" + dir.path +
                             "' >'" + dir.file("player.log") + "' 2>&1 </dev/null");
        for (int i = 0; i < 100; i++) {
            if (kobla("--remote state").out == "play\n") return;
            usleep(100000);
        }
        const Bytes log = bytes_read_file(dir.file("player.log"));
        FAIL() << "the player never answered: " << std::string(log.begin(), log.end());
    }
    // The position and length in ms.
    std::pair<int, int> times() {
        std::istringstream in(ask("times"));
        int pos = -1, len = -1;
        in >> pos >> len;
        return {pos, len};
    }
    // Raw bytes from a peer of our own; it stays connected until the player has had time to read.
    void send_raw(const std::vector<uint8_t>& bytes) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", dir.file("run/kobla/remote.sock").c_str());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        usleep(300000);
        close(fd);
    }
};

TEST_F(RemoteProgram, SecondInstanceHandsItsSongOverAndTheClientAsks) {
    ASSERT_NO_FATAL_FAILURE(start_player("song1.mid"));
    EXPECT_EQ(ask("file"), dir.file("song1.mid") + "\n");
    EXPECT_EQ(times().second, 60000);

    const Exit second =
        kobla("-r song2");  // a relative name, completed with .mid, from the second's directory
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(ask("file"), dir.file("song2.mid") + "\n");
    EXPECT_EQ(ask("state"), "play\n");
    const auto [pos, len] = times();
    EXPECT_EQ(len, 40000);
    EXPECT_LT(pos, 5000);

    EXPECT_EQ(ask("version"), "204\n");
    ask("volume -7.5");
    EXPECT_EQ(ask("get-volume"), "-7.50\n");
    ask("pause");
    EXPECT_EQ(ask("state"), "pause\n");
    ask("pause");
    ask("skip 10");
    EXPECT_GE(times().first, pos + 10000);
    EXPECT_EQ(waitpid(player, nullptr, WNOHANG), 0) << "the player still runs";
}

// A code-3 message two bytes short, then random bytes: neither acts, and the player goes on answering.
TEST_F(RemoteProgram, ShortAndRandomMessagesAreRefused) {
    ASSERT_NO_FATAL_FAILURE(start_player("song1.mid"));
    ask("pause");
    const int before = times().first;
    send_raw({3, 0, 0, 0, 2, 0, 0, 0, 100, 0});
    std::mt19937 random(7);
    std::vector<uint8_t> noise(2000);
    for (uint8_t& b : noise) b = uint8_t(random());
    send_raw(noise);
    send_raw({});  // connects and sends nothing
    EXPECT_EQ(times().first, before) << "nothing skipped";
    EXPECT_EQ(ask("state"), "pause\n");
    ask("skip 3");
    EXPECT_NEAR(times().first, before + 3000, 10);  // whole blocks
    ask("skip -2");
    EXPECT_NEAR(times().first, before + 1000, 10);
    ask("next");  // no list plays: nothing happens
    EXPECT_EQ(ask("state"), "pause\n");
}

// With no instance running, -r plays (here: records) the file itself.
TEST_F(RemoteProgram, WithoutAPlayerTheHandOverPlaysHere) {
    bytes_write_file(dir.file("short.mid"), sparse_song(2));
    const Exit r = kobla("-r short -g out.wav -y");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_GT(bytes_read_file(dir.file("out.wav")).size(), 44u * 1000) << r.out;
}

TEST_F(RemoteProgram, WithoutAPlayerTheClientSaysSo) {
    const Exit r = kobla("--remote state");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("No Kobla is running."), std::string::npos) << r.out;
}

}  // namespace
