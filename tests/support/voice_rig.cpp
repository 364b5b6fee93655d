/*
 * The constructor stores the run settings and attaches the pool before voices_init; the destructor
 * releases samples before clearing the tables.
 */
#include "support/voice_rig.h"

#include "samples/sample_store.h"

VoiceRig::VoiceRig(uint32_t mixing_rate, int tam_blq) : tables(std::make_unique<InstrumentTables>()) {
    bank_set_init(&juego);
    run.mixing_rate = mixing_rate;
    run.tam_blq = tam_blq;
    voices_attach(pool, tables.get(), &juego, &chans);
    voices_init(pool, run);
}

VoiceRig::~VoiceRig() {
    samples_release(*tables, 1);
    tables_clear(*tables);
    bank_set_free(&juego);
}
