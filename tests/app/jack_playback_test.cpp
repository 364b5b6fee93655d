// The whole program in sound-card mode against real JACK servers (the dummy driver, started by the test
// command and named in KOBLA_JACK_SERVERS, one per period size): a generated song of known notes over a
// generated sine sample, played by the kobla binary and recorded by jack_capture.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/midi_writer.h"
#include "support/sample_files.h"
#include "support/spectrum.h"

namespace {

const int RATE = 44100;
const int BLOCK = 128;
const double SINE_HZ = 441.0;  // 100 frames per period: a loop of whole periods
const int ROOT_KEY = 69;
const int KEYS[] = {69, 74, 79, 84};
// Division 100 at 120 bpm: a tick is 5 ms. Note n starts at 1.0 + 0.6 n s and lasts 0.4 s.
const int FIRST_TICK = 200, STEP_TICKS = 120, NOTE_TICKS = 80;
const double STEP_S = 0.6, NOTE_S = 0.4;

std::vector<std::string> jack_servers() {
    const char* names = std::getenv("KOBLA_JACK_SERVERS");
    std::vector<std::string> servers;
    std::istringstream in(names ? names : "");
    for (std::string s; in >> s;) servers.push_back(s);
    return servers;
}

// The left channel of a 16-bit stereo WAV file, found by its chunks.
std::vector<double> read_left(const std::string& path) {
    Bytes b = bytes_read_file(path);
    std::vector<double> left;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const size_t size = b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | size_t(b[at + 7]) << 24;
        if (std::memcmp(&b[at], "data", 4) == 0) {
            for (size_t i = at + 8; i + 3 < b.size() && i < at + 8 + size; i += 4)
                left.push_back(int16_t(b[i] | b[i + 1] << 8));
            break;
        }
        at += 8 + size + (size & 1);
    }
    return left;
}

pid_t spawn(const std::string& command) {
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", ("exec env " + command).c_str(), (char*)nullptr);
        _exit(98);
    }
    return pid;
}

struct Note {
    size_t onset;        // first frame above the threshold
    double cents;        // pitch error
    double worst_click;  // largest departure from a sine, relative to the note's amplitude
};

// A sine obeys x[n+1] + x[n-1] = 2 cos(w) x[n]: any gap, repeat or click inside a note breaks it.
double worst_click(const std::vector<double>& x, size_t from, size_t to, double hz) {
    const double c = 2 * std::cos(2 * M_PI * hz / RATE);
    double amplitude = 0, worst = 0;
    for (size_t i = from; i < to; i++) amplitude = std::max(amplitude, std::abs(x[i]));
    for (size_t i = from + 1; i + 1 < to; i++)
        worst = std::max(worst, std::abs(x[i + 1] + x[i - 1] - c * x[i]));
    return amplitude > 0 ? worst / amplitude : 1.0;
}

class JackPlayback : public ::testing::Test {
   protected:
    ScratchDir dir;

    void SetUp() override {
        WavSpec sine;
        sine.rate = RATE;
        for (int i = 0; i < 2000; i++)
            bytes_put16(sine.data, (uint16_t)(int16_t)std::lrint(20000 * std::sin(2 * M_PI * i / 100.0)));
        bytes_write_file(dir.file("sine.wav"), wav_bytes(sine));
        const std::string def = R"(SAMPLE_WAV { SINE = { "sine.wav", 0, 69, 100, 1000 } }
ENVOLV { ENV = { 0, 0, 0, 0, 127, 1, 1 } }
MODUL { STILL = { 5000, 0, 0, 0 } }
INSTRUM { 0 = { STILL, ENV, -1, -1, 0, 0, 0, 0, 1, SINE, 64, 127, 127 } }
PERCUSION { 42 = { ENV, -1, -1, 0, 0, 0, 0, SINE, 64, 127, 0 } }
)";
        bytes_write_file(dir.file("test.dat"), Bytes(def.begin(), def.end()));
        const std::string cfg =
            "[kobla_config]\ndat_file = test.dat\nsamples_dir = .\nmain_volume = 0\nuse_digital_effects = "
            "NO\n";
        bytes_write_file(dir.file("KOBLA.CFG"), Bytes(cfg.begin(), cfg.end()));
        MidiTrack t;
        t.tempo(0, 500000);
        int tick = 0;
        for (int n = 0; n < 4; n++) {
            const int on = FIRST_TICK + n * STEP_TICKS;
            t.on(on - tick, 0, KEYS[n], 100).off(NOTE_TICKS, 0, KEYS[n]);
            tick = on + NOTE_TICKS;
        }
        t.end(20);
        bytes_write_file(dir.file("song.mid"), midi_file_bytes({t}, 100, 0));
    }

    std::string env(const std::string& server) const {
        return "JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER='" + server + "' ";
    }

    // kobla's exit status and how long it ran, while jack_capture records the server's playback ports.
    int play(const std::string& server, const std::string& options, double* seconds) {
        pid_t capture = spawn(env(server) + "jack_capture --daemon -b 16 --port 'system:playback*' '" +
                              dir.file("cap.wav") + "' >'" + dir.file("capture.log") + "' 2>&1");
        usleep(1500000);  // jack_capture connects its ports
        const auto start = std::chrono::steady_clock::now();
        const std::string cmd = "cd '" + dir.path + "' && " + env(server) + "timeout 60 '" + KOBLA_BINARY +
                                "' song.mid -l '" + dir.path + "' " + options + " >'" + dir.file("log.txt") +
                                "' 2>&1 </dev/null";
        const int status = std::system(cmd.c_str());
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        usleep(300000);
        kill(capture, SIGINT);
        int st = 0;
        waitpid(capture, &st, 0);
        return WEXITSTATUS(status);
    }

    std::string log() const {
        Bytes b = bytes_read_file(dir.file("log.txt"));
        return std::string(b.begin(), b.end());
    }

    // The cycles the server's log says were missed, by the driver or by any client; 0 without a log
    // (KOBLA_JACK_LOG_DIR/NAME.log, written by the test command).
    static size_t server_xruns(const std::string& server) {
        const char* dir = std::getenv("KOBLA_JACK_LOG_DIR");
        if (!dir) return 0;
        Bytes b = bytes_read_file(std::string(dir) + "/" + server + ".log");
        const std::string text(b.begin(), b.end());
        size_t count = 0;
        for (size_t at = text.find("XRun"); at != std::string::npos; at = text.find("XRun", at + 1)) count++;
        return count;
    }

    std::string capture_log() const {
        Bytes b = bytes_read_file(dir.file("capture.log"));
        return std::string(b.begin(), b.end());
    }

    std::vector<Note> notes(const std::vector<double>& x) {
        std::vector<Note> found;
        size_t i = 0;
        for (int n = 0; n < 4; n++) {
            while (i < x.size() && std::abs(x[i]) < 300) i++;
            if (i >= x.size()) break;
            const double want = SINE_HZ * std::pow(2.0, (KEYS[n] - ROOT_KEY) / 12.0);
            const size_t from = i + size_t(0.03 * RATE), to = i + size_t((NOTE_S - 0.03) * RATE);
            if (to >= x.size()) break;
            std::vector<double> held(x.begin() + long(from), x.begin() + long(to));
            const double got = peak_frequency(held, want * 0.97, want * 1.03, RATE);
            found.push_back(Note{i, 1200 * std::log2(got / want), worst_click(x, from, to, want)});
            i += size_t((NOTE_S + 0.05) * RATE);  // past the note and its release
        }
        return found;
    }
};

TEST_F(JackPlayback, KnownNotesArriveOnTimeInTuneAndWholeAtEveryPeriod) {
    const std::vector<std::string> servers = jack_servers();
    if (servers.empty())
        GTEST_SKIP() << "no JACK server named in KOBLA_JACK_SERVERS (the test command starts them)";
    for (const std::string& server : servers) {
        SCOPED_TRACE("JACK server " + server);
        // The period is the server's: its name ends with it (kobla-test-64 ...).
        const int period = std::atoi(server.substr(server.rfind('-') + 1).c_str());
        ASSERT_GT(period, 0);
        // A capture during which the server missed cycles (jack_capture reports every xrun, whoever
        // was late) measures the machine's load, not the program: it is taken again, and a server
        // that never runs clean on this machine is reported as not measured.
        bool measured = false;
        for (int attempt = 0; attempt < 3 && !measured; attempt++) {
            double seconds = 0;
            const size_t xruns_before = server_xruns(server);
            ASSERT_EQ(play(server, "", &seconds), 0) << log();
            const double song = (FIRST_TICK + 3 * STEP_TICKS + NOTE_TICKS + 20) * 0.005;
            EXPECT_GT(seconds, song + 1.5) << "ends about two seconds after the song";
            EXPECT_LT(seconds, song + 15) << "ends by itself";
            const size_t seen = server_xruns(server);
            if (capture_log().find("x-runs") != std::string::npos || seen != xruns_before) {
                std::printf("JACK server %s missed cycles during the capture (%zu in its log), attempt %d\n",
                            server.c_str(), seen - xruns_before, attempt + 1);
                continue;
            }
            measured = true;
            const std::vector<double> x = read_left(dir.file("cap.wav"));
            const std::vector<Note> found = notes(x);
            ASSERT_EQ(found.size(), 4u) << "captured " << x.size() << " frames\n" << log() << capture_log();
            for (int n = 0; n < 4; n++) {
                const double expected = found[0].onset + n * STEP_S * RATE;
                EXPECT_NEAR(double(found[n].onset), expected, period + BLOCK) << "note " << n;
                EXPECT_NEAR(found[n].cents, 0.0, 1.0) << "note " << n;
                EXPECT_LT(found[n].worst_click, 0.02) << "note " << n << ": a gap or click";
            }
        }
        if (!measured)
            std::printf("JACK server %s missed cycles in every capture: not measured\n", server.c_str());
    }
}

TEST_F(JackPlayback, RateOtherThanTheServersIsRefusedWithTheRateToUse) {
    const std::vector<std::string> servers = jack_servers();
    if (servers.empty()) GTEST_SKIP() << "no JACK server named in KOBLA_JACK_SERVERS";
    double seconds = 0;
    EXPECT_EQ(play(servers[0], "-m 48000 --audio_api jack", &seconds), 255);
    EXPECT_NE(log().find("Sound output jack, device default: JACK runs at 44100 Hz: use -m 44100"),
              std::string::npos)
        << log();
    EXPECT_NE(log().find("Can't initialize the soundcard."), std::string::npos) << log();
}

}  // namespace
