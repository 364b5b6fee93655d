/*
 * Prepares the input of whole-program tests and reads back what the runs leave behind. It writes a
 * directory with a sine sample, its instrument definitions and a configuration, and decodes the
 * left channel of recorded WAV files. Shell helpers run commands to their end or in the
 * background. JackCapture combines the JACK environment prefix with the background helper and
 * keeps the process id, so that it can end the recording later.
 */
#include "support/sine_program.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {
std::string file_text(const std::string& path) {
    Bytes b = bytes_read_file(path);
    return std::string(b.begin(), b.end());
}
void write_text(const std::string& path, const std::string& text) {
    bytes_write_file(path, Bytes(text.begin(), text.end()));
}
}  // namespace

void write_sine_program_dir(const ScratchDir& dir, bool effects) {
    WavSpec sine;
    sine.rate = SINE_RATE;
    // Twenty whole periods of 100 frames, which at 44100 Hz is 441 Hz; frame 25 holds the first
    // peak, 20000.
    for (int i = 0; i < 2000; i++)
        bytes_put16(sine.data, (uint16_t)(int16_t)std::lrint(20000 * std::sin(2 * M_PI * i / 100.0)));
    bytes_write_file(dir.file("sine.wav"), wav_bytes(sine));
    // Both samples use the same file; HIGH gives 57 where SINE gives 69, twelve semitones lower,
    // so the same key plays it an octave higher.
    write_text(dir.file("test.dat"), R"(SAMPLE_WAV { SINE = { "sine.wav", 0, 69, 100, 1000 }
             HIGH = { "sine.wav", 0, 57, 100, 1000 } }
ENVOLV { ENV = { 0, 0, 0, 0, 127, 1, 1 } }
MODUL { STILL = { 5000, 0, 0, 0 } }
INSTRUM { 0 = { STILL, ENV, -1, -1, 0, 0, 0, 0, 1, SINE, 64, 127, 127 }
          1 = { STILL, ENV, -1, -1, 0, 0, 0, 0, 1, HIGH, 64, 127, 127 } }
PERCUSION { 42 = { ENV, -1, -1, 0, 0, 0, 0, SINE, 64, 127, 0 } }
)");
    write_text(dir.file("KOBLA.CFG"),
               std::string("[kobla_config]\ndat_file = test.dat\nsamples_dir = .\nmain_volume = 0\n") +
                   "use_digital_effects = " + (effects ? "YES" : "NO") + "\n");
}

WavLeft read_wav_left(const std::string& path) {
    Bytes b = bytes_read_file(path);
    WavLeft w;
    // The chunks start after the 12 bytes of RIFF tag, size and WAVE tag.
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const size_t size = b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | size_t(b[at + 7]) << 24;
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && at + 12 <= b.size())
            w.channels = b[at + 10] | b[at + 11] << 8;
        // The frame stride depends on the channel count, so a data chunk is used only once a fmt
        // chunk has supplied it.
        if (std::memcmp(&b[at], "data", 4) == 0 && w.channels > 0) {
            const size_t stride = 2 * size_t(w.channels);
            // Stops at the end of the file or of the declared size, whichever comes first, and
            // takes whole frames only.
            for (size_t i = at + 8; i + stride <= b.size() && i + stride <= at + 8 + size; i += stride)
                w.left.push_back(int16_t(b[i] | b[i + 1] << 8));
            break;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 14.
        at += 8 + size + (size & 1);
    }
    return w;
}

std::vector<std::string> jack_servers_from_env() {
    const char* names = std::getenv("KOBLA_JACK_SERVERS");
    std::vector<std::string> servers;
    std::istringstream in(names ? names : "");
    for (std::string s; in >> s;) servers.push_back(s);
    return servers;
}

int jack_server_period(const std::string& server) {
    // Takes the digits after the last hyphen, so a name ending in -1024 gives 1024. Without a
    // hyphen rfind gives npos, which wraps to 0, and the whole name is parsed.
    return std::atoi(server.substr(server.rfind('-') + 1).c_str());
}

size_t jack_server_xruns(const std::string& server) {
    const char* dir = std::getenv("KOBLA_JACK_LOG_DIR");
    if (!dir) return 0;
    const std::string text = file_text(std::string(dir) + "/" + server + ".log");
    size_t count = 0;
    for (size_t at = text.find("XRun"); at != std::string::npos; at = text.find("XRun", at + 1)) count++;
    return count;
}

std::string jack_env(const std::string& server) {
    return "JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER='" + server + "' ";
}

std::string shell_output(const std::string& command, int* status) {
    std::string out;
    FILE* f = popen(command.c_str(), "r");
    if (f == nullptr) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    const int st = pclose(f);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

pid_t spawn_shell(const std::string& command) {
    pid_t pid = fork();
    if (pid == 0) {
        // The exec replaces the shell with env, which in turn becomes the command, so the returned
        // id belongs to the command and signals reach it directly. It also lets the command begin
        // with variable assignments.
        execl("/bin/sh", "sh", "-c", ("exec env " + command).c_str(), (char*)nullptr);
        // Reached only when execl fails; _exit keeps the child from flushing stdio buffers copied
        // from the parent.
        _exit(98);
    }
    return pid;
}

JackCapture::JackCapture(const std::string& server, const std::string& wav, const std::string& log)
    : pid_(spawn_shell(jack_env(server) + "jack_capture --daemon -b 16 --port 'system:playback*' '" + wav +
                       "' >'" + log + "' 2>&1")),
      log_(log) {
    usleep(1500000);  // jack_capture connects its ports
}

JackCapture::~JackCapture() {
    stop();
}

void JackCapture::stop() {
    // A second call, such as the destructor's after an explicit stop, does nothing. The test also
    // catches a failed fork, whose -1 would make kill signal every process it may reach.
    if (pid_ <= 0) return;
    kill(pid_, SIGINT);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
}

std::string JackCapture::log() const {
    return file_text(log_);
}
