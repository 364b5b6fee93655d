// The SoundFont voice model: what one zone of a SoundFont preset does to a voice, in the file's own units
// and rules (volume and modulation envelopes, the two LFOs, the low-pass filter, constant-power pan), as
// the reference players apply them. Envelopes and LFOs advance in steps of SF2_STEP_FRAMES, several per
// audio block; the conversions that need a transcendental function happen at note-on or come from tables.
#pragma once

#include <cstdint>

#include "instruments/tables.h"
#include "synth/channels.h"

// The reference player steps its envelopes and LFOs every 64 frames; stepping alike keeps layers whose
// pitch envelopes glide in the phase relation they have there (their sum, and so the note's level,
// depends on it).
const int SF2_STEP_FRAMES = 64;

// A SoundFont envelope: `value` runs 0..1. The volume envelope's amplitude is `value` itself while it
// attacks and 10^(-(1 - value) x 960 / 200) afterwards (96 dB across the range), so its decay and release
// fall linearly in decibels; the modulation envelope's output is `value` bent by a convex curve while it
// attacks and `value` itself afterwards.
enum Sf2EnvStage : uint8_t {
    SF2_ENV_DELAY,
    SF2_ENV_ATTACK,
    SF2_ENV_HOLD,
    SF2_ENV_DECAY,
    SF2_ENV_SUSTAIN,
    SF2_ENV_RELEASE,
    SF2_ENV_FINISHED,
};

struct Sf2Envelope {
    float value = 0.0f;
    float attack_step = 1.0f, decay_step = 1.0f, release_step = 1.0f;  // per block, over the whole range
    float sustain = 0.0f;
    int32_t blocks_left = 0;  // in the delay and hold stages
    int32_t hold_blocks = 0;
    uint8_t stage = SF2_ENV_FINISHED;
};

// A triangle LFO, -1..1, starting at 0 upwards once its delay has passed.
struct Sf2Lfo {
    float phase = 0.0f;  // 0..1
    float step = 0.0f;   // per block
    float value = 0.0f;
    int32_t delay_blocks = 0;
};

// The default modulators applied outside the note-on (the voice's controls follow them block by block):
// the modulation wheel and channel pressure to the vibrato LFO's pitch (cents at full travel), the pan
// controller to pan and the reverb and chorus controllers to their sends (0.1 % at full travel).
enum Sf2LiveModulator : int {
    SF2_LIVE_WHEEL_VIBRATO,
    SF2_LIVE_PRESSURE_VIBRATO,
    SF2_LIVE_PAN,
    SF2_LIVE_REVERB,
    SF2_LIVE_CHORUS,
    SF2_LIVE_MODULATORS
};

struct Sf2VoiceState {
    Sf2Envelope vol, mod;
    Sf2Lfo vib, mod_lfo;
    float gain = 0.0f;  // zone level x attenuation (generator and modulators, velocity among them)
    // A negative attenuation can make up for the channel's volume and expression, no more: the reference
    // player limits their sum to 0 cB. The most the CC7/CC11 factor may then be (1 otherwise).
    float volume_ceiling = 1.0f;
    float fc_cents = 0.0f;  // filter cutoff before the envelopes and LFOs, absolute cents
    float mod_env_to_pitch = 0.0f, mod_env_to_fc = 0.0f;
    float vib_to_pitch = 0.0f, mod_lfo_to_pitch = 0.0f, mod_lfo_to_fc = 0.0f, mod_lfo_to_volume = 0.0f;
    // The default modulators that follow their controllers while the note sounds, by amount: a zone
    // modulator with the same sources and destination replaces one, or adds to it from the preset level (a
    // font may widen the pan controller or turn the wheel's vibrato off). Indexed by Sf2LiveModulator.
    float live_amount[SF2_LIVE_MODULATORS] = {};
    int16_t pan = 0;     // 0.1 % units, -500..500
    int16_t reverb = 0;  // sends, 0.1 % units
    int16_t chorus = 0;
    float amplitude = 0.0f;  // volume envelope with the modulation LFO's swing, at the block's end
    // Where in the level table the last block's amplitude came from: the next block's is nearly always on
    // the same cache line, which the renderer can fetch ahead with the voice (sf2_voice_prefetch).
    const float* level_entry = nullptr;
    // Over the block's steps: the mean of the modulation envelope's output and of the two LFOs.
    float mod_out = 0.0f, vib_mean = 0.0f, mod_lfo_mean = 0.0f;
    float steps_per_second = 0.0f;
    uint8_t substeps = 1;   // steps per block
    float per_step = 1.0f;  // 1 / substeps, for the block's means
    // A note-off (or cut) that comes before the voice has played the shortest note waits for it, as in the
    // reference player: a note struck and released at once still sounds. The release it will take:
    uint8_t release_pending = 0;  // 0 none, 1 a note-off, 2 a cut
    int32_t steps_played = 0;
    int32_t shortest_steps = 0;  // the shortest note (10 ms), in steps
    uint8_t q_row = 0;           // resonance row of the filter tables
    // The key and velocity the zone sees (its fixed ones, if it has them), and whether one of its own
    // modulators reads a controller or channel pressure, so that their changes must reach the voice.
    uint8_t key = 0, velocity = 0;
    uint8_t follows_controllers = 0;
    // Whether anything reads the modulation envelope and LFO (a depth, or controllers that may give one).
    uint8_t mod_env_read = 1, mod_lfo_read = 1;
    uint8_t loop_until_release = 0;  // sample mode 3
    SamplePos sample_end;            // where a voice that stops looping ends
    // Portamento: the cents still to glide (towards 0, by `glide_step` a block) and this block's offset.
    float glide = 0.0f, glide_step = 0.0f, glide_now = 0.0f;
};

// A zone's generators with its modulators' outputs added, for one key and velocity and the channel's
// controllers (SoundFont 2.01, 8.2): initialAttenuation counts 0.4 of its value, as the reference players
// scale it, and the modulators add to it in true centibels, the default velocity curve included. The sum
// with the channel's volume and expression is limited to 0..1440 once (`volume_ceiling`). Zone
// modulators identical to a default replace its amount (instrument level) or add to it (preset level).
struct Sf2Modulated {
    float gen[SF2_GENERATORS];
    float live_amount[SF2_LIVE_MODULATORS];
};
void sf2_modulate(Sf2Modulated& m, const sf2_zone_def& z, int key, int velocity, const Channel& ch);

// The pitch a zone gives a key, in cents above the sample's own root key as the voice step formula
// counts it (scale tuning, root key override, coarse and fine tune, modulated; the header's correction
// is the sample's).
int sf2_zone_pitch_cents(const sf2_zone_def& z, const Sf2Modulated& m, int key, int sample_root_key);
// Whether the voice needs the filter (a cutoff below the audible top, or a modulated one); after setup.
bool sf2_voice_filtered(const Sf2VoiceState& s);
// Sets the state from a zone, modulated for the note's key and velocity (the zone's fixed key and
// velocity already applied) and the channel's controllers as they are at note-on.
void sf2_voice_setup(Sf2VoiceState& s, const sf2_zone_def& z, const Sf2Modulated& m, int key, int velocity,
                     float blocks_per_second, int substeps);
// A controller or channel pressure changed: the zone's own modulators evaluated again, and the levels,
// sends, pan, filter and modulation depths they reach set from them (envelope and LFO times stay as the
// note-on set them). Only for a voice that `follows_controllers`.
void sf2_voice_remodulate(Sf2VoiceState& s, const sf2_zone_def& z, const Channel& ch);
// Note-off: both envelopes release from where they are.
void sf2_voice_release(Sf2VoiceState& s);
// Exclusive class: a fast release, as the reference players cut a voice of the same class.
void sf2_voice_cut(Sf2VoiceState& s);
// One block: steps envelopes and LFOs `substeps` times, sets `amplitude` and the means and takes the
// portamento one block on. Returns false when the voice has finished.
bool sf2_voice_step(Sf2VoiceState& s);
// Pitch offset in cents (envelope, LFOs and portamento; `vib_extra` is the channel's modulation wheel depth).
inline float sf2_voice_cents(const Sf2VoiceState& s, float vib_extra) {
    return s.mod_out * s.mod_env_to_pitch + s.vib_mean * (s.vib_to_pitch + vib_extra) +
           s.mod_lfo_mean * s.mod_lfo_to_pitch + s.glide_now;
}
inline float sf2_voice_cutoff_cents(const Sf2VoiceState& s) {
    return s.fc_cents + s.mod_out * s.mod_env_to_fc + s.mod_lfo_mean * s.mod_lfo_to_fc;
}

// Asks the processor for what the voice's next step reads outside its own state.
inline void sf2_voice_prefetch(const Sf2VoiceState& s) {
    __builtin_prefetch(s.level_entry);
}

// The zone's own reverb send (reverbEffectsSend, modulated) in the renderer's scale.
float sf2_zone_reverb_send(const Sf2VoiceState& s);

// Amplitude of an attenuation in centibels, 0..1440 (beyond: 0), from a table.
float sf2_centibel_gain(float centibels);
// Constant-power pan: left and right gains for a pan in 0.1 % units.
void sf2_pan_gains(int pan, float* left, float* right);
