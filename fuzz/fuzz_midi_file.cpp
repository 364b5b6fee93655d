// Any bytes through the MIDI file reader, the pre-scan and the sequencer.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/errors.h"
#include "instruments/banks.h"
#include "midi/sequencer.h"

namespace {

// Held in a static by the harness, so the tables are built at the first input and shared by all
// later ones.
struct Banks {
    std::unique_ptr<InstrumentTables> tables = std::make_unique<InstrumentTables>();
    BankSet juego;
    Banks() {
        error_set_sink([](const char*) {});
        bank_set_init(&juego);
        set_instrument(tables_add_instrument(*tables, instrument_new()), &juego, 0, 0);
        set_drum(tables_add_drum(*tables, drum_new()), &juego, 0, 42);
        set_inst_fallback(&juego, 3, 4);  // a cycle without bank 0
        set_inst_fallback(&juego, 4, 3);
        // Runs after the two fallbacks are set, so it has to cope with their cycle.
        bank_fill_defaults(&juego);
    }
    ~Banks() {
        tables_clear(*tables);
        bank_set_free(&juego);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Banks banks;
    MidiFile mf;
    Sequencer seq;
    Channels chans;
    PlaybackState play;
    SeqContext c{mf, seq, chans, play};
    seq_configure(seq, 44100, 128, 4);
    if (size == 0 || midi_load_bytes(mf, data, long(size), "fuzz") < 0) return 0;
    synth_reset(c);
    // A song that fails to parse skips the pre-scan and playback but still reaches midi_free.
    if (seq_parse(c) == 0) {
        seq_prescan(c, *banks.tables, banks.juego);
        // The limit of 20000 steps bounds the time of an input whose tracks stay active; other
        // songs stop as soon as no track is left.
        for (int i = 0; i < 20000 && seq.tracks_active; i++) seq_block_step(c);
    }
    midi_free(mf);
    return 0;
}
