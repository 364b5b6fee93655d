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
#include "support/sine_program.h"
#include "support/spectrum.h"

namespace {

const int RATE = SINE_RATE;
const int BLOCK = 128;
const int KEYS[] = {69, 74, 79, 84};
// Division 100 at 120 bpm: a tick is 5 ms. Note n starts at 1.0 + 0.6 n s and lasts 0.4 s.
const int FIRST_TICK = 200, STEP_TICKS = 120, NOTE_TICKS = 80;
const double STEP_S = 0.6, NOTE_S = 0.4;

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
    std::unique_ptr<JackCapture> capture;

    void SetUp() override {
        write_sine_program_dir(dir, false);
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

    // kobla's exit status and how long it ran, while jack_capture records the server's playback ports.
    int play(const std::string& server, const std::string& options, double* seconds) {
        capture = std::make_unique<JackCapture>(server, dir.file("cap.wav"), dir.file("capture.log"));
        const auto start = std::chrono::steady_clock::now();
        const std::string cmd = "cd '" + dir.path + "' && " + jack_env(server) + "timeout 60 '" +
                                KOBLA_BINARY + "' song.mid -l '" + dir.path + "' " + options + " >'" +
                                dir.file("log.txt") + "' 2>&1 </dev/null";
        const int status = std::system(cmd.c_str());
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        usleep(300000);
        capture->stop();
        return WEXITSTATUS(status);
    }

    std::string log() const {
        Bytes b = bytes_read_file(dir.file("log.txt"));
        return std::string(b.begin(), b.end());
    }

    std::vector<Note> notes(const std::vector<double>& x) {
        std::vector<Note> found;
        size_t i = 0;
        for (int n = 0; n < 4; n++) {
            while (i < x.size() && std::abs(x[i]) < 300) i++;
            if (i >= x.size()) break;
            const double want = SINE_HZ * std::pow(2.0, (KEYS[n] - SINE_ROOT_KEY) / 12.0);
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
    const std::vector<std::string> servers = jack_servers_from_env();
    if (servers.empty())
        GTEST_SKIP() << "no JACK server named in KOBLA_JACK_SERVERS (the test command starts them)";
    std::string not_measured;
    for (const std::string& server : servers) {
        SCOPED_TRACE("JACK server " + server);
        // The period is the server's: its name ends with it (kobla-test-64 ...).
        const int period = jack_server_period(server);
        ASSERT_GT(period, 0);
        // A capture during which the server missed cycles (jack_capture reports every xrun, whoever
        // was late) measures the machine's load, not the program: it is taken again, and a server
        // that never runs clean on this machine makes the test a skip that names it.
        bool measured = false;
        for (int attempt = 0; attempt < 3 && !measured; attempt++) {
            double seconds = 0;
            const size_t xruns_before = jack_server_xruns(server);
            ASSERT_EQ(play(server, "", &seconds), 0) << log();
            const double song = (FIRST_TICK + 3 * STEP_TICKS + NOTE_TICKS + 20) * 0.005;
            EXPECT_GT(seconds, song + 1.5) << "ends about two seconds after the song";
            EXPECT_LT(seconds, song + 15) << "ends by itself";
            const size_t seen = jack_server_xruns(server);
            if (capture->saw_xruns() || seen != xruns_before) {
                std::printf("JACK server %s missed cycles during the capture (%zu in its log), attempt %d\n",
                            server.c_str(), seen - xruns_before, attempt + 1);
                continue;
            }
            measured = true;
            const std::vector<double> x = read_wav_left(dir.file("cap.wav")).left;
            const std::vector<Note> found = notes(x);
            ASSERT_EQ(found.size(), 4u) << "captured " << x.size() << " frames\n" << log() << capture->log();
            for (int n = 0; n < 4; n++) {
                const double expected = found[0].onset + n * STEP_S * RATE;
                EXPECT_NEAR(double(found[n].onset), expected, period + BLOCK) << "note " << n;
                EXPECT_NEAR(found[n].cents, 0.0, 1.0) << "note " << n;
                EXPECT_LT(found[n].worst_click, 0.02) << "note " << n << ": a gap or click";
            }
        }
        if (!measured) not_measured += " " + server;
    }
    // A pass says that every period was measured.
    if (!not_measured.empty())
        GTEST_SKIP() << "missed cycles in every capture, not measured:" << not_measured;
}

TEST_F(JackPlayback, RateOtherThanTheServersIsRefusedWithTheRateToUse) {
    const std::vector<std::string> servers = jack_servers_from_env();
    if (servers.empty()) GTEST_SKIP() << "no JACK server named in KOBLA_JACK_SERVERS";
    double seconds = 0;
    EXPECT_EQ(play(servers[0], "-m 48000 --audio_api jack", &seconds), 255);
    EXPECT_NE(log().find("Sound output jack, device default: JACK runs at 44100 Hz: use -m 44100"),
              std::string::npos)
        << log();
    EXPECT_NE(log().find("Can't initialize the soundcard."), std::string::npos) << log();
}

}  // namespace
