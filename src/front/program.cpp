/*
 * Takes the current buffer count as the song's start, clearing end_at_ms.
 */
#include "front/program.h"

void sound_card_song_started(Program& p) {
    p.card.song_given = true;
    p.card.song_from_buffer = engine_readouts(p.engine).buffers;
    p.card.end_at_ms = 0;
}
