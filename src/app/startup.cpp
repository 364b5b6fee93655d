// The start-up order lives here, one short function per step. Steps that wait for a subsystem still
// to come are empty and named after what they will do.
#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/record.h"
#include "app/render_path.h"
#include "app/song.h"
#include "config/cmdline.h"
#include "config/msg_box.h"
#include "config/run_settings.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/version.h"
#include "instruments/definitions.h"
#include "platform/console.h"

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

// With /r and a running instance, hands the file over and ends; there is no IPC yet, so the file is
// simply ours to play.
void single_instance_hand_over(Engine& e) {
    cmd_pre_pass(e.cfg.argumentos.argc, e.cfg.argumentos.argv, e.cfg.argumentos.start_file);
}

void create_main_window(Engine&) {}
void place_main_window(Engine&) {}  // window positions and the last file from the INI file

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

void prepare_file_list(Engine&) {}  // the console file selector's list
void set_record_mode(Engine& e) {
    run_set_record_mode(&e.cfg, &e.run);
}
void apply_main_volume(Engine& e) {
    main_volume_set(&e.run, e.cfg.main_volume);
}
void compute_block_geometry(Engine& e) {
    run_set_block_geometry(&e.cfg, &e.run);
}
void build_synthesis_tables(Engine& e) {
    render_path_build_tables(e);
}
void init_effects(Engine& e) {
    render_path_init_effects(e);
}
void alloc_record_buffer(Engine& e) {
    render_path_alloc_record(e);
}

// The samples directory is needed already here: SoundFont entries are resolved against it.
// A SoundFont that exists relative to the working directory the program started in is taken from there,
// as every name typed on the command line; any other name is looked up in the samples directory.
const char* soundfont_name(Engine& e) {
    static char typed[PATH_SIZE];
    const char* start = e.cfg.argumentos.start_dir;
    std::error_code ec;
    if (path_resolve(typed, e.cfg.soundfont, PATH_SIZE, start[0] != 0 ? start : nullptr) != nullptr &&
        std::filesystem::is_regular_file(typed, ec))
        return typed;
    return e.cfg.soundfont;
}

void compile_instruments(Engine& e) {
    samples_set_dir(e.samples, &e.cfg, e.cfg.samples_dir);
    char path[PATH_SIZE];
    cfg_resolve_local(&e.cfg, path, e.cfg.dat_file, PATH_SIZE);
    DefinitionHooks hooks;
    hooks.library_register = [&e](const char* name) { library_register(e.samples, name); };
    hooks.resolve_sample_path = [&e](const char* name, char* dest, int size) {
        return samples_resolve(e.samples, dest, name, size) != nullptr;
    };
    bool ok = e.cfg.soundfont[0] != 0
                  ? instruments_compile_soundfont(e.tables, &e.juego, soundfont_name(e), hooks)
                  : instruments_compile(e.tables, &e.juego, path, hooks);
    if (!ok) std::exit(-1);
}

void fill_default_banks(Engine& e) {
    const char* source = e.cfg.soundfont[0] != 0 ? e.cfg.soundfont : e.cfg.dat_file;
    if (!instruments_complete_defaults(&e.juego, source)) std::exit(-1);
}
void prepare_sample_store(Engine& e) {
    render_path_prepare_samples(e);
}
void read_program_names(Engine& e) {
    program_names_read(&e.cfg, &e.program_names);
}

void dump_instrument_tables(Engine& e) {
    if (!e.cfg.volcado) return;
    tables_dump(e.tables, e.cfg.dir_local, stdout);
    key_pause();
}

void clear_console(Engine&) {}

// No sound output exists yet, so opening it fails as it would on a host without a sound card.
int open_sound_card(Engine&) {
    return -1;
}

void open_output(Engine& e) {
    if (e.run.grabar) return;  // the WAV output is marked active when it is created
    if (e.run.mixing_rate > 44100) error_message(SALIR, "The limit with SB16 is 44100 Hz.");
    if (open_sound_card(e) != 0) error_message(SALIR, "Can't initialize the soundcard.");
}

void dump_pause(Engine& e) {
    if (e.cfg.volcado) key_pause();
}

void init_console_screens(Engine&) {}
void open_wav_output(Engine& e) {
    record_open_output(e, e.cfg.sobrescribir);
}
void install_block_callback(Engine&) {}  // the renderer becomes the sound card's render routine

void connect_output(Engine& e) {
    if (e.run.grabar)
        open_wav_output(e);
    else
        install_block_callback(e);
}

void start_display_timer(Engine&) {}
void reset_synthesis(Engine& e) {
    render_path_reset(e);
}

void open_start_file(Engine& e) {
    if (e.run.start_file[0] == 0) return;
    char name[PATH_SIZE];
    path_merge(name, e.run.start_file, ".mid");
    open_and_play(e, name);
    // Rendering without a window has nothing else to do: a song that could not be read is a failure.
    if (!e.play.playing) e.exit_code = 1;
}

void show_console_screen(Engine&) {}   // information screen 8
void show_status_readouts(Engine&) {}  // rate, bits, channels, sample memory, instruments, samples
void reopen_info_windows(Engine&) {}

void startup(Engine& e) {
    console_off(e);
    print_banner(e);
    take_local_directory(e);
    read_configuration(e);
    list_module_info(e);
    prepare_file_list(e);
    set_record_mode(e);
    apply_main_volume(e);
    compute_block_geometry(e);
    build_synthesis_tables(e);
    init_effects(e);
    alloc_record_buffer(e);
    compile_instruments(e);
    fill_default_banks(e);
    prepare_sample_store(e);
    read_program_names(e);
    dump_instrument_tables(e);
    clear_console(e);
    open_output(e);
    dump_pause(e);
    init_console_screens(e);
    connect_output(e);
    start_display_timer(e);
    reset_synthesis(e);
    open_start_file(e);
    show_console_screen(e);
    show_status_readouts(e);
    reopen_info_windows(e);
}

// ---- Run loop ----

void pump_messages(Engine&) {}

// Record mode renders one buffer per step; without a window the program ends after the song and its
// tail. There is no sound card: start-up has already refused to run without record mode.
void playback_step(Engine& e) {
    if (!e.run.grabar || record_playback_step(e) == RECORD_DONE) e.closing = true;
}

void run_loop(Engine& e) {
    while (!e.closing) {
        pump_messages(e);
        playback_step(e);
    }
}

// ---- Shutdown ----

void close_wav_output(Engine& e) {
    if (e.run.grabar) record_shutdown(e);
}
void stop_display_timer(Engine&) {}
void close_sound_card(Engine&) {}
void close_console(Engine&) {}
void free_sample_store(Engine& e) {
    libraries_close(e.samples);
}
void save_playlist(Engine&) {}
void unload_samples(Engine& e) {
    samples_release(e.tables, 1);
}
void save_window_positions(Engine&) {}

void shutdown(Engine& e) {
    close_wav_output(e);
    stop_display_timer(e);
    close_sound_card(e);
    close_console(e);
    free_sample_store(e);
    save_playlist(e);
    unload_samples(e);
    save_window_positions(e);
}

}  // namespace

int run_program(Engine& e, int argc, char** argv) {
    if (cmd_version_requested(argc, argv)) {
        std::printf("%s\n", banner_text());
        return 0;
    }
    take_program_path(e, argc, argv);
    install_console_services();
    single_instance_hand_over(e);
    create_main_window(e);
    place_main_window(e);
    startup(e);
    run_loop(e);
    shutdown(e);
    return e.exit_code;
}
