// The voice pool: allocation with cutting and stealing, the order list, the note-off search, release, and
// the channel-to-voice formulas both voice models share (echo send, cutoff, playback step). A note-on
// finds its definition and hands it to its model: the definition language's voices
// (src/synth/definition_voice.h) or the SoundFont voices (src/synth/sf2_note.h); afterwards the pool
// reaches a voice's model only through `VoiceModel`. The block renderer steps and mixes the voices; the
// channel handlers start and release them.
//
// Threads: note-on, note-off and every voice update run where the channel handlers run (the rendering
// side, or a control thread holding the engine lock), so a voice is never built while it is mixed.
#pragma once

#include <cstdint>

#include "core/runtime.h"
#include "instruments/banks.h"
#include "instruments/tables.h"
#include "synth/channels.h"
#include "synth/envelope.h"
#include "synth/sf2_voice.h"
#include "synth/synth_random.h"
#include "synth/synth_tables.h"

enum VoiceState : uint8_t {
    ACTI = 0,  // key held
    SUST = 1,  // key released while the sustain pedal was down
    RELE = 2,  // releasing after note-off
    OVR1 = 3,  // cut while its key was held; releasing with cut_release
    OVR2 = 4,  // cut after its note-off (or note-off after the cut); releasing
    FREE = 5,
    ERR = 6,  // its sample has no data in memory; never sounds
};
const int VOICE_STATES = 7;
extern const char* const voice_state_names[VOICE_STATES];

struct Voice {
    float filter_state1 = 0.0f, filter_state2 = 0.0f;
    float filter_coef1 = -1.0f, filter_coef2 = -2.0f;  // not yet computed
    float filter_gain = 0.0f;
    float cutoff_index = 0.0f;  // cached column 0..511
    // Step the cache belongs to (a SoundFont voice: its coefficient pair's index + 1); 0 forces
    // recomputation.
    uint32_t filter_step = 0;
    uint32_t step_used = 0;  // step of the last block
    float cutoff_spread = 1.0f;
    float cutoff = 0.0f;  // Hz
    float channel_cutoff_factor = 1.0f;
    float velocity_brightness = 0.0f;
    // Set last by note-on and cleared when the voice is freed: non-null means in use.
    const int16_t* sample_data = nullptr;
    int sample = 0;
    SamplePos end;
    float volume_factor = 0.0f;
    float gain_left = 0.5f, gain_right = 0.5f;
    float reverb_send = 0.0f, chorus_send = 0.0f, echo_send = 0.0f;
    SamplePos position;
    uint32_t step = 0;  // 16.16 per output frame at the base pitch
    // The cents the step adds up besides a block's offset (bend, tuning, key, the sample's correction),
    // as voice_set_step last found them: the per-block step needs no look-up of the sample.
    int64_t pitch_base = 0;
    SamplePos loop_start, loop_end, loop_length;
    float zone_level = 0.0f;
    Envelope env1, env2, filter_env;
    float filter_env_depth = 0.0f;
    float pitch_env_depth = 0.0f;  // semitones
    Oscillator osc;
    int16_t vibrato_depth = 0;
    int16_t tremolo_depth = 0;
    float glide_offset = 0.0f;  // cents still to travel
    float glide_step = 0.0f;    // cents per block, towards 0
    float previous_amplitude = 0.0f;
    uint8_t ramp_started = 0;
    uint8_t looping = 0;
    int8_t current_pan = 0, target_pan = 0;  // -64..64
    uint8_t filter_on = 0;
    uint8_t echo_on = 0;
    int16_t pitch_key = 0;  // semitones
    int16_t bend = 0;       // cents
    int16_t instrument = 0;
    uint8_t state = FREE;
    uint8_t channel = 0, key = 0, velocity = 0;
    uint8_t cutoff_byte = 0;
    uint8_t resonance = 0;
    uint8_t exclusive_class = 0;
    int8_t drum_pan = 0;
    uint8_t drum_chorus = 0, drum_reverb = 0, drum_pan_override = 0;  // value + 1, 0 = not set
    uint16_t number = 0;
    int32_t zone_tune = 0;  // cents
    // Voices of SoundFont zones (the extended SoundFont forms) follow the SoundFont voice model
    // (`voice_model` picks by it); the voices one note-on starts share its note_id (0 for the definition
    // language's voices).
    uint8_t sf2 = 0;
    uint32_t note_id = 0;
    int32_t sf2_zone = -1;  // its zone in InstrumentTables::sf2_zones (SoundFont voices)
    Sf2VoiceState sf;
};

inline bool voice_in_use(const Voice& v) {
    return v.sample_data != nullptr;
}

struct VoicePool {
    Voice voices[MAX_VOICES];
    uint16_t order[MAX_VOICES] = {};  // voice numbers, oldest first
    int count = DEFAULT_VOICES;       // 1..MAX_VOICES
    int key_scaling = 8;
    int spline3 = 0;             // 3-point interpolation selected: playback starts half a frame in
    int sf2_max_note_vel = 127;  // velocity cap for choosing a SoundFont zone
    SynthRandom rng;
    SynthTables tab;
    // What note-on reads; set once by whoever owns the engine.
    const InstrumentTables* tables = nullptr;
    const BankSet* juego = nullptr;
    Channels* channels = nullptr;
    // Notes dropped because the bank set had nothing for them or their definition was unusable.
    int notes_dropped = 0;
    // Notes not played because a sample index of theirs names no sample (tables the definition compiler
    // did not build); counted instead of stopping the audio thread.
    int notes_bad_sample = 0;
    uint32_t note_serial = 0;  // the last note_id given to a SoundFont note-on
};

// The channel a voice (or note) of the pool plays on.
inline Channel& voice_channel(const VoicePool& pool, int channel) {
    return pool.channels->chan[channel];
}

// Builds the tables for the settings' mixing rate and block size, takes the voice count and resets.
void voices_init(VoicePool& pool, const RunSettings& settings);
// Every voice FREE and not in use, the order list in voice-number order, the generator reseeded.
void voices_reset(VoicePool& pool);

// Entry points of the channel layer; the channel's drum bit decides melodic or drum set-up.
void note_on(VoicePool& pool, int channel, int key, int velocity);
void note_off(VoicePool& pool, int channel, int key);
// New bend of a channel: its held and sustained voices take it and recompute their steps.
void voices_pitch_bend(VoicePool& pool, int channel);
// A controller change: the channel's held and sustained voices recompute what it affects.
void voices_update(VoicePool& pool, int channel, VoiceUpdate what);
// Every voice of the channel whose state is in the mask (VREL_ACTI, VREL_SUST) gets its note off.
void voices_release_channel(VoicePool& pool, int channel, unsigned state_mask);
// The hooks the channel handlers call, bound to this pool.
VoiceSink voices_sink(VoicePool& pool);
// Points the pool at what note-on reads and plugs the pool into the channels' voice hooks.
void voices_attach(VoicePool& pool, const InstrumentTables* tables, const BankSet* juego, Channels* chans);

// Takes a voice for a note (cutting the voices it replaces) and moves it to the newest end of the list.
int voice_allocate(VoicePool& pool, int channel, int key);
int voice_allocate_drum(VoicePool& pool, int channel, int key, int exclusive_class);
// The same for one voice of a note-on that starts several (`note_id`, non-zero): the note's own voices
// are neither cut nor stolen; -1 when only they are left.
int voice_allocate_layer(VoicePool& pool, int channel, int key, int exclusive_class, uint32_t note_id);
void voice_release(VoicePool& pool, int voice);
// Called by the renderer when a voice has finished.
void voice_free(VoicePool& pool, int voice);
// -1 as either position means the last one; out-of-range or equal positions do nothing.
void voice_order_move(VoicePool& pool, int from, int to);

// What the pool asks of a voice's own model, at voice events only (never per frame).
struct VoiceModel {
    bool cut_by_key;  // a new note of the voice's key on its channel cuts it
    void (*cut)(Voice& v);
    void (*release)(Voice& v);
    void (*volume)(VoicePool& pool, Voice& v, bool from_note_on);
    void (*pan)(VoicePool& pool, Voice& v, bool set);
    void (*reverb_send)(VoicePool& pool, Voice& v);
    void (*chorus_send)(VoicePool& pool, Voice& v);
    void (*sources)(VoicePool& pool, Voice& v);  // a controller the channel keeps, or pressure, changed
};
const VoiceModel& voice_model(const Voice& v);
// Every held voice of the key on the channel that follows `model` gets its note off.
void voices_release_key(VoicePool& pool, int channel, int key, const VoiceModel& model);

// The note-on steps both models take, in this order: the sample (null, and the note counted in
// `notes_bad_sample`, when the index names none; before any voice is taken), the voice's identity, the
// sample's fields, and last the formulas and the data reference: from then on the renderer mixes it.
const sample_def* note_sample(VoicePool& pool, int sample);
void voice_begin(Voice& v, int channel, int key, int velocity, int instrument);
void voice_setup_sample(VoicePool& pool, Voice& v, const sample_def& s);
void voice_start(VoicePool& pool, int voice, const sample_def& s);

// The channel-to-voice formulas; level, pan and the reverb and chorus sends are the model's.
void voice_volume(VoicePool& pool, int voice, bool from_note_on);
void voice_pan(VoicePool& pool, int voice, bool set);
void voice_reverb_send(VoicePool& pool, int voice);
void voice_chorus_send(VoicePool& pool, int voice);
void voice_echo_send(VoicePool& pool, int voice);
void voice_cutoff(VoicePool& pool, int voice);
// What the models' formulas start from: the channel's pan with the drum's (or its override), and the
// channel's (or the drum's) reverb and chorus sends.
int channel_pan(const VoicePool& pool, const Voice& v);
float channel_reverb_send(const VoicePool& pool, const Voice& v);
float channel_chorus_send(const VoicePool& pool, const Voice& v);
// The 16.16 step for a pitch offset in cents; voice_set_step stores it as the voice's base step (and the
// sum it starts from, for voice_block_step).
uint32_t voice_step(const VoicePool& pool, const Voice& v, int cents);
void voice_set_step(VoicePool& pool, int voice, int cents);
// The same as voice_step, from the sum voice_set_step kept: the renderer's per-block form.
inline uint32_t voice_block_step(const VoicePool& pool, const Voice& v, int cents) {
    return pitch_step(pool.tab, int64_t{cents} + v.pitch_base);
}
