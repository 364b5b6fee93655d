#include "synth/voices.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/errors.h"
#include "samples/sample_store.h"

const char* const voice_state_names[VOICE_STATES] = {"ACTI", "SUST", "RELE", "OVR1", "OVR2", "FREE", "ERR"};

namespace {

bool state_held(uint8_t s) {
    return s == ACTI || s == SUST || s == OVR1;
}
bool state_cuttable(uint8_t s) {
    return s == ACTI || s == SUST || s == RELE;
}

Channel& chan_of(VoicePool& pool, int c) {
    return pool.channels->chan[c];
}

// A voice replaced by a new note of its key or cut by its exclusive class; SoundFont voices are cut only
// by class, and release fast.
void cut_voice(Voice& v) {
    v.state = v.state == ACTI ? OVR1 : OVR2;
    if (v.sf2) return sf2_voice_cut(v.sf);
    for (Envelope* e : {&v.env1, &v.env2, &v.filter_env})
        env_enter(e, ENV_RELEASE, e->params[ENV_P_CUT_RELEASE]);
}

// The oldest position whose voice is no sibling of the note-on `note_id`, -1 when all are.
int oldest_stealable(const VoicePool& pool, uint32_t note_id) {
    for (int i = 0; i < pool.count; i++)
        if (note_id == 0 || pool.voices[pool.order[i]].note_id != note_id) return i;
    return -1;
}

// Walks the order list from the newest entry, cutting what the new note replaces, and takes the free voice
// nearest the oldest end, or else the oldest voice. Voices of the same note-on (`note_id`, 0 for none)
// are neither cut nor stolen; -1 when only they are left.
int allocate(VoicePool& pool, int c, int k, int exclusive_class, uint32_t note_id = 0) {
    int free_pos = -1;
    for (int i = pool.count - 1; i >= 0; i--) {
        Voice& v = pool.voices[pool.order[i]];
        if (!voice_in_use(v)) {
            free_pos = i;
            continue;
        }
        if (note_id != 0 && v.note_id == note_id) continue;
        bool by_class = exclusive_class != 0 && v.exclusive_class == exclusive_class;
        // A SoundFont voice of the same key was released by release_key already, or kept by the pedal.
        bool same_key = v.key == k && !v.sf2;
        if (v.channel == c && (same_key || by_class) && state_cuttable(v.state)) cut_voice(v);
    }
    int pos = free_pos >= 0 ? free_pos : oldest_stealable(pool, note_id);
    if (pos < 0) return -1;
    int n = pool.order[pos];
    voice_order_move(pool, pos, -1);
    return n;
}

// First position of the order list holding a voice whose key is still down (or cut while down).
int first_held_position(const VoicePool& pool) {
    for (int i = 0; i < pool.count; i++) {
        const Voice& v = pool.voices[pool.order[i]];
        if (voice_in_use(v) && state_held(v.state)) return i;
    }
    return -1;
}

int position_of(const VoicePool& pool, int n) {
    for (int i = 0; i < pool.count; i++)
        if (pool.order[i] == n) return i;
    return -1;
}

// Released voices move ahead of every voice still held, so they are stolen first.
void release_in_order(VoicePool& pool, int pos) {
    int j = first_held_position(pool);
    int n = pool.order[pos];
    if (j >= 0 && j < pos) voice_order_move(pool, pos, j);
    voice_release(pool, n);
}

void begin_voice(Voice& v, int c, int k, int vel, int instrument) {
    v.sample_data = nullptr;
    v.sf2 = 0;
    v.note_id = 0;
    v.state = ACTI;
    v.channel = static_cast<uint8_t>(c);
    v.key = static_cast<uint8_t>(k);
    v.velocity = static_cast<uint8_t>(vel);
    v.instrument = static_cast<int16_t>(instrument);
}

// The definition compiler guarantees valid sample indices; anything else is a program error.
void check_sample(const InstrumentTables& t, int s) {
    const int total_samples = t.total_samples;
    assert2(s >= 0 && s < total_samples);
}

const envelope_def* envelope_at(const InstrumentTables& t, int i) {
    return i >= 0 && i < t.total_dat_envolv ? t.envelopes[i] : nullptr;
}

const int16_t* env_words(const envelope_def& e) {
    return &e.delay;
}

// Fields common to melodic and drum voices once the sample is known.
void setup_sample(VoicePool& pool, Voice& v, const sample_def& s) {
    v.end = s.end_pos;
    v.position = SamplePos{0, static_cast<uint16_t>(pool.spline3 ? 0x8000 : 0)};
    v.loop_start = s.loop_start;
    v.loop_end = s.loop_end;
    v.loop_length = s.loop_length;
    v.previous_amplitude = 0.0f;
    v.ramp_started = 0;
    v.filter_state1 = v.filter_state2 = 0.0f;
    v.filter_coef1 = -1.0f;
    v.filter_coef2 = -2.0f;
    v.filter_gain = 0.0f;
    v.cutoff_index = 0.0f;
    v.filter_step = 0;
    v.step_used = 0;
    v.cutoff_spread = 0.9f + 0.025f * static_cast<float>(synth_random(pool.rng) % 8);
}

void setup_modulation(VoicePool& pool, Voice& v, const modulator_def& m) {
    v.vibrato_depth = m.pitch_depth;
    v.tremolo_depth = m.level_depth;
    osc_setup(&v.osc, pool.tab.blocks_per_second, m.rate, 0.0, m.delay, pool.rng);
    osc_compute_output(&v.osc);
}

// Envelope 1 gets the channel's attack offset before it starts; the others start as defined.
void setup_envelopes(VoicePool& pool, Voice& v, const int16_t* env1, int envolv2, int env_flt) {
    const InstrumentTables& t = *pool.tables;
    float bps = pool.tab.blocks_per_second;
    env_setup(&v.env1, bps, env1);
    int attack = v.env1.params[ENV_P_ATTACK] + pool.tab.attack_offset[chan_of(pool, v.channel).attack & 127];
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
    env_start(&v.env2, ENV_DELAY);
    env_start(&v.filter_env, ENV_DELAY);
}

// The formulas, then the data reference last: from then on the renderer mixes the voice.
void finish_voice(VoicePool& pool, int n, const sample_def& s) {
    voice_cutoff(pool, n);
    voice_volume(pool, n, true);
    voice_pan(pool, n, true);
    voice_reverb_send(pool, n);
    voice_chorus_send(pool, n);
    voice_echo_send(pool, n);
    voice_set_step(pool, n, 0);
    pool.voices[n].sample_data = s.datos;
}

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
    if (n < 2) return 0;
    int z = std::clamp(key + ins.transpose, 0, 127);
    if (ins.sf2_file) return choose_zone_sf2(ins, n, z, std::min(vel, pool.sf2_max_note_vel));
    for (int i = 0; i < n; i++)
        if (ins.zone_last_key[i] >= z) return i;
    return n - 1;
}

int melodic_pitch_key(const instrument_def& ins, int k) {
    int d = ins.key_divisor;
    if (d <= 1) return k + ins.transpose;
    return k / d + ins.transpose - 60 / d + 60;
}

// A SoundFont zone may shift the loop; a shifted loop that does not fit the sample plays without loop.
void apply_zone_loop(Voice& v, const sample_def& s, const zone_def& zd) {
    if (!v.looping || (zd.loop_start_ofs == 0 && zd.loop_end_ofs == 0)) return;
    int64_t start = int64_t{v.loop_start.whole} + zd.loop_start_ofs;
    int64_t end = int64_t{v.loop_end.whole} + zd.loop_end_ofs;
    if (start < INT32_MIN || end > INT32_MAX || !zone_loop_valid(s.length, int32_t(start), int32_t(end))) {
        v.looping = 0;
        return;
    }
    v.loop_start.whole = static_cast<int32_t>(start);
    v.loop_end.whole = static_cast<int32_t>(end);
    v.loop_length = v.loop_end - v.loop_start;
    v.end = v.loop_end;
}

enum : int {
    G_START = 0,
    G_END = 1,
    G_LOOP_START = 2,
    G_LOOP_END = 3,
    G_START_COARSE = 4,
    G_END_COARSE = 12,
    G_LOOP_START_COARSE = 45,
    G_FIXED_KEY = 46,
    G_FIXED_VELOCITY = 47,
    G_LOOP_END_COARSE = 50,
    G_SAMPLE_MODES = 54,
    G_EXCLUSIVE_CLASS = 57,
};

int32_t address_offset(const sf2_zone_def& z, int fine, int coarse) {
    return z.gen[fine] + 32768 * z.gen[coarse];
}

// Start, end and loop of a SoundFont zone. Modes 1 and 3 loop (3 until the release); a zone that does
// not loop plays to the sample's end, whatever loop points the sample has.
const int32_t WINDOW_CENTRE = 3;

void apply_sf2_addresses(Voice& v, const sample_def& s, const sf2_zone_def& z) {
    int32_t len = s.length;
    int32_t start = std::clamp(address_offset(z, G_START, G_START_COARSE), 0, std::max(len - 1, 0));
    int32_t end = std::clamp(len + address_offset(z, G_END, G_END_COARSE), start, len);
    int32_t loop_start = s.loop_start.whole + address_offset(z, G_LOOP_START, G_LOOP_START_COARSE);
    int32_t loop_end = s.loop_end.whole + address_offset(z, G_LOOP_END, G_LOOP_END_COARSE);
    int mode = z.gen[G_SAMPLE_MODES] & 3;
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

// One voice for one zone of a SoundFont note-on.
void start_sf2_voice(VoicePool& pool, int c, int k, int key, int vel, int zone, uint32_t note_id, bool drum,
                     int definition) {
    const InstrumentTables& t = *pool.tables;
    const sf2_zone_def& z = t.sf2_zones[zone];
    const Channel& ch = chan_of(pool, c);
    int exclusive_class = std::clamp<int>(z.gen[G_EXCLUSIVE_CLASS], 0, 255);
    int n = allocate(pool, c, k, exclusive_class, note_id);
    if (n < 0) return;
    Voice& v = pool.voices[n];
    begin_voice(v, c, k, vel, definition);
    v.sf2 = 1;
    v.note_id = note_id;
    v.sf2_zone = zone;
    v.sample = z.sample;
    check_sample(t, v.sample);
    const sample_def& s = *t.samples[v.sample];
    if (!s.datos) {
        v.state = ERR;
        return;
    }
    int pitch_key = z.gen[G_FIXED_KEY] >= 0 && z.gen[G_FIXED_KEY] <= 127 ? z.gen[G_FIXED_KEY] : key;
    int velocity =
        z.gen[G_FIXED_VELOCITY] >= 1 && z.gen[G_FIXED_VELOCITY] <= 127 ? z.gen[G_FIXED_VELOCITY] : vel;
    v.pitch_key = 0;
    v.zone_tune = sf2_zone_pitch_cents(z, pitch_key, s.root_key) + (drum ? (ch.drum_pitch[k] - 64) * 100 : 0);
    v.bend = ch.pitch_bend;
    v.cutoff_byte = 127;
    v.resonance = 0;
    v.exclusive_class = static_cast<uint8_t>(exclusive_class);
    v.drum_pan = 0;
    v.drum_chorus = drum ? ch.drum_chorus[k] : 0;
    v.drum_reverb = drum ? ch.drum_reverb[k] : 0;
    v.drum_pan_override = drum ? ch.drum_pan[k] : 0;
    setup_sample(pool, v, s);
    apply_sf2_addresses(v, s, z);
    v.zone_level = 1.0f;
    v.filter_env_depth = v.pitch_env_depth = 0.0f;
    v.glide_offset = v.glide_step = 0.0f;
    v.vibrato_depth = v.tremolo_depth = 0;
    for (Envelope* e : {&v.env1, &v.env2, &v.filter_env}) env_clear(e);
    sf2_voice_setup(v.sf, z, pitch_key, velocity, ch, pool.tab.blocks_per_second, pool.tab.sf2_substeps);
    v.filter_on = sf2_voice_filtered(v.sf);
    v.ramp_started = 1;  // the first block ramps up from silence
    finish_voice(pool, n, s);
}

// A new note of a key that still sounds on the channel releases the key's held voices first, as the
// reference player does with SoundFonts: overlapping repeats of a key then end at the first note-off
// that follows instead of each waiting for a note-off of its own.
void release_key(VoicePool& pool, int c, int k) {
    for (int n = 0; n < pool.count; n++) {
        const Voice& v = pool.voices[n];
        if (voice_in_use(v) && v.sf2 && state_held(v.state) && v.channel == c && v.key == k)
            release_in_order(pool, position_of(pool, n));
    }
}

// Every zone of the preset (or drum key) whose key and velocity ranges hold the note sounds.
void note_on_sf2(VoicePool& pool, int c, int k, int vel, int first, int count, int transpose, bool drum,
                 int definition) {
    const sf2_zone_def* zones = pool.tables->sf2_zones + first;
    int key = std::clamp(k + transpose, 0, 127);
    int zone_vel = std::min(vel, pool.sf2_max_note_vel);
    release_key(pool, c, k);
    uint32_t note_id = ++pool.note_serial;
    if (note_id == 0) note_id = ++pool.note_serial;
    for (int i = 0; i < count; i++) {
        const sf2_zone_def& z = zones[i];
        if (key >= z.key_lo && key <= z.key_hi && zone_vel >= z.vel_lo && zone_vel <= z.vel_hi)
            start_sf2_voice(pool, c, k, key, vel, first + i, note_id, drum, definition);
    }
}

void note_on_melodic(VoicePool& pool, int c, int k, int vel) {
    const InstrumentTables& t = *pool.tables;
    Channel& ch = chan_of(pool, c);
    int ins_i = find_instrument_or_bank0(pool.juego, ch.bank, ch.program);
    if (ins_i < 0 || ins_i >= t.total_instruments) {
        pool.notes_dropped++;
        return;
    }
    const instrument_def& ins = *t.instruments[ins_i];
    if (ins.sf2_count > 0) {
        chan_of(pool, c).last_key = static_cast<uint8_t>(k);
        return note_on_sf2(pool, c, k, vel, ins.sf2_first, ins.sf2_count, ins.transpose, false, ins_i);
    }
    bool zone_env = ins.sf2_file && ins.envolv == -1;
    const envelope_def* env1 = envelope_at(t, ins.envolv);
    if (!zone_env && !env1) {
        pool.notes_dropped++;
        return;
    }
    float g = 0.0f, glide_step = 0.0f;
    int zone_key = k;
    if (ch.portamento && ch.last_key != 255) {
        g = static_cast<float>((ch.last_key - k) * 100);
        float rate = pool.tab.portamento_rate[ch.portamento_time & 127];
        if (g < 0) glide_step = rate;
        if (g > 0) glide_step = -rate, zone_key = ch.last_key;
    }
    ch.last_key = static_cast<uint8_t>(k);

    int n = voice_allocate(pool, c, k);
    Voice& v = pool.voices[n];
    begin_voice(v, c, k, vel, ins_i);
    int zone = choose_zone(pool, ins, zone_key, vel);
    v.sample = ins.zone_sample[zone];
    check_sample(t, v.sample);
    const sample_def& s = *t.samples[v.sample];
    if (!s.datos) {
        v.state = ERR;
        return;
    }
    const zone_def& zd = ins.zones[zone];
    v.pitch_key = static_cast<int16_t>(melodic_pitch_key(ins, k));
    v.bend = ch.pitch_bend;
    v.cutoff_byte = ins.zone_cutoff[zone];
    int r = synth_random(pool.rng) & 15;
    int jitter = r * r * r >> 8;
    v.resonance = static_cast<uint8_t>(ins.resonance + jitter);
    ch.resonance_jitter = static_cast<uint8_t>(jitter);
    v.exclusive_class = 0;
    v.drum_pan = 0;
    v.drum_chorus = v.drum_reverb = v.drum_pan_override = 0;
    v.zone_tune = static_cast<int16_t>(zd.coarse_tune * 100 + zd.fine_tune);

    setup_sample(pool, v, s);
    v.zone_level = ins.zone_level[zone] / 64.0f;
    v.filter_env_depth = ins.flt_env_depth / 128.0f;
    v.pitch_env_depth = ins.pitch_env_depth / 6.0f;
    v.glide_offset = g;
    v.glide_step = glide_step;
    v.looping = s.looped && zd.loop_on;
    v.filter_on = 1;
    if (ins.sf2_file) apply_zone_loop(v, s, zd);

    setup_modulation(pool, v, instrument_modulator(t, ins));
    setup_envelopes(pool, v, zone_env ? env_words(zd.env) : env_words(*env1), ins.envolv2, ins.env_flt);
    finish_voice(pool, n, s);
}

void note_on_drum(VoicePool& pool, int c, int k, int vel) {
    const InstrumentTables& t = *pool.tables;
    const Channel& ch = chan_of(pool, c);
    int d_i = find_drum_or_kit0(pool.juego, ch.program, k);
    if (d_i >= 0 && d_i < t.total_drums && t.drums[d_i]->sf2_count > 0)
        return note_on_sf2(pool, c, k, vel, t.drums[d_i]->sf2_first, t.drums[d_i]->sf2_count, 0, true, d_i);
    if (d_i < 0 || d_i >= t.total_drums || !envelope_at(t, t.drums[d_i]->envolv)) {
        pool.notes_dropped++;
        return;
    }
    const drum_def& d = *t.drums[d_i];
    int n = voice_allocate_drum(pool, c, k, d.exclusive_class);
    Voice& v = pool.voices[n];
    begin_voice(v, c, k, vel, d_i);
    v.sample = d.sample;
    check_sample(t, v.sample);
    const sample_def& s = *t.samples[v.sample];
    if (!s.datos) {
        v.state = ERR;
        return;
    }
    v.pitch_key = static_cast<int16_t>(ch.drum_pitch[k] + s.root_key + d.transpose - 64);
    v.bend = ch.pitch_bend;
    v.cutoff_byte = d.cutoff;
    v.resonance = 0;
    v.exclusive_class = d.exclusive_class;
    v.drum_pan = d.pan;
    v.drum_chorus = ch.drum_chorus[k];
    v.drum_reverb = ch.drum_reverb[k];
    v.drum_pan_override = ch.drum_pan[k];
    v.zone_tune = 0;

    setup_sample(pool, v, s);
    v.zone_level = d.level / 64.0f;
    v.filter_env_depth = d.flt_env_depth / 128.0f;
    v.pitch_env_depth = d.pitch_env_depth / 6.0f;
    v.glide_offset = v.glide_step = 0.0f;
    v.looping = s.looped;
    v.filter_on = d.flt_env_depth != 0 || !chan_is_drum(*pool.channels, c);
    setup_modulation(pool, v, DEFAULT_MODULATION);
    setup_envelopes(pool, v, env_words(*envelope_at(t, d.envolv)), d.envolv2, d.env_flt);
    finish_voice(pool, n, s);
}

}  // namespace

void voices_init(VoicePool& pool, const RunSettings& settings) {
    synth_tables_build(pool.tab, settings.mixing_rate, settings.tam_blq);
    pool.count = std::clamp(settings.voice_count, 1, MAX_VOICES);
    voices_reset(pool);
}

void voices_reset(VoicePool& pool) {
    for (int i = 0; i < MAX_VOICES; i++) {
        Voice& v = pool.voices[i];
        v.sample_data = nullptr;
        v.state = FREE;
        v.number = static_cast<uint16_t>(i);
        pool.order[i] = static_cast<uint16_t>(i);
    }
    synth_random_seed(pool.rng);
}

int voice_allocate(VoicePool& pool, int channel, int key) {
    return allocate(pool, channel, key, 0);
}

int voice_allocate_drum(VoicePool& pool, int channel, int key, int exclusive_class) {
    return allocate(pool, channel, key, exclusive_class);
}

void voice_order_move(VoicePool& pool, int from, int to) {
    if (from == -1) from = pool.count - 1;
    if (to == -1) to = pool.count - 1;
    if (from < 0 || from >= pool.count || to < 0 || to >= pool.count || from == to) return;
    uint16_t n = pool.order[from];
    if (from < to)
        std::copy(pool.order + from + 1, pool.order + to + 1, pool.order + from);
    else
        std::copy_backward(pool.order + to, pool.order + from, pool.order + from + 1);
    pool.order[to] = n;
}

void voice_release(VoicePool& pool, int n) {
    Voice& v = pool.voices[n];
    if (v.state == OVR1) {
        v.state = OVR2;
        return;
    }
    if (chan_of(pool, v.channel).sustain) {
        v.state = SUST;
        return;
    }
    v.state = RELE;
    if (v.sf2) {
        // Sample mode 3 loops until the release, then plays on to the sample's end.
        if (v.looping && v.sf.loop_until_release) {
            v.looping = 0;
            v.end = v.sf.sample_end;
        }
        return sf2_voice_release(v.sf);
    }
    for (Envelope* e : {&v.env1, &v.env2, &v.filter_env}) env_start(e, ENV_RELEASE);
}

void voice_free(VoicePool& pool, int n) {
    Voice& v = pool.voices[n];
    v.sample_data = nullptr;
    if (v.state == SUST) v.state = FREE;
}

void note_on(VoicePool& pool, int channel, int key, int velocity) {
    assert2(pool.tables && pool.juego && pool.channels);
    if (channel < 0 || channel >= NUM_CHANNELS || key < 0 || key > 127 || velocity < 1 || velocity > 127)
        return;
    if (chan_is_drum(*pool.channels, channel))
        note_on_drum(pool, channel, key, velocity);
    else
        note_on_melodic(pool, channel, key, velocity);
}

// The voices a SoundFont note-on started release together.
void release_siblings(VoicePool& pool, uint32_t note_id) {
    for (int n = 0; n < pool.count; n++) {
        const Voice& v = pool.voices[n];
        if (voice_in_use(v) && v.note_id == note_id && state_held(v.state))
            release_in_order(pool, position_of(pool, n));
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
        if (sustained < 0) sustained = i;
    }
    return sustained;
}

void note_off(VoicePool& pool, int channel, int key) {
    int j = first_held_position(pool);
    if (j < 0) return;
    int i = note_off_position(pool, j, channel, key);
    if (i < 0) return;
    uint32_t note_id = pool.voices[pool.order[i]].note_id;
    release_in_order(pool, i);
    if (note_id != 0) release_siblings(pool, note_id);
}

void voices_release_channel(VoicePool& pool, int channel, unsigned state_mask) {
    for (int n = 0; n < pool.count; n++) {
        const Voice& v = pool.voices[n];
        bool selected =
            (v.state == ACTI && (state_mask & VREL_ACTI)) || (v.state == SUST && (state_mask & VREL_SUST));
        if (voice_in_use(v) && v.channel == channel && selected) release_in_order(pool, position_of(pool, n));
    }
}

void voices_pitch_bend(VoicePool& pool, int channel) {
    int16_t bend = chan_of(pool, channel).pitch_bend;
    for (int n = 0; n < pool.count; n++) {
        Voice& v = pool.voices[n];
        if (!voice_in_use(v) || v.channel != channel || (v.state != ACTI && v.state != SUST)) continue;
        v.bend = bend;
        voice_set_step(pool, n, 0);
    }
}

// A SoundFont voice whose zone's modulators read the channel's controllers takes their new values.
void voice_remodulate(VoicePool& pool, int n) {
    Voice& v = pool.voices[n];
    const InstrumentTables& t = *pool.tables;
    if (!v.sf2 || !v.sf.follows_controllers || v.sf2_zone < 0 || v.sf2_zone >= t.total_sf2_zones) return;
    sf2_voice_remodulate(v.sf, t.sf2_zones[v.sf2_zone], chan_of(pool, v.channel));
    // A filter the controllers close starts from rest; one they open keeps running, as it was.
    if (!v.filter_on && sf2_voice_filtered(v.sf)) {
        v.filter_on = 1;
        v.filter_state1 = v.filter_state2 = 0.0f;
    }
    voice_pan(pool, n, false);
    voice_reverb_send(pool, n);
    voice_chorus_send(pool, n);
}

void voices_update(VoicePool& pool, int channel, VoiceUpdate what) {
    if (what == VU_BEND) return voices_pitch_bend(pool, channel);
    for (int n = 0; n < pool.count; n++) {
        const Voice& v = pool.voices[n];
        if (!voice_in_use(v) || v.channel != channel || (v.state != ACTI && v.state != SUST)) continue;
        switch (what) {
            case VU_VOLUME:
                voice_volume(pool, n, false);
                break;
            case VU_EXPRESSION:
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
                voice_remodulate(pool, n);
                break;
            default:
                break;
        }
    }
}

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
    const Channel& ch = chan_of(pool, v.channel);
    if (v.sf2) {
        // CC7 and CC11 by the default concave curves: each its value squared.
        float vol = ch.volume / 127.0f, expression = ch.expression / 127.0f;
        v.volume_factor = vol * vol * expression * expression;
        return;
    }
    const float* curve = pool.tab.velocity_curve;
    float e = curve[v.velocity & 127];
    if (from_note_on) {
        v.filter_step = 0;
        v.velocity_brightness = 0.7f + 0.4f * e;
    }
    float f = e * curve[ch.expression & 127] * curve[ch.volume & 127];
    if (!chan_is_drum(*pool.channels, v.channel) && pool.key_scaling != 0 && f != 0.0f)
        f *= 1.0f - static_cast<float>(pool.key_scaling * std::min<int>(v.key, 256)) / 4096.0f;
    v.volume_factor = f;
}

void voice_pan(VoicePool& pool, int n, bool set) {
    Voice& v = pool.voices[n];
    int p = chan_of(pool, v.channel).pan + (v.drum_pan_override ? v.drum_pan_override - 65 : v.drum_pan);
    if (v.sf2) {
        int reach = static_cast<int>(v.sf.live_amount[SF2_LIVE_PAN]);
        int sf_pan = std::clamp(v.sf.pan + p * reach / 64, -500, 500);
        v.current_pan = v.target_pan = static_cast<int8_t>(sf_pan * 64 / 500);
        return sf2_pan_gains(sf_pan, &v.gain_left, &v.gain_right);
    }
    p = std::clamp(p, -64, 64);
    v.target_pan = static_cast<int8_t>(p);
    if (!set) return;
    v.current_pan = static_cast<int8_t>(p);
    v.gain_left = (64 - p) / 128.0f;
    v.gain_right = 1.0f - v.gain_left;
}

void voice_reverb_send(VoicePool& pool, int n) {
    Voice& v = pool.voices[n];
    int s = v.drum_reverb ? v.drum_reverb - 1 : chan_of(pool, v.channel).reverb_send;
    v.reverb_send = static_cast<float>(s * 0.005118110236220472);
    // A zone's send (0.1 %) in the scale where controller 91 at 127 gives 0.65 and the reference players 0.2
    // (by the default modulator's 200, which the zone may replace).
    if (v.sf2)
        v.reverb_send = v.reverb_send * v.sf.live_amount[SF2_LIVE_REVERB] / 200.0f + v.sf.reverb * 0.00325f;
}

void voice_chorus_send(VoicePool& pool, int n) {
    Voice& v = pool.voices[n];
    int s = v.drum_chorus ? v.drum_chorus - 1 : chan_of(pool, v.channel).chorus_send;
    v.chorus_send = s ? s / 128.0f : ENV_SILENCE;
    // A zone's send (0.1 %) in the scale where controller 93 at 127 gives 1 and the reference 0.2 (by the
    // default modulator's 200, which the zone may replace).
    if (v.sf2)
        v.chorus_send = v.chorus_send * v.sf.live_amount[SF2_LIVE_CHORUS] / 200.0f +
                        std::max<int>(v.sf.chorus, 0) * 0.005f;
}

void voice_echo_send(VoicePool& pool, int n) {
    Voice& v = pool.voices[n];
    const Channels& cs = *pool.channels;
    int send = cs.chan[v.channel].variation_send;
    v.echo_send = send / 128.0f;
    v.echo_on = send != 0 && cs.var_connection != 0 && chan_echo_active(cs);
}

void voice_cutoff(VoicePool& pool, int n) {
    Voice& v = pool.voices[n];
    v.cutoff = static_cast<float>(v.cutoff_byte * 347.244094488189);
    v.filter_step = 0;
    v.channel_cutoff_factor = pool.tab.semitone[chan_of(pool, v.channel).cutoff & 127];
}

// Totals outside the table's reach are clamped, and steps beyond 16.16 range saturate.
uint32_t voice_step(const VoicePool& pool, const Voice& v, int cents) {
    int64_t t = int64_t{cents} + v.bend + v.zone_tune + 100 * int64_t{v.pitch_key} +
                pool.tables->samples[v.sample]->tuning_cents + PITCH_OFFSET_CENTS;
    t = std::clamp<int64_t>(t, 0, 65535);
    double step = static_cast<double>(pool.tab.pitch_fine[t & 255]) * pool.tab.pitch_coarse[t >> 8];
    if (step >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(std::llrint(step));
}

void voice_set_step(VoicePool& pool, int n, int cents) {
    Voice& v = pool.voices[n];
    v.step = voice_step(pool, v, cents);
}
