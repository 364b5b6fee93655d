// The program around the engine: the output it chose and how its run ends.
#pragma once

#include <memory>

#include "player/engine.h"
#include "player/output.h"

struct Program {
    Engine engine;
    std::unique_ptr<Output> output;  // the WAV file in record mode
    bool closing = false;            // the main window was closed: the host loop ends
    // Without a window: 1 when the song given at start-up could not be played or recorded whole.
    int exit_code = 0;
};
