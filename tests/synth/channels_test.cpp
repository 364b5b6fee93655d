/*
 * Tests the state of the MIDI channels and what they ask of the voices. Most tests send
 * controllers, channel messages or system-exclusive bytes, then compare both the fields and the
 * texts in log.calls, where the recorded requests appear in order. Because the whole log is
 * compared, a superfluous or misplaced request fails a test just as a missing one does. Tests
 * clear the log after their preparations so that only the step under test is judged.
 */
#include "synth/channels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "support/midi_song.h"

namespace {

struct ChannelsTest : ::testing::Test {
    Channels cs;
    VoiceLog log;
    void SetUp() override { install_recorders(cs, log); }
    // The channel comes last here so that it can default to 0, unlike in chan_controller, which
    // takes it before the controller number.
    void cc(int num, int val, int n = 0) { chan_controller(cs, n, num, val); }
};

// Checks the values twice: first as a new Channels has them, then after chan_reset has had to undo
// changes to channel 5 and to the shared state.
TEST_F(ChannelsTest, ResetValues) {
    const Channel& c = cs.chan[5];
    EXPECT_EQ(c.volume, 100);
    EXPECT_EQ(c.expression, 127);
    EXPECT_EQ(c.reverb_send, 40);
    EXPECT_EQ(c.bend_range, 2);
    EXPECT_EQ(c.rpn, 0xFFFF);
    EXPECT_EQ(c.nrpn, 0xFFFF);
    EXPECT_EQ(c.cutoff, 64);
    EXPECT_EQ(c.last_key, 255);
    EXPECT_EQ(c.drum_pitch[0], 64);
    EXPECT_EQ(c.drum_pitch[127], 64);
    EXPECT_EQ(c.drum_pan[127], 0);
    // One bit per channel: 0x0200 is bit 9 alone, so channel 9 is the only drum channel after a
    // reset.
    EXPECT_EQ(cs.drum_mask, 0x0200);
    // Indexed by part, giving the channel: part 0 is channel 9, parts 1 to 9 are channels 0 to 8,
    // and the rest map to themselves.
    const uint8_t map[16] = {9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(std::memcmp(cs.gs_part_map, map, 16), 0);

    cc(7, 20, 5);
    cc(10, 0, 5);
    chan_program(cs, 5, 9);
    cs.drum_mask = 0xFFFF;
    cs.gs_part_map[0] = 3;
    cs.reverb_macro = 4;
    cs.chan[5].drum_pan[3] = 7;
    log.calls.clear();
    chan_reset(cs);
    EXPECT_EQ(cs.chan[5].volume, 100);
    EXPECT_EQ(cs.chan[5].pan, 0);
    EXPECT_EQ(cs.chan[5].program, 0);
    EXPECT_EQ(cs.chan[5].drum_pan[3], 0);
    EXPECT_EQ(cs.drum_mask, 0x0200);
    EXPECT_EQ(cs.gs_part_map[0], 9);
    EXPECT_EQ(cs.reverb_macro, 0);
    EXPECT_EQ(log.calls, std::vector<std::string>{"macro 0"});
}

TEST_F(ChannelsTest, ControllersSetTheirFieldAndAskTheVoices) {
    struct {
        int num, val;
        uint8_t Channel::*field;  // null: checked below by pan
        int want;
        std::vector<std::string> calls;  // expected voice requests ("upd 0 8": the modulator sources changed)
    } cases[] = {
        {1, 33, &Channel::modulation, 33, {"upd 0 8"}},
        {5, 44, &Channel::portamento_time, 44, {}},
        {7, 55, &Channel::volume, 55, {"upd 0 0", "upd 0 8"}},
        {11, 66, &Channel::expression, 66, {"upd 0 1", "upd 0 8"}},
        {65, 64, &Channel::portamento, 1, {}},
        {65, 63, &Channel::portamento, 0, {}},
        {64, 127, &Channel::sustain, 1, {"upd 0 8"}},
        {91, 12, &Channel::reverb_send, 12, {"upd 0 3", "upd 0 8"}},
        {93, 13, &Channel::chorus_send, 13, {"upd 0 4", "upd 0 8"}},
        {94, 14, &Channel::variation_send, 14, {"upd 0 5"}},
        {0, 3, &Channel::pending_bank, 3, {}},
        {32, 9, &Channel::pending_bank, 0, {}},  // bank select LSB is ignored
        {38, 9, &Channel::bend_range, 2, {}},    // data entry LSB is ignored
        {122, 0, &Channel::volume, 100, {}},     // local control
    };
    // Each row gets its own Channels, so no row depends on what an earlier one set. The two rows
    // for controller 65 pin its threshold: 64 switches portamento on, 63 off.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.num);
        Channels fresh;
        install_recorders(fresh, log);
        log.calls.clear();
        chan_controller(fresh, 0, c.num, c.val);
        EXPECT_EQ(fresh.chan[0].*c.field, c.want);
        EXPECT_EQ(log.calls, c.calls);
    }
}

// Pan is stored as the value minus 64, so 64 gives 0, 0 gives -64 and 127 gives 63. The first
// message repeats the reset value and must therefore stay silent, which leaves two pairs of
// requests for three messages.
TEST_F(ChannelsTest, PanIsCentredAndOnlyAChangeMovesTheVoices) {
    cc(10, 64);
    EXPECT_EQ(cs.chan[0].pan, 0);
    EXPECT_TRUE(log.calls.empty());
    cc(10, 0);
    EXPECT_EQ(cs.chan[0].pan, -64);
    cc(10, 127);
    EXPECT_EQ(cs.chan[0].pan, 63);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"upd 0 2", "upd 0 8", "upd 0 2", "upd 0 8"}));
}

TEST_F(ChannelsTest, RpnAndNrpnHalvesAndDataEntry) {
    cc(101, 0);  // RPN 0x00FF: not the bend range yet
    EXPECT_EQ(cs.chan[0].rpn, 0x00FF);
    cc(6, 12);
    EXPECT_EQ(cs.chan[0].bend_range, 2);
    // Controller 100 writes the low half and completes RPN 0, so the same data entry that was
    // ignored above now sets the bend range.
    cc(100, 0);
    EXPECT_EQ(cs.chan[0].rpn, 0x0000);
    cc(6, 12);
    EXPECT_EQ(cs.chan[0].bend_range, 12);

    cc(99, 0x01);  // selecting an NRPN deselects the RPN
    EXPECT_EQ(cs.chan[0].rpn, 0xFFFF);
    cc(98, 0x20);
    EXPECT_EQ(cs.chan[0].nrpn, 0x0120);
    log.calls.clear();
    // Data entry follows the parameter selected last: it now reaches the cutoff, and the bend
    // range keeps its 12.
    cc(6, 90);
    EXPECT_EQ(cs.chan[0].cutoff, 90);
    EXPECT_EQ(cs.chan[0].bend_range, 12);
    EXPECT_EQ(log.calls, std::vector<std::string>{"upd 0 6"});

    // Each row fills either field or array; for an array, lsb is also the drum key. Drum pitch is
    // stored as sent, but pan, reverb and chorus are stored one higher (0 becomes 1, 126 becomes
    // 127). For pan this keeps a value of 0 that was sent apart from the 0 that a reset leaves.
    struct {
        int msb, lsb, val;
        uint8_t Channel::*field;
        uint8_t (Channel::*array)[128];
        int want;
    } cases[] = {
        {0x01, 0x21, 70, &Channel::resonance, nullptr, 70},
        {0x01, 0x63, 71, &Channel::attack, nullptr, 71},
        {0x18, 36, 40, nullptr, &Channel::drum_pitch, 40},
        {0x1C, 38, 0, nullptr, &Channel::drum_pan, 1},
        {0x1D, 42, 126, nullptr, &Channel::drum_reverb, 127},
        {0x1E, 127, 5, nullptr, &Channel::drum_chorus, 6},
    };
    for (const auto& c : cases) {
        cc(99, c.msb);
        cc(98, c.lsb);
        log.calls.clear();
        cc(6, c.val);
        EXPECT_EQ(c.field ? cs.chan[0].*c.field : (cs.chan[0].*c.array)[c.lsb], c.want)
            << c.msb << " " << c.lsb;
        // Resonance reaches the sounding voices at once (through their filter, as cutoff does).
        EXPECT_EQ(log.calls.size(), c.field == &Channel::resonance ? 1u : 0u) << c.msb << " " << c.lsb;
    }

    // An NRPN whose low half was never written, or any unknown one, does nothing.
    Channels fresh;
    const Channel before = fresh.chan[0];
    // Only the high half is written, so the number is 0x18FF and the data entry must not touch any
    // drum key. The second try selects 0x7F7F, which has no meaning here.
    chan_controller(fresh, 0, 99, 0x18);
    chan_controller(fresh, 0, 6, 10);
    chan_controller(fresh, 0, 98, 0x7F);
    chan_controller(fresh, 0, 99, 0x7F);
    chan_controller(fresh, 0, 6, 10);
    EXPECT_EQ(std::memcmp(fresh.chan[0].drum_pitch, before.drum_pitch, 128), 0);
    EXPECT_EQ(fresh.chan[0].cutoff, 64);
}

TEST_F(ChannelsTest, PitchBend) {
    // The wheel is msb * 128 + lsb, centred on 8192, and full travel is range * 100 cents. At the
    // top, 8191 * 200 / 8192 is 199.97, cut to 199, while the bottom reaches the full -200.
    struct {
        int range, lsb, msb, cents;
    } cases[] = {
        {2, 0x7F, 0x7F, 199}, {12, 0x7F, 0x7F, 1199}, {2, 0, 0, -200},
        {2, 0, 0x40, 0},      {2, 0xFF, 0xFF, 199},  // bytes are masked to 7 bits
        {0, 0x7F, 0x7F, 0},   {24, 0, 0, -2400},
    };
    for (const auto& c : cases) EXPECT_EQ(chan_bend_cents(c.range, c.lsb, c.msb), c.cents) << c.range;

    // The wheel's own value reaches the SoundFont modulators that read it, then the bend the step.
    chan_message(cs, 0xE3, 0x7F, 0x7F);
    // 199 cents because the channel still has its reset range of 2; the wheel itself is 127 * 128
    // + 127 = 16383.
    EXPECT_EQ(cs.chan[3].pitch_bend, 199);
    EXPECT_EQ(cs.chan[3].pitch_wheel, 16383);
    chan_message(cs, 0xE3, 0x7F, 0x7F);  // unchanged: the voices are left alone
    EXPECT_EQ(log.calls, (std::vector<std::string>{"upd 3 8", "upd 3 7"}));
}

TEST_F(ChannelsTest, NotesAndTheChannelMask) {
    // Clears bit 4 alone, which mutes channel 4. Its note-off has to pass all the same, or a note
    // begun before the muting would hang.
    cs.channel_mask = uint16_t(~(1u << 4));
    chan_message(cs, 0x94, 60, 100);  // masked off: dropped
    chan_message(cs, 0x84, 60, 64);   // its note-off still acts
    chan_message(cs, 0x90, 61, 0);    // velocity 0 is a note-off
    chan_message(cs, 0x90, 62, 1);
    chan_message(cs, 0xA0, 62, 1);  // key pressure is ignored
    chan_message(cs, 0xD0, 62, 0);  // channel pressure reaches the SoundFont modulators, when it changes
    chan_message(cs, 0xD0, 62, 0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"off 4 60", "off 0 61", "on 0 62 1", "upd 0 8"}));
    // Counts just the note-on for key 62: the masked one and the one with velocity 0 are left out.
    EXPECT_EQ(cs.note_ons_block, 1);
}

TEST_F(ChannelsTest, ProgramLatchesThePendingBank) {
    // Bank select fills pending_bank only; the bank in use changes with the next program message,
    // whose byte 0x85 loses its top bit and selects 5.
    cc(0, 8);
    EXPECT_EQ(cs.chan[0].bank, 0);
    chan_message(cs, 0xC0, 0x85, 0);  // the program byte is masked
    EXPECT_EQ(cs.chan[0].program, 5);
    EXPECT_EQ(cs.chan[0].bank, 8);
}

// The voices see the pedal as up while all-sound-off releases them.
TEST(ChannelRelease, SustainAllSoundOffAllNotesOff) {
    // Holds the Channels as well as the log, so that the callback can note the pedal as it stands
    // during the call; looking afterwards would miss the moment when it is up.
    struct Seen {
        Channels* cs;
        std::vector<std::string> calls;
    } seen;
    Channels cs;
    seen.cs = &cs;
    cs.voices.ctx = &seen;
    cs.voices.release = [](void* ctx, int ch, unsigned states) {
        auto* s = static_cast<Seen*>(ctx);
        s->calls.push_back(std::to_string(ch) + " " + std::to_string(states) + " pedal " +
                           std::to_string(s->cs->chan[ch].sustain));
    };
    chan_controller(cs, 2, 64, 127);
    chan_controller(cs, 2, 120, 0);
    // All-sound-off lifts the pedal just for the release and then puts it back.
    EXPECT_EQ(cs.chan[2].sustain, 1);
    chan_controller(cs, 2, 123, 0);
    chan_controller(cs, 2, 127, 0);
    chan_controller(cs, 2, 64, 0);
    // The second number is a set of voice states: controllers 123 and 127 release state 1, lifting
    // the pedal releases state 2, and controller 120 asks for both, 3.
    const std::vector<std::string> want = {"2 3 pedal 0", "2 1 pedal 1", "2 1 pedal 1", "2 2 pedal 0"};
    EXPECT_EQ(seen.calls, want);

    // Moves every field checked below away from its reset value, so that controller 121 has
    // something to restore.
    chan_controller(cs, 2, 64, 127);
    chan_controller(cs, 2, 1, 90);
    chan_message(cs, 0xE2, 0, 0);
    chan_controller(cs, 2, 11, 10);
    chan_controller(cs, 2, 7, 10);
    chan_controller(cs, 2, 121, 0);
    EXPECT_EQ(seen.calls.back(), "2 2 pedal 0");  // the pedal-held voices are released with the pedal
    const Channel& c = cs.chan[2];
    EXPECT_EQ(c.sustain + c.modulation + c.pitch_bend, 0);
    EXPECT_EQ(c.expression, 127);
    EXPECT_EQ(c.volume, 10);  // not a controller that reset-all touches
}

// The decoder's input: the bytes after F0 of a system-exclusive message.
const Bytes GS_RHYTHM_PART0 = {0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x15, 0x02, 0x19, 0xF7};
// The byte before F7 is a checksum: with the bytes from 0x40 onwards it adds up to 0x80, here 0x40
// + 0x11 + 0x15 + 0x00 + 0x1A. Change it together with the data.
const Bytes GS_RHYTHM_PART1_OFF = {0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x15, 0x00, 0x1A, 0xF7};
const Bytes GS_RHYTHM_PART1_ON = {0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x15, 0x01, 0x19, 0xF7};
const Bytes GS_REVERB_MACRO4 = {0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x04, 0x0B, 0xF7};
const Bytes XG_SYSTEM_ON = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
const Bytes XG_VAR_TYPE = {0x43, 0x10, 0x4C, 0x02, 0x01, 0x40, 0x05, 0x00, 0xF7};
const Bytes XG_VAR_CONNECTION = {0x43, 0x10, 0x4C, 0x02, 0x01, 0x5A, 0x01, 0xF7};
const Bytes XG_VAR_PARAM3 = {0x43, 0x10, 0x4C, 0x02, 0x01, 0x46, 0x0F, 0x28, 0xF7};
const Bytes GM_SYSTEM_ON = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
const Bytes GM2_SYSTEM_ON = {0x7E, 0x10, 0x09, 0x03, 0xF7};
const Bytes GM_SYSTEM_OFF = {0x7E, 0x7F, 0x09, 0x02, 0xF7};
// A 14-bit value sent low half first: 8192 becomes 0x00 0x40, and 100 becomes 0x64 0x00.
Bytes master_volume(int value) {
    return {0x7F, 0x7F, 0x04, 0x01, uint8_t(value & 0x7F), uint8_t(value >> 7), 0xF7};
}

void sysex(Channels& cs, const Bytes& b, int prescan = 0) {
    chan_sysex(cs, b.data(), uint32_t(b.size()), prescan);
}

TEST_F(ChannelsTest, GsRhythmPartFollowsThePartMap) {
    sysex(cs, GS_RHYTHM_PART1_ON);
    EXPECT_EQ(cs.drum_mask, 0x0201);  // part 1 is channel 0
    sysex(cs, GS_RHYTHM_PART1_OFF);
    EXPECT_EQ(cs.drum_mask, 0x0200);
    // Emptied first, because bit 9 is set after a reset and the message's effect could not be seen
    // otherwise.
    cs.drum_mask = 0;
    sysex(cs, GS_RHYTHM_PART0);  // part 0 is channel 9
    EXPECT_EQ(cs.drum_mask, 0x0200);
}

TEST_F(ChannelsTest, GsReverbMacroOnlyDuringPlayback) {
    // The pre-scan goes first, while the macro is still 0, so a change made by it would show.
    sysex(cs, GS_REVERB_MACRO4, 1);
    EXPECT_EQ(cs.reverb_macro, 0);
    EXPECT_TRUE(log.calls.empty());
    sysex(cs, GS_REVERB_MACRO4);
    EXPECT_EQ(cs.reverb_macro, 4);
    EXPECT_EQ(log.calls, std::vector<std::string>{"macro 4"});
}

TEST_F(ChannelsTest, BankSelect127MakesADrumChannelOnlyInXgMode) {
    // Without XG mode, bank 127 is a bank like others and leaves the drum mask alone.
    cc(0, 127);
    EXPECT_EQ(cs.drum_mask, 0x0200);
    sysex(cs, XG_SYSTEM_ON);
    EXPECT_EQ(cs.xg_mode, 1);
    cc(0, 126);
    EXPECT_EQ(cs.drum_mask, 0x0200);
    cc(0, 127);
    EXPECT_EQ(cs.drum_mask, 0x0201);
    cc(0, 0);  // nothing makes it melodic again here
    EXPECT_EQ(cs.drum_mask, 0x0201);
}

TEST_F(ChannelsTest, XgVariationBlockDrivesTheEcho) {
    sysex(cs, XG_VAR_TYPE);
    sysex(cs, XG_VAR_CONNECTION);
    sysex(cs, XG_VAR_PARAM3);
    EXPECT_EQ(cs.var_type, 5);
    EXPECT_TRUE(chan_echo_active(cs));
    EXPECT_EQ(cs.var_connection, 1);
    // The two data bytes are 7-bit halves, high one first: 15 * 128 + 40 = 1960. The message
    // counts parameters from 1, the array from 0.
    EXPECT_EQ(cs.var_param[2], 0x0F * 128 + 0x28);
    const std::vector<std::string> want = {"eco type 5", "eco conn 1", "eco delay 3 1960"};
    EXPECT_EQ(log.calls, want);
    log.calls.clear();
    chan_echo_reset(cs);
    EXPECT_EQ(cs.var_type + cs.var_connection, 0);
    EXPECT_EQ(cs.var_param[2], 5000);
    EXPECT_EQ(log.calls, std::vector<std::string>{"eco reset"});
}

// GM System On (and GM2's) releases every note and resets the channels and drum channels; during the
// pre-scan only the state is reset, and GM System Off does nothing.
TEST_F(ChannelsTest, GmSystemOnResetsTheChannels) {
    for (const Bytes* msg : {&GM_SYSTEM_ON, &GM2_SYSTEM_ON, &GM_SYSTEM_OFF}) {
        for (int prescan : {0, 1}) {
            const bool on = msg != &GM_SYSTEM_OFF;
            SCOPED_TRACE(testing::Message() << "on " << on << " prescan " << prescan);
            // All six runs share one Channels, so each has to set up its own departures from the
            // reset state before the message arrives.
            cc(7, 20, 3);
            cc(64, 127, 3);
            chan_program(cs, 3, 9);
            cs.drum_mask = 0x0208;
            cs.gs_part_map[0] = 3;
            log.calls.clear();
            sysex(cs, *msg, prescan);
            EXPECT_EQ(cs.chan[3].volume, on ? 100 : 20);
            EXPECT_EQ(cs.chan[3].program, on ? 0 : 9);
            EXPECT_EQ(cs.chan[3].sustain, on ? 0 : 1);
            EXPECT_EQ(cs.drum_mask, on ? 0x0200 : 0x0208);
            EXPECT_EQ(cs.gs_part_map[0], on ? 9 : 3);
            // One release for each of the 16 channels and nothing else, so the "macro 0" request
            // that chan_reset makes must not appear here. Entry 3 then belongs to channel 3.
            const size_t releases = on && !prescan ? 16 : 0;
            EXPECT_EQ(log.calls.size(), releases);
            if (releases) {
                EXPECT_EQ(log.calls[3], "rel 3 " + std::to_string(VREL_ACTI | VREL_SUST));
            }
        }
    }
}

TEST_F(ChannelsTest, MasterVolumeSetsTheMainVolume) {
    std::vector<float> set;
    cs.master_volume = {&set, [](void* v, float db) { static_cast<std::vector<float>*>(v)->push_back(db); }};
    const struct {
        int value;
        // The level is 20 * log10(value / 16383), so half the range gives -6.02 dB. A value of 1
        // would come to about -84 dB and is held at -79, which also serves for 0, where the
        // logarithm has no value.
        float db;
    } cases[] = {{16383, 0.0f}, {8192, -6.02f}, {1638, -20.0f}, {1, -79.0f}, {0, -79.0f}};
    for (const auto& c : cases) {
        set.clear();
        sysex(cs, master_volume(c.value), 1);  // the pre-scan leaves the volume alone
        EXPECT_TRUE(set.empty());
        sysex(cs, master_volume(c.value));
        ASSERT_EQ(set.size(), 1u) << c.value;
        EXPECT_NEAR(set[0], c.db, 0.01) << c.value;
    }
}

// Every prefix of each message, in a buffer of exactly its size: nothing is read past the end
// (the sanitizer build checks the reads), and a cut-off message acts only as far as its bytes allow.
TEST_F(ChannelsTest, TruncatedMessagesAreBounded) {
    const Bytes all[] = {GS_RHYTHM_PART1_ON, GS_REVERB_MACRO4, XG_VAR_TYPE,       XG_VAR_CONNECTION,
                         XG_VAR_PARAM3,      GM_SYSTEM_ON,     master_volume(100)};
    for (const Bytes& msg : all) {
        // Stops one byte short of the whole message, so even one that lacks only its final F7 must
        // leave the drum mask, the volumes and the voices alone.
        for (size_t len = 0; len < msg.size(); len++) {
            Channels fresh;
            install_recorders(fresh, log);
            int volume_calls = 0;
            fresh.master_volume = {&volume_calls, [](void* n, float) { ++*static_cast<int*>(n); }};
            // Differs from the reset value of 100, so a reset set off by a cut-off GM System On
            // would be noticed.
            fresh.chan[0].volume = 20;
            log.calls.clear();
            // An allocation of the exact length lets the sanitizer catch a read of even one byte
            // too many.
            auto buf = std::make_unique<uint8_t[]>(len ? len : 1);
            std::copy(msg.begin(), msg.begin() + long(len), buf.get());
            chan_sysex(fresh, buf.get(), uint32_t(len), 0);
            EXPECT_EQ(fresh.drum_mask, 0x0200) << len;
            EXPECT_EQ(fresh.chan[0].volume, 20) << len;
            EXPECT_EQ(volume_calls, 0) << len;
            // The streamed text is evaluated only when the check fails, so calls[0] is read only
            // when the log has an entry.
            EXPECT_TRUE(log.calls.empty()) << len << " " << log.calls[0];
            EXPECT_EQ(fresh.xg_mode, len >= 1 && msg[0] == 0x43) << len;  // any Yamaha message
        }
    }
}

}  // namespace
