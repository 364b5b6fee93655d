// The engine behind the Python module: configured and loaded once as the program loads it, then every
// song rendered in a child process forked from that loaded engine. A child starts from the very state
// the program has when it opens its song, so each render gives the program's bytes whatever was
// rendered before it, and a song that fails or crashes leaves the loaded engine untouched. The
// instruments are shared with the children copy-on-write; each child loads the samples its song needs.
//
// The engine's process-wide state (the error sink, the mixer tables) allows one SynthHost per process.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct Engine;

struct SynthOptions {
    std::string program;                  // the kobla program, whose data files the engine uses
    std::vector<std::string> soundfonts;  // stacked, bottom first; none: the definition file
    int rate = 44100;
    int voices = 256;  // 0: the configuration's
};

// The program's message for a failure (of loading, or of a render).
class KoblaError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

// One song: a file, or a file's bytes (shown as `name`).
struct SongSource {
    std::string path;
    std::string bytes;
    bool in_memory = false;
    std::string name = "song.mid";
};

struct RenderRequest {
    std::string output;      // the file to write; its stems, when asked, beside it
    std::string format;      // a type name (wav, flac, ...); empty: from the output's extension
    bool stems = false;      // one file per MIDI channel that sounds (NAME.chNN.EXT)
    double timeout_s = 0.0;  // 0: none; past it the render is stopped and fails
};

struct RenderOutcome {
    bool ok = false;
    std::string message;  // the program's messages (the reason, on a failure)
};

class SynthHost {
   public:
    // Loads the configuration and the instruments; KoblaError with the program's message when they
    // cannot be loaded. A second live SynthHost in the process is refused.
    explicit SynthHost(const SynthOptions& options);
    ~SynthHost();
    SynthHost(const SynthHost&) = delete;
    SynthHost& operator=(const SynthHost&) = delete;

    // Renders one song into request.output in a child process; any thread, several at once. Never
    // touches the loaded engine.
    RenderOutcome render(const SongSource& song, const RenderRequest& request) const;
    int rate() const;
    int channels() const;  // of the output: 1 with mono recording in the settings, else 2

   private:
    void release();
    std::unique_ptr<Engine> engine_;
};

// The type name is one the program writes (wav, flac, ogg, opus, aiff, caf, w64, rf64, au, raw).
bool synth_format_known(const std::string& format);
