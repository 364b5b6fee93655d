/*
 * Checks how the note and controller handlers set up voices: pitch step, choice of voice to reuse,
 * note-off pairing, glide, level formulas and the refusal of unusable definitions. Each case
 * builds a fresh rig of tables, channels and a voice pool, sends it notes and controllers, and
 * reads the voice fields straight afterwards; no audio is rendered. Voices are found through the
 * pool's order list, which runs from the next to be stolen to the newest, so an index has to be
 * taken before a later note or release shifts the list. Definitions are edited before the note
 * meant to use them.
 */
#include "synth/voices.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/voice_rig.h"

namespace {

// One melodic instrument (program 0) and one drum (kit 0, every key through the defaults).
struct Rig : VoiceRig {
    // Table indices, kept so that a test can build further drums and zones on the same sample and
    // envelope.
    int sample, env;
    Rig() {
        sample = add_sample();
        env = add_envelope(0, 0, 0, 10, 100, 10, 2);
        add_instrument(0, 0, sample, env);
        add_drum(0, 42, sample, env);
        // Has to follow the definitions it spreads: only drum key 42 is defined here, yet the
        // volume test plays drum key 127.
        bank_fill_defaults(&juego);
    }
    // The state value does not tell whether a voice is occupied: one freed while its key was held
    // still reads ACTI. Ask voice_in_use for that.
    int state_of(int n) { return voice(n).state; }
};

// A step is a 16.16 fixed-point advance through the sample per output frame, so 65536 is 1.0, and
// an octave up or down doubles or halves it.
TEST(VoiceSteps, RootKeyAtTheMixingRateIsUnity) {
    Rig r;
    r.note_on(0, 60);
    EXPECT_EQ(r.voice(r.newest()).step, 65536u);
    r.note_on(0, 72);
    EXPECT_EQ(r.voice(r.newest()).step, 131072u);
    r.note_on(0, 48);
    EXPECT_EQ(r.voice(r.newest()).step, 32768u);
}

// The distance from key 60 is divided first and the transpose added after: 72 with divisor 2 and
// transpose 3 gives 60 + 12/2 + 3 = 69. A fraction is dropped, so 61 with divisor 3 stays at 60.
TEST(VoiceSteps, KeyDivisorAndTranspose) {
    struct Case {
        int divisor, transpose, key, pitch_key;
    } cases[] = {{1, 0, 72, 72}, {1, -12, 72, 60}, {2, 0, 72, 66}, {2, 0, 48, 54},
                 {2, 3, 72, 69}, {2, 0, 60, 60},   {3, 0, 61, 60}, {10, 0, 0, 54}};
    for (const Case& c : cases) {
        Rig r;
        instrument_def& ins = *r.tables->instruments[0];
        ins.key_divisor = static_cast<uint8_t>(c.divisor);
        ins.transpose = static_cast<int8_t>(c.transpose);
        r.note_on(0, c.key);
        const Voice& v = r.voice(r.newest());
        EXPECT_EQ(v.pitch_key, c.pitch_key) << c.divisor << " " << c.key;
        // The step is a whole number, so the tolerance has to leave room for rounding.
        EXPECT_NEAR(v.step, 65536.0 * std::pow(2.0, (c.pitch_key - 60) / 12.0), 0.6);
    }
}

TEST(VoiceSteps, BendAndExtremes) {
    Rig r;
    r.note_on(0, 60);
    int n = r.newest();
    // The low byte comes first: 127, 127 is 16383, which is 8191 above the centre 8192. 8191 x 200
    // / 8192 is 199.98 cents, cut to 199.
    chan_pitch_bend(r.chans, 0, 127, 127);  // +199 cents with range 2
    EXPECT_EQ(r.voice(n).bend, 199);
    EXPECT_NEAR(r.voice(n).step, 65536.0 * std::pow(2.0, 199 / 1200.0), 1.0);
    // The renderer's per-block step starts from the sum the bend left, not the note-on's.
    for (int cents : {-100000, -1200, -1, 0, 1, 37, 1200, 100000})
        EXPECT_EQ(voice_block_step(r.pool, r.voice(n), cents), voice_step(r.pool, r.voice(n), cents))
            << cents;
    // A released voice keeps its pitch.
    r.note_off(0, 60);
    chan_pitch_bend(r.chans, 0, 0, 64);
    EXPECT_EQ(r.voice(n).bend, 199);
    // Totals far outside the table are clamped rather than read out of range.
    EXPECT_EQ(voice_step(r.pool, r.voice(n), -100000), 1u);
    // The lower clamp is 1 rather than 0, so even an absurd bend leaves the voice moving through
    // its sample.
    EXPECT_EQ(voice_step(r.pool, r.voice(n), 100000), UINT32_MAX);
}

// The 64 keys are all different, so no note cuts another and the pool really is full. The next
// note then has to take the voice at the front of the order, although its key is still down.
TEST(VoiceAllocation, FullPoolStealsTheOldestEvenIfHeld) {
    Rig r;
    for (int k = 0; k < 64; k++) r.note_on(0, k);
    for (int n = 0; n < 64; n++) EXPECT_EQ(r.state_of(n), ACTI);
    int oldest = r.pool.order[0];
    EXPECT_EQ(r.voice(oldest).key, 0);
    r.note_on(0, 100);
    EXPECT_EQ(r.newest(), oldest);
    EXPECT_EQ(r.voice(oldest).key, 100);
    EXPECT_EQ(r.voice(oldest).state, ACTI);
}

TEST(VoiceAllocation, ReleasedVoicesAreStolenFirst) {
    Rig r;
    for (int k = 0; k < 64; k++) r.note_on(0, k);
    int released = -1;
    for (int n = 0; n < 64; n++)
        if (r.voice(n).key == 30) released = n;
    r.note_off(0, 30);
    EXPECT_EQ(r.voice(released).state, RELE);
    // The release itself moves the voice from the middle of the order to the front; stealing then
    // needs no search by state.
    EXPECT_EQ(r.pool.order[0], released);
    r.note_on(0, 100);
    EXPECT_EQ(r.newest(), released);
    EXPECT_EQ(r.voice(released).key, 100);
}

TEST(VoiceAllocation, FreeVoiceNearestTheOldestEndIsTaken) {
    Rig r;
    // A changed count needs a reset after it, so that the order holds just the voices 0 to 3.
    r.pool.count = 4;
    voices_reset(r.pool);
    r.note_on(0, 10);
    r.note_on(0, 11);
    // Each note moves its voice to the end: 0 1 2 3 becomes 1 2 3 0, then 2 3 0 1.
    EXPECT_EQ(r.pool.order[0], 2);
    EXPECT_EQ(r.pool.order[3], 1);
    voice_free(r.pool, 0);
    // Voices 2, 3 and 0 are free now. The search starts at the oldest end, so voice 2 wins over
    // the one just freed.
    r.note_on(0, 12);
    EXPECT_EQ(r.newest(), 2);
}

TEST(VoiceAllocation, SameKeyCutsAndNoteOffsPair) {
    Rig r;
    r.note_on(0, 60);
    int first = r.newest();
    r.note_on(0, 60);
    int second = r.newest();
    ASSERT_NE(first, second);
    EXPECT_EQ(r.voice(first).state, OVR1);
    EXPECT_EQ(r.voice(first).env1.stage, ENV_RELEASE);
    EXPECT_EQ(r.voice(second).state, ACTI);
    // Two note-ons of one key bring two note-offs. The first belongs to the cut voice, which goes
    // from OVR1 (note-off still to come) to OVR2 (already had); without that it would silence the
    // new note too early.
    r.note_off(0, 60);
    EXPECT_EQ(r.voice(first).state, OVR2);
    EXPECT_EQ(r.voice(second).state, ACTI);
    r.note_off(0, 60);
    EXPECT_EQ(r.voice(second).state, RELE);
    // A released or sustained voice is cut to OVR2; other channels and keys are left alone.
    r.note_on(0, 60);
    EXPECT_EQ(r.voice(second).state, OVR2);
    r.note_on(1, 60);
    r.note_on(0, 61);
    // Third from the end is the latest key 60 on channel 0, as the notes on channel 1 and key 61
    // came after it.
    EXPECT_EQ(r.voice(r.pool.order[r.pool.count - 3]).state, ACTI);
}

TEST(VoiceAllocation, ExclusiveClassCutsOnlyItsClassOnItsChannel) {
    Rig r;
    r.add_drum(0, 46, r.sample, r.env, 1);  // open hi-hat
    r.add_drum(0, 42, r.sample, r.env, 1);  // closed hi-hat
    r.add_drum(0, 36, r.sample, r.env, 0);
    r.add_drum(0, 38, r.sample, r.env, 0);
    r.note_on(9, 46);
    int open = r.newest();
    r.note_on(9, 36);
    int kick = r.newest();
    // Key 42 shares class 1 with key 46 and cuts it, while the kick in class 0 plays on. The cut
    // is the same OVR1 that a repeated key gives.
    r.note_on(9, 42);
    EXPECT_EQ(r.voice(open).state, OVR1);
    EXPECT_EQ(r.voice(kick).state, ACTI);
    r.note_on(9, 38);  // class 0 never cuts through the class rule
    EXPECT_EQ(r.voice(kick).state, ACTI);
    // A melodic channel has no exclusive classes.
    r.note_on(0, 46);
    EXPECT_EQ(r.voice(r.newest()).exclusive_class, 0);
}

TEST(VoiceNoteOff, SustainPedalHoldsUntilReleased) {
    Rig r;
    r.note_on(0, 60);
    int held = r.newest();
    r.note_on(0, 62);
    int sustained = r.newest();
    chan_controller(r.chans, 0, 64, 127);
    r.note_off(0, 62);
    EXPECT_EQ(r.voice(sustained).state, SUST);
    EXPECT_NE(r.voice(sustained).env1.stage, ENV_RELEASE);
    // Pedal up releases only voices whose note-off was held back. Key 60 never got one, so it has
    // to stay ACTI.
    chan_controller(r.chans, 0, 64, 0);
    EXPECT_EQ(r.voice(sustained).state, RELE);
    EXPECT_EQ(r.voice(held).state, ACTI);
    // A freed sustained voice reads FREE; a freed held voice keeps its state value.
    voice_free(r.pool, held);
    EXPECT_EQ(r.voice(held).state, ACTI);
    EXPECT_FALSE(voice_in_use(r.voice(held)));
}

TEST(VoiceNoteOff, ResetAllControllersResetsTheVoicesBendAndPedal) {
    Rig r;
    chan_controller(r.chans, 0, 64, 127);
    r.note_on(0, 60);
    int sustained = r.newest();
    r.note_off(0, 60);
    r.note_on(0, 72);
    int held = r.newest();
    chan_pitch_bend(r.chans, 0, 127, 127);
    // Controller 121 also lifts the pedal, so the sustained voice has to be released here; no
    // later pedal-up need arrive to do it.
    chan_controller(r.chans, 0, 121, 0);
    EXPECT_EQ(r.voice(sustained).state, RELE);
    EXPECT_EQ(r.voice(held).state, ACTI);
    EXPECT_EQ(r.voice(held).bend, 0);
    // Key 72 lies an octave above the root, so its unbent step is 2 x 65536.
    EXPECT_EQ(r.voice(held).step, 131072u);
    // A centre bend after the reset changes nothing, and the note stays in tune.
    chan_pitch_bend(r.chans, 0, 0, 64);
    EXPECT_EQ(r.voice(held).step, 131072u);
}

TEST(VoiceNoteOff, ChannelReleasesMoveAheadOfHeldVoices) {
    Rig r;
    r.pool.count = 4;
    voices_reset(r.pool);
    r.note_on(1, 70);  // the oldest, still held at the end
    for (int k : {60, 61, 62}) r.note_on(0, k);
    // Each release reorders the very list that holds the channel's voices, so this also catches a
    // walk that skips one after a move.
    chan_controller(r.chans, 0, 123, 0);  // all notes off
    for (int i = 0; i < 3; i++) EXPECT_EQ(r.voice(r.pool.order[i]).state, RELE) << i;
    EXPECT_EQ(r.voice(r.pool.order[3]).key, 70);
    // Three new notes use up the three released voices, which leaves the held key 70 at the front,
    // next in line but untouched.
    r.note_on(2, 40);
    r.note_on(2, 41);
    r.note_on(2, 42);
    EXPECT_EQ(r.voice(r.pool.order[0]).key, 70);  // stolen last
    EXPECT_EQ(r.voice(r.pool.order[0]).state, ACTI);
}

TEST(VoiceNoteOff, FreedVoiceNeverCapturesALaterNoteOff) {
    Rig r;
    r.note_on(0, 60);
    int stale = r.newest();
    voice_free(r.pool, stale);  // ended while its key was held (a one-shot sample)
    r.note_on(0, 60);
    int live = r.newest();
    // The freed voice still carries key 60 and state ACTI. Were the same voice reused, the stale
    // match would be gone and the test would prove nothing.
    ASSERT_NE(stale, live);
    r.note_off(0, 60);
    EXPECT_EQ(r.voice(live).state, RELE);
}

TEST(VoiceNoteOff, NothingMatchesNothingChanges) {
    Rig r;
    r.note_on(0, 60);
    // The order is compared as well as the state, because a release that matched wrongly would
    // also move a voice to the front.
    uint16_t before[MAX_VOICES];
    std::copy(r.pool.order, r.pool.order + MAX_VOICES, before);
    r.note_off(0, 61);
    r.note_off(1, 60);
    EXPECT_EQ(r.voice(r.newest()).state, ACTI);
    EXPECT_TRUE(std::equal(before, before + MAX_VOICES, r.pool.order));
}

// The entry is taken out and put back at the target, the ones between shifting by one: 1 to 3
// turns 0 1 2 3 4 into 0 2 3 1 4. As a position, -1 means the last; others outside the list, such
// as 5 or -2, change nothing.
TEST(VoiceOrder, Move) {
    struct Case {
        int from, to;
        uint8_t expect[5];
    } cases[] = {
        {0, 4, {1, 2, 3, 4, 0}},  {4, 0, {4, 0, 1, 2, 3}}, {1, 3, {0, 2, 3, 1, 4}}, {-1, 1, {0, 4, 1, 2, 3}},
        {2, -1, {0, 1, 3, 4, 2}}, {2, 2, {0, 1, 2, 3, 4}}, {5, 0, {0, 1, 2, 3, 4}}, {0, -2, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        Rig r;
        r.pool.count = 5;
        voices_reset(r.pool);
        voice_order_move(r.pool, c.from, c.to);
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(r.pool.order[i], c.expect[i]) << c.from << "->" << c.to << " @" << i;
    }
}

TEST(VoicePortamento, GlidesFromTheLastKey) {
    Rig r;
    // Two zones with their own samples: keys up to 60, and above.
    int high = r.add_sample();
    // The split at key 60 gives the two notes of the glide different samples, so the test can see
    // which key chose the zone.
    instrument_def& ins = *r.tables->instruments[0];
    ins.zone_count = 2;
    ins.zone_last_key[0] = 60;
    ins.zone_sample[1] = static_cast<int16_t>(high);
    ins.zone_last_key[1] = 127;
    ins.zone_level[1] = 64;
    ins.zones[1].loop_on = 1;
    chan_controller(r.chans, 0, 65, 127);
    chan_controller(r.chans, 0, 5, 0);
    // The rate is in cents per block, about 79.7 for time 0, so a glide of two semitones lasts
    // roughly two and a half blocks.
    float rate = r.pool.tab.portamento_rate[0];
    EXPECT_NEAR(rate, 100.0 / (44100.0 / 128 * 0.0036421668283124586), 1e-3);

    r.note_on(0, 60);  // no previous key: no glide
    EXPECT_EQ(r.voice(r.newest()).glide_offset, 0.0f);
    r.note_on(0, 62);
    const Voice& up = r.voice(r.newest());
    // The offset is the last key minus the new one, in cents: (60 - 62) x 100. The step has the
    // opposite sign and brings it back to 0.
    EXPECT_EQ(up.glide_offset, -200.0f);
    EXPECT_FLOAT_EQ(up.glide_step, rate);
    EXPECT_EQ(up.sample, high);
    r.note_on(0, 60);
    const Voice& down = r.voice(r.newest());
    EXPECT_EQ(down.glide_offset, 200.0f);
    EXPECT_FLOAT_EQ(down.glide_step, -rate);
    // Rising or falling, the glide between 60 and 62 plays the sample of the higher key; only the
    // pitch follows the key played.
    EXPECT_EQ(down.sample, high);  // the zone of key 62
    EXPECT_EQ(down.pitch_key, 60);
    EXPECT_EQ(r.chans.chan[0].last_key, 60);
    // A drum note does not move the last key.
    r.note_on(9, 42);
    EXPECT_EQ(r.chans.chan[0].last_key, 60);
}

TEST(VoicePortamento, RateTableEnds) {
    SynthTables t;
    synth_tables_build(t, 44100, 128);
    double bps = 44100.0 / 128;
    // Cents per block times blocks per second gives cents per second; 100 divided by that is the
    // time for one semitone.
    EXPECT_NEAR(100.0 / (t.portamento_rate[127] * bps), 0.70, 0.01);  // seconds per semitone
    EXPECT_NEAR(t.velocity_curve[127], 0.999998, 1e-6);
    // 76 is twelve above the controller centre of 64, one octave, hence a factor of 2.
    EXPECT_NEAR(t.semitone[76], 2.0, 1e-6);
}

// Volume, pan and sends from a few channel states.
TEST(VoiceFormulas, Volume) {
    Rig r;
    r.note_on(0, 0, 127);
    const Voice& low = r.voice(r.newest());
    // The curve is value squared x 0.000062, so 127 gives 0.999998 and not quite 1. Velocity,
    // expression and volume each go through it; the defaults of 127 and 100 give about 0.62 here.
    double c127 = 127 * 127 * 0.000062;
    EXPECT_NEAR(low.volume_factor, c127 * c127 * (100 * 100 * 0.000062), 1e-6);
    EXPECT_NEAR(low.velocity_brightness, 0.7 + 0.4 * c127, 1e-6);
    r.note_on(0, 127, 127);
    EXPECT_NEAR(r.voice(r.newest()).volume_factor / low.volume_factor, 1.0 - 8 * 127 / 4096.0,
                1e-6);       // 0.752
    r.note_on(9, 127, 127);  // no key scaling on drums
    EXPECT_NEAR(r.voice(r.newest()).volume_factor, low.volume_factor, 1e-7);

    // Second from the end is the melodic key 127, played just before the drum.
    int n = r.pool.order[r.pool.count - 2];
    chan_controller(r.chans, 0, 7, 50);
    chan_controller(r.chans, 0, 11, 64);
    // Controllers reach a voice already sounding: 0.155 for volume 50, 0.254 for expression 64 and
    // 0.752 for the key multiply to about 0.0296.
    EXPECT_NEAR(r.voice(n).volume_factor,
                c127 * (50 * 50 * 0.000062) * (64 * 64 * 0.000062) * (1 - 8 * 127 / 4096.0), 1e-6);
    chan_controller(r.chans, 0, 7, 0);
    EXPECT_EQ(r.voice(n).volume_factor, 0.0f);
}

// The target is the channel's pan minus 64 plus the drum's own, clamped to -64..64: 127 with 10
// gives 73, so 64. An override replaces the drum's part but not the channel's. The left gain is
// (64 - target) / 128, so target 32 gives 0.25.
TEST(VoiceFormulas, Pan) {
    struct Case {
        int chan_pan, drum_pan, override_value, target;  // override_value -1 = not set
        float left;
    } cases[] = {
        {64, 0, -1, 0, 0.5f},    {0, 0, -1, -64, 1.0f},     {127, 0, -1, 63, 1.0f / 128},
        {127, 10, -1, 64, 0.0f}, {1, -10, -1, -64, 1.0f},   {64, 30, 0, -64, 1.0f},
        {64, 30, 96, 32, 0.25f}, {32, -64, 64, -32, 0.75f},
    };
    for (const Case& c : cases) {
        Rig r;
        r.tables->drums[0]->pan = static_cast<int8_t>(c.drum_pan);
        chan_controller(r.chans, 9, 10, c.chan_pan);
        // Stored plus one, so that 0 can mean "not set" and an override of 0, hard left, stays
        // possible.
        if (c.override_value >= 0) r.chans.chan[9].drum_pan[42] = static_cast<uint8_t>(c.override_value + 1);
        r.note_on(9, 42);
        const Voice& v = r.voice(r.newest());
        EXPECT_EQ(v.target_pan, c.target) << c.chan_pan << " " << c.drum_pan;
        // A new voice starts at its target, with no glide from the centre.
        EXPECT_EQ(v.current_pan, c.target);
        EXPECT_FLOAT_EQ(v.gain_left, c.left);
        EXPECT_FLOAT_EQ(v.gain_left + v.gain_right, 1.0f);
    }
    // Later pan changes only move the target; the renderer glides.
    Rig r;
    r.note_on(0, 60);
    chan_controller(r.chans, 0, 10, 0);
    EXPECT_EQ(r.voice(r.newest()).target_pan, -64);
    EXPECT_EQ(r.voice(r.newest()).current_pan, 0);
}

TEST(VoiceFormulas, Sends) {
    Rig r;
    r.note_on(0, 60);
    const Voice& v = r.voice(r.newest());
    EXPECT_NEAR(v.reverb_send, 40 * 0.65 / 127, 1e-7);
    // A chorus value of 0 leaves a tiny send and not zero, whereas a reverb value of 0 gives
    // exactly 0.
    EXPECT_EQ(v.chorus_send, 1.0f / 16384);
    EXPECT_EQ(v.echo_on, 0);
    chan_controller(r.chans, 0, 91, 127);
    chan_controller(r.chans, 0, 93, 64);
    chan_controller(r.chans, 0, 94, 32);
    EXPECT_NEAR(v.reverb_send, 0.65, 1e-6);
    EXPECT_EQ(v.chorus_send, 0.5f);
    EXPECT_EQ(v.echo_send, 0.25f);
    EXPECT_EQ(v.echo_on, 0);  // no variation connection, no delay type
    // These fields are written directly, which updates no voice. Sending controller 94 again makes
    // the sounding voice work out its echo switch anew.
    r.chans.var_connection = 1;
    r.chans.var_type = 5;
    chan_controller(r.chans, 0, 94, 32);
    EXPECT_EQ(v.echo_on, 1);
    r.chans.var_type = 4;
    chan_controller(r.chans, 0, 94, 32);
    EXPECT_EQ(v.echo_on, 0);

    // Per-key drum overrides win over the channel's sends.
    r.chans.chan[9].drum_reverb[42] = 1;   // value 0
    r.chans.chan[9].drum_chorus[42] = 33;  // value 32
    r.note_on(9, 42);
    const Voice& d = r.voice(r.newest());
    EXPECT_EQ(d.reverb_send, 0.0f);
    EXPECT_EQ(d.chorus_send, 0.25f);
}

TEST(VoiceFormulas, Cutoff) {
    Rig r;
    r.tables->instruments[0]->zone_cutoff[0] = 64;
    r.chans.chan[0].cutoff = 76;
    r.note_on(0, 60);
    const Voice& v = r.voice(r.newest());
    EXPECT_NEAR(v.cutoff, 64 * 44100.0 / 127, 1e-2);
    EXPECT_NEAR(v.channel_cutoff_factor, 2.0, 1e-6);
    // The spread is random, so only its range can be checked.
    EXPECT_GE(v.cutoff_spread, 0.9f);
    EXPECT_LE(v.cutoff_spread, 1.075f);
    EXPECT_EQ(v.filter_on, 1);
    EXPECT_EQ(v.filter_coef1, -1.0f);
    EXPECT_EQ(v.filter_coef2, -2.0f);
    EXPECT_LE(r.chans.chan[0].resonance_jitter, 13);
    EXPECT_EQ(v.resonance, r.tables->instruments[0]->resonance + r.chans.chan[0].resonance_jitter);
    r.note_on(9, 42);
    EXPECT_EQ(r.voice(r.newest()).filter_on, 0);  // a drum without filter envelope
}

TEST(VoiceNoteOn, EnvelopesAndModulation) {
    Rig r;
    int slow = r.add_envelope(0, 100, 0, 5, 100, 5, 5);
    int second = r.add_envelope(0, 0, 0, 5, 100, 5, 5);
    instrument_def& ins = *r.tables->instruments[0];
    ins.envolv = static_cast<int16_t>(slow);
    // With its first three lengths at 0, this envelope passes straight on to the decay at note-on.
    ins.envolv2 = static_cast<int16_t>(second);
    ins.env_flt = 99;  // no such envelope: the voice goes without one
    ins.modul = 42;    // no such modulator: the default modulation
    r.note_on(0, 60);
    const Voice& v = r.voice(r.newest());
    EXPECT_EQ(v.env1.params[ENV_P_ATTACK], 100);
    EXPECT_EQ(v.env1.stage, ENV_ATTACK);
    EXPECT_EQ(v.env2.in_use, 1);
    EXPECT_EQ(v.env2.stage, ENV_DECAY);
    EXPECT_EQ(v.filter_env.in_use, 0);
    // The rate carries a random spread as well, hence the wide tolerance.
    EXPECT_NEAR(v.osc.rate, 5.376, 5.376 * 0.11);
    EXPECT_EQ(v.vibrato_depth, 0);

    // The channel's attack value offsets the first envelope's attack; 0 skips a 100-step attack.
    chan_controller(r.chans, 0, 99, 0x01);
    // Controllers 99 and 98 select the parameter and 6 sets its value. The selection lasts, so the
    // later change to 127 needs controller 6 alone.
    chan_controller(r.chans, 0, 98, 0x63);
    chan_controller(r.chans, 0, 6, 0);
    r.note_on(0, 61);
    const Voice& fast = r.voice(r.newest());
    // The ends of the range shift the attack by 2327 steps either way. Here that makes it
    // negative, and a negative length counts as no attack at all.
    EXPECT_EQ(fast.env1.params[ENV_P_ATTACK], 100 - 2327);
    EXPECT_EQ(fast.env1.stage, ENV_DECAY);
    chan_controller(r.chans, 0, 6, 127);
    r.note_on(0, 62);
    EXPECT_EQ(r.voice(r.newest()).env1.params[ENV_P_ATTACK], 100 + 2327);
}

// The first envelope is required, unlike the filter envelope, which a voice can do without. The
// note is refused before a voice is taken, so all stay FREE.
TEST(VoiceNoteOn, UnusableDefinitionsTakeNoVoice) {
    Rig r;
    r.tables->instruments[0]->envolv = 7;  // no such envelope
    r.note_on(0, 60);
    r.tables->drums[0]->envolv = -1;
    r.note_on(9, 42);
    EXPECT_EQ(r.pool.notes_dropped, 2);
    for (int n = 0; n < 64; n++) EXPECT_EQ(r.voice(n).state, FREE);
    VoiceRig empty;  // nothing defined anywhere
    empty.note_on(0, 60);
    empty.note_on(9, 42);
    EXPECT_EQ(empty.pool.notes_dropped, 2);
}

// Tables the definition compiler did not build may name samples that do not exist: such a note is
// counted and not played, so it neither takes a voice nor cuts the one its key already sounds.
TEST(VoiceNoteOn, SampleIndexOutsideTheTablesIsCountedNotPlayed) {
    struct Case {
        const char* where;
        int channel, key;
        void (*spoil)(Rig& r);
    } cases[] = {
        {"instrument zone", 0, 60,
         [](Rig& r) {
             // The count itself is the first index past the end.
             r.tables->instruments[0]->zone_sample[0] = static_cast<int16_t>(r.tables->total_samples);
         }},
        {"drum", 9, 42, [](Rig& r) { r.tables->drums[0]->sample = -1; }},
        {"one SoundFont zone of two", 0, 60,
         [](Rig& r) {
             // One good zone does not save the note: it is refused whole and counted once, with no
             // voice started for the valid half.
             sf2_zone_def zones[2];
             zones[0].sample = static_cast<int16_t>(r.sample);
             zones[1].sample = static_cast<int16_t>(r.tables->total_samples + 5);
             instrument_def& ins = *r.tables->instruments[0];
             ins.sf2_first = tables_add_sf2_zones(*r.tables, zones, 2);
             ins.sf2_count = 2;
         }},
    };
    for (const Case& c : cases) {
        Rig r;
        r.note_on(c.channel, c.key);
        const int sounding = r.newest();
        c.spoil(r);
        r.note_on(c.channel, c.key);
        EXPECT_EQ(r.pool.notes_bad_sample, 1) << c.where;
        EXPECT_EQ(r.pool.notes_dropped, 0) << c.where;
        // A playable repeat of the key would have turned this voice to OVR1, so ACTI shows that
        // the samples are checked before anything is cut.
        EXPECT_EQ(r.voice(sounding).state, ACTI) << c.where;
        EXPECT_EQ(r.newest(), sounding) << c.where;
        int in_use = 0;
        for (int n = 0; n < r.pool.count; n++) in_use += voice_in_use(r.voice(n));
        EXPECT_EQ(in_use, 1) << c.where;
    }
}

// A sample that exists but is not loaded differs from a bad index: the note gets a voice marked
// ERR, which does not count as in use and which a note-off leaves alone.
TEST(VoiceNoteOn, UnloadedSampleGivesErr) {
    Rig r;
    int missing = r.add_sample(1000, 60, 0, 0, false);
    r.tables->instruments[0]->zone_sample[0] = static_cast<int16_t>(missing);
    r.note_on(0, 60);
    int n = r.newest();
    EXPECT_EQ(r.voice(n).state, ERR);
    EXPECT_FALSE(voice_in_use(r.voice(n)));
    r.note_off(0, 60);
    EXPECT_EQ(r.voice(n).state, ERR);
}

TEST(VoiceNoteOn, SamplePositionAndLoop) {
    Rig r;
    int looped = r.add_sample(5000, 60, 1000, 2000);
    r.tables->instruments[0]->zone_sample[0] = static_cast<int16_t>(looped);
    r.note_on(0, 60);
    const Voice& v = r.voice(r.newest());
    EXPECT_EQ(v.looping, 1);
    // A looping voice ends at its loop end, 2000, and not at the sample's length of 5000.
    EXPECT_EQ(v.end, (SamplePos{2000, 0}));
    EXPECT_EQ(v.position, (SamplePos{0, 0}));
    EXPECT_EQ(v.zone_level, 1.0f);
    r.tables->instruments[0]->zones[0].loop_on = 0;
    r.pool.spline3 = 1;
    r.note_on(0, 61);
    const Voice& w = r.voice(r.newest());
    EXPECT_EQ(w.looping, 0);
    // With the spline on, playback starts half a frame in: 0x8000 of 65536.
    EXPECT_EQ(w.position, (SamplePos{0, 0x8000}));
}

// SoundFont instruments choose zones by key and velocity ranges and may shift the loop.
struct Sf2Rig : Rig {
    int zs[3];
    Sf2Rig() {
        instrument_def& ins = *tables->instruments[0];
        ins.sf2_file = cad_dup("x.sf2");
        // No instrument envelope is needed, as each zone brings its own; for the plain drum above
        // the same -1 drops the note.
        ins.envolv = -1;
        ins.zone_count = 3;
        struct Z {
            int lo, hi, vlo, vhi;
        } z[3] = {{0, 59, 0, 63}, {60, 72, 0, 63}, {60, 72, 64, 127}};
        for (int i = 0; i < 3; i++) {
            zs[i] = add_sample(5000, 60, 1000, 2000);
            ins.zone_sample[i] = static_cast<int16_t>(zs[i]);
            ins.zone_level[i] = 64;
            zone_def& zd = ins.zones[i];
            zd.pri_nota = uint8_t(z[i].lo), zd.ult_nota = uint8_t(z[i].hi);
            zd.first_vel = uint8_t(z[i].vlo), zd.last_vel = uint8_t(z[i].vhi);
            zd.loop_on = 1;
            zd.env = envelope_def{0, 0, 0, 5, 100, 5, 5, 0};
        }
    }
    int sample_for(int key, int vel) {
        note_on(0, key, vel);
        return voice(newest()).sample;
    }
};

TEST(VoiceSf2, ZoneChoice) {
    Sf2Rig r;
    EXPECT_EQ(r.sample_for(40, 30), r.zs[0]);
    EXPECT_EQ(r.sample_for(40, 100), r.zs[0]);  // no velocity match: the zone holding the key
    EXPECT_EQ(r.sample_for(64, 30), r.zs[1]);
    EXPECT_EQ(r.sample_for(64, 100), r.zs[2]);
    // Key 100 is 28 above zones 1 and 2, which end at 72, and 41 above zone 0. Velocity 100 would
    // fit zone 2, but it does not break the tie.
    EXPECT_EQ(r.sample_for(100, 100), r.zs[1]);  // no range holds it: the nearest, the first on ties
    EXPECT_EQ(r.voice(r.newest()).env1.params[ENV_P_DECAY], 5);  // the zone's own envelope
    r.tables->instruments[0]->zone_count = 250;  // more than an instrument holds: the rest is not read
    EXPECT_EQ(r.sample_for(100, 100), r.zs[1]);
    r.tables->instruments[0]->zone_count = 3;
    // The cap applies to the zone choice only: velocity 100 is looked up as 50, while the voice
    // keeps 100 for its level.
    r.pool.sf2_max_note_vel = 50;
    EXPECT_EQ(r.sample_for(64, 100), r.zs[1]);
    EXPECT_EQ(r.voice(r.newest()).velocity, 100);
}

// Offsets are added to the sample's loop of 1000 to 2000. The shifted loop must start at 0 or
// later, must not be empty, and must end by 4992, eight frames short of the length; otherwise the
// voice does not loop.
TEST(VoiceSf2, ZoneLoopOffsets) {
    struct Case {
        int start_ofs, end_ofs;
        bool loops;
        SamplePos start, end;
    } cases[] = {
        {100, 500, true, {1100, 0}, {2500, 0}}, {-1000, 2992, true, {0, 0}, {4992, 0}},
        {0, 0, true, {1000, 0}, {2000, 0}},     {-1001, 0, false, {1000, 0}, {2000, 0}},
        {0, 2993, false, {1000, 0}, {2000, 0}}, {1000, 0, false, {1000, 0}, {2000, 0}},
    };
    for (const Case& c : cases) {
        Sf2Rig r;
        // Key 64 at velocity 30 falls in zone 1, so that is the zone to shift.
        zone_def& zd = r.tables->instruments[0]->zones[1];
        zd.loop_start_ofs = c.start_ofs;
        zd.loop_end_ofs = c.end_ofs;
        r.note_on(0, 64, 30);
        const Voice& v = r.voice(r.newest());
        EXPECT_EQ(v.looping, c.loops) << c.start_ofs << " " << c.end_ofs;
        if (!c.loops) continue;
        EXPECT_EQ(v.loop_start, c.start);
        EXPECT_EQ(v.loop_end, c.end);
        EXPECT_EQ(v.end, c.end);
        EXPECT_EQ(v.loop_length, c.end - c.start);
    }
}

}  // namespace
