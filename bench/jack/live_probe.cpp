// Latency and burst probe for live MIDI: a JACK client that plays notes into kobla:midi_in and listens to
// kobla's sound on the same server, so both ends are counted in the server's frames.
//   kobla_live_probe [REPEATS [BURST...]]
// Latency: a note-on written at the first frame of a cycle, against the first frame of kobla's output
// that leaves silence. Burst: BURST-1 controller messages and then a note-on in one cycle; the burst
// passed when that last note sounds (a full queue drops the newest messages).
#include <jack/jack.h>
#include <jack/midiport.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Silence is kobla with nothing sounding; its reverb tails die below this long before the next trial.
constexpr float QUIET = 1e-5f, ONSET = 1e-4f;
constexpr uint8_t KEY = 60;

enum class Phase { idle, wait_quiet, send, wait_onset, hold, done };

struct Trial {
    int burst = 1;
    int written = 0;  // what JACK's MIDI buffer took of the burst
    int64_t sent = -1, onset = -1;
};

struct Probe {
    jack_client_t* client = nullptr;
    jack_port_t* midi_out = nullptr;
    jack_port_t* audio_in = nullptr;
    std::atomic<Phase> phase{Phase::idle};
    Trial trial;
    jack_nframes_t rate = 0, quiet_frames = 0, since = 0;
    bool release = false;
};

int write_burst(void* buffer, int burst) {
    const uint8_t volume[3] = {0xB1, 7, 100};  // another channel's volume: changes nothing audible
    const uint8_t on[3] = {0x90, KEY, 127};
    int written = 0;
    for (int i = 0; i < burst; i++)
        written += jack_midi_event_write(buffer, 0, i + 1 < burst ? volume : on, 3) == 0;
    return written;
}

int process(jack_nframes_t frames, void* arg) {
    Probe& p = *static_cast<Probe*>(arg);
    void* midi = jack_port_get_buffer(p.midi_out, frames);
    jack_midi_clear_buffer(midi);
    const float* in = static_cast<const float*>(jack_port_get_buffer(p.audio_in, frames));
    const int64_t start = jack_last_frame_time(p.client);
    if (p.release) {
        const uint8_t off[3] = {0x80, KEY, 0};
        jack_midi_event_write(midi, 0, off, 3);
        p.release = false;
    }
    float peak = 0;
    jack_nframes_t first = frames;
    for (jack_nframes_t i = 0; i < frames; i++) {
        const float v = std::fabs(in[i]);
        peak = std::max(peak, v);
        if (v > ONSET && first == frames) first = i;
    }
    switch (p.phase.load()) {
        case Phase::wait_quiet:
            p.since = peak < QUIET ? p.since + frames : 0;
            if (p.since >= p.quiet_frames) p.phase = Phase::send;
            break;
        case Phase::send:
            p.trial.written = write_burst(midi, p.trial.burst);
            p.trial.sent = start;
            p.since = 0;
            p.phase = Phase::wait_onset;
            break;
        case Phase::wait_onset:
            p.since += frames;
            if (first < frames) p.trial.onset = start + first;
            if (first < frames || p.since > p.rate / 2) {
                p.since = 0;
                p.phase = Phase::hold;
            }
            break;
        case Phase::hold:
            p.since += frames;
            if (p.since > p.rate / 10) {
                p.release = true;
                p.phase = Phase::done;
            }
            break;
        default:
            break;
    }
    return 0;
}

// One trial: waits for silence, sends, and returns the frames from the note-on to the sound (-1: none).
int64_t run_trial(Probe& p, int burst) {
    p.trial = Trial{burst};
    p.since = 0;
    p.phase = Phase::wait_quiet;
    for (int waited = 0; p.phase.load() != Phase::done && waited < 20000; waited++) usleep(1000);
    if (p.phase.load() != Phase::done) return -2;
    usleep(300000);  // the note-off goes out and the release ends
    return p.trial.onset < 0 ? -1 : p.trial.onset - p.trial.sent;
}

bool connect_ports(Probe& p) {
    const char** sound = jack_get_ports(p.client, "^kobla-audio:", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    if (!sound) return false;
    const bool ok = jack_connect(p.client, jack_port_name(p.midi_out), "kobla:midi_in") == 0 &&
                    jack_connect(p.client, sound[0], jack_port_name(p.audio_in)) == 0;
    jack_free(sound);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 20;
    std::vector<int> bursts;
    for (int i = 2; i < argc; i++) bursts.push_back(std::atoi(argv[i]));
    if (bursts.empty()) bursts = {16, 256, 1000, 1023, 1024, 1025, 2000};

    Probe p;
    p.client = jack_client_open("kobla-probe", JackNoStartServer, nullptr);
    if (!p.client) {
        std::fprintf(stderr, "no JACK server\n");
        return 2;
    }
    p.rate = jack_get_sample_rate(p.client);
    p.quiet_frames = p.rate / 4;
    p.midi_out = jack_port_register(p.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    p.audio_in = jack_port_register(p.client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(p.client, process, &p);
    if (jack_activate(p.client) != 0 || !connect_ports(p)) {
        std::fprintf(stderr, "kobla:midi_in or kobla-audio's output not found\n");
        jack_client_close(p.client);
        return 2;
    }
    const jack_nframes_t period = jack_get_buffer_size(p.client);
    std::vector<int64_t> latencies;
    for (int i = 0; i < repeats; i++) {
        const int64_t frames = run_trial(p, 1);
        if (frames >= 0) latencies.push_back(frames);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("period %u frames at %u Hz: %zu of %d notes heard", period, p.rate, latencies.size(),
                repeats);
    if (!latencies.empty())
        std::printf(", latency min %lld median %lld max %lld frames (max %.2f ms)",
                    (long long)latencies.front(), (long long)latencies[latencies.size() / 2],
                    (long long)latencies.back(), 1000.0 * double(latencies.back()) / p.rate);
    std::printf("\n");
    for (int burst : bursts) {
        const int64_t frames = run_trial(p, burst);
        if (p.trial.written < burst)
            std::printf("burst of %4d messages in one cycle: JACK's MIDI buffer took only %d\n", burst,
                        p.trial.written);
        else
            std::printf("burst of %4d messages in one cycle: %s\n", burst,
                        frames >= 0    ? "last note sounded"
                        : frames == -1 ? "last note lost"
                                       : "no answer");
    }
    jack_client_close(p.client);
    return latencies.empty() ? 1 : 0;
}
