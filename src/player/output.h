// Where the engine's sound goes. The host (a terminal poll loop, a window's timer, the plain record loop)
// calls step() once per turn of its loop, on the control thread: an output that renders on a thread of
// its own (a sound card) has nothing to do there; the file output renders and writes one buffer per
// step, so a window stays responsive while it records.
#pragma once

#include "player/engine.h"
#include "player/stem_files.h"

class Output {
   public:
    virtual ~Output() = default;
    // RECORD_GO_ON while there is more to do; RECORD_DONE when the output has finished (a recording
    // after its song and tail); RECORD_FULL or RECORD_WRITE_FAILED when it stopped on a failure that
    // was reported (the program ends with status 1).
    virtual int step(Engine& e) = 0;
    // 0, or -1 with the error code set.
    virtual int close(Engine& e) = 0;
    // Closes after a failure: a file output then leaves no file behind.
    virtual void discard(Engine& e) { close(e); }
};

// Record mode: the output file, through its writer. `start_file_given`: the recording ends after the song and
// its tail; otherwise silence goes on unwritten until the host stops.
class FileOutput : public Output {
   public:
    explicit FileOutput(int start_file_given) : start_file_given_(start_file_given) {}
    // Takes the writer made for layout (record_layout) of the output shown as path and marks the output
    // active.
    void open(Engine& e, const char* path, std::unique_ptr<SoundWriter> writer, const SoundLayout& layout);
    // Stems beside the file (player/stem_files.h), after open and before the first song.
    void add_stems(Engine& e, StemKind kind, const SoundLayout& layout);
    int step(Engine& e) override;
    // Finishes the file (and its stems) and gives it its name.
    int close(Engine& e) override;
    void discard(Engine& e) override;

   private:
    int start_file_given_;
    std::unique_ptr<StemFiles> stems_;
};
