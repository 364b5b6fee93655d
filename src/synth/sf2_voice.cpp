#include "synth/sf2_voice.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "instruments/sf2_generator_ids.h"

namespace {

const float PEAK_CENTIBELS = 960.0f;   // the volume envelope's range
const float ATTENUATION_SCALE = 0.4f;  // how the reference players scale initialAttenuation
// -7 dB: at the default main volume (-6 dB) a SoundFont plays as loud as in the reference player at its
// default gain (0.2), measured over every General MIDI program (bench/sf2_compare.py).
const float OUTPUT_LEVEL = 0.448f;
const int CB_TABLE_STEPS = 4;  // entries per centibel
const int CB_TABLE_MAX = 1440;
const float FILTER_OPEN_CENTS = 13000.0f;  // above this (about 14.5 kHz) an unmodulated zone is not filtered
const float KILL_RELEASE_TIMECENTS = -200.0f;
const float SHORTEST_NOTE_SECONDS = 0.010f;
const float NOISE_FLOOR = 0.00003f;  // -90 dB

struct CentibelTable {
    float gain[CB_TABLE_MAX * CB_TABLE_STEPS + 1];
    CentibelTable() {
        for (int i = 0; i <= CB_TABLE_MAX * CB_TABLE_STEPS; i++)
            gain[i] = static_cast<float>(std::pow(10.0, -i / (200.0 * CB_TABLE_STEPS)));
    }
};
const CentibelTable cb_table;

// The convex curve of the modulation envelope's attack, 1 + (20/48) log10(x): it rises at once and levels
// off, so a slow attack opens a filter sweep (or bends the pitch) mostly in its first moments.
const int CONVEX_STEPS = 256;
struct ConvexTable {
    float y[CONVEX_STEPS + 2];
    ConvexTable() {
        y[0] = 0.0f;
        for (int i = 1; i <= CONVEX_STEPS; i++)
            y[i] =
                std::max(0.0f, static_cast<float>(1.0 + 20.0 / 48.0 * std::log10(double(i) / CONVEX_STEPS)));
        y[CONVEX_STEPS + 1] = 1.0f;
    }
};
const ConvexTable convex_table;

float convex(float x) {
    float at = std::clamp(x, 0.0f, 1.0f) * CONVEX_STEPS;
    int i = static_cast<int>(at);
    return convex_table.y[i] + (at - i) * (convex_table.y[i + 1] - convex_table.y[i]);
}

float mod_envelope_output(const Sf2Envelope& e) {
    return e.stage == SF2_ENV_ATTACK ? convex(e.value) : e.value;
}

float seconds_of(float timecents) {
    return static_cast<float>(std::exp2(timecents / 1200.0));
}

// Step counts as the reference player takes them (sps: steps per second): a delay truncated, an attack
// or a release one step more than its truncated length, hold and decay rounded. Each range is clamped
// to what the SoundFont format allows.
int32_t delay_steps(float tc, float sps) {
    return static_cast<int32_t>(seconds_of(std::clamp(tc, -12000.0f, 5000.0f)) * sps);
}
int32_t ramp_steps(float tc, float lowest, float sps) {
    return 1 + static_cast<int32_t>(seconds_of(std::clamp(tc, lowest, 8000.0f)) * sps);
}
int32_t rounded_steps(float tc, float highest, float sps) {
    return static_cast<int32_t>(seconds_of(std::clamp(tc, -12000.0f, highest)) * sps + 0.5f);
}

// `volume`: the volume envelope, whose release is at least 15.6 ms long (-7200 timecents) (no clicks), as
// the reference has it.
void envelope_setup(Sf2Envelope& e, const float* g, int key, bool volume, float sps) {
    float key_offset = static_cast<float>(60 - key);
    e.value = 0.0f;
    e.stage = SF2_ENV_DELAY;
    e.blocks_left = delay_steps(g[0], sps);
    e.attack_step = 1.0f / static_cast<float>(ramp_steps(g[1], -12000.0f, sps));
    float hold = g[2] + g[6] * key_offset;
    e.hold_blocks = hold <= -32768.0f ? 0 : rounded_steps(hold, 5000.0f, sps);
    int32_t decay = rounded_steps(g[3] + g[7] * key_offset, 8000.0f, sps);
    e.decay_step = decay > 0 ? 1.0f / static_cast<float>(decay) : 2.0f;
    e.sustain = std::clamp(1.0f - g[4] / 1000.0f, 0.0f, 1.0f);
    e.release_step = 1.0f / static_cast<float>(ramp_steps(g[5], volume ? -7200.0f : -12000.0f, sps));
}

// What a step changes of an envelope, apart from the envelope itself so that a block's steps can keep
// it in registers.
struct EnvMoving {
    float value;
    int32_t blocks_left;
    int stage;
};

[[gnu::always_inline]] inline void envelope_advance(EnvMoving& m, const Sf2Envelope& e) {
    switch (m.stage) {
        case SF2_ENV_DELAY:
            if (m.blocks_left-- > 0) return;
            m.stage = SF2_ENV_ATTACK;
            [[fallthrough]];
        case SF2_ENV_ATTACK:
            m.value += e.attack_step;
            if (m.value + 0.5f * e.attack_step < 1.0f)
                return;  // a whole number of steps, whatever the rounding
            m.value = 1.0f;
            m.stage = SF2_ENV_HOLD;
            m.blocks_left = e.hold_blocks;
            return;
        case SF2_ENV_HOLD:
            if (m.blocks_left-- > 0) return;
            m.stage = SF2_ENV_DECAY;
            [[fallthrough]];
        case SF2_ENV_DECAY:
            m.value -= e.decay_step;
            if (m.value > e.sustain) return;
            m.value = e.sustain;
            m.stage = SF2_ENV_SUSTAIN;
            return;
        case SF2_ENV_RELEASE:
            m.value -= e.release_step;
            if (m.value > 0.5f * e.release_step)
                return;  // whole steps from full level, whatever the rounding
            m.value = 0.0f;
            m.stage = SF2_ENV_FINISHED;
            return;
        default:
            return;
    }
}

EnvMoving env_moving(const Sf2Envelope& e) {
    return EnvMoving{e.value, e.blocks_left, e.stage};
}

void env_store(Sf2Envelope& e, const EnvMoving& m) {
    e.value = m.value;
    e.blocks_left = m.blocks_left;
    e.stage = static_cast<uint8_t>(m.stage);
}

void envelope_step(Sf2Envelope& e) {
    EnvMoving m = env_moving(e);
    envelope_advance(m, e);
    env_store(e, m);
}

// The delay counts the steps that start before it has passed.
void lfo_setup(Sf2Lfo& l, float delay, float freq, float sps) {
    l.phase = l.value = 0.0f;
    const float frames =
        std::floor(seconds_of(std::clamp(delay, -12000.0f, 5000.0f)) * sps * SF2_STEP_FRAMES);
    l.delay_blocks = static_cast<int32_t>(std::ceil(frames / SF2_STEP_FRAMES));
    double hz = 8.176 * std::exp2(std::clamp(freq, -16000.0f, 4500.0f) / 1200.0);
    l.step = static_cast<float>(hz / sps);
}

// The same for an LFO: its phase, value and delay.
struct LfoMoving {
    float phase, value;
    int32_t delay_blocks;
};

[[gnu::always_inline]] inline void lfo_advance(LfoMoving& m, float step) {
    if (m.delay_blocks > 0) {
        m.delay_blocks--;
        return;
    }
    m.phase += step;
    // The step is well under a cycle, so the phase wraps rarely: a predictable branch instead of a
    // conversion to integer and back on every step (the same value: below 1 the integer part is 0).
    if (m.phase >= 1.0f) m.phase -= static_cast<float>(static_cast<int>(m.phase));
    // The triangle's three pieces by selection rather than by jumps.
    const float p = m.phase, q = 4.0f * p;
    const float rising = p < 0.25f ? q : 2.0f - q;
    m.value = p < 0.75f ? rising : q - 4.0f;
}

void lfo_step(Sf2Lfo& l) {
    LfoMoving m{l.phase, l.value, l.delay_blocks};
    lfo_advance(m, l.step);
    l.phase = m.phase;
    l.value = m.value;
    l.delay_blocks = m.delay_blocks;
}

// The resonance row whose peak above the pass band matches the zone's Q (centibels, less the 3 dB
// that a Q of 0 already has in the reference players' filter).
uint8_t resonance_row(int q_centibels) {
    double peak_db = q_centibels / 10.0 - 3.01;
    if (peak_db <= 0.92) return 0;
    double ripple = 1.0 - std::pow(10.0, -peak_db / 20.0);
    return static_cast<uint8_t>(std::clamp<long>(std::lrint((ripple - 0.1) / 0.05), 0, 15));
}

// A controller's value as the channel keeps it (those it does not keep read 0).
int controller_value(const Channel& ch, int n) {
    switch (n) {
        case 1:
            return ch.modulation;
        case 2:
            return ch.breath;
        case 7:
            return ch.volume;
        case 10:
            return ch.pan + 64;
        case 11:
            return ch.expression;
        case 64:
            return ch.sustain ? 127 : 0;
        case 91:
            return ch.reverb_send;
        case 93:
            return ch.chorus_send;
        default:
            return 0;
    }
}

struct NoteSources {
    int key, velocity;
    const Channel& ch;
};

// A modulator source mapped to its curve (SoundFont 2.01, 8.2): index, controller flag, direction,
// polarity, type. "No controller" counts as 1 (only a second source can be one: the import leaves out
// modulators whose primary source it is).
float mod_source(uint16_t src, const NoteSources& n) {
    int index = src & 0x7F;
    float x;
    if (src & 0x80) {
        x = controller_value(n.ch, index) / 128.0f;
    } else {
        switch (index) {
            case 0:
                return 1.0f;
            case 2:
                x = n.velocity / 128.0f;
                break;
            case 3:
                x = n.key / 128.0f;
                break;
            case 13:
                x = n.ch.pressure / 128.0f;
                break;
            case 14:
                x = n.ch.pitch_wheel / 16384.0f;
                break;
            case 16:
                x = n.ch.bend_range / 128.0f;
                break;
            default:
                return 0.0f;
        }
    }
    if (src & 0x100) x = 1.0f - x;
    float y;
    switch (src >> 10) {
        case 1:  // concave: 40 dB over the range, as an amplitude fraction
            y = x >= 0.999f ? 1.0f : std::min(1.0f, static_cast<float>(-40.0 / 96.0 * std::log10(1.0 - x)));
            break;
        case 2:  // convex: the mirror image
            y = x <= 0.001f ? 0.0f : 1.0f - std::min(1.0f, static_cast<float>(-40.0 / 96.0 * std::log10(x)));
            break;
        case 3:
            y = x >= 0.5f ? 1.0f : 0.0f;
            break;
        default:
            y = x;
            break;
    }
    return (src & 0x200) ? 2.0f * y - 1.0f : y;
}

// The default velocity to attenuation modulator, evaluated at note-on like the zone's own. The default
// velocity to cutoff modulator gives 0 in the reference player, and so does every modulator identical to
// it (fonts carry it to turn the default off): both are left out.
const sf2_mod_def DEFAULT_VELOCITY_ATTENUATION{0x0502, GEN_ATTENUATION, 0, 0, 960};
const sf2_mod_def DEFAULT_VELOCITY_CUTOFF{0x0102, GEN_FILTER_FC, 0x0C02, 0, -2400};

// In Sf2LiveModulator order.
const sf2_mod_def LIVE_DEFAULTS[SF2_LIVE_MODULATORS] = {
    {0x0081, GEN_VIB_LFO_TO_PITCH, 0, 0, 50},  // controller 1, linear
    {0x000D, GEN_VIB_LFO_TO_PITCH, 0, 0, 50},  // channel pressure, linear
    {0x028A, GEN_PAN, 0, 0, 500},              // controller 10, bipolar
    {0x00DB, GEN_REVERB_SEND, 0, 0, 200},      // controller 91
    {0x00DD, GEN_CHORUS_SEND, 0, 0, 200},      // controller 93
};

bool replaces(const sf2_mod_def& m, const sf2_mod_def& d) {
    return m.src == d.src && m.dest == d.dest && m.amt_src == d.amt_src;
}

// An instrument-level modulator identical to a default replaces its amount; a preset-level one adds to it.
void take_amount(float& amount, const sf2_mod_def& mod) {
    amount = mod.preset_level ? amount + mod.amount : mod.amount;
}

// A zone modulator identical to one of the live defaults sets the live amount.
bool sets_live(Sf2Modulated& m, const sf2_mod_def& mod) {
    for (int i = 0; i < SF2_LIVE_MODULATORS; i++) {
        if (replaces(mod, LIVE_DEFAULTS[i])) {
            take_amount(m.live_amount[i], mod);
            return true;
        }
    }
    return false;
}

float mod_output(const sf2_mod_def& mod, float amount, const NoteSources& n) {
    float out = amount * mod_source(mod.src, n) * mod_source(mod.amt_src, n);
    return mod.trans == 2 ? std::fabs(out) : out;
}

void release_from(Sf2Envelope& e, float release_step, bool volume) {
    if (e.stage == SF2_ENV_FINISHED) return;
    // An attack is linear in amplitude; the release continues from the same amplitude in decibels.
    if (volume && e.stage <= SF2_ENV_ATTACK)
        e.value = e.value <= 0.0f
                      ? 0.0f
                      : std::clamp(1.0f + 200.0f * std::log10(e.value) / PEAK_CENTIBELS, 0.0f, 1.0f);
    // The modulation envelope's convex attack: its release starts from the output it had reached.
    if (!volume) e.value = mod_envelope_output(e);
    e.release_step = release_step;
    e.stage = SF2_ENV_RELEASE;
}

}  // namespace

namespace {

// The table's entry for an attenuation (1 at or below 0 cB, 0 from the table's end on: the entries
// beside it).
const float UNIT_GAIN = 1.0f, NO_GAIN = 0.0f;
const float* centibel_entry(float centibels) {
    if (centibels <= 0.0f) return &UNIT_GAIN;
    if (centibels >= CB_TABLE_MAX) return &NO_GAIN;
    return &cb_table.gain[static_cast<int>(centibels * CB_TABLE_STEPS + 0.5f)];
}

}  // namespace

float sf2_centibel_gain(float centibels) {
    return *centibel_entry(centibels);
}

void sf2_pan_gains(int pan, float* left, float* right) {
    double angle = (std::clamp(pan, -500, 500) + 500) / 1000.0 * 1.5707963267948966;
    *left = static_cast<float>(std::cos(angle));
    *right = static_cast<float>(std::sin(angle));
}

int sf2_zone_pitch_cents(const sf2_zone_def& z, const Sf2Modulated& m, int key, int sample_root_key) {
    int root = z.gen[GEN_ROOT_OVERRIDE] >= 0 && z.gen[GEN_ROOT_OVERRIDE] <= 127 ? z.gen[GEN_ROOT_OVERRIDE]
                                                                                : sample_root_key;
    const float* g = m.gen;
    return static_cast<int>(std::lrint(g[GEN_SCALE_TUNING] * static_cast<float>(key - root) +
                                       100.0f * static_cast<float>(sample_root_key) +
                                       100.0f * g[GEN_COARSE_TUNE] + g[GEN_FINE_TUNE]));
}

float sf2_zone_reverb_send(const Sf2VoiceState& s) {
    return s.reverb * 0.00325f;
}

bool sf2_voice_filtered(const Sf2VoiceState& s) {
    return s.fc_cents < FILTER_OPEN_CENTS || s.mod_env_to_fc != 0.0f || s.mod_lfo_to_fc != 0.0f;
}

namespace {

bool reads_controllers(uint16_t src) {
    return (src & 0x80) || (src & 0x7F) == 13 || (src & 0x7F) == 14;  // a controller, pressure, the wheel
}

// Whether one of the zone's modulators must be evaluated again when a controller changes (those that
// replace a live default are followed by the voice's controls already).
bool follows_controllers(const sf2_zone_def& z) {
    for (int i = 0; i < z.mod_count; i++) {
        const sf2_mod_def& mod = z.mods[i];
        bool live = std::any_of(std::begin(LIVE_DEFAULTS), std::end(LIVE_DEFAULTS),
                                [&](const sf2_mod_def& d) { return replaces(mod, d); });
        if (!live && (reads_controllers(mod.src) || reads_controllers(mod.amt_src))) return true;
    }
    return false;
}

// The controls the modulators can move while the note sounds.
void set_controls(Sf2VoiceState& s, const Sf2Modulated& m, const sf2_zone_def& z) {
    const float* g = m.gen;
    const float attenuation = g[GEN_ATTENUATION];
    const float boost = attenuation < 0.0f ? std::pow(10.0f, -attenuation / 200.0f) : 1.0f;
    s.gain = OUTPUT_LEVEL * z.level * sf2_centibel_gain(attenuation) * boost;
    s.volume_ceiling = 1.0f / boost;
    s.fc_cents = std::clamp(g[GEN_FILTER_FC], 1500.0f, 13500.0f);
    s.mod_env_to_pitch = g[GEN_MOD_ENV_TO_PITCH];
    s.mod_env_to_fc = g[GEN_MOD_ENV_TO_FC];
    s.vib_to_pitch = g[GEN_VIB_LFO_TO_PITCH];
    s.mod_lfo_to_pitch = g[GEN_MOD_LFO_TO_PITCH];
    s.mod_lfo_to_fc = g[GEN_MOD_LFO_TO_FC];
    s.mod_lfo_to_volume = g[GEN_MOD_LFO_TO_VOLUME];
    std::copy(m.live_amount, m.live_amount + SF2_LIVE_MODULATORS, s.live_amount);
    s.pan = static_cast<int16_t>(std::clamp(g[GEN_PAN], -500.0f, 500.0f));
    s.reverb = static_cast<int16_t>(std::clamp(g[GEN_REVERB_SEND], 0.0f, 1000.0f));
    s.chorus = static_cast<int16_t>(std::clamp(g[GEN_CHORUS_SEND], 0.0f, 1000.0f));
    // A voice that may be modulated again keeps both running: a controller can give them a depth.
    s.mod_env_read = s.follows_controllers || s.mod_env_to_pitch != 0.0f || s.mod_env_to_fc != 0.0f;
    s.mod_lfo_read = s.follows_controllers || s.mod_lfo_to_pitch != 0.0f || s.mod_lfo_to_fc != 0.0f ||
                     s.mod_lfo_to_volume != 0.0f;
    const float q = std::clamp(g[GEN_FILTER_Q], 0.0f, 960.0f);
    s.q_row = resonance_row(static_cast<int>(q));
    // A resonance of Q dB costs Q/2 dB of level (SoundFont 2.01, as the reference players apply it), whether
    // or not the cutoff is low enough for us to run the filter.
    s.gain *= sf2_centibel_gain(0.5f * q);
}

}  // namespace

void sf2_modulate(Sf2Modulated& m, const sf2_zone_def& z, int key, int velocity, const Channel& ch) {
    const NoteSources n{key, velocity, ch};
    for (int i = 0; i < SF2_GENERATORS; i++) m.gen[i] = z.gen[i];
    m.gen[GEN_ATTENUATION] *= ATTENUATION_SCALE;  // the generator only; modulators add true centibels
    for (int i = 0; i < SF2_LIVE_MODULATORS; i++) m.live_amount[i] = LIVE_DEFAULTS[i].amount;
    float velocity_attenuation = DEFAULT_VELOCITY_ATTENUATION.amount;
    for (int i = 0; i < z.mod_count; i++) {
        const sf2_mod_def& mod = z.mods[i];
        if (mod.dest >= SF2_GENERATORS) continue;  // links to other modulators are not followed
        if (sets_live(m, mod) || replaces(mod, DEFAULT_VELOCITY_CUTOFF)) continue;
        if (replaces(mod, DEFAULT_VELOCITY_ATTENUATION))
            take_amount(velocity_attenuation, mod);
        else
            m.gen[mod.dest] += mod_output(mod, mod.amount, n);
    }
    m.gen[GEN_ATTENUATION] += mod_output(DEFAULT_VELOCITY_ATTENUATION, velocity_attenuation, n);
    // Negative only as far as volume and expression can take back (`volume_ceiling`).
    m.gen[GEN_ATTENUATION] = std::clamp(m.gen[GEN_ATTENUATION], -PEAK_CENTIBELS, 1440.0f);
}

void sf2_voice_setup(Sf2VoiceState& s, const sf2_zone_def& z, const Sf2Modulated& m, int key, int velocity,
                     float bps, int substeps) {
    const float* g = m.gen;
    s.key = static_cast<uint8_t>(std::clamp(key, 0, 127));
    s.velocity = static_cast<uint8_t>(std::clamp(velocity, 0, 127));
    s.follows_controllers = follows_controllers(z);
    s.substeps = static_cast<uint8_t>(std::clamp(substeps, 1, 255));
    s.per_step = 1.0f / static_cast<float>(s.substeps);
    const float sps = bps * static_cast<float>(s.substeps);
    s.steps_per_second = sps;
    s.release_pending = 0;
    s.steps_played = 0;
    s.shortest_steps = static_cast<int32_t>(std::ceil(SHORTEST_NOTE_SECONDS * sps));
    envelope_setup(s.vol, g + GEN_VOL_ENV_DELAY, key, true, sps);
    envelope_setup(s.mod, g + GEN_MOD_ENV_DELAY, key, false, sps);
    lfo_setup(s.vib, g[GEN_VIB_LFO_DELAY], g[GEN_VIB_LFO_FREQ], sps);
    lfo_setup(s.mod_lfo, g[GEN_MOD_LFO_DELAY], g[GEN_MOD_LFO_FREQ], sps);
    set_controls(s, m, z);
}

void sf2_voice_remodulate(Sf2VoiceState& s, const sf2_zone_def& z, const Channel& ch) {
    Sf2Modulated m;
    sf2_modulate(m, z, s.key, s.velocity, ch);
    set_controls(s, m, z);
}

namespace {

void release_now(Sf2VoiceState& s, bool cut) {
    float vol_step = s.vol.release_step, mod_step = s.mod.release_step;
    if (cut) {
        float step =
            1.0f / static_cast<float>(ramp_steps(KILL_RELEASE_TIMECENTS, -12000.0f, s.steps_per_second));
        vol_step = std::max(step, vol_step);
        mod_step = std::max(step, mod_step);
    }
    release_from(s.vol, vol_step, true);
    release_from(s.mod, mod_step, false);
}

void release_or_wait(Sf2VoiceState& s, bool cut) {
    if (s.steps_played >= s.shortest_steps)
        release_now(s, cut);
    else if (s.release_pending != 2)
        s.release_pending = cut ? 2 : 1;
}

}  // namespace

void sf2_voice_release(Sf2VoiceState& s) {
    release_or_wait(s, false);
}

void sf2_voice_cut(Sf2VoiceState& s) {
    release_or_wait(s, true);
}

namespace {

// The steps of a block while no release waits, with what they change in registers: the state's stage
// bytes would otherwise make every store reload the floats around them.
// The modulation envelope and LFO are stepped only where something reads them (`MOD_ENV`, `MOD_LFO`): a
// depth of 0 takes nothing from them, whatever they hold, and their sums stay 0.
template <bool MOD_ENV, bool MOD_LFO>
void step_block(Sf2VoiceState& s, float& mod_sum, float& vib_sum, float& mod_lfo_sum) {
    EnvMoving vol = env_moving(s.vol), mod = env_moving(s.mod);
    LfoMoving vib{s.vib.phase, s.vib.value, s.vib.delay_blocks};
    LfoMoving mod_lfo{s.mod_lfo.phase, s.mod_lfo.value, s.mod_lfo.delay_blocks};
    const float vib_step = s.vib.step, mod_lfo_step = s.mod_lfo.step;
    const int substeps = s.substeps;
    for (int i = 0; i < substeps; i++) {
        envelope_advance(vol, s.vol);
        lfo_advance(vib, vib_step);
        vib_sum += vib.value;
        if constexpr (MOD_ENV) {
            envelope_advance(mod, s.mod);
            mod_sum += mod.stage == SF2_ENV_ATTACK ? convex(mod.value) : mod.value;
        }
        if constexpr (MOD_LFO) {
            lfo_advance(mod_lfo, mod_lfo_step);
            mod_lfo_sum += mod_lfo.value;
        }
    }
    s.steps_played += substeps;
    env_store(s.vol, vol);
    s.vib.phase = vib.phase;
    s.vib.value = vib.value;
    s.vib.delay_blocks = vib.delay_blocks;
    if constexpr (MOD_ENV) env_store(s.mod, mod);
    if constexpr (MOD_LFO) {
        s.mod_lfo.phase = mod_lfo.phase;
        s.mod_lfo.value = mod_lfo.value;
        s.mod_lfo.delay_blocks = mod_lfo.delay_blocks;
    }
}

// A block in which a note-off or cut that waited for the shortest note may start its release.
[[gnu::noinline]] void step_block_pending(Sf2VoiceState& s, float& mod_sum, float& vib_sum,
                                          float& mod_lfo_sum) {
    for (int i = 0; i < s.substeps; i++) {
        if (s.release_pending && s.steps_played >= s.shortest_steps) {
            release_now(s, s.release_pending == 2);
            s.release_pending = 0;
        }
        s.steps_played++;
        envelope_step(s.vol);
        envelope_step(s.mod);
        lfo_step(s.vib);
        lfo_step(s.mod_lfo);
        mod_sum += mod_envelope_output(s.mod);
        vib_sum += s.vib.value;
        mod_lfo_sum += s.mod_lfo.value;
    }
}

}  // namespace

bool sf2_voice_step(Sf2VoiceState& s) {
    float mod_sum = 0.0f, vib_sum = 0.0f, mod_lfo_sum = 0.0f;
    if (s.release_pending)
        step_block_pending(s, mod_sum, vib_sum, mod_lfo_sum);
    else if (s.mod_env_read)
        s.mod_lfo_read ? step_block<true, true>(s, mod_sum, vib_sum, mod_lfo_sum)
                       : step_block<true, false>(s, mod_sum, vib_sum, mod_lfo_sum);
    else
        s.mod_lfo_read ? step_block<false, true>(s, mod_sum, vib_sum, mod_lfo_sum)
                       : step_block<false, false>(s, mod_sum, vib_sum, mod_lfo_sum);
    const float per_step = s.per_step;
    s.mod_out = mod_sum * per_step;
    s.vib_mean = vib_sum * per_step;
    s.mod_lfo_mean = mod_lfo_sum * per_step;
    s.glide_now = s.glide;
    const float glided = s.glide + s.glide_step;
    s.glide = s.glide * glided <= 0.0f ? 0.0f : glided;  // ends where it would pass the note's pitch
    float lfo_cb = -s.mod_lfo.value * s.mod_lfo_to_volume;
    if (s.vol.stage <= SF2_ENV_ATTACK) {
        s.level_entry = centibel_entry(lfo_cb);
        s.amplitude = s.vol.value * *s.level_entry;
    } else {
        s.level_entry = centibel_entry(PEAK_CENTIBELS * (1.0f - s.vol.value) + lfo_cb);
        s.amplitude = *s.level_entry;
    }
    // After its attack a voice whose level (envelope, attenuation, velocity) is below the noise floor is
    // over, as in the reference players: fewer voices to mix, and none stolen for nothing.
    return s.vol.stage != SF2_ENV_FINISHED &&
           (s.vol.stage < SF2_ENV_DECAY || s.amplitude * s.gain > NOISE_FLOOR * OUTPUT_LEVEL);
}
