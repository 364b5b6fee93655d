#include "front/console_front.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/cmdline.h"
#include "config/msg_box.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/version.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/terminal_surface.h"
#include "platform/text_stream.h"
#include "player/display.h"
#include "player/transport.h"
#include "ui/info_screens.h"

namespace {

const int DISPLAY_TICK_MS = 50;
const int START_SCREEN = SCREEN_MIDI;
const int STATUS_ROW = 2;
const int NORMAL = 7, DIM = 8;

// A key's action, or without one the information screen it shows.
struct KeyBinding {
    int key;
    const char* name;
    const char* help;
    ConsoleKeyAction action;
    int screen = -1;
};

}  // namespace

struct ConsoleFront {
    std::unique_ptr<ConsoleSurface> surface;
    bool on_terminal = true;  // else a window of its own, in the toolkit's loop
    bool in_action = false;   // a key's action runs (the file selector waits for keys in it)
    int64_t next_draw_ms = 0;
    ConsoleScreen con;
    InfoScreens screens;
    std::vector<KeyBinding> keys;
    bool help_shown = false;
    FILE* log = nullptr;  // the song's size line and the loading log, onto the console

    ~ConsoleFront() {  // the close has put the engine's streams back; a fatal report's exit has not
        if (log) std::fclose(log);
    }
};

namespace {

// Reports made while the console is up: shown on it, and repeated on the normal screen once it is
// given back (at the close, or at exit when a fatal report ends the program with the console up).
std::vector<std::string> reports;
ConsoleScreen* report_console = nullptr;

void repeat_reports() {
    for (const std::string& text : reports) std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    reports.clear();
}

void report_on_console(const char* text) {
    reports.emplace_back(text);
    if (report_console) con_printf(*report_console, "%s\n", text);
}

ConsoleFront& front(Program& p) {
    return *p.console;
}

void show_screen(Program& p, int screen) {
    ConsoleFront& f = front(p);
    f.help_shown = false;
    info_screen_send(f.screens, SCREEN_OPEN, screen);
}

// The screens draw their own parts only: whatever else drew over the console goes first.
void blank(Program& p) {
    ConsoleScreen& con = front(p).con;
    con_fill(con, 1, 1, CON_COLS, con.con_filas, NORMAL, ' ');
}

void show_help(Program& p) {
    ConsoleFront& f = front(p);
    InfoScreens& s = f.screens;
    const int back_to = s.current >= 0 ? s.current : s.last;
    info_screen_send(s, SCREEN_CLOSE, 0);
    s.last = back_to;
    f.help_shown = true;
    ConsoleScreen& con = f.con;
    blank(p);
    screen_title(s, " - keys.");
    int row = 4;
    for (const KeyBinding& k : f.keys) {
        if (!k.help) continue;
        con_print_attr(con, 4, row, NORMAL, "%-12s", k.name);
        con_print_attr(con, 17, row++, NORMAL, "%s", k.help);
    }
    con_print_attr(con, 4, row + 1, DIM, "%s", "Any key returns to the screen.");
}

void leave_help(Program& p) {
    ConsoleFront& f = front(p);
    show_screen(p, f.screens.last >= 0 ? f.screens.last : START_SCREEN);
}

// ---- the key table's actions ----

void key_pause(Program& p) {
    engine_pause_toggle(p.engine);
}
void key_skip_2(Program& p) {
    engine_skip(p.engine, 2);
}
void key_skip_10(Program& p) {
    engine_skip(p.engine, 10);
}
void key_restart(Program& p) {
    engine_restart(p.engine);
}
void key_volume_up(Program& p) {
    engine_set_volume(p.engine, p.engine.run.main_volume_db + 1);
}
void key_volume_down(Program& p) {
    engine_set_volume(p.engine, p.engine.run.main_volume_db - 1);
}
void key_exit(Program& p) {
    p.closing = true;
}
void key_help(Program& p) {
    show_help(p);
}
void key_voice_page(Program& p) {
    ConsoleFront& f = front(p);
    f.help_shown = false;
    screen_voices_next_page(f.screens);
}

// After the screens' keys (the screens table's, which the main window's buttons mirror). Other features
// add theirs with console_front_bind (the file selector's open keys, for one).
const KeyBinding DEFAULT_KEYS[] = {
    {' ', "Space", "pause / resume", key_pause},
    {KEY_RIGHT, "Right", "skip 2 seconds", key_skip_2},
    {KEY_PGDN, "PgDn", "skip 10 seconds", key_skip_10},
    {KEY_BACKSPACE, "Backspace", "play the song again from its start", key_restart},
    {'+', "+", "main volume up 1 dB", key_volume_up},
    {'-', "-", "main volume down 1 dB", key_volume_down},
    {'v', "v", "the voices screen, then its next page of voices", key_voice_page},
    {KEY_F1, "F1", "this help", key_help},
    {'q', "q, Esc", "exit", key_exit},
    {KEY_ESC, "Esc", nullptr, key_exit},
};

void take_key(Program& p, int key) {
    ConsoleFront& f = front(p);
    if (key == KEY_RESIZE) return;  // the next refresh lays the screen out for the new size
    if (f.help_shown) {
        leave_help(p);
        if (key == KEY_ESC || key == KEY_F1) return;  // they only close the help
    }
    for (const KeyBinding& k : f.keys)
        if (k.key == key) {
            f.in_action = true;
            if (k.action)
                k.action(p);
            else
                show_screen(p, k.screen);
            f.in_action = false;
            return;
        }
}

// The keys that are there, without waiting: the toolkit's loop is the host loop.
void take_pending_keys(Program& p) {
    ConsoleFront& f = front(p);
    for (int key = con_getkey(f.con, 0); key != 0 && !p.closing; key = con_getkey(f.con, 0)) take_key(p, key);
}

// Waits up to one display tick for keys and acts on each.
void take_keys(Program& p) {
    ConsoleFront& f = front(p);
    const int64_t until = monotonic_ms() + DISPLAY_TICK_MS;
    for (int64_t left = DISPLAY_TICK_MS; left > 0 && !p.closing; left = until - monotonic_ms()) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (poll(&in, 1, int(left)) <= 0) {
            if (interrupt_signal() != 0) return;
            continue;
        }
        for (int key = con_getkey(f.con, 0); key != 0 && !p.closing; key = con_getkey(f.con, 0))
            take_key(p, key);
    }
}

// Position, length, volume and whether the song plays, over every screen but the moving title.
void draw_status(Program& p, const Readouts& r) {
    ConsoleFront& f = front(p);
    const int screen = f.screens.current;
    if (f.help_shown || screen < 0 || !info_screen_entry(screen)->live) return;
    const DisplayTexts t = display_texts(r, p.engine.run);
    const char* state = !r.playing ? "paused" : r.tracks_active ? "playing" : "ended";
    con_print_attr(f.con, 1, STATUS_ROW, NORMAL, " %s /%s  %s  %-7s", t.position, t.length, t.volume, state);
}

void refresh(Program& p) {
    ConsoleFront& f = front(p);
    if (!f.con.con_activa) return;  // a window's console while it is off
    if (con_fit(f.con)) {           // the terminal changed its size: the screen laid out again
        blank(p);
        if (f.help_shown)
            show_help(p);
        else if (f.screens.current >= 0)
            show_screen(p, f.screens.current);
    }
    Engine& e = p.engine;
    const Readouts& r = engine_readouts(e);
    ScreenSources& src = f.screens.src;
    src.now_ms = monotonic_ms();
    src.peaks = e.output_peaks.take(PEAKS_CONSOLE);
    src.file_name = e.play.file_name;
    src.instr_info = int(e.cfg.instr_info);
    src.echo_on = e.seq.echo_used;
    src.lyrics = e.seq.lyrics;
    src.num_lyrics = e.seq.num_lyrics;
    if (!f.help_shown) info_screen_draw(f.screens, r);
    draw_status(p, r);
    con_refresh(f.con);
}

void point_sources(Program& p) {
    Engine& e = p.engine;
    ScreenSources& src = front(p).screens.src;
    src.names = &e.program_names;
    src.version = version_text(&kobla_version);
    src.mixing_rate = int(e.run.mixing_rate);
    src.tam_blq = e.run.tam_blq;
    src.samples_per_buffer = e.run.samples_per_buffer;
    src.grabar = e.run.grabar;
    src.tables = &e.tables;
    src.juego = &e.juego;
    src.key_scaling = e.voices.key_scaling;
}

}  // namespace

bool console_front_wanted(const Program& p) {
    // With the main window up the window is the display; the terminal keeps its plain lines.
    return !p.gui && !p.engine.run.grabar && !p.engine.cfg.no_console && isatty(STDIN_FILENO) &&
           isatty(STDOUT_FILENO);
}

namespace {

// The screens, the key table and the level meter's peaks, on either surface.
ConsoleFront& make_front(Program& p, std::unique_ptr<ConsoleSurface> surface) {
    p.console = std::make_shared<ConsoleFront>();
    ConsoleFront& f = front(p);
    f.surface = std::move(surface);
    f.con.surface = f.surface.get();
    f.screens.con = &f.con;
    for (const InfoScreenEntry& screen : INFO_SCREENS)
        if (screen.key)
            f.keys.push_back(KeyBinding{screen.key[0], screen.key, screen.help, nullptr, screen.id});
    f.keys.insert(f.keys.end(), std::begin(DEFAULT_KEYS), std::end(DEFAULT_KEYS));
    point_sources(p);
    EngineLock hold(p.engine);
    p.engine.render.meters = 1;
    return f;
}

}  // namespace

void console_front_open(Program& p) {
    // Registered before the terminal's own exit handler, so it runs after the terminal is given back.
    static const bool at_exit = std::atexit(repeat_reports) == 0;
    (void)at_exit;
    ConsoleFront& f = make_front(p, std::make_unique<TerminalSurface>(STDIN_FILENO, STDOUT_FILENO));
    // The program ends in order at Ctrl-C (device, then terminal): installed first, so that the
    // surface passes the signal on to it and a key wait (the file selector's) returns.
    interrupt_install();
    con_enable(f.con, 1);
    report_console = &f.con;
    error_set_sink(report_on_console);
    // Start-up's pauses (after the module listing, the table dump) wait on the console's screen.
    key_pause_set([&con = f.con] { con_pause(con); });
    // The song's size line and the loading log would otherwise reach the terminal behind the
    // console's back and scroll it.
    f.log = text_stream_open(
        [](void* con, const char* text, size_t size) {
            con_printf(*static_cast<ConsoleScreen*>(con), "%.*s", int(size), text);
        },
        &f.con);
    if (f.log) {
        p.engine.samples.out = f.log;
        if (p.engine.samples.log == stdout) p.engine.samples.log = f.log;
    }
    con_printf(f.con, "%s\n", banner_text());
    con_refresh(f.con);
}

void console_front_start(Program& p) {
    if (!console_front_active(p)) return;
    blank(p);  // the loading messages, or the file selector the run began in
    show_screen(p, START_SCREEN);
    refresh(p);
}

bool console_front_active(const Program& p) {
    return p.console != nullptr;
}

void console_front_open_window(Program& p, std::unique_ptr<ConsoleSurface> window) {
    ConsoleFront& f = make_front(p, std::move(window));
    f.on_terminal = false;
}

void console_front_show(Program& p, bool on) {
    if (!p.console) return;
    ConsoleFront& f = front(p);
    if (f.on_terminal || bool(f.con.con_activa) == on) return;
    con_enable(f.con, on);
    if (on) console_front_redraw(p);
}

bool console_front_shown(const Program& p) {
    return p.console && p.console->con.con_activa;
}

void console_front_open_screen(Program& p, int screen) {
    if (!p.console || front(p).in_action) return;  // the file selector has the console
    show_screen(p, screen);
    refresh(p);
}

void console_front_step(Program& p) {
    ConsoleFront& f = front(p);
    if (!f.on_terminal) {
        if (f.in_action) return;  // the action runs the toolkit's loop and has the console
        take_pending_keys(p);
        const int64_t now = monotonic_ms();
        if (p.closing || now < f.next_draw_ms) return;
        f.next_draw_ms = now + DISPLAY_TICK_MS;
        refresh(p);
        return;
    }
    take_keys(p);
    if (interrupt_signal() != 0 || p.exit_code != 0) p.closing = true;
    if (!p.closing) refresh(p);
}

void console_front_close(Program& p) {
    if (!p.console) return;
    ConsoleFront& f = front(p);
    info_screen_send(f.screens, SCREEN_CLOSE, 0);
    if (!f.on_terminal) {
        con_enable(f.con, 0);
        p.console.reset();
        return;
    }
    if (f.log) {
        if (p.engine.samples.log == f.log) p.engine.samples.log = stdout;
        p.engine.samples.out = nullptr;
        std::fclose(f.log);
        f.log = nullptr;
    }
    error_set_sink(error_sink_stderr);
    key_pause_set(platform_key_pause);
    report_console = nullptr;
    con_enable(f.con, 0);
    interrupt_install();  // giving the terminal back reset Ctrl-C to ending the process at once
    p.console.reset();
    repeat_reports();
}

void console_front_redraw(Program& p) {
    if (!p.console) return;
    const InfoScreens& s = front(p).screens;
    blank(p);
    show_screen(p, s.current >= 0 ? s.current : s.last >= 0 ? s.last : START_SCREEN);
    refresh(p);
}

ConsoleScreen* console_front_console(Program& p) {
    return p.console ? &front(p).con : nullptr;
}

void console_front_bind(Program& p, int key, const char* name, const char* help, ConsoleKeyAction action) {
    if (!p.console) return;
    for (KeyBinding& k : front(p).keys)
        if (k.key == key) {
            k = KeyBinding{key, name, help, action, -1};
            return;
        }
    front(p).keys.push_back(KeyBinding{key, name, help, action});
}
