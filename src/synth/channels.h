// The 16 MIDI channels: their state and the handlers that turn channel messages and the few GS/XG
// system-exclusive messages the synthesizer obeys into changes of that state and of the voices.
//
// Threads: the handlers run on the rendering side (song events and live messages, both taken by the
// block hook) or on a control thread holding the engine lock; never two at once.
#pragma once

#include <cstdint>

const int NUM_CHANNELS = 16;
const int DRUM_CHANNEL_MASK_RESET = 0x0200;  // MIDI channel 10
const uint16_t RPN_NONE = 0xFFFF;

struct Channel {
    uint8_t program = 0;  // the drum kit on a drum channel
    uint8_t pending_bank = 0;
    uint8_t bank = 0;
    uint8_t volume = 100;
    uint8_t expression = 127;
    int16_t pan = 0;  // value - 64
    uint8_t modulation = 0;
    uint8_t portamento_time = 0;
    uint8_t portamento = 0;
    uint8_t sustain = 0;
    uint8_t reverb_send = 40;
    uint8_t chorus_send = 0;
    uint8_t variation_send = 0;
    int16_t pitch_bend = 0;       // cents
    uint16_t pitch_wheel = 8192;  // the wheel's own 14-bit value, as SoundFont modulators read it
    uint8_t breath = 0;           // controller 2
    uint8_t pressure = 0;         // channel aftertouch
    uint8_t bend_range = 2;       // semitones
    uint16_t rpn = RPN_NONE;
    uint16_t nrpn = RPN_NONE;
    uint8_t cutoff = 64;
    uint8_t resonance = 64;
    uint8_t attack = 64;
    uint8_t drum_pitch[128];
    uint8_t drum_pan[128];     // value + 1, 0 = not set
    uint8_t drum_reverb[128];  // value + 1, 0 = not set
    uint8_t drum_chorus[128];  // value + 1, 0 = not set
    uint8_t last_key = 255;    // 255 = none
    // Controller 84: the key the next SoundFont note glides from; 255 = none.
    uint8_t portamento_control = 255;
    uint8_t resonance_jitter = 0;
    int activity_stamp = 0;  // block counter when a channel message last arrived

    Channel();  // the reset values
};

// What a controller change asks of the voices of a channel (those in ACTI or SUST).
enum VoiceUpdate : int {
    VU_VOLUME,      // volume recomputed
    VU_EXPRESSION,  // volume recomputed as at note-on: the filter is recomputed too
    VU_PAN,         // pan target recomputed; the voices glide to it
    VU_REVERB,
    VU_CHORUS,
    VU_ECHO,
    VU_CUTOFF,   // cutoff factor recomputed
    VU_BEND,     // the channel's bend taken and the step recomputed
    VU_SOURCES,  // a controller or the pressure that a SoundFont zone's modulators may read changed
};

// Voice states a release request selects (bit per state).
enum : unsigned { VREL_ACTI = 1u << 0, VREL_SUST = 1u << 1 };

// The voice layer's entry points as the channel handlers see them. The program plugs in the voice
// pool; tests plug in recorders. A null function is skipped.
struct VoiceSink {
    void* ctx = nullptr;
    void (*note_on)(void* ctx, int chan, int key, int vel) = nullptr;
    void (*note_off)(void* ctx, int chan, int key) = nullptr;
    void (*update)(void* ctx, int chan, VoiceUpdate what) = nullptr;
    // Every voice of the channel whose state is in the mask gets its note off.
    void (*release)(void* ctx, int chan, unsigned state_mask) = nullptr;
    // Every voice FREE, the order list rebuilt, the voice counts cleared (part of the synthesis reset).
    void (*reset)(void* ctx) = nullptr;
};

// The effects that system-exclusive messages drive. A null function is skipped.
struct EffectSink {
    void* ctx = nullptr;
    void (*reverb_select_macro)(void* ctx, int macro) = nullptr;
    void (*eco_set_connection)(void* ctx, int value) = nullptr;
    void (*eco_set_type)(void* ctx, int value) = nullptr;
    void (*eco_set_delay)(void* ctx, int num, int value) = nullptr;  // num 1..4, 14-bit value
    void (*eco_reset)(void* ctx) = nullptr;
    void (*eco_free)(void* ctx) = nullptr;
};

// The Universal Master Volume message sets the player's main volume, in dB (-79 for silence).
struct MasterVolumeSink {
    void* ctx = nullptr;
    void (*set_db)(void* ctx, float db) = nullptr;
};

struct Channels {
    Channel chan[NUM_CHANNELS];
    uint16_t drum_mask = DRUM_CHANNEL_MASK_RESET;  // bit n set = channel n plays drum kits
    uint16_t channel_mask = 0xFFFF;                // bit n set = note-ons on channel n sound
    int xg_mode = 0;                               // a Yamaha system-exclusive message was seen
    uint8_t gs_part_map[NUM_CHANNELS];
    int reverb_macro = 0;
    // XG variation settings; the echo gets each stored value through its setters.
    int var_connection = 0;
    int var_type = 0;
    int var_param[4] = {5000, 5000, 5000, 5000};  // the echo's four delays, 0.1 ms
    // Note-ons taken in the current block; the sequencer clears it at each block step.
    int note_ons_block = 0;
    VoiceSink voices;
    EffectSink effects;
    MasterVolumeSink master_volume;

    Channels();
};

inline bool chan_is_drum(const Channels& cs, int n) {
    return (cs.drum_mask >> n) & 1;
}
// The echo counts as active for the XG delay types.
inline bool chan_echo_active(const Channels& cs) {
    return cs.var_type == 5 || cs.var_type == 6;
}

// The main volume in dB of a Universal Master Volume value (0 .. 16383, full scale 0 dB).
float master_volume_db(int value);

// Channel-message dispatch: status 0x80..0xEF with its data bytes (already split).
void chan_message(Channels& cs, uint8_t status, uint8_t d1, uint8_t d2);
void chan_note_on(Channels& cs, int n, int key, int vel);
void chan_note_off(Channels& cs, int n, int key);
void chan_controller(Channels& cs, int n, int num, int val);
void chan_program(Channels& cs, int n, int prog);
// Bank select (controller 0): the pending bank, and in XG mode bank 127 makes the channel a drum
// channel. The pre-scan follows the same rule.
void chan_bank_select(Channels& cs, int n, int val);
void chan_pitch_bend(Channels& cs, int n, int lsb, int msb);
// The cents of a pitch-bend message for a bend range in semitones.
int chan_bend_cents(int bend_range, int lsb, int msb);
void chan_reset_controllers(Channel& c);

// The GS/XG and universal system-exclusive decoder: data is the message after 0xF0, len its size.
// With prescan set the reverb macro and the master volume are not applied and no voice is released.
void chan_sysex(Channels& cs, const uint8_t* data, uint32_t len, int prescan);

// The echo's parameters back to their defaults (connection 0, type 0, delays 5000) here and in the echo.
void chan_echo_reset(Channels& cs);

// The channel part of the synthesis reset: GS part map, drum mask, reverb macro (the reverb is told),
// every channel's fields. Voices and sequencer are reset by their owners.
void chan_reset(Channels& cs);
