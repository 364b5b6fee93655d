// Remote control between processes: a player on a JACK server (the dummy driver), a second kobla that
// hands it a song with -r, the --remote client's questions, and peers that send garbage.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "core/clock.h"
#include "host/remote_link.h"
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
    void start_player(const std::string& song, const std::string& player_env = "") {
        player = spawn_shell(env + player_env + "'" + KOBLA_BINARY + "' '" + dir.file(song) + "' -l '" +
                             dir.path + "' >'" + dir.file("player.log") + "' 2>&1 </dev/null");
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
    int raw_peer(int flags = 0) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | flags, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", dir.file("run/kobla/remote.sock").c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
        close(fd);
        return -1;
    }
    // A version question from a new peer: ms until its reply, or -1 without one within 2 s.
    int64_t version_reply_ms() {
        const int64_t start = monotonic_ms();
        const int fd = raw_peer();
        if (fd < 0) return -1;
        const std::vector<uint8_t> frame = remote_frame(remote_message(REMOTE_ASK_VERSION));
        uint8_t reply[12];
        size_t got = 0;
        bool sent = send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
        while (sent && got < sizeof reply && monotonic_ms() - start < 2000) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = recv(fd, reply + got, sizeof reply - got, 0);
            if (n <= 0) break;
            got += size_t(n);
        }
        close(fd);
        return got == sizeof reply ? monotonic_ms() - start : -1;
    }
    long resident_kb() {
        std::ifstream in("/proc/" + std::to_string(player) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return -1;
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

// One peer sends valid frames as fast as it can (connecting again whenever it is cut off), another
// bursts 10 MB, eight drip a byte now and then: a new peer's question is still answered at once,
// during the flood and after it, the player's memory stays put and SIGTERM ends it promptly.
TEST_F(RemoteProgram, FloodBurstsAndDrippersLeaveThePlayerAnswering) {
#ifdef __SANITIZE_ADDRESS__
    // The address sanitizer holds freed blocks back in a quarantine of many megabytes, which would
    // count as growth; without it the resident set is what the player keeps.
    const std::string player_env = "ASAN_OPTIONS=\"$ASAN_OPTIONS:quarantine_size_mb=0\" ";
#else
    const std::string player_env;
#endif
    ASSERT_NO_FATAL_FAILURE(start_player("song1.mid", player_env));
    const long rss_before = resident_kb();
    std::atomic<bool> stop{false};
    std::atomic<long> flooded{0};
    std::vector<std::thread> peers;
    peers.emplace_back([&] {
        std::vector<uint8_t> frames;
        for (int i = 0; i < 512; i++) {
            const std::vector<uint8_t> f = remote_frame(remote_int_message(REMOTE_VOLUME, -(i % 100)));
            frames.insert(frames.end(), f.begin(), f.end());
        }
        while (!stop) {
            const int fd = raw_peer();
            while (fd >= 0 && !stop && send(fd, frames.data(), frames.size(), MSG_NOSIGNAL) > 0) flooded++;
            if (fd >= 0) close(fd);
        }
    });
    peers.emplace_back([&] {
        const std::vector<uint8_t> burst(10 << 20, 0);
        for (int round = 0; round < 3 && !stop; round++) {
            const int fd = raw_peer();
            if (fd >= 0) send(fd, burst.data(), burst.size(), MSG_NOSIGNAL);
            if (fd >= 0) close(fd);
        }
    });
    for (int d = 0; d < 8; d++)
        peers.emplace_back([&] {
            while (!stop) {
                const int fd = raw_peer();
                for (int t = 0; fd >= 0 && !stop && send(fd, "\x04", 1, MSG_NOSIGNAL) == 1; t++)
                    for (int wait = 0; wait < 40 && !stop; wait++) usleep(100000);  // a byte every 4 s
                if (fd >= 0) close(fd);
            }
        });
    std::vector<int64_t> during, after;
    for (int64_t until = monotonic_ms() + 10000; monotonic_ms() < until; usleep(200000))
        during.push_back(version_reply_ms());
    const long rss_flooded = resident_kb();
    stop = true;
    for (std::thread& t : peers) t.join();
    for (int i = 0; i < 10; i++, usleep(100000)) after.push_back(version_reply_ms());

    const auto worst = [](const std::vector<int64_t>& v) {
        return std::find(v.begin(), v.end(), -1) != v.end() ? -1 : *std::max_element(v.begin(), v.end());
    };
    std::printf(
        "flood: %ld writes of 512 frames; reply worst %lld ms during (%zu questions), %lld ms after; "
        "resident %ld -> %ld kB\n",
        flooded.load(), (long long)worst(during), during.size(), (long long)worst(after), rss_before,
        rss_flooded);
    EXPECT_GT(flooded.load(), 100);
    for (const std::vector<int64_t>* v : {&during, &after})
        for (int64_t ms : *v) {
            EXPECT_GE(ms, 0) << "a question went unanswered";
            EXPECT_LT(ms, 100);
        }
    EXPECT_LT(rss_flooded - rss_before, 10 * 1024);

    const int64_t start = monotonic_ms();
    kill(player, SIGTERM);
    int status = 0;
    while (waitpid(player, &status, WNOHANG) == 0 && monotonic_ms() - start < 5000) usleep(5000);
    const int64_t took = monotonic_ms() - start;
    std::printf("SIGTERM to exit: %lld ms\n", (long long)took);
    EXPECT_LT(took, 1000);
    player = -1;
}

// A JACK server of the test's own, on the dummy driver, that it kills and starts again.
class PrivateJack {
   public:
    PrivateJack(std::string name, std::string log) : name_(std::move(name)), log_(std::move(log)) {}
    // Stopped in order, so that it leaves JACK's table of servers (killed, it would stay there).
    ~PrivateJack() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool start() {
        pid_ = spawn_shell("jackd -n '" + name_ + "' --no-realtime -d dummy -r 44100 -p 1024 >'" + log_ +
                           "' 2>&1");
        for (int i = 0; i < 100; i++, usleep(100000))
            if (shell_output(jack_env(name_) + "jack_wait -c 2>/dev/null") == "running\n") return true;
        return false;
    }
    // As a crash would: what the server leaves in /dev/shm is removed after it.
    void kill_now() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec))
            if (entry.path().filename().string().find("_" + name_ + "_") != std::string::npos)
                std::filesystem::remove(entry.path(), ec);
    }
    // What the server said, when it did not start.
    std::string said() const {
        const Bytes log = bytes_read_file(log_);
        return std::string(log.begin(), log.end());
    }

   private:
    std::string name_, log_;
    pid_t pid_ = -1;
};

// The player's server killed under it: the player says so within a second and a half, and when the
// server is back it plays on from where it stopped; killed for good, a windowless player ends with the
// fatal report once its tries are over.
TEST_F(RemoteProgram, TheSoundServerKilledAndStartedAgain) {
    // JACK keeps a table of eight servers per machine, and a server killed outright stays in it until a
    // server of the same name starts: one fixed name, so that runs of this test reuse their own entry.
    const std::string name = "kobla-lost";
    PrivateJack jack(name, dir.file("jackd.log"));
    const bool up = jack.start();
    if (!up && jack.said().find("oo many servers") != std::string::npos) GTEST_SKIP() << jack.said();
    ASSERT_TRUE(up) << jack.said();
    env = jack_env(name) + "XDG_RUNTIME_DIR='" + dir.file("run") + "' ";
    ASSERT_NO_FATAL_FAILURE(start_player("song1.mid"));
    const auto log_text = [this] {
        const Bytes log = bytes_read_file(dir.file("player.log"));
        return std::string(log.begin(), log.end());
    };
    const auto wait_log = [&](const std::string& text, int ms) {
        const int64_t start = monotonic_ms();
        while (log_text().find(text) == std::string::npos && monotonic_ms() - start < ms) usleep(20000);
        return monotonic_ms() - start;
    };
    usleep(2000000);
    jack.kill_now();
    const int64_t noticed = wait_log("lost", 5000);
    EXPECT_LT(noticed, 1500) << log_text();
    const int stopped_at = times().first;
    usleep(1500000);
    EXPECT_NEAR(times().first, stopped_at, 50) << "the song waits for the sound";

    ASSERT_TRUE(jack.start()) << jack.said();
    const int64_t back = wait_log("back", 10000);
    std::printf("server lost noticed after %lld ms; sound back %lld ms after the server\n",
                (long long)noticed, (long long)back);
    EXPECT_LT(back, 2500) << log_text();
    usleep(1000000);
    const int resumed = times().first;
    EXPECT_GT(resumed, stopped_at + 500);
    EXPECT_LT(resumed, stopped_at + 2000) << "it went on from where it stopped";

    jack.kill_now();
    int status = 0;
    const int64_t start = monotonic_ms();
    while (waitpid(player, &status, WNOHANG) == 0 && monotonic_ms() - start < 40000) usleep(100000);
    ASSERT_TRUE(WIFEXITED(status)) << log_text();
    player = -1;
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_GT(monotonic_ms() - start, 30000);
    EXPECT_NE(log_text().find("Can't initialize the soundcard."), std::string::npos) << log_text();
    // Started once more and stopped in order, the server leaves the table.
    EXPECT_TRUE(jack.start()) << jack.said();
}

// A FIFO named to the player is refused with a message, without waiting for a writer: the player
// answers at once.
TEST_F(RemoteProgram, AFifoIsRefusedWithoutWaiting) {
    ASSERT_NO_FATAL_FAILURE(start_player("song1.mid"));
    ASSERT_EQ(mkfifo(dir.file("fifo.mid").c_str(), 0600), 0);
    const int64_t start = monotonic_ms();
    const Exit r = kobla("--remote play fifo.mid");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_LT(monotonic_ms() - start, 3000);
    EXPECT_EQ(ask("version"), "204\n");
    const Bytes log = bytes_read_file(dir.file("player.log"));
    EXPECT_NE(std::string(log.begin(), log.end()).find("Not a regular file"), std::string::npos)
        << std::string(log.begin(), log.end());
}

// An instance that takes no connections (stopped, its queue full) holds up neither a render, which
// leaves the socket alone, nor a -r hand-over, which gives up after a second and plays here.
TEST_F(RemoteProgram, AStuckInstanceHoldsUpNoRender) {
    bytes_write_file(dir.file("short.mid"), sparse_song(2));
    mkdir(dir.file("run/kobla").c_str(), 0700);
    const int stuck = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", dir.file("run/kobla/remote.sock").c_str());
    ASSERT_EQ(bind(stuck, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(stuck, 0), 0);
    std::vector<int> queued;
    for (int fd = raw_peer(SOCK_NONBLOCK); fd >= 0 && queued.size() < 64; fd = raw_peer(SOCK_NONBLOCK))
        queued.push_back(fd);
    ASSERT_LT(queued.size(), 64u) << "the queue never filled";
    for (const char* args : {"short -g out1.wav -y", "-r short -g out2.wav -y"}) {
        const int64_t start = monotonic_ms();
        const Exit r = kobla(args);
        EXPECT_EQ(r.status, 0) << args << ": " << r.out;
        EXPECT_LT(monotonic_ms() - start, 4000) << args;
    }
    EXPECT_GT(bytes_read_file(dir.file("out1.wav")).size(), 44u * 1000);
    EXPECT_GT(bytes_read_file(dir.file("out2.wav")).size(), 44u * 1000);
    struct stat st;
    EXPECT_EQ(stat(dir.file("run/kobla/remote.sock").c_str(), &st), 0) << "the socket stays the stuck one's";
    for (int fd : queued) close(fd);
    close(stuck);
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
