// The start-up order lives here, one short function per step. Steps that wait for a subsystem still
// to come are empty and named after what they will do.
#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/record.h"
#include "app/record_level.h"
#include "app/remote_mode.h"
#include "app/sound_card_mode.h"
#include "config/cmdline.h"
#include "config/file_lookup.h"
#include "config/msg_box.h"
#include "config/run_settings.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/strings.h"
#include "core/version.h"
#include "front/console_front.h"
#include "front/console_window_mode.h"
#include "front/selector_mode.h"
#include "gui/gui_session.h"
#include "gui/message_boxes.h"
#include "instruments/definitions.h"
#include "platform/console.h"
#include "platform/display_probe.h"
#include "platform/file_mark.h"
#include "platform/interrupt.h"
#include "platform/midi_input.h"
#include "player/display.h"
#include "player/song.h"
#include "player/sound_card.h"

namespace {

// ---- Entry ----

void take_program_path(Engine& e, int argc, char** argv) {
    CfgArgs& args = e.cfg.argumentos;
    args.argc = argc;
    args.argv = argv;
    if (platform_exe_path(args.exe_path, PATH_SIZE) != 0 && argc > 0)
        path_resolve(args.exe_path, argv[0], PATH_SIZE, nullptr);
}

void install_console_services() {
    key_pause_set(platform_key_pause);
}

// With -r and a running instance, hands the file over and ends; with none running the file is ours to
// play.
void single_instance_hand_over(Engine& e) {
    cmd_pre_pass(e.cfg.argumentos.argc, e.cfg.argumentos.argv, e.cfg.argumentos.start_file);
    if (e.cfg.argumentos.start_file[0] != 0 && remote_hand_over(e.cfg.argumentos.start_file)) std::exit(0);
}

// The end of a run after a failure (reported): the sound card stops (a file being written is dropped),
// then the console gives the terminal back and repeats the reports on it, and the process ends with
// the status the failure gives.
[[noreturn]] void end_on_failure(Program& p, int status) {
    if (p.output) p.output->discard(p.engine);
    console_front_close(p);
    std::exit(status);
}

// default.ini: next to the program in a build folder, else in the installed data directory.
std::string layout_dir(const char* exe_path) {
    const std::string own = std::filesystem::path(exe_path).parent_path().string();
    std::error_code ec;
    if (std::filesystem::is_regular_file(own + "/default.ini", ec)) return own;
    return data_dir_of(exe_path);
}

// With a display: the main window, whose buttons reach the engine on this thread.
void create_main_window(Program& p) {
    CfgArgs& args = p.engine.cfg.argumentos;
    if (!gui_wanted(args.argc, args.argv)) return;
    std::string tried;
    if (!display_reachable(&tried)) {
        std::fprintf(stderr, "No display answers (%s): no window.\n", tried.c_str());
        return;
    }
    WindowHooks hooks;
    hooks.song_opened = [&p](SongResult r) { program_song_opened(p, r); };
    console_window_hooks(p, hooks);
    hooks.info_windows = [&p] { gui_info_windows(*p.gui).open_all(); };
    hooks.spectrum = [&p] { gui_info_windows(*p.gui).open(WIN_SPECTRUM); };
    hooks.setup = [&p] { gui_info_windows(*p.gui).setup_dialog(); };
    hooks.song_step = [&p](int by) { return selector_song_step(p, by); };
    hooks.display_tick = [&p] {
        if (p.gui) gui_info_windows(*p.gui).refresh();
    };
    p.gui = gui_create(p.engine, layout_dir(args.exe_path).c_str(), hooks);
    message_boxes_install([] { return interrupt_signal() != 0; });
}

// The window at its recorded place, shown; the last file of the INI file becomes the current file.
void place_main_window(Program& p) {
    if (!p.gui) return;
    MainWindow& w = gui_window(*p.gui);
    w.place_from_layout();
    const char* last = gui_layout(*p.gui).last_file;
    if (p.engine.play.file_name[0] == 0 && last[0] != 0) cad_copy(p.engine.play.file_name, last, PATH_SIZE);
    gui_show(*p.gui);
}

// ---- Start-up ----

void console_off(Engine&) {}

void print_banner(Engine&) {
    std::printf("%s\n", banner_text());
    std::fflush(stdout);
}

void take_local_directory(Engine& e) {
    char* dir = e.cfg.argumentos.start_dir;
    if (path_resolve(dir, "", PATH_SIZE - 1, nullptr) == nullptr || path_check_dir(dir) == nullptr)
        error_report(error_code_now(), SALIR, " (%s)", dir);
}

void read_configuration(Engine& e) {
    cfg_defaults(&e.cfg, e.cfg.argumentos);
    cmd_first_pass(&e.cfg);
    cfg_read_file(&e.cfg);
    cmd_second_pass(&e.cfg);
    run_settings_from_cfg(&e.cfg, &e.run);
}

void list_module_info(Engine& e) {
    if (e.cfg.info_modulos) module_info_list(key_pause);
}

void prepare_file_list(Program& p) {
    if (!selector_mode_init(p)) end_on_failure(p, FATAL_REPORT_STATUS);
}
// The options that shape a rendered file mean nothing on the sound card: said, not ignored.
void check_render_options(const CONFIG_PROG& cfg) {
    const struct {
        bool given;
        const char* name;
    } options[] = {{cfg.stems[0] != 0, "--stems"},
                   {cfg.tail_seconds[0] != 0, "--tail"},
                   {cfg.end_at_silence != 0, "--end-at-silence"},
                   {cfg.max_duration[0] != 0, "--max-duration"},
                   {cfg.normalize[0] != 0, "--normalize"},
                   {cfg.loudness[0] != 0, "--loudness"},
                   {cfg.output_format[0] != 0, "--format"},
                   {cfg.sample_format[0] != 0, "--sample-format"}};
    for (const auto& o : options)
        if (o.given) {
            error_message(SEGUIR, "%s shapes a rendered file: give it with -g FILE", o.name);
            std::exit(1);
        }
}

void set_record_mode(Engine& e) {
    run_set_record_mode(&e.cfg, &e.run);
    if (!e.run.grabar) check_render_options(e.cfg);
    // Only a sound thread needs the wait before a song is freed; record mode renders on this one.
    if (e.run.grabar) e.stop_wait_ms = 0;
}
void apply_main_volume(Engine& e) {
    main_volume_set(&e.run, e.cfg.main_volume);
}
void compute_block_geometry(Engine& e) {
    run_set_block_geometry(&e.cfg, &e.run);
}
// The synthesis tables, the effects (with digital effects on) and the record buffer, in that order,
// and the render path connected.
void wire_engine(Engine& e) {
    engine_wire(e);
}

// The samples directory is needed already here: SoundFont entries are resolved against it.
// A SoundFont that exists relative to the working directory the program started in is taken from there,
// as every name typed on the command line; any other name is looked up in the samples directory.
std::string soundfont_name(const Engine& e, const char* name) {
    char typed[PATH_SIZE];
    const char* start = e.cfg.argumentos.start_dir;
    std::error_code ec;
    if (path_resolve(typed, name, PATH_SIZE, start[0] != 0 ? start : nullptr) != nullptr &&
        std::filesystem::is_regular_file(typed, ec))
        return typed;
    return name;
}

// The SoundFonts to stack, bottom first.
std::vector<std::string> soundfont_stack(const Engine& e) {
    std::vector<std::string> names;
    for (int i = 0; i < e.cfg.soundfonts_below_count; i++)
        names.push_back(soundfont_name(e, e.cfg.soundfonts_below[i]));
    names.push_back(soundfont_name(e, e.cfg.soundfont));
    return names;
}

// A definition file found nowhere ends the run before the compiler reports it: the message names the
// places looked in and the way to play without one.
void find_definition_file(const CONFIG_PROG& cfg, char* path) {
    const bool found = cfg_find_file(&cfg, path, cfg.dat_file, PATH_SIZE);
    if (cfg.ver_opciones) info_box("\ndefinition file: %s\n", path);
    if (found) return;
    error_message(SALIR, "%s (%s)\nlooked in: %s\nto play a SoundFont without a definition file: %s -s FILE",
                  error_text(KERR_ENOENT), cfg.dat_file,
                  path_is_sep(cfg.dat_file[0]) ? path : cfg_search_text(&cfg).c_str(), cfg.nombre_prog);
}

// Compiles the definitions and completes the default bank and kit; the program does not start
// without them.
void load_instruments(Engine& e) {
    samples_set_dir(e.samples, &e.cfg, e.cfg.samples_dir);
    const bool soundfont = e.cfg.soundfont[0] != 0;
    char path[PATH_SIZE];
    if (!soundfont) find_definition_file(e.cfg, path);
    const char* shown = soundfont ? e.cfg.soundfont : e.cfg.dat_file;
    const std::vector<std::string> paths = soundfont ? soundfont_stack(e) : std::vector<std::string>{path};
    if (!engine_load_instruments(e, paths, soundfont, shown)) std::exit(-1);
}

// The loading log belongs on the console, which is normally off; there is no console in the program
// yet, so until there is one the log reaches standard output only when --verbose asks for it.
void prepare_sample_store(Engine& e) {
    e.samples.log = e.cfg.verbose ? stdout : nullptr;
    e.samples.mark_file = file_mark_archive;
    engine_open_libraries(e);
}
void read_program_names(Engine& e) {
    program_names_read(&e.cfg, &e.program_names);
}

// The dump files are written files: where the playlist goes.
void dump_instrument_tables(Engine& e) {
    if (!e.cfg.volcado) return;
    tables_dump(e.tables, cfg_state_dir(&e.cfg).c_str(), stdout);
    key_pause();
}

void clear_console(Engine&) {}

// Any rate the device accepts is played (a JACK server imposes its own); the device's refusal is the
// message.
void open_output(Program& p) {
    if (p.engine.run.grabar) return;  // the WAV output is marked active when it is created
    sound_card_open(p);
    if (p.gui) {
        console_window_open(p, gui_window(*p.gui));  // the console on a window of its own
        selector_mode_attach_console(p);
        return;
    }
    if (!console_front_wanted(p)) return;
    console_front_open(p);
    selector_mode_attach_console(p);
}

void dump_pause(Engine& e) {
    if (e.cfg.volcado) key_pause();
}

void init_console_screens(Engine&) {}
// A batch run opens an output for each song later, in the process that renders it.
void connect_output(Program& p) {
    if (batch_running()) return;
    if (p.engine.run.grabar) {
        record_catch_signals();
        record_open_output(p, p.engine.cfg.overwrite_output);
    } else
        sound_card_install(p);
}

void start_display_timer(Engine&) {}
void reset_synthesis(Engine& e) {
    engine_reset(e);
}

// A render that cannot be the song's leaves no file: a song that could not be read, a seek past its end.
void check_recorded_song(Program& p, SongResult result, int seek, const char* name) {
    if (p.gui) return;
    if (result == SONG_NOT_READ) end_on_failure(p, 1);
    if (seek > 0 && seek >= p.engine.play.song_len) {
        char len[16];
        time_text(len, sizeof len, p.engine.play.song_len);
        error_message(SEGUIR, "-e %d is past the end of %s (%s long): nothing to record", seek, name, len);
        end_on_failure(p, 1);
    }
}

// A song that cannot be read leaves the program without one; a windowless run then has nothing to do
// and ends with a failure. Samples that fail to load, or a failure in the selector, end the program
// at once.
// Without a song on the sound card and on a terminal the run begins in the file selector; elsewhere the
// program is a soft synthesizer for the live input: every sample is loaded, so any program a keyboard
// selects sounds.
void open_start_file(Program& p) {
    Engine& e = p.engine;
    if (e.run.start_file[0] == 0) {
        if (e.run.grabar) return;
        if (selector_start_run(p)) {  // on a terminal the selector picks the songs
            if (p.failed) end_on_failure(p, p.exit_code);
            return;
        }
        const SongResult result = engine_load_every_sample(e);
        if (result != SONG_PLAYING) end_on_failure(p, song_result_exit_code(result));
        return;
    }
    char name[PATH_SIZE];
    path_merge(name, e.run.start_file, ".mid");
    const int seek = e.run.seek_seconds;
    const SongResult result = engine_open_song(e, name);
    if (!e.run.grabar) sound_card_song_started(p);
    if (result == SONG_NOT_READ && !p.gui) p.exit_code = 1;  // a window stays open without a song
    if (result != SONG_PLAYING && result != SONG_NOT_READ) end_on_failure(p, song_result_exit_code(result));
    if (e.run.grabar) check_recorded_song(p, result, seek, name);
}

// --normalize and --loudness: the measuring pass, before the render that writes.
void measure_level(Program& p) {
    if (p.engine.run.grabar) record_measure_level(p);
}

void show_console_screen(Program& p) {  // information screen 8
    console_front_start(p);
}
// Rate, bits and channels, sample memory, instruments, samples.
void show_status_readouts(Program& p) {
    const RunSettings& run = p.engine.run;
    if (p.gui)
        gui_window(*p.gui).show_status(int(run.mixing_rate), 16, run.grabar && run.mono_recording ? 1 : 2);
}
// Those open at the last exit, now that the instruments and the song they show are there.
void reopen_info_windows(Program& p) {
    if (p.gui) gui_info_windows(*p.gui).reopen_from_layout();
}

void startup(Program& p) {
    Engine& e = p.engine;
    console_off(e);
    print_banner(e);
    take_local_directory(e);
    read_configuration(e);
    list_module_info(e);
    prepare_file_list(p);
    set_record_mode(e);
    apply_main_volume(e);
    compute_block_geometry(e);
    wire_engine(e);
    load_instruments(e);
    prepare_sample_store(e);
    read_program_names(e);
    dump_instrument_tables(e);
    clear_console(e);
    open_output(p);
    dump_pause(e);
    init_console_screens(e);
    connect_output(p);
    start_display_timer(e);
    reset_synthesis(e);
    open_start_file(p);
    measure_level(p);
    show_console_screen(p);
    show_status_readouts(p);
    reopen_info_windows(p);
}

// The program's MIDI input port, connected to the configured source; without one the program simply
// plays without live input, and says nothing.
void open_live_input(Program& p) {
    p.midi_in = midi_input_open(
        p.engine.cfg.midi_in,
        [](void* e, const uint8_t* bytes, int len) {
            engine_live_input(*static_cast<Engine*>(e), bytes, len, engine_clock_us());
        },
        &p.engine);
}

// ---- Host loop ----

void pump_messages(Program& p) {
    remote_pump(p);
    sound_card_watch(p);
}

// The output's step: in record mode one buffer rendered and written; on the sound card a wait for the
// display tick. Without a window the program ends when the recording does (a recording cut short ends
// with status 1), or about two seconds after the song on the sound card.
void playback_step(Program& p) {
    if (console_front_active(p)) {
        console_front_step(p);
        if (!p.closing && sound_card_song_over(p)) selector_console_song_ended(p);
        return;
    }
    if (!p.engine.run.grabar) {
        sound_card_step(p);
        return;
    }
    if (record_interrupted(p)) {
        record_show_progress(p, true);
        return;
    }
    const int result = p.output->step(p.engine);
    if (result == RECORD_GO_ON) {
        record_show_progress(p, false);
        return;
    }
    if (result != RECORD_WRITE_FAILED) record_show_progress(p, true);
    if (result != RECORD_DONE) p.exit_code = 1;
    p.closing = true;
}

// With the window the toolkit's loop is the host loop: a turn every display tick on the sound card, as
// often as it can in record mode; closing the window ends it.
bool window_turn(Program& p) {
    pump_messages(p);
    if (p.failed) return false;
    if (p.engine.run.grabar) playback_step(p);
    if (console_front_active(p)) console_front_step(p);  // the console window's keys and redraw
    // In record mode the record step takes the signal, so the file and the status are those of any
    // render a signal stops, whichever moment it comes at.
    if (interrupt_signal() != 0 && !p.engine.run.grabar) p.closing = true;
    return !p.closing;
}

void host_loop(Program& p) {
    if (p.gui) {
        gui_run(
            *p.gui, [&p] { return window_turn(p); },
            p.engine.run.grabar ? 0 : SoundCardOutput::DISPLAY_TICK_MS);
        return;
    }
    while (!p.closing) {
        pump_messages(p);
        if (p.failed) break;
        playback_step(p);
    }
}

// ---- Shutdown ----

void close_output(Program& p) {
    if (!p.engine.run.grabar) return;
    if (p.output && p.output->close(p.engine) != 0)
        error_report(error_code_now(), SALIR, " (%s)", p.engine.record.path);
    record_free(p.engine.record);
}
void stop_display_timer(Engine&) {}
void close_sound_card(Program& p) {
    console_front_close(p);  // first, so that the device's last lines reach the normal screen
    if (!p.engine.run.grabar) sound_card_close(p);
}
void close_console(Engine&) {}
// Notes the tables could not play are worth a line in every mode: nothing else shows them.
void report_unplayed_notes(const Engine& e) {
    if (e.voices.notes_bad_sample > 0)
        std::fprintf(stderr, "%d notes not played: their sample index names no sample\n",
                     e.voices.notes_bad_sample);
}
void free_sample_store(Engine& e) {
    libraries_close(e.samples);
}
void save_playlist(Program& p) {
    if (!selector_mode_exit(p)) end_on_failure(p, FATAL_REPORT_STATUS);
}
void unload_samples(Engine& e) {
    samples_release(e.tables, 1);
}
void save_window_positions(Program& p) {
    if (p.gui) message_boxes_remove();
    gui_end(p.gui, p.engine.play.file_name);
}

void shutdown(Program& p) {
    Engine& e = p.engine;
    p.remote.reset();
    p.midi_in.reset();
    close_output(p);
    stop_display_timer(e);
    close_sound_card(p);
    close_console(e);
    report_unplayed_notes(e);
    free_sample_store(e);
    save_playlist(p);
    unload_samples(e);
    save_window_positions(p);
}

}  // namespace

int run_program(Program& p, int argc, char** argv) {
    if (cmd_version_requested(argc, argv)) {
        cmd_version_write(stdout);
        return 0;
    }
    if (remote_client_requested(argc, argv)) return remote_client_main(argc, argv);
    record_claim_stdout(argc, argv);
    const std::optional<BatchJob> batch = batch_job_from(argc, argv);
    std::vector<char*> batch_args;
    if (batch) {
        for (const std::string& a : batch->startup_args) batch_args.push_back(const_cast<char*>(a.c_str()));
        batch_args.push_back(nullptr);
        argc = int(batch_args.size()) - 1;
        argv = batch_args.data();
    }
    Engine& e = p.engine;
    take_program_path(e, argc, argv);
    install_console_services();
    single_instance_hand_over(e);
    create_main_window(p);
    if (!batch) remote_serve_start(p);
    place_main_window(p);
    startup(p);
    if (batch) return batch_run(p, *batch);
    open_live_input(p);
    host_loop(p);
    if (p.failed) end_on_failure(p, p.exit_code);
    shutdown(p);
    return p.exit_code;
}
