// The whole program as a soft synthesizer: kobla started without a song on a JACK dummy server, a real
// sender (Debian's python3-rtmidi) playing a phrase into kobla:midi_in, and jack_capture recording what
// comes out. The phrase uses running status with data-only messages (also after a pitch bend, which
// must not take the running status over), velocity-0 note-offs, a program change, a bend, a controller
// and clock bytes in between.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/sine_program.h"
#include "support/spectrum.h"

namespace {

const int RATE = SINE_RATE;
const int BLOCK = 128;
const double STEP_S = 0.5, NOTE_S = 0.4;
// What the sender's phrase should sound: one note every STEP_S seconds.
struct Expected {
    double hz;
    const char* what;
};
const Expected PHRASE[] = {
    {SINE_HZ, "note on, then a velocity-0 data-only note-off"},
    {SINE_HZ * std::pow(2.0, 5 / 12.0), "data-only note-on under the running status"},
    {2 * SINE_HZ, "after the program change to the octave-high instrument"},
    {2 * SINE_HZ * std::pow(2.0, 2 / 12.0), "bent two semitones up; data-only after the bend"},
    {2 * SINE_HZ * std::pow(2.0, -5 / 12.0), "after the volume controller, quieter"},
};
const int NOTES = 5;

// Times are offsets from the phrase's start; each waits for its moment so that the spacing is the
// sender's, not Python's.
const char* const SENDER = R"(
import sys, time, rtmidi
out = rtmidi.MidiOut(rtmidi.API_UNIX_JACK, name="phrase")
for attempt in range(100):
    ports = [i for i, p in enumerate(out.get_ports()) if "kobla:midi_in" in p]
    if ports:
        break
    time.sleep(0.1)
else:
    sys.exit(3)
out.open_port(ports[0])
time.sleep(0.5)
phrase = [
    (0.00, [0x90, 69, 100]), (0.40, [0xF8]), (0.40, [69, 0]),
    (0.50, [74, 100]), (0.90, [0x80, 74, 0]), (0.95, [0xC0, 1]),
    (1.00, [0x90, 69, 100]), (1.40, [0x90, 69, 0]), (1.45, [0xE0, 0x7F, 0x7F]),
    (1.50, [0xF8]), (1.50, [69, 100]), (1.90, [69, 0]), (1.95, [0xE0, 0, 64]), (1.95, [0xB0, 7, 40]),
    (2.00, [64, 100]), (2.20, [0xF8]), (2.40, [64, 0]),
]
start = time.perf_counter()
for at, message in phrase:
    while time.perf_counter() < start + at:
        time.sleep(0.0005)
    out.send_message(message)
time.sleep(0.5)
)";

bool have(const char* command) {
    return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0;
}

struct Heard {
    size_t onset;      // first frame above the threshold
    double cents;      // against the expected pitch
    double amplitude;  // largest sample while held
    double after;      // largest sample from 60 ms after the release to the next note
};

class LiveMidi : public ::testing::Test {
   protected:
    ScratchDir dir;

    void SetUp() override {
        write_sine_program_dir(dir, false);
        std::ofstream(dir.file("sender.py")) << SENDER;
    }

    std::string text(const std::string& name) const {
        Bytes b = bytes_read_file(dir.file(name));
        return std::string(b.begin(), b.end());
    }

    // Plays the phrase into a kobla started without a song; false when the sender found no port.
    bool play(const std::string& server, JackCapture& capture) {
        const pid_t kobla =
            spawn_shell("sh -c \"cd '" + dir.path + "' && " + jack_env(server) + "exec '" + KOBLA_BINARY +
                        "' -l '" + dir.path + "' >'" + dir.file("log.txt") + "' 2>&1 </dev/null\"");
        const int sent = std::system((jack_env(server) + "/usr/bin/python3 '" + dir.file("sender.py") +
                                      "' >'" + dir.file("sender.txt") + "' 2>&1")
                                         .c_str());
        capture.stop();
        // kobla ends on Ctrl-C with status 0.
        kill(kobla, SIGINT);
        int status = 0;
        waitpid(kobla, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text("log.txt");
        return WEXITSTATUS(sent) == 0;
    }

    static std::vector<Heard> heard(const std::vector<double>& x) {
        std::vector<Heard> found;
        size_t i = 0;
        for (int n = 0; n < NOTES; n++) {
            while (i < x.size() && std::abs(x[i]) < 200) i++;
            const size_t from = i + size_t(0.03 * RATE), to = i + size_t((NOTE_S - 0.03) * RATE);
            const size_t quiet = i + size_t((NOTE_S + 0.06) * RATE),
                         next = i + size_t((STEP_S - 0.03) * RATE);
            if (next >= x.size()) break;
            Heard h{i, 0, 0, 0};
            const std::vector<double> held(x.begin() + long(from), x.begin() + long(to));
            const double want = PHRASE[n].hz;
            h.cents = 1200 * std::log2(peak_frequency(held, want * 0.95, want * 1.05, RATE) / want);
            for (double v : held) h.amplitude = std::max(h.amplitude, std::abs(v));
            for (size_t k = quiet; k < next; k++) h.after = std::max(h.after, std::abs(x[k]));
            found.push_back(h);
            i = next;
        }
        return found;
    }
};

TEST_F(LiveMidi, APhraseFromARealSenderSoundsInTuneInOrderAndOnTime) {
    const std::vector<std::string> servers = jack_servers_from_env();
    if (servers.empty())
        GTEST_SKIP() << "no JACK server named in KOBLA_JACK_SERVERS (the test command starts them)";
    if (!have("jack_capture")) GTEST_SKIP() << "jack_capture is not installed";
    if (std::system("/usr/bin/python3 -c 'import rtmidi' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-rtmidi is not installed";
    // The longest period: the one a loaded machine keeps without missed cycles.
    std::string server = servers[0];
    for (const std::string& s : servers)
        if (jack_server_period(s) > jack_server_period(server)) server = s;
    const int period = jack_server_period(server);

    for (int attempt = 0; attempt < 3; attempt++) {
        const size_t xruns_before = jack_server_xruns(server);
        JackCapture capture(server, dir.file("cap.wav"), dir.file("capture.log"));
        ASSERT_TRUE(play(server, capture)) << "the sender found no kobla:midi_in\n"
                                           << text("sender.txt") << text("log.txt");
        if (capture.saw_xruns() || jack_server_xruns(server) != xruns_before) {
            std::printf("JACK server %s missed cycles during the capture, attempt %d\n", server.c_str(),
                        attempt + 1);
            continue;
        }
        const std::vector<double> x = read_wav_left(dir.file("cap.wav")).left;
        const std::vector<Heard> found = heard(x);
        ASSERT_EQ(found.size(), size_t(NOTES)) << "captured " << x.size() << " frames\n" << text("log.txt");
        // The sender's messages reach the graph at its next cycle and kobla renders them at a block
        // boundary: each onset may move by a period and a block; 2 ms more for the sender's own clock.
        const double tolerance = period + BLOCK + 0.002 * RATE;
        for (int n = 0; n < NOTES; n++) {
            SCOPED_TRACE(std::string("note ") + std::to_string(n) + ": " + PHRASE[n].what);
            EXPECT_NEAR(double(found[n].onset), found[0].onset + n * STEP_S * RATE, tolerance);
            EXPECT_NEAR(found[n].cents, 0.0, 2.0);
            EXPECT_GT(found[n].amplitude, 300);
            EXPECT_LT(found[n].after, found[n].amplitude * 0.01) << "still sounding after its release";
        }
        EXPECT_LT(found[4].amplitude, found[2].amplitude * 0.5) << "controller 7 lowered the volume";
        std::printf("onsets (frames after the first):");
        for (const Heard& h : found) std::printf(" %zu", h.onset - found[0].onset);
        std::printf("\n");
        return;
    }
    GTEST_SKIP() << "JACK server " << server << " missed cycles in every capture: not measured";
}

}  // namespace
