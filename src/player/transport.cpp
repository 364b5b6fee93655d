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
    if (seconds >= 0) {
        seq_skip(c, seconds);
        return;
    }
    // Back: from the start again to the new position, so every controller and program the song set
    // on the way holds there, exactly as a start with a seek.
    const int64_t target = seq_blocks_played(e.seq, e.play) - seq_blocks_of(e.seq, -int64_t(seconds));
    const int playing = e.play.playing;
    engine_rewind_song(e);
    seq_skip_blocks(c, target);
    e.play.playing = playing;
}

void engine_end_song(Engine& e) {
    EngineLock hold(e);
    engine_release_notes(e);
    e.seq.tracks_active = 0;
}

SongResult engine_restart(Engine& e) {
    // No lock is taken here because engine_open_song takes it itself; it also copies the name
    // first, since clear_song rewrites file_name.
    return engine_open_song(e, e.play.file_name);
}

void engine_set_volume(Engine& e, float db) {
    EngineLock hold(e);
    main_volume_set(&e.run, db);
}
