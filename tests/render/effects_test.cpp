#include "render/effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/mixer.h"

namespace {

// A whole signal per slot, handed to the stage block by block through a mix buffer as the renderer's.
struct FxRun {
    Effects fx;
    std::vector<float> slot[MIX_SLOTS];
    alignas(64) float mix[MIX_BUFFER_FLOATS];

    explicit FxRun(int frames) {
        for (auto& s : slot) s.assign((size_t)frames, 0.0f);
        build_mixer_tables();
        effects_init(fx, 44100);
    }
    ~FxRun() { effects_free(fx); }
    int frames() const { return (int)slot[0].size(); }
    float& at(int frame, int s) { return slot[s][(size_t)frame]; }
    void process(int block) {
        for (int f = 0; f < frames(); f += block) {
            for (int s = 0; s < MIX_SLOTS; s++) std::copy_n(&slot[s][f], block, mix_row(mix, s));
            effects_process(fx, mix, block);
            for (int s : {MIX_SLOT_LEFT, MIX_SLOT_RIGHT}) std::copy_n(mix_row(mix, s), block, &slot[s][f]);
        }
    }
};

// The echo runs first; each of its outputs reaches the final mix and, scaled by the echo-to-reverb level
// and the reverb's input gain, the reverb, whose first output frame is its input times the filter gain.
TEST(Effects, EchoFeedsTheMixAndTheReverb) {
    const int frames = 4608;
    FxRun r(frames);
    eco_set_type(r.fx.eco, 5);
    eco_set_delay(r.fx.eco, 1, 1000);
    eco_set_delay(r.fx.eco, 2, 1000);
    eco_set_connection(r.fx.eco, 1);
    r.fx.eco.echo_switch = 1;
    r.fx.echo_params[0] = 0.0f;  // no feedback, no damping: one clean return
    r.fx.echo_params[2] = 0.0f;
    r.at(0, 4) = 1.0f;
    r.process(128);

    const float k = r.fx.echo_to_revb_level * r.fx.reverb.revb_gain;
    const float g = r.fx.reverb.filter.G;
    for (int n = 0; n < 4408; n++) ASSERT_EQ(r.at(n, 0), 0.0f) << n;
    EXPECT_FLOAT_EQ(r.at(4408, 0), 1.0f + 2.0f * k * g);
    EXPECT_FLOAT_EQ(r.at(4408, 1), 1.0f + 2.0f * k * g);
}

TEST(Effects, DryPassesAndEchoSendIsIgnoredWithoutTheEchoSwitch) {
    FxRun r(256);
    r.at(0, 0) = 100.0f;
    r.at(1, 1) = -50.0f;
    r.at(0, 4) = 1000.0f;
    r.process(64);
    EXPECT_EQ(r.at(0, 0), 100.0f);
    EXPECT_EQ(r.at(1, 1), -50.0f);
    for (int n = 2; n < 256; n++) {
        ASSERT_EQ(r.at(n, 0), 0.0f);
        ASSERT_EQ(r.at(n, 1), 0.0f);
    }
}

// Reverb and chorus sends come back as reverb (at once, through the input filter) and chorus (after at
// least the shortest chorus delay) on both sides.
TEST(Effects, ReverbAndChorusSendsReachTheOutput) {
    FxRun r(1536);
    r.at(0, 2) = 1.0f;
    r.at(4, 3) = 1.0f;
    r.process(128);
    EXPECT_FLOAT_EQ(r.at(0, 0), r.fx.reverb.filter.G);
    EXPECT_FLOAT_EQ(r.at(0, 1), r.fx.reverb.filter.G);
    double chorus_l = 0, chorus_r = 0;
    for (int n = 4 + 430; n < 4 + 440; n++) chorus_l += r.at(n, 0);
    for (int n = 4 + 1025; n < 4 + 1045; n++) chorus_r += r.at(n, 1);
    // What the reverb adds there is tiny next to the chorus's unit impulse.
    EXPECT_NEAR(chorus_l, 1.0, 0.05);
    EXPECT_NEAR(chorus_r, 1.0, 0.05);
}

// Mid (l + r) and side (l - r) energy of the output from `from` on.
struct MidSide {
    double mid = 0, side = 0;
};
MidSide mid_side(FxRun& r, int from) {
    MidSide e;
    for (int n = from; n < r.frames(); n++) {
        const double l = r.at(n, 0), rr = r.at(n, 1);
        e.mid += (l + rr) * (l + rr);
        e.side += (l - rr) * (l - rr);
    }
    return e;
}

// With SoundFont instruments the reverb's returns are narrowed by the image (mid and side scaled apart)
// and the chorus send goes to the tap chorus, whose output is nearly all side; our own chorus puts as much
// into the mid as into the side.
TEST(Effects, SoundFontInstrumentsNarrowTheReverbAndWidenTheChorus) {
    auto send = [](int slot, bool soundfont) {
        FxRun r(8192);
        r.fx.soundfont_effects = soundfont;
        for (int n = 0; n < 2048; n++) r.at(n, slot) = (float)((n * 7919) % 200 - 100) / 100.0f;
        r.process(128);
        return mid_side(r, 0);
    };
    const MidSide plain = send(MIX_SLOT_REVB, false), imaged = send(MIX_SLOT_REVB, true);
    ASSERT_GT(plain.side, 0.0);
    EXPECT_NEAR(imaged.mid / plain.mid, SOUNDFONT_REVERB_IMAGE.mid * SOUNDFONT_REVERB_IMAGE.mid, 1e-3);
    EXPECT_NEAR(imaged.side / plain.side, SOUNDFONT_REVERB_IMAGE.side * SOUNDFONT_REVERB_IMAGE.side, 1e-3);
    const MidSide ours = send(MIX_SLOT_CHORUS, false), taps = send(MIX_SLOT_CHORUS, true);
    EXPECT_LT(ours.side / ours.mid, 3.0);
    EXPECT_GT(taps.side / taps.mid, 30.0);
}

}  // namespace
