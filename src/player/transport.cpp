#include "player/transport.h"

#include "config/run_settings.h"

void engine_release_notes(Engine& e) {
    engine_assert_held(e);
    for (int c = 0; c < NUM_CHANNELS; c++) voices_release_channel(e.voices, c, VREL_ACTI | VREL_SUST);
}

void engine_pause_toggle(Engine& e) {
    EngineLock hold(e);
    e.play.playing = !e.play.playing;
    engine_release_notes(e);
}

void engine_skip(Engine& e, int seconds) {
    EngineLock hold(e);
    SeqContext c{e.mf, e.seq, e.chans, e.play};
    seq_skip(c, seconds);
}

SongResult engine_restart(Engine& e) {
    return engine_open_song(e, e.play.file_name);
}

void engine_set_volume(Engine& e, float db) {
    EngineLock hold(e);
    main_volume_set(&e.run, db);
}
