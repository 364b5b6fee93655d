/*
 * Keeps the state of the MIDI channels and turns channel and system exclusive messages into
 * changes of that state and calls to the voices and effects. Messages enter through chan_message
 * and chan_sysex, which pick the handler; it stores the new value first and then notifies the
 * voices, so that they can read it from the channel. The sinks are optional callbacks, and the
 * state is kept even when none is set. Bank and parameter numbers are only remembered until the
 * program change or data entry that uses them.
 */
#include "synth/channels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// GS messages number the parts by block, not by channel: block 0 is channel index 9, the usual
// drum channel, blocks 1 to 9 are channels 0 to 8, and the rest match.
const uint8_t GS_PART_MAP[NUM_CHANNELS] = {9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15};

void notify_voices(Channels& cs, int n, VoiceUpdate what) {
    if (cs.voices.update) cs.voices.update(cs.voices.ctx, n, what);
}

void voices_release(Channels& cs, int n, unsigned states) {
    if (cs.voices.release) cs.voices.release(cs.voices.ctx, n, states);
}

void set_drum_channel(Channels& cs, int n, bool drum) {
    if (drum)
        cs.drum_mask |= uint16_t(1u << n);
    else
        cs.drum_mask &= uint16_t(~(1u << n));
}

// Gives a value to the parameter last selected by controllers 98 to 101. Selecting one kind sets
// the other to RPN_NONE, so a data entry reaches either an RPN or an NRPN. The new bend range
// takes effect at the next pitch bend message.
void data_entry(Channels& cs, int n, int val) {
    Channel& c = cs.chan[n];
    if (c.rpn == 0x0000) c.bend_range = uint8_t(val);
    const int rr = c.nrpn & 0x7F;
    switch (c.nrpn) {
        case 0x0120:
            c.cutoff = uint8_t(val);
            notify_voices(cs, n, VU_CUTOFF);
            return;
        case 0x0121:
            c.resonance = uint8_t(val);
            notify_voices(cs, n, VU_CUTOFF);  // the voices rebuild their filter with it
            return;
        case 0x0163:
            c.attack = uint8_t(val);
            return;
        default:
            break;
    }
    // The per-drum parameters hold the key in the low byte: 0x1824 sets drum_pitch[36]. A low byte
    // above 127 is no key, and RPN_NONE means nothing is selected.
    if (c.nrpn == RPN_NONE || (c.nrpn & 0x80)) return;
    switch (c.nrpn >> 8) {
        case 0x18:
            c.drum_pitch[rr] = uint8_t(val);
            break;
        case 0x1C:
            // Stored one higher, because 0, the value the constructor gives, has to stay distinct
            // from a received 0. A value of 0 becomes 1 and 127 becomes 128; readers must take the
            // 1 off.
            c.drum_pan[rr] = uint8_t(val + 1);
            break;
        case 0x1D:
            c.drum_reverb[rr] = uint8_t(val + 1);
            break;
        case 0x1E:
            c.drum_chorus[rr] = uint8_t(val + 1);
            break;
        default:
            break;
    }
}

// The field is a reference into the channel, and it is written before the voices are told.
void set_send(Channels& cs, int n, uint8_t& field, int val, VoiceUpdate what) {
    field = uint8_t(val);
    notify_voices(cs, n, what);
}

}  // namespace

void chan_bank_select(Channels& cs, int n, int val) {
    // Takes effect only when chan_program copies it, so a bank select alone leaves the current
    // instrument as it is.
    cs.chan[n].pending_bank = uint8_t(val);
    // XG: bank 127 turns the channel into a drum channel.
    if (cs.xg_mode && val == 127) set_drum_channel(cs, n, true);
}

Channel::Channel() {
    std::memset(drum_pitch, 64, sizeof drum_pitch);
    std::memset(drum_pan, 0, sizeof drum_pan);
    std::memset(drum_reverb, 0, sizeof drum_reverb);
    std::memset(drum_chorus, 0, sizeof drum_chorus);
}

Channels::Channels() {
    std::memcpy(gs_part_map, GS_PART_MAP, sizeof gs_part_map);
}

void chan_note_on(Channels& cs, int n, int key, int vel) {
    // In MIDI a note on with velocity 0 is a note off. It is handled before the channel mask, so
    // notes already sounding on a masked channel can still end.
    if (vel == 0) {
        chan_note_off(cs, n, key);
        return;
    }
    if (!((cs.channel_mask >> n) & 1)) return;
    cs.note_ons_block++;
    if (cs.voices.note_on) cs.voices.note_on(cs.voices.ctx, n, key, vel);
}

void chan_note_off(Channels& cs, int n, int key) {
    if (cs.voices.note_off) cs.voices.note_off(cs.voices.ctx, n, key);
}

// Volume, pan, the sends, program, bank and bend range are left alone. No voice is told here, so
// the caller must do that for sounding notes.
void chan_reset_controllers(Channel& c) {
    c.sustain = 0;
    c.modulation = 0;
    c.expression = 127;
    c.portamento = 0;
    c.portamento_time = 0;
    // Controller values from messages go up to 127, so 255 cannot be mistaken for a received key.
    c.portamento_control = 255;
    c.pitch_bend = 0;
    // The wheel's centre, which has to agree with the bend of 0 cents above.
    c.pitch_wheel = 8192;
    c.pressure = 0;
    c.breath = 0;
}

namespace {

// What a SoundFont zone's modulators can read of the channel's controllers (a reset also moves the wheel
// and the pressure).
std::array<int, 10> modulator_sources(const Channel& c) {
    return {c.modulation, c.breath,      c.volume,      c.pan,         c.expression,
            c.sustain,    c.reverb_send, c.chorus_send, c.pitch_wheel, c.pressure};
}

void apply_controller(Channels& cs, int n, int num, int val) {
    Channel& c = cs.chan[n];
    switch (num) {
        case 0:
            chan_bank_select(cs, n, val);
            break;
        case 1:
            c.modulation = uint8_t(val);
            break;
        case 2:
            c.breath = uint8_t(val);
            break;
        case 5:
            c.portamento_time = uint8_t(val);
            break;
        case 6:
            data_entry(cs, n, val);
            break;
        case 7:
            set_send(cs, n, c.volume, val, VU_VOLUME);
            break;
        case 10:
            // Pan is kept as -64 to 63 with 0 in the centre. Unlike the sends, an unchanged value
            // does not reach the voices.
            if (c.pan != val - 64) {
                c.pan = int16_t(val - 64);
                notify_voices(cs, n, VU_PAN);
            }
            break;
        case 11:
            set_send(cs, n, c.expression, val, VU_EXPRESSION);
            break;
        case 64:
            // The pedal is down from 64 up. Lifting it releases the notes that only the pedal was
            // holding.
            c.sustain = val >= 64;
            if (!c.sustain) voices_release(cs, n, VREL_SUST);
            break;
        case 65:
            c.portamento = val >= 64;
            break;
        case 84:
            c.portamento_control = uint8_t(val);
            break;
        case 91:
            set_send(cs, n, c.reverb_send, val, VU_REVERB);
            break;
        case 93:
            set_send(cs, n, c.chorus_send, val, VU_CHORUS);
            break;
        case 94:
            set_send(cs, n, c.variation_send, val, VU_ECHO);
            break;
        case 98:
            // The number arrives in two halves: controller 99 with 0x18 and controller 98 with
            // 0x24 make 0x1824, in either order. Each half keeps the other's byte.
            c.rpn = RPN_NONE;
            c.nrpn = uint16_t((c.nrpn & 0xFF00) | val);
            break;
        case 99:
            c.rpn = RPN_NONE;
            c.nrpn = uint16_t((c.nrpn & 0x00FF) | (val << 8));
            break;
        case 100:
            // The same two halves for an RPN. Controllers 101 and 100, both with 0, select 0x0000,
            // after which a data entry of 12 sets a bend range of 12 semitones.
            c.nrpn = RPN_NONE;
            c.rpn = uint16_t((c.rpn & 0xFF00) | val);
            break;
        case 101:
            c.nrpn = RPN_NONE;
            c.rpn = uint16_t((c.rpn & 0x00FF) | (val << 8));
            break;
        case 120: {
            // Released, not cut: the pedal is treated as up only while the voices take their note off.
            const uint8_t pedal = c.sustain;
            c.sustain = 0;
            voices_release(cs, n, VREL_ACTI | VREL_SUST);
            c.sustain = pedal;
            break;
        }
        case 121: {
            // The voices follow the reset: held notes lose their bend, pedal-held ones the pedal.
            const bool pedal = c.sustain;
            chan_reset_controllers(c);
            notify_voices(cs, n, VU_BEND);
            if (pedal) voices_release(cs, n, VREL_SUST);
            break;
        }
        // These all end the held notes, but the pedal stays as it is and the release does not ask
        // for VREL_SUST.
        case 123:
        case 124:
        case 125:
        case 126:
        case 127:
            voices_release(cs, n, VREL_ACTI);
            break;
        default:
            break;
    }
}

}  // namespace

void chan_controller(Channels& cs, int n, int num, int val) {
    // Compares copies taken before and after, so one VU_SOURCES covers whatever the controller
    // moved, even a reset that changes several at once, and none is sent when nothing changed.
    const auto before = modulator_sources(cs.chan[n]);
    apply_controller(cs, n, num, val);
    if (modulator_sources(cs.chan[n]) != before) notify_voices(cs, n, VU_SOURCES);
}

void chan_program(Channels& cs, int n, int prog) {
    Channel& c = cs.chan[n];
    c.program = uint8_t(prog & 0x7F);
    // The bank has to be selected before the program change; one that comes later waits for the
    // next.
    c.bank = c.pending_bank;
}

int chan_bend_cents(int bend_range, int lsb, int msb) {
    const int v = ((msb & 0x7F) * 128 + (lsb & 0x7F)) - 8192;
    // A range in semitones times 100 cents over 8192 reduces to 25 over 2048, hence the shift by
    // 11. With range 2 the lowest wheel gives -200 and the highest, v = 8191, gives 199, since the
    // shift rounds down.
    return (bend_range * v * 25) >> 11;
}

void chan_pitch_bend(Channels& cs, int n, int lsb, int msb) {
    Channel& c = cs.chan[n];
    const int bend = chan_bend_cents(c.bend_range, lsb, msb);
    const uint16_t wheel = uint16_t((msb & 0x7F) * 128 + (lsb & 0x7F));
    // The wheel and the bend are compared separately. With range 2, a wheel of 8193 still gives 0
    // cents, so only VU_SOURCES is sent; after a change of range the same wheel can give a new
    // bend, so only VU_BEND is.
    const bool moved = wheel != c.pitch_wheel;
    c.pitch_wheel = wheel;
    if (moved) notify_voices(cs, n, VU_SOURCES);
    if (bend == c.pitch_bend) return;
    c.pitch_bend = int16_t(bend);
    notify_voices(cs, n, VU_BEND);
}

void chan_message(Channels& cs, uint8_t status, uint8_t d1, uint8_t d2) {
    const int n = status & 0x0F;
    // Masked to 7 bits, which keeps keys and controller values within 0 to 127 for the code below.
    d1 &= 0x7F;
    d2 &= 0x7F;
    switch (status & 0xF0) {
        case 0x80:
            chan_note_off(cs, n, d1);
            break;
        case 0x90:
            chan_note_on(cs, n, d1, d2);
            break;
        case 0xB0:
            chan_controller(cs, n, d1, d2);
            break;
        case 0xC0:
            chan_program(cs, n, d1);
            break;
        case 0xD0:
            if (cs.chan[n].pressure == d1) break;
            cs.chan[n].pressure = d1;  // SoundFont voices read it as vibrato depth, and their modulators
            notify_voices(cs, n, VU_SOURCES);
            break;
        case 0xE0:
            chan_pitch_bend(cs, n, d1, d2);
            break;
        default:
            break;  // key pressure
    }
}

namespace {

// The data start at the manufacturer byte, without the leading 0xF0. Address 40 1x 15 sets whether
// part block x is a drum part, so 40 10 15 with data 0 makes channel index 9 melodic. Address 40
// 01 30 picks the reverb macro, which a prescan leaves out so that it does not touch the effects.
void sysex_gs(Channels& cs, const uint8_t* d, uint32_t len, int prescan) {
    if (len < 10 || d[2] != 0x42 || d[3] != 0x12 || d[4] != 0x40 || d[9] != 0xF7) return;
    if ((d[5] & 0xF0) == 0x10 && d[6] == 0x15) {
        set_drum_channel(cs, cs.gs_part_map[d[5] & 0x0F], d[7] != 0);
    } else if (d[5] == 0x01 && d[6] == 0x30 && !prescan) {
        cs.reverb_macro = d[7];
        if (cs.effects.reverb_select_macro) cs.effects.reverb_select_macro(cs.effects.ctx, d[7]);
    }
}

void sysex_xg_variation(Channels& cs, const uint8_t* d, uint32_t len) {
    const EffectSink& fx = cs.effects;
    const int a = d[5];
    // This parameter has a single data byte, so the message ends at d[7]; the ones below carry two
    // and end at d[8].
    if (a == 0x5A && len >= 8 && d[7] == 0xF7) {
        cs.var_connection = d[6];
        if (fx.eco_set_connection) fx.eco_set_connection(fx.ctx, cs.var_connection);
        return;
    }
    if (len < 9 || d[8] != 0xF7) return;
    if (a == 0x40) {
        cs.var_type = d[6];
        if (fx.eco_set_type) fx.eco_set_type(fx.ctx, cs.var_type);
    } else if (a == 0x42 || a == 0x44 || a == 0x46 || a == 0x48) {
        // Addresses 0x42, 0x44, 0x46 and 0x48 become indexes 0 to 3, while the effect counts its
        // delays from 1. The value has 14 bits: bytes 39 and 8 give 39 * 128 + 8 = 5000, the same
        // as the default in chan_echo_reset.
        const int i = (a - 0x42) / 2;
        cs.var_param[i] = (d[6] & 0x7F) * 128 + (d[7] & 0x7F);
        if (fx.eco_set_delay) fx.eco_set_delay(fx.ctx, i + 1, cs.var_param[i]);
    }
}

// GM System On and GM2 System On: every note released, the channels and drum channels as a new song
// has them. The effects keep their settings, as after the GS messages that change them.
void sysex_gm_on(Channels& cs, int prescan) {
    // The pedal goes up before the release so that it cannot hold the notes. A prescan skips the
    // voices but still resets the channel state below.
    for (int n = 0; n < NUM_CHANNELS && !prescan; n++) {
        cs.chan[n].sustain = 0;
        voices_release(cs, n, VREL_ACTI | VREL_SUST);
    }
    std::memcpy(cs.gs_part_map, GS_PART_MAP, sizeof cs.gs_part_map);
    cs.drum_mask = DRUM_CHANNEL_MASK_RESET;
    for (Channel& c : cs.chan) c = Channel();
}

// Universal non-real-time (0x7E) and real-time (0x7F) messages, any device number.
void sysex_universal(Channels& cs, const uint8_t* d, uint32_t len, int prescan) {
    if (d[0] == 0x7E && len >= 5 && d[2] == 0x09 && (d[3] == 0x01 || d[3] == 0x03) && d[4] == 0xF7) {
        sysex_gm_on(cs, prescan);
    } else if (d[0] == 0x7F && len >= 7 && d[2] == 0x04 && d[3] == 0x01 && d[6] == 0xF7) {
        const MasterVolumeSink& mv = cs.master_volume;
        // The low 7 bits come first, in d[4], and the high ones in d[5].
        if (!prescan && mv.set_db) mv.set_db(mv.ctx, master_volume_db((d[5] & 0x7F) * 128 + (d[4] & 0x7F)));
    }
}

}  // namespace

float master_volume_db(int value) {
    // The logarithm of 0 is minus infinity, so silence is pinned to the floor of -79 dB. Full
    // scale, 16383, gives 0 dB, and 8192 about -6 dB.
    if (value <= 0) return -79.0f;
    return std::max(-79.0f, float(20.0 * std::log10(value / 16383.0)));
}

void chan_sysex(Channels& cs, const uint8_t* data, uint32_t len, int prescan) {
    if (len < 1) return;
    if (data[0] == 0x7E || data[0] == 0x7F) {
        sysex_universal(cs, data, len, prescan);
    } else if (data[0] == 0x41) {
        sysex_gs(cs, data, len, prescan);
    } else if (data[0] == 0x43) {
        // Whatever follows this manufacturer byte, XG mode goes on, and from then on bank 127
        // makes a drum channel in chan_bank_select.
        cs.xg_mode = 1;
        if (len >= 6 && data[2] == 0x4C && data[3] == 0x02 && data[4] == 0x01)
            sysex_xg_variation(cs, data, len);
    }
}

// The effect gets one reset call instead of one per parameter. chan_reset does not call this, so
// the variation settings outlast it.
void chan_echo_reset(Channels& cs) {
    cs.var_connection = 0;
    cs.var_type = 0;
    for (int& p : cs.var_param) p = 5000;
    if (cs.effects.eco_reset) cs.effects.eco_reset(cs.effects.ctx);
}

// Restores the channel state and the reverb macro but releases no notes, unlike sysex_gm_on, and
// leaves xg_mode as it was.
void chan_reset(Channels& cs) {
    std::memcpy(cs.gs_part_map, GS_PART_MAP, sizeof cs.gs_part_map);
    cs.drum_mask = DRUM_CHANNEL_MASK_RESET;
    cs.reverb_macro = 0;
    if (cs.effects.reverb_select_macro) cs.effects.reverb_select_macro(cs.effects.ctx, 0);
    for (Channel& c : cs.chan) c = Channel();
}
