#include "app/song.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/errors.h"
#include "core/paths.h"

namespace {

SeqContext seq_context(Engine& e) {
    return SeqContext{e.mf, e.seq, e.chans, e.play};
}

// The audio side stops using the song within this time after the playing flag is cleared.
void wait_for_audio_side() {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
}

long loaded_sample_bytes(const InstrumentTables& t) {
    long bytes = 0;
    for (int i = 0; i < t.total_samples; i++)
        if (t.samples[i]->datos) bytes += ((long)t.samples[i]->length + EXTRA_FRAMES) * 2;
    return bytes;
}

// Loads what the song needs. Out of memory on the first failure: everything is unloaded and the
// needed samples loaded again; a second shortage (or nothing to unload, or loading everything) ends.
void load_song_samples(Engine& e) {
    if (!e.samples.cargar_todo) samples_release(e.tables, 0);
    if (samples_load_needed(e.samples, e.tables, e.run.mixing_rate) == 0) return;
    if (e.samples.cargar_todo || samples_release(e.tables, 1) != 0) std::exit(1);
    if (samples_load_needed(e.samples, e.tables, e.run.mixing_rate) != 0) std::exit(1);
}

}  // namespace

void release_all_notes(Engine& e) {
    for (int c = 0; c < NUM_CHANNELS; c++) voices_release_channel(e.voices, c, VREL_ACTI | VREL_SUST);
}

void open_and_play(Engine& e, const char* name) {
    e.play.playing = 0;
    release_all_notes(e);
    wait_for_audio_side();
    SeqContext c = seq_context(e);
    midi_free(e.mf);
    synth_reset(c);
    renderer_reset_counts(e.render);
    cad_copy(e.play.file_name, name, PATH_SIZE);
    if (midi_read_file(e.mf, name) < 0) {
        error_report(error_code_now(), SEGUIR, " (%s)", name);
        return;
    }
    if (seq_parse(c) < 0) {
        error_report(error_code_now(), SEGUIR, " (%s)", name);
        midi_free(e.mf);
        return;
    }
    e.play.playing = 0;
    seq_prescan(c, e.tables, e.juego);
    e.render.no_reverb_controller = !e.seq.reverb_ctrl_used;
    if (e.fx.built) e.fx.eco.echo_switch = e.seq.echo_used;
    samples_mark_needed(e.samples, e.tables, name, e.mf.size);
    load_song_samples(e);
    // Five passes over every loaded block keep its pages resident before the first note needs them.
    for (int pass = 0; pass < 5; pass++) samples_touch(e.tables);
    e.play.sample_memory = (int)loaded_sample_bytes(e.tables);
    if (e.run.seek_seconds > 0) seq_skip(c, e.run.seek_seconds);
    e.run.seek_seconds = 0;
    e.play.playing = 1;
}
