/*
 * Turns a note-on into one voice and supplies the functions that later cut, release, level, pan
 * and set the sends of that voice. Both note-on paths check the first envelope and the sample
 * before they take a voice, so a refused note disturbs nothing that is sounding. They then fill
 * the voice's pitch, level and filter fields, prepare the oscillator and envelopes, and finish
 * with voice_start. The melodic path also reads and updates the channel's last key, which drives
 * portamento; the drum path leaves it alone.
 */
#include "synth/definition_voice.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "samples/sample_store.h"

namespace {

// An index outside the table, such as -1, gives null, which callers take as "no envelope".
const envelope_def* envelope_at(const InstrumentTables& t, int i) {
    return i >= 0 && i < t.total_dat_envolv ? t.envelopes[i] : nullptr;
}

// Reads the definition as an array from its delay field on, so the seven values must stay adjacent
// and in the order of the ENV_P_ indices.
const int16_t* env_words(const envelope_def& e) {
    return &e.delay;
}

void setup_modulation(VoicePool& pool, Voice& v, const modulator_def& m) {
    v.vibrato_depth = m.pitch_depth;
    v.tremolo_depth = m.level_depth;
    // Setup draws from the pool's shared generator, so moving this call changes the random numbers
    // that later draws receive.
    osc_setup(&v.osc, pool.tab.blocks_per_second, m.rate, 0.0, m.delay, pool.rng);
    osc_compute_output(&v.osc);
}

// Envelope 1 gets the channel's attack offset before it starts; the others start as defined.
void setup_envelopes(VoicePool& pool, Voice& v, const int16_t* env1, int envolv2, int env_flt) {
    const InstrumentTables& t = *pool.tables;
    float bps = pool.tab.blocks_per_second;
    env_setup(&v.env1, bps, env1);
    // env_setup must run first because it fills params. The sum is made in int and clamped, so a
    // large offset saturates instead of wrapping in the 16-bit field.
    int attack =
        v.env1.params[ENV_P_ATTACK] + pool.tab.attack_offset[voice_channel(pool, v.channel).attack & 127];
    v.env1.params[ENV_P_ATTACK] = static_cast<int16_t>(std::clamp(attack, INT16_MIN, INT16_MAX));
    env_start(&v.env1, ENV_DELAY);
    const envelope_def* e2 = envelope_at(t, envolv2);
    const envelope_def* ef = envelope_at(t, env_flt);
    if (e2)
        env_setup(&v.env2, bps, env_words(*e2));
    else
        env_clear(&v.env2);
    if (ef)
        env_setup(&v.filter_env, bps, env_words(*ef));
    else
        env_clear(&v.filter_env);
    // Starting a cleared slot does nothing, so an absent envelope needs no test here.
    env_start(&v.env2, ENV_DELAY);
    env_start(&v.filter_env, ENV_DELAY);
}

// Tries three rules in turn: the first zone holding both key and velocity, then the last zone
// holding the key at whatever velocity, then the zone with the nearest key edge. With zones 0-40
// and 60-80, key 47 is 7 from the first and 13 from the second, so it takes the first; key 50 is
// 10 from both and the lower index wins.
int choose_zone_sf2(const instrument_def& ins, int n, int z, int vel) {
    for (int i = 0; i < n; i++) {
        const zone_def& zd = ins.zones[i];
        if (z >= zd.pri_nota && z <= zd.ult_nota && vel >= zd.first_vel && vel <= zd.last_vel) return i;
    }
    for (int i = n - 1; i >= 0; i--)
        if (z >= ins.zones[i].pri_nota && z <= ins.zones[i].ult_nota) return i;
    int best = 0, best_dist = INT_MAX;
    for (int i = 0; i < n; i++) {
        int d = std::min(std::abs(ins.zones[i].pri_nota - z), std::abs(ins.zones[i].ult_nota - z));
        if (d < best_dist) best = i, best_dist = d;
    }
    return best;
}

int choose_zone(const VoicePool& pool, const instrument_def& ins, int key, int vel) {
    int n = std::min<int>(ins.zone_count, ZONE_MAX);
    // Zero zones and one zone both give index 0, without looking at key or velocity.
    if (n < 2) return 0;
    int z = std::clamp(key + ins.transpose, 0, 127);
    if (ins.sf2_file) return choose_zone_sf2(ins, n, z, std::min(vel, pool.sf2_max_note_vel));
    // Relies on ascending last keys: with 47 and 71, key 60 passes zone 0 and takes zone 1. A key
    // above them all falls to the last zone.
    for (int i = 0; i < n; i++)
        if (ins.zone_last_key[i] >= z) return i;
    return n - 1;
}

// A divisor above 1 compresses the keyboard around key 60. With divisor 2 and transpose 0, key 60
// stays 60 and key 72 gives 36 - 30 + 60 = 66; key 73 also gives 66, because the division
// truncates.
int melodic_pitch_key(const instrument_def& ins, int k) {
    int d = ins.key_divisor;
    if (d <= 1) return k + ins.transpose;
    return k / d + ins.transpose - 60 / d + 60;
}

// A SoundFont zone may shift the loop; a shifted loop that does not fit the sample plays without loop.
void apply_zone_loop(Voice& v, const sample_def& s, const zone_def& zd) {
    if (!v.looping || (zd.loop_start_ofs == 0 && zd.loop_end_ofs == 0)) return;
    // The sums are 64-bit so that adding an offset cannot overflow before the range test.
    int64_t start = int64_t{v.loop_start.whole} + zd.loop_start_ofs;
    int64_t end = int64_t{v.loop_end.whole} + zd.loop_end_ofs;
    if (start < INT32_MIN || end > INT32_MAX || !zone_loop_valid(s.length, int32_t(start), int32_t(end))) {
        v.looping = 0;
        return;
    }
    // Only whole frames move; a fractional part of the loop points stays. The length and end
    // derive from these points and must be refreshed with them.
    v.loop_start.whole = static_cast<int32_t>(start);
    v.loop_end.whole = static_cast<int32_t>(end);
    v.loop_length = v.loop_end - v.loop_start;
    v.end = v.loop_end;
}

// Portamento from the channel's last key: the cents still to travel, their step per block, and the key
// that chooses the zone (the last key while gliding down).
struct Glide {
    float offset, step;
    int zone_key;
};

// From last key 60 to key 64 the offset is -400 cents and the step positive; from 72 to 60 it is
// +1200, the step is negative and key 72 chooses the zone. A repeated key gives no offset and no
// step.
Glide glide_to(const VoicePool& pool, const Channel& ch, int k) {
    Glide g{0.0f, 0.0f, k};
    if (!ch.portamento || ch.last_key == 255) return g;
    g.offset = static_cast<float>((ch.last_key - k) * 100);
    float rate = pool.tab.portamento_rate[ch.portamento_time & 127];
    if (g.offset < 0) g.step = rate;
    if (g.offset > 0) g.step = -rate, g.zone_key = ch.last_key;
    return g;
}

// Uses the release stage too, but with each envelope's cut_release value in place of its normal
// release.
void cut(Voice& v) {
    for (Envelope* e : {&v.env1, &v.env2, &v.filter_env})
        env_enter(e, ENV_RELEASE, e->params[ENV_P_CUT_RELEASE]);
}

void release(Voice& v) {
    for (Envelope* e : {&v.env1, &v.env2, &v.filter_env}) env_start(e, ENV_RELEASE);
}

void volume(VoicePool& pool, Voice& v, bool from_note_on) {
    const Channel& ch = voice_channel(pool, v.channel);
    const float* curve = pool.tab.velocity_curve;
    float e = curve[v.velocity & 127];
    // An expression change asks for this branch as well as a note-on, see VU_EXPRESSION.
    // Brightness follows velocity alone, not the channel's volume.
    if (from_note_on) {
        v.filter_step = 0;
        v.velocity_brightness = 0.7f + 0.4f * e;
    }
    float f = e * curve[ch.expression & 127] * curve[ch.volume & 127];
    // With key_scaling 8, key 64 is scaled by 1 - 512/4096 = 0.875. Drum channels are exempt.
    if (!chan_is_drum(*pool.channels, v.channel) && pool.key_scaling != 0 && f != 0.0f)
        f *= 1.0f - static_cast<float>(pool.key_scaling * std::min<int>(v.key, 256)) / 4096.0f;
    v.volume_factor = f;
}

// The pan glides to its target block by block (the renderer); note-on sets it at once.
void pan(VoicePool& pool, Voice& v, bool set) {
    int p = std::clamp(channel_pan(pool, v), -64, 64);
    v.target_pan = static_cast<int8_t>(p);
    if (!set) return;
    v.current_pan = static_cast<int8_t>(p);
    // The gains are linear and add up to 1: pan -64 is all left, 0 gives 0.5 each, and 32 gives
    // 0.25 left and 0.75 right.
    v.gain_left = (64 - p) / 128.0f;
    v.gain_right = 1.0f - v.gain_left;
}

void reverb_send(VoicePool& pool, Voice& v) {
    v.reverb_send = channel_reverb_send(pool, v);
}

void chorus_send(VoicePool& pool, Voice& v) {
    v.chorus_send = channel_chorus_send(pool, v);
}

// No definition reads the controllers through modulators.
void sources(VoicePool&, Voice&) {}

}  // namespace

const VoiceModel DEFINITION_VOICE_MODEL = {true, cut,         release,     volume,
                                           pan,  reverb_send, chorus_send, sources};

void definition_note_on_melodic(VoicePool& pool, int c, int k, int vel, int ins_i) {
    const InstrumentTables& t = *pool.tables;
    Channel& ch = voice_channel(pool, c);
    const instrument_def& ins = *t.instruments[ins_i];
    // A SoundFont-form instrument with envelope index -1 takes its first envelope from the chosen
    // zone; other instruments must name a valid one.
    bool zone_env = ins.sf2_file && ins.envolv == -1;
    const envelope_def* env1 = envelope_at(t, ins.envolv);
    if (!zone_env && !env1) {
        pool.notes_dropped++;
        return;
    }
    // Must be read before last_key is overwritten below, or no note would ever glide.
    const Glide glide = glide_to(pool, ch, k);
    int zone = choose_zone(pool, ins, glide.zone_key, vel);
    const sample_def* sample = note_sample(pool, ins.zone_sample[zone]);
    if (!sample) return;
    ch.last_key = static_cast<uint8_t>(k);

    int n = voice_allocate(pool, c, k);
    Voice& v = pool.voices[n];
    voice_begin(v, c, k, vel, ins_i);
    v.sample = ins.zone_sample[zone];
    const sample_def& s = *sample;
    // The voice is already taken at this point, so it is marked ERR rather than left half set up.
    if (!s.datos) {
        v.state = ERR;
        return;
    }
    const zone_def& zd = ins.zones[zone];
    v.pitch_key = static_cast<int16_t>(melodic_pitch_key(ins, k));
    v.bend = ch.pitch_bend;
    v.cutoff_byte = ins.zone_cutoff[zone];
    // Cubing favours small values: r from 0 to 6 gives 0, 7 gives 1 and 15 gives 3375 >> 8 = 13.
    int r = synth_random(pool.rng) & 15;
    int jitter = r * r * r >> 8;
    v.resonance = static_cast<uint8_t>(ins.resonance + jitter);
    ch.resonance_jitter = static_cast<uint8_t>(jitter);
    v.exclusive_class = 0;
    v.drum_pan = 0;
    v.drum_chorus = v.drum_reverb = v.drum_pan_override = 0;
    // In cents: coarse 1 and fine -20 give 80.
    v.zone_tune = static_cast<int16_t>(zd.coarse_tune * 100 + zd.fine_tune);

    voice_setup_sample(pool, v, s);
    v.zone_level = ins.zone_level[zone] / 64.0f;
    v.filter_env_depth = ins.flt_env_depth / 128.0f;
    v.pitch_env_depth = ins.pitch_env_depth / 6.0f;
    v.glide_offset = glide.offset;
    v.glide_step = glide.step;
    v.looping = s.looped && zd.loop_on;
    v.filter_on = 1;
    // Comes after voice_setup_sample and the looping flag, since it shifts loop points already in
    // the voice and does nothing when looping is off.
    if (ins.sf2_file) apply_zone_loop(v, s, zd);

    setup_modulation(pool, v, instrument_modulator(t, ins));
    setup_envelopes(pool, v, zone_env ? env_words(zd.env) : env_words(*env1), ins.envolv2, ins.env_flt);
    voice_start(pool, n, s);
}

void definition_note_on_drum(VoicePool& pool, int c, int k, int vel, int d_i) {
    const InstrumentTables& t = *pool.tables;
    const Channel& ch = voice_channel(pool, c);
    const drum_def& d = *t.drums[d_i];
    const envelope_def* env1 = envelope_at(t, d.envolv);
    if (!env1) {
        pool.notes_dropped++;
        return;
    }
    const sample_def* sample = note_sample(pool, d.sample);
    if (!sample) return;
    int n = voice_allocate_drum(pool, c, k, d.exclusive_class);
    Voice& v = pool.voices[n];
    voice_begin(v, c, k, vel, d_i);
    v.sample = d.sample;
    const sample_def& s = *sample;
    if (!s.datos) {
        v.state = ERR;
        return;
    }
    // With drum_pitch at 64 and no transpose this equals the sample's root key; drum_pitch 66
    // raises it by two.
    v.pitch_key = static_cast<int16_t>(ch.drum_pitch[k] + s.root_key + d.transpose - 64);
    v.bend = ch.pitch_bend;
    v.cutoff_byte = d.cutoff;
    v.resonance = 0;
    v.exclusive_class = d.exclusive_class;
    v.drum_pan = d.pan;
    // These three keep the channel's value + 1 form, where 0 means not set.
    v.drum_chorus = ch.drum_chorus[k];
    v.drum_reverb = ch.drum_reverb[k];
    v.drum_pan_override = ch.drum_pan[k];
    v.zone_tune = 0;

    voice_setup_sample(pool, v, s);
    v.zone_level = d.level / 64.0f;
    v.filter_env_depth = d.flt_env_depth / 128.0f;
    v.pitch_env_depth = d.pitch_env_depth / 6.0f;
    v.glide_offset = v.glide_step = 0.0f;
    v.looping = s.looped;
    // On a drum channel the filter runs only for a drum with filter envelope depth; on other
    // channels it is on regardless.
    v.filter_on = d.flt_env_depth != 0 || !chan_is_drum(*pool.channels, c);
    setup_modulation(pool, v, DEFAULT_MODULATION);
    setup_envelopes(pool, v, env_words(*env1), d.envolv2, d.env_flt);
    voice_start(pool, n, s);
}
