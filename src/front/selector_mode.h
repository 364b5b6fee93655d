// The console file selector in the program: it picks a file (or walks a list in continuous mode) and
// the program opens and plays it. Started on a terminal without a song, the run begins in the
// selector and comes back to it after every song; Escape there ends the run.
//
// The selector draws on the console `SelectorMode::console` points to (a front end's), or else on a
// console of its own over the terminal, which it lets go while a song plays.
#pragma once

#include <memory>

#include "platform/terminal_surface.h"
#include "ui/console.h"
#include "ui/selector.h"

struct Program;

struct SelectorMode {
    Selector sel;
    ConsoleScreen* console = nullptr;  // the front end's console; null: the mode's own
    std::unique_ptr<ConsoleScreen> own_console;
    std::unique_ptr<TerminalSurface> own_surface;
    bool started_run = false;  // the run began in the selector: it comes back after every song
    bool ready = false;
};

// Start-up: the lists and the playlist file (before the output is opened). False when the playlist
// file could not be read (reported).
bool selector_mode_init(Program& p);
// Shutdown: the playlist saved when it changed. False when the save failed (reported).
bool selector_mode_exit(Program& p);
// Open and play without a file name: the selector chooses, the engine plays. False when the user left
// the selector (Escape), or the input ended, without choosing; false too after a failure the run ends
// on (the selector's, or samples that failed to load), with the program marked failed.
bool selector_open_and_play(Program& p);
// Continuous mode is on: when a song ends, selector_open_and_play plays the next item by itself.
bool selector_continuous(const Program& p);
// Next (1) or previous (-1) song of continuous mode: the current song ends and the walk plays that one.
// False (nothing done) without continuous mode.
bool selector_song_step(Program& p, int by);
// Start-up without a song: on a terminal the run begins in the selector (true); elsewhere nothing
// happens (false). Leaving the selector here ends the run.
bool selector_start_run(Program& p);
// The console front end is up: the selector draws on its console, and its keys 'o' and F3 open a file.
void selector_mode_attach_console(Program& p);
// With the console up the run outlives its songs, except that a run begun in the selector, or
// continuous mode, goes back to the selector; leaving the selector then ends a run begun there.
void selector_console_song_ended(Program& p);
// The host loop's song end: in a run that began in the selector, or in continuous mode, the selector
// again (true: a song plays); otherwise, or when the user leaves it, the end of the run (false).
bool selector_song_ended(Program& p);
