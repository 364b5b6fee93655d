// Everything start-up builds and the program keeps until it ends. Each subsystem adds its state
// struct here as a member; functions take the parts they work on.
#pragma once

#include "config/cfg.h"
#include "config/program_names.h"
#include "core/runtime.h"
#include "instruments/banks.h"
#include "instruments/tables.h"
#include "midi/sequencer.h"
#include "render/effects.h"
#include "render/renderer.h"
#include "render/renderer_record.h"
#include "samples/sample_store.h"
#include "synth/channels.h"
#include "synth/voices.h"

struct Engine {
    CONFIG_PROG cfg{};
    RunSettings run;
    PlaybackState play;
    SampleStore samples;
    VoicePool voices;  // its tables, bank set and channels pointers are set by start-up
    InstrumentTables tables{};
    BankSet juego{};
    Channels chans;
    MidiFile mf;
    Sequencer seq;
    Effects fx;
    Renderer render;
    RecordState record;
    ProgramNames program_names{};
    bool closing = false;  // the main window was closed: the run loop ends
    // Without a window: 1 when the song given at start-up could not be played or recorded whole.
    int exit_code = 0;
};
