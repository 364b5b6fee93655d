#include "synth/sf2_note.h"

#include <algorithm>

#include "instruments/sf2_generator_ids.h"
#include "samples/sample_store.h"

namespace {

const int NO_KEY = 255;

// Modulated offsets count in whole frames, each of the two generators truncated.
int32_t address_offset(const Sf2Modulated& m, int fine, int coarse) {
    return static_cast<int32_t>(m.gen[fine]) + 32768 * static_cast<int32_t>(m.gen[coarse]);
}

// Start, end and loop of a SoundFont zone. Modes 1 and 3 loop (3 until the release); a zone that does
// not loop plays to the sample's end, whatever loop points the sample has.
const int32_t WINDOW_CENTRE = 3;

void apply_sf2_addresses(Voice& v, const sample_def& s, const sf2_zone_def& z, const Sf2Modulated& m) {
    int32_t len = s.length;
    int32_t start = std::clamp(address_offset(m, GEN_START_OFS, GEN_START_COARSE), 0, std::max(len - 1, 0));
    int32_t end = std::clamp(len + address_offset(m, GEN_END_OFS, GEN_END_COARSE), start, len);
    int32_t loop_start = s.loop_start.whole + address_offset(m, GEN_LOOP_START_OFS, GEN_LOOP_START_COARSE);
    int32_t loop_end = s.loop_end.whole + address_offset(m, GEN_LOOP_END_OFS, GEN_LOOP_END_COARSE);
    int mode = z.gen[GEN_SAMPLE_MODES] & 3;
    // The eight-point window sounds the frame 3 after its first one. Over a lead of zero frames the
    // voice's positions move on by what the lead and the window leave, so that it sounds its first frame
    // at once as the reference player does: layers played at very different steps keep their phase
    // relation. The window then reaches LOOP_TAIL_FRAMES past the data, which the buffer holds.
    const int32_t shift = s.lead_frames > WINDOW_CENTRE ? s.lead_frames - WINDOW_CENTRE : 0;
    static_assert(EXTRA_FRAMES - WINDOW_CENTRE <= LOOP_TAIL_FRAMES);
    start += shift;
    end += shift;
    loop_start += shift;
    loop_end += shift;
    v.position.whole = start;
    v.sf.sample_end = SamplePos{end, 0};
    v.sf.loop_until_release = mode == 3;
    // Loops that end close to the sample's end are common; the guard frames after the data keep the
    // interpolation window inside the block.
    v.looping =
        (mode == 1 || mode == 3) && loop_start >= 0 && loop_end > loop_start && loop_end <= len + shift;
    if (!v.looping) {
        v.end = SamplePos{end, 0};
        return;
    }
    v.loop_start = SamplePos{loop_start, 0};
    v.loop_end = SamplePos{loop_end, 0};
    v.loop_length = v.loop_end - v.loop_start;
    v.end = v.loop_end;
}

// The zones of one instrument or drum key, and what their voices take from it.
struct NoteZones {
    int first, count, transpose;
    bool drum;
    int definition;
    int glide_from = NO_KEY;  // the key a portamento starts from (transposed as the note's key)
};

// A zone's fixed key, when it has one, instead of the note's.
int zone_key(const sf2_zone_def& z, int key) {
    return z.gen[GEN_FIXED_KEY] >= 0 && z.gen[GEN_FIXED_KEY] <= 127 ? z.gen[GEN_FIXED_KEY] : key;
}

// A voice starts at the pitch the zone gives the key it glides from, in the zone's own tuning (a zone that
// does not follow the keyboard does not glide), and moves to its own at the channel's portamento rate.
void start_glide(VoicePool& pool, Voice& v, const sf2_zone_def& z, const Sf2Modulated& m, int key, int from,
                 int sample_root_key) {
    v.sf.glide = v.sf.glide_step = v.sf.glide_now = 0.0f;
    if (from == NO_KEY) return;
    const float cents = static_cast<float>(sf2_zone_pitch_cents(z, m, zone_key(z, from), sample_root_key) -
                                           sf2_zone_pitch_cents(z, m, zone_key(z, key), sample_root_key));
    const float rate = pool.tab.portamento_rate[voice_channel(pool, v.channel).portamento_time & 127];
    v.sf.glide = cents;
    v.sf.glide_step = cents < 0.0f ? rate : -rate;
}

// One voice for one zone of a SoundFont note-on.
void start_voice(VoicePool& pool, int c, int k, int key, int vel, int zone, uint32_t note_id,
                 const NoteZones& nz) {
    const InstrumentTables& t = *pool.tables;
    const sf2_zone_def& z = t.sf2_zones[zone];
    const Channel& ch = voice_channel(pool, c);
    const bool drum = nz.drum;
    int pitch_key = zone_key(z, key);
    int velocity =
        z.gen[GEN_FIXED_VELOCITY] >= 1 && z.gen[GEN_FIXED_VELOCITY] <= 127 ? z.gen[GEN_FIXED_VELOCITY] : vel;
    Sf2Modulated m;
    sf2_modulate(m, z, pitch_key, velocity, ch);
    int exclusive_class = std::clamp(static_cast<int>(m.gen[GEN_EXCLUSIVE_CLASS]), 0, 255);
    int n = voice_allocate_layer(pool, c, k, exclusive_class, note_id);
    if (n < 0) return;
    Voice& v = pool.voices[n];
    voice_begin(v, c, k, vel, nz.definition);
    v.sf2 = 1;
    v.note_id = note_id;
    v.sf2_zone = zone;
    v.sample = z.sample;
    const sample_def& s = *t.samples[v.sample];
    if (!s.datos) {
        v.state = ERR;
        return;
    }
    v.pitch_key = 0;
    v.zone_tune =
        sf2_zone_pitch_cents(z, m, pitch_key, s.root_key) + (drum ? (ch.drum_pitch[k] - 64) * 100 : 0);
    v.bend = ch.pitch_bend;
    v.cutoff_byte = 127;
    v.resonance = 0;
    v.exclusive_class = static_cast<uint8_t>(exclusive_class);
    v.drum_pan = 0;
    v.drum_chorus = drum ? ch.drum_chorus[k] : 0;
    v.drum_reverb = drum ? ch.drum_reverb[k] : 0;
    v.drum_pan_override = drum ? ch.drum_pan[k] : 0;
    voice_setup_sample(pool, v, s);
    apply_sf2_addresses(v, s, z, m);
    v.zone_level = 1.0f;
    v.filter_env_depth = v.pitch_env_depth = 0.0f;
    v.glide_offset = v.glide_step = 0.0f;
    v.vibrato_depth = v.tremolo_depth = 0;
    for (Envelope* e : {&v.env1, &v.env2, &v.filter_env}) env_clear(e);
    sf2_voice_setup(v.sf, z, m, pitch_key, velocity, pool.tab.blocks_per_second, pool.tab.sf2_substeps);
    start_glide(pool, v, z, m, key, nz.glide_from, s.root_key);
    v.filter_on = sf2_voice_filtered(v.sf);
    v.ramp_started = 1;  // the first block ramps up from silence
    voice_start(pool, n, s);
}

bool zone_holds(const sf2_zone_def& z, int key, int vel) {
    return key >= z.key_lo && key <= z.key_hi && vel >= z.vel_lo && vel <= z.vel_hi;
}

// A zone the note would sound whose sample index names no sample keeps the whole note silent.
bool samples_named(VoicePool& pool, const NoteZones& nz, int key, int vel) {
    const sf2_zone_def* zones = pool.tables->sf2_zones + nz.first;
    for (int i = 0; i < nz.count; i++)
        if (zone_holds(zones[i], key, vel) && !note_sample(pool, zones[i].sample)) return false;
    return true;
}

// Every zone of the preset (or drum key) whose key and velocity ranges hold the note sounds. A new note
// of a key that still sounds on the channel releases the key's held voices first, as the reference
// player does with SoundFonts: overlapping repeats of a key then end at the first note-off that follows
// instead of each waiting for a note-off of its own. False when the note is not played.
bool note_on(VoicePool& pool, int c, int k, int vel, const NoteZones& nz) {
    const sf2_zone_def* zones = pool.tables->sf2_zones + nz.first;
    int key = std::clamp(k + nz.transpose, 0, 127);
    int zone_vel = std::min(vel, pool.sf2_max_note_vel);
    if (!samples_named(pool, nz, key, zone_vel)) return false;
    voices_release_key(pool, c, k, SF2_VOICE_MODEL);
    uint32_t note_id = ++pool.note_serial;
    if (note_id == 0) note_id = ++pool.note_serial;
    for (int i = 0; i < nz.count; i++)
        if (zone_holds(zones[i], key, zone_vel)) start_voice(pool, c, k, key, vel, nz.first + i, note_id, nz);
    return true;
}

// An exclusive class cuts fast; a new note of the key never cuts (the note-on released it already, or
// the pedal keeps it).
void cut(Voice& v) {
    sf2_voice_cut(v.sf);
}

void release(Voice& v) {
    // Sample mode 3 loops until the release, then plays on to the sample's end.
    if (v.looping && v.sf.loop_until_release) {
        v.looping = 0;
        v.end = v.sf.sample_end;
    }
    sf2_voice_release(v.sf);
}

// CC7 and CC11 by the default concave curves: each its value squared, together never above what a
// negative attenuation leaves (the sum of their centibels is limited at 0).
void volume(VoicePool& pool, Voice& v, bool) {
    const Channel& ch = voice_channel(pool, v.channel);
    float vol = ch.volume / 127.0f, expression = ch.expression / 127.0f;
    v.volume_factor = std::min(vol * vol * expression * expression, v.sf.volume_ceiling);
}

// The zone's pan plus the channel's, as far as the pan modulator reaches, at once and constant power.
void pan(VoicePool& pool, Voice& v, bool) {
    int reach = static_cast<int>(v.sf.live_amount[SF2_LIVE_PAN]);
    int sf_pan = std::clamp(v.sf.pan + channel_pan(pool, v) * reach / 64, -500, 500);
    v.current_pan = v.target_pan = static_cast<int8_t>(sf_pan * 64 / 500);
    sf2_pan_gains(sf_pan, &v.gain_left, &v.gain_right);
}

// A zone's send (0.1 %) in the scale where controller 91 at 127 gives 0.65 and the reference players 0.2
// (by the default modulator's 200, which the zone may replace).
void reverb_send(VoicePool& pool, Voice& v) {
    v.reverb_send = channel_reverb_send(pool, v) * v.sf.live_amount[SF2_LIVE_REVERB] / 200.0f +
                    sf2_zone_reverb_send(v.sf);
}

// A zone's send (0.1 %) in the scale where controller 93 at 127 gives 1 and the reference 0.2 (by the
// default modulator's 200, which the zone may replace).
void chorus_send(VoicePool& pool, Voice& v) {
    v.chorus_send = channel_chorus_send(pool, v) * v.sf.live_amount[SF2_LIVE_CHORUS] / 200.0f +
                    std::max<int>(v.sf.chorus, 0) * 0.005f;
}

// A voice whose zone's modulators read the channel's controllers takes their new values.
void remodulate(VoicePool& pool, Voice& v) {
    const InstrumentTables& t = *pool.tables;
    if (!v.sf.follows_controllers || v.sf2_zone < 0 || v.sf2_zone >= t.total_sf2_zones) return;
    sf2_voice_remodulate(v.sf, t.sf2_zones[v.sf2_zone], voice_channel(pool, v.channel));
    // A filter the controllers close starts from rest; one they open keeps running, as it was.
    if (!v.filter_on && sf2_voice_filtered(v.sf)) {
        v.filter_on = 1;
        v.filter_state1 = v.filter_state2 = 0.0f;
    }
    volume(pool, v, false);
    pan(pool, v, false);
    reverb_send(pool, v);
    chorus_send(pool, v);
}

// The key a melodic note glides from: controller 84's, once, whether portamento is on or not; else,
// with portamento on, the channel's last key.
int glide_source(Channel& ch) {
    if (ch.portamento_control <= 127) {
        const int key = ch.portamento_control;
        ch.portamento_control = NO_KEY;
        return key;
    }
    return ch.portamento ? ch.last_key : NO_KEY;
}

}  // namespace

const VoiceModel SF2_VOICE_MODEL = {false, cut, release, volume, pan, reverb_send, chorus_send, remodulate};

void sf2_note_on_melodic(VoicePool& pool, int c, int k, int vel, int ins_i) {
    const instrument_def& ins = *pool.tables->instruments[ins_i];
    Channel& ch = voice_channel(pool, c);
    NoteZones nz{ins.sf2_first, ins.sf2_count, ins.transpose, false, ins_i};
    const int from = glide_source(ch);
    if (from != NO_KEY && from != k) nz.glide_from = std::clamp(from + ins.transpose, 0, 127);
    if (note_on(pool, c, k, vel, nz)) ch.last_key = static_cast<uint8_t>(k);
}

void sf2_note_on_drum(VoicePool& pool, int c, int k, int vel, int d_i) {
    const drum_def& d = *pool.tables->drums[d_i];
    note_on(pool, c, k, vel, NoteZones{d.sf2_first, d.sf2_count, 0, true, d_i});
}
