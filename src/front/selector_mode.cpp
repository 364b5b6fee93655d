#include "front/selector_mode.h"

#include <unistd.h>

#include <string>

#include "core/errors.h"
#include "front/console_front.h"
#include "front/program.h"
#include "host/console_keys.h"
#include "platform/dir_listing.h"
#include "player/song.h"
#include "player/transport.h"

namespace {

ConsoleScreen& selector_console(Program& p) {
    SelectorMode& m = p.selector;
    if (m.console != nullptr) return *m.console;
    if (!m.own_console) {
        m.own_surface = std::make_unique<TerminalSurface>(STDIN_FILENO, STDOUT_FILENO);
        m.own_console = std::make_unique<ConsoleScreen>();
        m.own_console->surface = m.own_surface.get();
    }
    return *m.own_console;
}

// The engine's open and play; false when the file could not be read (reported). Samples that fail to
// load end the run, as they do for the start file.
bool open_and_play(Program& p, const char* path) {
    const SongResult result = engine_open_song(p.engine, path);
    if (result != SONG_PLAYING && result != SONG_NOT_READ) program_failed(p, song_result_exit_code(result));
    if (result != SONG_PLAYING) return false;
    if (!p.engine.run.grabar) sound_card_song_started(p);
    return true;
}

void key_open_file(Program& p) {
    selector_open_and_play(p);
    if (!p.failed) console_front_redraw(p);
}

}  // namespace

bool selector_mode_init(Program& p) {
    const bool loaded = selector_init(p.selector.sel, p.engine.cfg, host_dir_listing());
    p.selector.ready = true;
    return loaded;
}

bool selector_mode_exit(Program& p) {
    SelectorMode& m = p.selector;
    if (m.own_console) con_enable(*m.own_console, 0);
    const bool saved = !m.ready || selector_exit(m.sel);
    m.ready = false;
    return saved;
}

bool selector_open_and_play(Program& p) {
    ConsoleScreen& con = selector_console(p);
    // A console that is up stays up (a front end's); one the selector brings up (the interactive loop
    // does) goes again before a song, so that the loading messages and the status line reach the
    // terminal.
    const bool ours = !con.con_activa;
    char path[PATH_SIZE];
    bool playing = false;
    while (!playing) {
        const int chosen = selector_run(p.selector.sel, con, path);
        if (chosen == SELECTOR_FAILED) program_failed(p, FATAL_REPORT_STATUS);
        if (chosen != SELECTOR_CHOSEN) break;
        if (ours) con_enable(con, 0);  // the loading's messages and the status line use the terminal
        std::string report;
        if (ours)  // without a front end the reports go to standard error: the selector repeats them
            error_set_sink([&report](const char* text) {
                report = text;
                error_sink_stderr(text);
            });
        playing = open_and_play(p, path);
        if (ours) error_set_sink(error_sink_stderr);
        if (playing || p.failed) break;
        p.selector.sel.aviso = report.empty() ? std::string("Not played: ") + path : report;
    }
    if (ours) con_enable(con, 0);
    return playing;
}

bool selector_continuous(const Program& p) {
    return p.selector.sel.continuo != 0;
}

bool selector_song_step(Program& p, int by) {
    if (!selector_step(p.selector.sel, by)) return false;
    engine_end_song(p.engine);
    return true;
}

bool selector_start_run(Program& p) {
    if (p.gui || !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return false;  // a window opens files itself
    p.selector.started_run = true;
    if (!selector_open_and_play(p)) p.closing = true;
    return true;
}

bool selector_song_ended(Program& p) {
    return (p.selector.started_run || selector_continuous(p)) && selector_open_and_play(p);
}

void selector_mode_attach_console(Program& p) {
    p.selector.console = console_front_console(p);
    if (!p.selector.console) return;
    console_front_bind(p, 'o', "o, F3", "open a file (the file selector)", key_open_file);
    console_front_bind(p, KEY_F3, "F3", nullptr, key_open_file);
    console_front_bind(p, 'n', "n, p", "next, previous song (continuous mode)",
                       [](Program& q) { selector_song_step(q, 1); });
    console_front_bind(p, 'p', "p", nullptr, [](Program& q) { selector_song_step(q, -1); });
}

void selector_console_song_ended(Program& p) {
    const bool back = p.selector.started_run || selector_continuous(p);
    if (back && selector_open_and_play(p)) {
        console_front_redraw(p);
        return;
    }
    if (p.failed) return;
    p.card.song_given = false;  // asked once for each song
    if (p.selector.started_run) p.closing = true;
    console_front_redraw(p);
}
