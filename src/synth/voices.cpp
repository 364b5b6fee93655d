/*
 * Turns note and controller events into work on a fixed set of voices. A note-on looks up its
 * definition and hands it to the voice model that fits; the set-up takes a voice through the order
 * list, fills it and lets it sound by giving it its sample data. Note-offs search the same list
 * from the oldest held voice, and controller changes recompute the channel's ACTI and SUST voices.
 * A voice's phase is in `state`, but whether it is in use is told by `sample_data` alone.
 * voices_init and voices_attach have to run before the first note.
 */
#include "synth/voices.h"

#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "synth/definition_voice.h"
#include "synth/sf2_note.h"

const char* const voice_state_names[VOICE_STATES] = {"ACTI", "SUST", "RELE", "OVR1", "OVR2", "FREE", "ERR"};

namespace {

// OVR1 counts as held because the key of a cut voice is still down: its note-off is yet to come
// and has to find this voice.
bool state_held(uint8_t s) {
    return s == ACTI || s == SUST || s == OVR1;
}
// OVR1 and OVR2 are left out, so a voice already cut is not cut a second time.
bool state_cuttable(uint8_t s) {
    return s == ACTI || s == SUST || s == RELE;
}

// A voice replaced by a new note of its key or cut by its exclusive class.
void cut_voice(Voice& v) {
    // An ACTI voice still expects a note-off, which OVR1 absorbs; SUST and RELE voices have had
    // theirs and go straight to OVR2. When a key is struck twice before any note-off, the first
    // note-off thus ends the cut voice and the second one the new voice.
    v.state = v.state == ACTI ? OVR1 : OVR2;
    voice_model(v).cut(v);
}

// The oldest position whose voice is no sibling of the note-on `note_id`, -1 when all are.
int oldest_stealable(const VoicePool& pool, uint32_t note_id) {
    // With note_id 0 the first entry is taken at once, and since the pool holds at least one voice
    // the result is then 0, not -1.
    for (int i = 0; i < pool.count; i++)
        if (note_id == 0 || pool.voices[pool.order[i]].note_id != note_id) return i;
    return -1;
}

// Walks the order list from the newest entry, cutting what the new note replaces, and takes the free voice
// nearest the oldest end, or else the oldest voice. Voices of the same note-on (`note_id`, 0 for none)
// are neither cut nor stolen; -1 when only they are left.
int allocate(VoicePool& pool, int c, int k, int exclusive_class, uint32_t note_id = 0) {
    int free_pos = -1;
    // The walk does not stop at the first free voice: the voices to cut may lie anywhere, and
    // overwriting free_pos on the way down leaves the lowest free position in it.
    for (int i = pool.count - 1; i >= 0; i--) {
        Voice& v = pool.voices[pool.order[i]];
        if (!voice_in_use(v)) {
            free_pos = i;
            continue;
        }
        // Layers of one note-on share key and channel, so without this skip each new layer would
        // cut the ones before it.
        if (note_id != 0 && v.note_id == note_id) continue;
        bool by_class = exclusive_class != 0 && v.exclusive_class == exclusive_class;
        // The model asked is that of the old voice, not of the new note, so each voice's own model
        // decides whether a repeated key ends it.
        bool same_key = v.key == k && voice_model(v).cut_by_key;
        if (v.channel == c && (same_key || by_class) && state_cuttable(v.state)) cut_voice(v);
    }
    // Cut voices stay in use while they fade, so they do not count as free here. A stolen voice
    // gets no fade: its fields are simply taken over by the new note.
    int pos = free_pos >= 0 ? free_pos : oldest_stealable(pool, note_id);
    if (pos < 0) return -1;
    // The voice number is read before the move, which puts another voice at `pos`. With order 2 0
    // 3 1 and pos 1, voice 0 is returned and the list becomes 2 3 1 0.
    int n = pool.order[pos];
    voice_order_move(pool, pos, -1);
    return n;
}

// First position of the order list holding a voice whose key is still down (or cut while down).
int first_held_position(const VoicePool& pool) {
    for (int i = 0; i < pool.count; i++) {
        const Voice& v = pool.voices[pool.order[i]];
        // The state alone is not enough, since a voice that has finished may still carry a held
        // state.
        if (voice_in_use(v) && state_held(v.state)) return i;
    }
    return -1;
}

// The first `count` entries are a permutation of 0..count-1, so any voice number below `count` is
// found.
int position_of(const VoicePool& pool, int n) {
    for (int i = 0; i < pool.count; i++)
        if (pool.order[i] == n) return i;
    return -1;
}

// Released voices move ahead of every voice still held, so they are stolen first.
void release_in_order(VoicePool& pool, int pos) {
    // The first held position is looked up before the release changes any state. If A is released
    // and B and C are held, releasing C gives A C B. The voice also moves when the pedal turns the
    // release into SUST.
    int j = first_held_position(pool);
    int n = pool.order[pos];
    if (j >= 0 && j < pos) voice_order_move(pool, pos, j);
    voice_release(pool, n);
}

void release_voice_in_order(VoicePool& pool, int n) {
    release_in_order(pool, position_of(pool, n));
}

// The definition chosen by the bank set decides the voice model.
void note_on_melodic(VoicePool& pool, int c, int k, int vel) {
    const InstrumentTables& t = *pool.tables;
    const Channel& ch = voice_channel(pool, c);
    int ins_i = find_instrument_or_bank0(pool.juego, ch.bank, ch.program);
    // An index past the loaded tables is dropped and counted like a missing instrument, so it
    // never reaches the array.
    if (ins_i < 0 || ins_i >= t.total_instruments) {
        pool.notes_dropped++;
        return;
    }
    if (t.instruments[ins_i]->sf2_count > 0) return sf2_note_on_melodic(pool, c, k, vel, ins_i);
    definition_note_on_melodic(pool, c, k, vel, ins_i);
}

void note_on_drum(VoicePool& pool, int c, int k, int vel) {
    const InstrumentTables& t = *pool.tables;
    // For drums the channel's program chooses the kit and the key chooses the drum within it.
    int d_i = find_drum_or_kit0(pool.juego, voice_channel(pool, c).program, k);
    if (d_i < 0 || d_i >= t.total_drums) {
        pool.notes_dropped++;
        return;
    }
    if (t.drums[d_i]->sf2_count > 0) return sf2_note_on_drum(pool, c, k, vel, d_i);
    definition_note_on_drum(pool, c, k, vel, d_i);
}

}  // namespace

// voice_begin clears `sf2`, so a voice follows the definition model until its set-up sets the
// flag; the model's functions must not be called for a SoundFont voice before that.
const VoiceModel& voice_model(const Voice& v) {
    return v.sf2 ? SF2_VOICE_MODEL : DEFINITION_VOICE_MODEL;
}

// The definition compiler refuses sample indices that name no sample; tables made otherwise may hold them.
const sample_def* note_sample(VoicePool& pool, int sample) {
    const InstrumentTables& t = *pool.tables;
    if (sample >= 0 && sample < t.total_samples) return t.samples[sample];
    pool.notes_bad_sample++;
    return nullptr;
}

void voice_begin(Voice& v, int c, int k, int vel, int instrument) {
    // A stolen voice still points at its old sample. Clearing the pointer first takes it out of
    // use until voice_start supplies the new one.
    v.sample_data = nullptr;
    v.sf2 = 0;
    v.note_id = 0;
    v.state = ACTI;
    v.channel = static_cast<uint8_t>(c);
    v.key = static_cast<uint8_t>(k);
    v.velocity = static_cast<uint8_t>(vel);
    v.instrument = static_cast<int16_t>(instrument);
}

void voice_setup_sample(VoicePool& pool, Voice& v, const sample_def& s) {
    v.end = s.end_pos;
    // Positions have a 16-bit fraction, so 0x8000 is half a frame.
    v.position = SamplePos{0, static_cast<uint16_t>(pool.spline3 ? 0x8000 : 0)};
    v.loop_start = s.loop_start;
    v.loop_end = s.loop_end;
    v.loop_length = s.loop_length;
    v.previous_amplitude = 0.0f;
    v.ramp_started = 0;
    v.filter_state1 = v.filter_state2 = 0.0f;
    // The coefficients are placeholders; the zero in filter_step below makes the filter compute
    // real ones before it relies on its cache.
    v.filter_coef1 = -1.0f;
    v.filter_coef2 = -2.0f;
    v.filter_gain = 0.0f;
    v.cutoff_index = 0.0f;
    v.filter_step = 0;
    v.step_used = 0;
    // The remainder 0..7 gives a spread of 0.9 to 1.075 in steps of 0.025. A first draw after a
    // reset is 16838, remainder 6, hence 1.05. Each set-up takes one draw from the shared
    // generator, so adding or dropping a draw shifts all later random values of a song.
    v.cutoff_spread = 0.9f + 0.025f * static_cast<float>(synth_random(pool.rng) % 8);
}

// The formulas read fields that the set-up must have filled by now: cutoff_byte for the cutoff,
// and sample, pitch_key, bend and zone_tune for the step.
void voice_start(VoicePool& pool, int n, const sample_def& s) {
    voice_cutoff(pool, n);
    voice_volume(pool, n, true);
    voice_pan(pool, n, true);
    voice_reverb_send(pool, n);
    voice_chorus_send(pool, n);
    voice_echo_send(pool, n);
    voice_set_step(pool, n, 0);
    pool.voices[n].sample_data = s.datos;
}

void voices_init(VoicePool& pool, const RunSettings& settings) {
    synth_tables_build(pool.tab, settings.mixing_rate, settings.tam_blq);
    // At least one voice is kept, which the stealing of the oldest entry relies on.
    pool.count = std::clamp(settings.voice_count, 1, MAX_VOICES);
    voices_reset(pool);
}

void voices_reset(VoicePool& pool) {
    // All MAX_VOICES entries are reset, not just `count`. The identity order puts exactly the
    // voices 0..count-1 in the part that is searched, and later moves stay within that part.
    for (int i = 0; i < MAX_VOICES; i++) {
        Voice& v = pool.voices[i];
        v.sample_data = nullptr;
        v.state = FREE;
        v.number = static_cast<uint16_t>(i);
        pool.order[i] = static_cast<uint16_t>(i);
    }
    synth_random_seed(pool.rng);
}

// Class 0 switches off cutting by class, leaving only the same-key rule.
int voice_allocate(VoicePool& pool, int channel, int key) {
    return allocate(pool, channel, key, 0);
}

int voice_allocate_drum(VoicePool& pool, int channel, int key, int exclusive_class) {
    return allocate(pool, channel, key, exclusive_class);
}

int voice_allocate_layer(VoicePool& pool, int channel, int key, int exclusive_class, uint32_t note_id) {
    return allocate(pool, channel, key, exclusive_class, note_id);
}

void voice_order_move(VoicePool& pool, int from, int to) {
    if (from == -1) from = pool.count - 1;
    if (to == -1) to = pool.count - 1;
    if (from < 0 || from >= pool.count || to < 0 || to >= pool.count || from == to) return;
    uint16_t n = pool.order[from];
    // The entries between the two positions shift by one to close the gap: 5 6 7 8 with from 1 and
    // to 3 becomes 5 7 8 6. The ranges overlap, so the copy runs forward when shifting down and
    // backward when shifting up; the other direction would overwrite entries not yet copied.
    if (from < to)
        std::copy(pool.order + from + 1, pool.order + to + 1, pool.order + from);
    else
        std::copy_backward(pool.order + to, pool.order + from, pool.order + from + 1);
    pool.order[to] = n;
}

void voice_release(VoicePool& pool, int n) {
    Voice& v = pool.voices[n];
    // The cut has already started this voice's release, so the note-off only records that the key
    // is up and does not call the model again.
    if (v.state == OVR1) {
        v.state = OVR2;
        return;
    }
    // The pedal is tested on every release, including that of a SUST voice. Whoever ends the
    // sustained voices must clear the channel's `sustain` first, or they fall back to SUST here.
    if (voice_channel(pool, v.channel).sustain) {
        v.state = SUST;
        return;
    }
    v.state = RELE;
    voice_model(v).release(v);
}

void voices_release_key(VoicePool& pool, int channel, int key, const VoiceModel& model) {
    // The loop runs over voice numbers, not list positions, because each release may reorder the
    // list and a walk by position could skip or repeat voices.
    for (int n = 0; n < pool.count; n++) {
        const Voice& v = pool.voices[n];
        if (voice_in_use(v) && &voice_model(v) == &model && state_held(v.state) && v.channel == channel &&
            v.key == key)
            release_voice_in_order(pool, n);
    }
}

void voice_free(VoicePool& pool, int n) {
    Voice& v = pool.voices[n];
    v.sample_data = nullptr;
    // Only SUST becomes FREE; other states keep their last value, which is why the searches pair a
    // state test with voice_in_use. The voice keeps its place in the order list until it is
    // allocated again.
    if (v.state == SUST) v.state = FREE;
}

void note_on(VoicePool& pool, int channel, int key, int velocity) {
    assert2(pool.tables && pool.juego && pool.channels);
    // Velocity 0 is ignored here and does not act as a note-off; a caller that wants that meaning
    // has to call note_off.
    if (channel < 0 || channel >= NUM_CHANNELS || key < 0 || key > 127 || velocity < 1 || velocity > 127)
        return;
    if (chan_is_drum(*pool.channels, channel))
        note_on_drum(pool, channel, key, velocity);
    else
        note_on_melodic(pool, channel, key, velocity);
}

namespace {

// The voices a note-on started (the SoundFont voices of its zones) release together.
void release_siblings(VoicePool& pool, uint32_t note_id) {
    for (int n = 0; n < pool.count; n++) {
        const Voice& v = pool.voices[n];
        // With the pedal down the voice released just before is SUST and matches again;
        // voice_release then leaves it SUST.
        if (voice_in_use(v) && v.note_id == note_id && state_held(v.state)) release_voice_in_order(pool, n);
    }
}

// The oldest held voice of the key, one whose key is still down first: under the pedal a SoundFont key
// struck again keeps its earlier voices sustained beside the new one, and the note-off is the new one's.
// Voices that are no longer in use never match, whatever state value they kept.
int note_off_position(const VoicePool& pool, int from, int channel, int key) {
    int sustained = -1;
    for (int i = from; i < pool.count; i++) {
        const Voice& v = pool.voices[pool.order[i]];
        if (!voice_in_use(v) || !state_held(v.state) || v.channel != channel || v.key != key) continue;
        if (v.state != SUST) return i;
        // Only the first sustained match is kept, as a fallback for when no ACTI or OVR1 voice of
        // the key follows.
        if (sustained < 0) sustained = i;
    }
    return sustained;
}

}  // namespace

void note_off(VoicePool& pool, int channel, int key) {
    int j = first_held_position(pool);
    if (j < 0) return;
    int i = note_off_position(pool, j, channel, key);
    if (i < 0) return;
    // The id is read before the release, which may put another voice at position i.
    uint32_t note_id = pool.voices[pool.order[i]].note_id;
    release_in_order(pool, i);
    // Id 0 is shared by all voices of the definition language, so without this test one note-off
    // would release every held one of them.
    if (note_id != 0) release_siblings(pool, note_id);
}

void voices_release_channel(VoicePool& pool, int channel, unsigned state_mask) {
    for (int n = 0; n < pool.count; n++) {
        const Voice& v = pool.voices[n];
        // OVR1 is in neither mask bit, so a cut voice goes on waiting for its own note-off.
        bool selected =
            (v.state == ACTI && (state_mask & VREL_ACTI)) || (v.state == SUST && (state_mask & VREL_SUST));
        if (voice_in_use(v) && v.channel == channel && selected) release_voice_in_order(pool, n);
    }
}

void voices_pitch_bend(VoicePool& pool, int channel) {
    int16_t bend = voice_channel(pool, channel).pitch_bend;
    for (int n = 0; n < pool.count; n++) {
        Voice& v = pool.voices[n];
        // Released and cut voices keep the pitch they had when they ended, so a bend meant for
        // later notes does not move their tails.
        if (!voice_in_use(v) || v.channel != channel || (v.state != ACTI && v.state != SUST)) continue;
        v.bend = bend;
        voice_set_step(pool, n, 0);
    }
}

void voices_update(VoicePool& pool, int channel, VoiceUpdate what) {
    if (what == VU_BEND) return voices_pitch_bend(pool, channel);
    for (int n = 0; n < pool.count; n++) {
        Voice& v = pool.voices[n];
        if (!voice_in_use(v) || v.channel != channel || (v.state != ACTI && v.state != SUST)) continue;
        switch (what) {
            case VU_VOLUME:
                voice_volume(pool, n, false);
                break;
            case VU_EXPRESSION:
                // Expression is recomputed with from_note_on set, as for a starting voice, while a
                // volume change is not; the two cases cannot be merged.
                voice_volume(pool, n, true);
                break;
            case VU_PAN:
                voice_pan(pool, n, false);
                break;
            case VU_REVERB:
                voice_reverb_send(pool, n);
                break;
            case VU_CHORUS:
                voice_chorus_send(pool, n);
                break;
            case VU_ECHO:
                voice_echo_send(pool, n);
                break;
            case VU_CUTOFF:
                voice_cutoff(pool, n);
                break;
            case VU_SOURCES:
                voice_model(v).sources(pool, v);
                break;
            default:
                break;
        }
    }
}

// The lambdas capture nothing so that they fit plain function pointers; the pool travels as `ctx`.
// The sink keeps its address, so the pool must not move or go away while the channels hold it.
VoiceSink voices_sink(VoicePool& pool) {
    VoiceSink s;
    s.ctx = &pool;
    s.note_on = [](void* p, int c, int k, int vel) { note_on(*static_cast<VoicePool*>(p), c, k, vel); };
    s.note_off = [](void* p, int c, int k) { note_off(*static_cast<VoicePool*>(p), c, k); };
    s.update = [](void* p, int c, VoiceUpdate w) { voices_update(*static_cast<VoicePool*>(p), c, w); };
    s.release = [](void* p, int c, unsigned m) { voices_release_channel(*static_cast<VoicePool*>(p), c, m); };
    s.reset = [](void* p) { voices_reset(*static_cast<VoicePool*>(p)); };
    return s;
}

void voices_attach(VoicePool& pool, const InstrumentTables* tables, const BankSet* juego, Channels* chans) {
    pool.tables = tables;
    pool.juego = juego;
    pool.channels = chans;
    chans->voices = voices_sink(pool);
}

void voice_volume(VoicePool& pool, int n, bool from_note_on) {
    Voice& v = pool.voices[n];
    voice_model(v).volume(pool, v, from_note_on);
}

void voice_pan(VoicePool& pool, int n, bool set) {
    Voice& v = pool.voices[n];
    voice_model(v).pan(pool, v, set);
}

void voice_reverb_send(VoicePool& pool, int n) {
    Voice& v = pool.voices[n];
    voice_model(v).reverb_send(pool, v);
}

void voice_chorus_send(VoicePool& pool, int n) {
    Voice& v = pool.voices[n];
    voice_model(v).chorus_send(pool, v);
}

int channel_pan(const VoicePool& pool, const Voice& v) {
    // The override is stored as value + 1, so subtracting 65 centres it: value 64 is stored as 65
    // and gives 0, value 0 gives -64. The sum is not clamped here.
    return voice_channel(pool, v.channel).pan + (v.drum_pan_override ? v.drum_pan_override - 65 : v.drum_pan);
}

float channel_reverb_send(const VoicePool& pool, const Voice& v) {
    int s = v.drum_reverb ? v.drum_reverb - 1 : voice_channel(pool, v.channel).reverb_send;
    // The factor is 0.65 / 127, so a full send of 127 gives 0.65.
    return static_cast<float>(s * 0.005118110236220472);
}

float channel_chorus_send(const VoicePool& pool, const Voice& v) {
    int s = v.drum_chorus ? v.drum_chorus - 1 : voice_channel(pool, v.channel).chorus_send;
    // A send of 0 yields ENV_SILENCE instead of 0. A drum value stored as 1 means an explicit 0
    // and ends here too, whatever the channel's send is.
    return s ? s / 128.0f : ENV_SILENCE;
}

void voice_echo_send(VoicePool& pool, int n) {
    Voice& v = pool.voices[n];
    const Channels& cs = *pool.channels;
    int send = cs.chan[v.channel].variation_send;
    v.echo_send = send / 128.0f;
    // The flag is a snapshot from the start of the voice or the last VU_ECHO, so a change of the
    // echo's connection reaches sounding voices only through a new update.
    v.echo_on = send != 0 && cs.var_connection != 0 && chan_echo_active(cs);
}

void voice_cutoff(VoicePool& pool, int n) {
    Voice& v = pool.voices[n];
    // The byte spans 0 to 44100 Hz, as 127 x 347.244 = 44100. The channel's factor is kept apart:
    // controller value 64 gives 1, and 76 gives 2, an octave up.
    v.cutoff = static_cast<float>(v.cutoff_byte * 347.244094488189);
    v.filter_step = 0;
    v.channel_cutoff_factor = pool.tab.semitone[voice_channel(pool, v.channel).cutoff & 127];
}

namespace {

// Everything but the block's own offset that the step's pitch adds up, PITCH_OFFSET_CENTS included.
int64_t pitch_base(const VoicePool& pool, const Voice& v) {
    // The sum is 64-bit so that extreme tunings cannot overflow before pitch_step clamps. The
    // offset of 19200 cents is 16 octaves, and 2^16 is 1.0 in 16.16; a pitch_key of 12 gives 20400
    // cents, 2^17, twice the speed. `sample` must be a valid index.
    return int64_t{v.bend} + v.zone_tune + 100 * int64_t{v.pitch_key} +
           pool.tables->samples[v.sample]->tuning_cents + PITCH_OFFSET_CENTS;
}

}  // namespace

uint32_t voice_step(const VoicePool& pool, const Voice& v, int cents) {
    return pitch_step(pool.tab, int64_t{cents} + pitch_base(pool, v));
}

void voice_set_step(VoicePool& pool, int n, int cents) {
    Voice& v = pool.voices[n];
    // voice_block_step works from this stored sum, so any change to bend, zone_tune, pitch_key or
    // sample has to be followed by a call here to be heard.
    v.pitch_base = pitch_base(pool, v);
    v.step = pitch_step(pool.tab, int64_t{cents} + v.pitch_base);
}
