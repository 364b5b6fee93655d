/*
 * Allocates samples, envelopes, instruments and drums, fills in their fields and registers them in
 * the tables. Samples and envelopes give back the table index that instruments and drums then
 * refer to, so they have to be added first.
 */
#include "support/instrument_maker.h"

#include <algorithm>

#include "samples/sample_store.h"
#include "samples/store_internal.h"

int InstrumentMaker::add_sample(int length, int root_key, int loop_start, int loop_end, bool loaded) {
    sample_def* s = sample_new();
    s->length = length;
    s->root_key = static_cast<uint8_t>(root_key);
    s->rate = static_cast<uint16_t>(mixing_rate);
    // One hundred cents per semitone below key 0: root key 60 gives -6000.
    s->tuning_cents = -100 * root_key;
    s->loop_start = SamplePos{loop_start, 0};
    s->loop_end = SamplePos{loop_end, 0};
    s->loop_length = s->loop_end - s->loop_start;
    s->looped = loop_end > loop_start;
    // A looped sample ends at its loop end, even when more frames follow; otherwise the end is the
    // full length.
    s->end_pos = s->looped ? s->loop_end : SamplePos{length, 0};
    if (loaded) {
        // Two bytes per frame, with EXTRA_FRAMES beyond the length that are filled with the same
        // value, so reads slightly past the end find 1000 too.
        auto* data = static_cast<int16_t*>(sample_block_alloc((long(length) + EXTRA_FRAMES) * 2));
        std::fill(data, data + length + EXTRA_FRAMES, int16_t(1000));
        s->datos = data;
    }
    return tables_add_sample(tables, s);
}

int InstrumentMaker::add_envelope(int delay, int attack, int hold, int decay, int sustain, int release,
                                  int cut_release) {
    envelope_def* e = envelope_new();
    *e = envelope_def{int16_t(delay),   int16_t(attack),  int16_t(hold),        int16_t(decay),
                      int16_t(sustain), int16_t(release), int16_t(cut_release), 0};
    return tables_add_envelope(tables, e);
}

instrument_def& InstrumentMaker::add_instrument(int bank, int program, int sample, int env) {
    instrument_def* ins = instrument_new();
    ins->zone_count = 1;
    ins->envolv = static_cast<int16_t>(env);
    ins->zone_sample[0] = static_cast<int16_t>(sample);
    ins->zone_level[0] = 64;
    ins->zone_cutoff[0] = 127;
    // The single zone reaches up to key 127, the highest in MIDI, so it answers for every key.
    ins->zone_last_key[0] = 127;
    ins->zones[0].loop_on = 1;
    set_instrument(tables_add_instrument(tables, ins), &juego, bank, program);
    return *ins;
}

drum_def& InstrumentMaker::add_drum(int kit, int key, int sample, int env, int exclusive_class) {
    drum_def* d = drum_new();
    d->sample = static_cast<int16_t>(sample);
    d->envolv = static_cast<int16_t>(env);
    d->exclusive_class = static_cast<uint8_t>(exclusive_class);
    set_drum(tables_add_drum(tables, d), &juego, kit, key);
    return *d;
}
