// The program around the engine: the output it chose and how its run ends.
#pragma once

#include <memory>

#include "front/selector_mode.h"
#include "host/midi_input.h"
#include "player/engine.h"
#include "player/output.h"
#include "player/remote.h"

struct GuiSession;

struct ConsoleFront;

struct Program {
    Engine engine;
    std::unique_ptr<Output> output;          // the output file in record mode, else the sound card
    std::unique_ptr<MidiInputPort> midi_in;  // the live MIDI input, when one could be opened
    SelectorMode selector;                   // the console file selector and the playlist
    std::shared_ptr<ConsoleFront> console;   // the text console on a terminal (front/console_front.h)
    std::unique_ptr<RemoteServer> remote;    // remote control, unless another instance has it
    std::shared_ptr<GuiSession> gui;         // the main window, when there is a display
    bool closing = false;                    // the main window was closed: the host loop ends
    // Without a window: 1 when the song given at start-up could not be played or recorded whole.
    // After a failure: the status the program exits with.
    int exit_code = 0;
    // A failure the run does not go on after was reported: the host loop ends, and the program exits
    // with exit_code once the sound card has stopped.
    bool failed = false;
    // Sound-card mode without a window: the song given at start-up and the end of the run.
    struct {
        bool song_given = false;
        uint64_t song_from_buffer = 0;  // read-outs published before this belong to no song
        int64_t end_at_ms = 0;          // 0 while the song plays
        bool status_shown = false;
    } card;
};

// Notes where a song opened on the sound card begins in the published read-outs, so the run's end is
// counted from it.
void sound_card_song_started(Program& p);

// The status a fatal report has always ended the process with.
const int FATAL_REPORT_STATUS = -1;

inline void program_failed(Program& p, int status) {
    p.failed = true;
    p.exit_code = status;
    p.closing = true;
}
