#include "player/song.h"

#include <chrono>
#include <thread>

#include "core/errors.h"
#include "core/paths.h"
#include "player/transport.h"

namespace {

SeqContext seq_context(Engine& e) {
    return SeqContext{e.mf, e.seq, e.chans, e.play};
}

long loaded_sample_bytes(const InstrumentTables& t) {
    long bytes = 0;
    for (int i = 0; i < t.total_samples; i++)
        if (t.samples[i]->datos) bytes += sample_buffer_frames(t.samples[i]->length) * 2;
    return bytes;
}

// Out of memory on the first failure: everything is unloaded and the needed samples loaded again; a
// second shortage (or nothing to unload, or loading everything) is the end.
SongResult load_song_samples(Engine& e) {
    if (!e.samples.cargar_todo) samples_release(e.tables, 0);
    int loaded = samples_load_needed(e.samples, e.tables, e.run.mixing_rate);
    if (loaded == 0) return SONG_PLAYING;
    if (loaded == -2) return SONG_SAMPLES_FAILED;
    if (e.samples.cargar_todo || samples_release(e.tables, 1) != 0) return SONG_OUT_OF_MEMORY;
    loaded = samples_load_needed(e.samples, e.tables, e.run.mixing_rate);
    if (loaded == -2) return SONG_SAMPLES_FAILED;
    return loaded == 0 ? SONG_PLAYING : SONG_OUT_OF_MEMORY;
}

// Five passes over every loaded block keep its pages resident before the first note needs them.
SongResult load_and_touch_samples(Engine& e) {
    const SongResult loaded = load_song_samples(e);
    if (loaded != SONG_PLAYING) return loaded;
    for (int pass = 0; pass < e.sample_touch_passes; pass++) samples_touch(e.tables);
    e.play.sample_memory = (int)loaded_sample_bytes(e.tables);
    return SONG_PLAYING;
}

// The audio side plays the released notes for a moment before the song goes; before the first song and
// while paused nothing sounds, and every start waited for nothing.
void stop_song(Engine& e) {
    bool was_playing;
    {
        EngineLock hold(e);
        was_playing = e.play.playing != 0;
        e.play.playing = 0;
        engine_release_notes(e);
    }
    if (was_playing && e.stop_wait_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(e.stop_wait_ms));
}

// The pre-scan and what it decides for the renderer and the echo. Lock held.
void prescan_song(Engine& e, SeqContext& c) {
    seq_prescan(c, e.tables, e.juego);
    e.render.no_reverb_controller = !e.seq.reverb_ctrl_used;
    if (e.fx.built) e.fx.eco.echo_switch = e.seq.echo_used;
}

// Everything after the song's bytes are in: parse, pre-scan, samples, seek, play. Lock held.
SongResult start_song(Engine& e, const char* name) {
    engine_assert_held(e);
    SeqContext c = seq_context(e);
    if (seq_parse(c) < 0) {
        error_report(error_code_now(), SEGUIR, " (%s)", name);
        midi_free(e.mf);
        return SONG_NOT_READ;
    }
    prescan_song(e, c);
    samples_mark_needed(e.samples, e.tables, name, e.mf.size);
    const SongResult loaded = load_and_touch_samples(e);
    if (loaded != SONG_PLAYING) return loaded;
    if (e.run.seek_seconds > 0) seq_skip(c, e.run.seek_seconds);
    e.run.seek_seconds = 0;
    e.play.playing = 1;
    return SONG_PLAYING;
}

// The old song freed and the synthesis reset, the new name taken. Lock held.
void clear_song(Engine& e, const char* name) {
    engine_assert_held(e);
    SeqContext c = seq_context(e);
    midi_free(e.mf);
    synth_reset(c);
    renderer_reset_counts(e.render);
    cad_copy(e.play.file_name, name, PATH_SIZE);
}

}  // namespace

// The file is read before the lock is taken: a slow disk or a file that is not one (refused without
// waiting) never silences the sound or stops the display.
SongResult engine_open_song(Engine& e, const char* path) {
    char name[PATH_SIZE];
    cad_copy(name, path, PATH_SIZE);  // path may be the current file name, which is about to change
    long size = 0;
    uint8_t* image = midi_read_image(name, &size);
    const int read_error = image ? 0 : error_code_now();
    stop_song(e);
    EngineLock hold(e);
    clear_song(e, name);
    if (!image) {
        error_report(read_error, SEGUIR, " (%s)", name);
        return SONG_NOT_READ;
    }
    midi_adopt_image(e.mf, image, size, name);
    return start_song(e, name);
}

SongResult engine_open_song_bytes(Engine& e, const uint8_t* data, long size, const char* name) {
    stop_song(e);
    EngineLock hold(e);
    clear_song(e, name);
    if (midi_load_bytes(e.mf, data, size, name) < 0) {
        error_report(error_code_now(), SEGUIR, " (%s)", name);
        return SONG_NOT_READ;
    }
    return start_song(e, name);
}

void engine_rewind_song(Engine& e) {
    engine_assert_held(e);
    if (e.mf.num_tracks == 0) return;
    SeqContext c = seq_context(e);
    synth_reset(c);
    seq_rewind(c);
    prescan_song(e, c);
}

SongResult engine_load_every_sample(Engine& e) {
    EngineLock hold(e);
    const int load_all = e.samples.cargar_todo;
    e.samples.cargar_todo = 1;
    samples_mark_needed(e.samples, e.tables, nullptr, 0);
    const SongResult loaded = load_and_touch_samples(e);
    e.samples.cargar_todo = load_all;
    return loaded;
}

int song_result_exit_code(SongResult r) {
    switch (r) {
        case SONG_SAMPLES_FAILED:
            return -1;
        case SONG_OUT_OF_MEMORY:
            return 1;
        default:
            return 0;
    }
}
