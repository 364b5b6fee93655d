// What the whole-program tests share: a directory that makes the kobla binary play a generated sine
// (441 Hz, 100 frames a period, recorded at key 69) with an instantaneous attack and a short release,
// the left channel of the WAV files it writes or jack_capture records, and the private JACK servers
// the test command starts.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/sample_files.h"

constexpr int SINE_RATE = 44100;
constexpr double SINE_HZ = 441.0;
constexpr int SINE_ROOT_KEY = 69;

// sine.wav, test.dat (program 0 and drum key 42 play it at its pitch; program 1 an octave higher) and
// KOBLA.CFG.
void write_sine_program_dir(const ScratchDir& dir, bool effects);

struct WavLeft {
    int channels = 0;
    std::vector<double> left;
};
// The left channel of a 16-bit WAV file, found by its chunks; no channels when the file is not one.
WavLeft read_wav_left(const std::string& path);

// The servers named in KOBLA_JACK_SERVERS (the test command starts them, one per period size; each
// name ends with its period).
std::vector<std::string> jack_servers_from_env();
int jack_server_period(const std::string& server);
// The cycles the server's log (KOBLA_JACK_LOG_DIR/NAME.log) says were missed; 0 without a log.
size_t jack_server_xruns(const std::string& server);
// The environment that points JACK clients at the server without starting one.
std::string jack_env(const std::string& server);

// A shell command run in the background; its process id.
pid_t spawn_shell(const std::string& command);
// A shell command run to its end: what it wrote to standard output; `status` gets its exit status (-1
// when it did not exit).
std::string shell_output(const std::string& command, int* status = nullptr);

// jack_capture recording the server's playback ports into a WAV file while it lives.
class JackCapture {
   public:
    JackCapture(const std::string& server, const std::string& wav, const std::string& log);
    ~JackCapture();
    // Stops the recording and waits for the file to be complete.
    void stop();
    std::string log() const;
    bool saw_xruns() const { return log().find("x-runs") != std::string::npos; }

   private:
    pid_t pid_;
    std::string log_;
};
