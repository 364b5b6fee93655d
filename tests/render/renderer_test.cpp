/*
 * Plays constant samples through the block renderer and compares single output frames with levels
 * worked out by hand. The fixture supplies one renderer with its voice pool, run settings and
 * playback state, and a test sets voices or renderer switches before it renders. Output is
 * interleaved, so frame i has its left value at 2 * i and its right at 2 * i + 1. Voices keep
 * their level, pan and position between calls, so the order of the renders within a test matters.
 */
#include "render/renderer.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <vector>

#include "support/render_rig.h"

namespace {

class RendererTest : public ::testing::Test, public RenderRig {
   protected:
    // Two blocks of 128 frames make a buffer, the length render_callback accepts.
    RendererTest() : RenderRig(2) {}
};

TEST_F(RendererTest, AmplitudeJumpRampsLinearlyAcrossTheBlock) {
    Voice& v = start_voice(0, -64);  // all left: gain 1
    // A fresh voice starts at its target level, so a silent first block is needed to give the
    // second one a level to ramp from: frame 64 of that ramp is 500.
    v.volume_factor = 0.0f;
    int16_t out[2 * 128];
    render_block(r, out, 128);
    EXPECT_EQ(out[0], 0);
    v.volume_factor = 1.0f;
    render_block(r, out, 128);
    for (int i = 0; i < 128; i++) ASSERT_NEAR(out[2 * i], 1000.0 * i / 128, 1.0) << i;
    render_block(r, out, 128);
    for (int i = 0; i < 128; i++) ASSERT_EQ(out[2 * i], 1000) << i;
    EXPECT_EQ(out[1], 0);
}

TEST_F(RendererTest, FirstBlockStartsAtTheTargetAndPanGlidesOneStepPerBlock) {
    Voice& v = start_voice(0, 0);
    v.target_pan = 10;
    int16_t out[2 * 128];
    render_block(r, out, 128);
    EXPECT_EQ(v.current_pan, 1);
    // Pan has moved from 0 to 1 within this block, giving (64 - 1) / 128 on the left and (64 + 1)
    // / 128 on the right: about 492 and 508.
    EXPECT_NEAR(out[0], 1000 * (63.0 / 128), 1.0);
    EXPECT_NEAR(out[1], 1000 * (65.0 / 128), 1.0);
    EXPECT_EQ(r.voices_sounding, 1);
}

TEST_F(RendererTest, OutputStageSurroundTrebleAndClipping) {
    int16_t out[2];
    int prev[2] = {0, 0};
    // Surround adds a share of left minus right to the left and takes it from the right. Of the
    // difference of 1000, setting 3 uses half and setting 1 an eighth.
    r.surround = 3;
    render_output_frame(r, 1000, 0, prev, out);
    EXPECT_EQ(out[0], 1500);
    EXPECT_EQ(out[1], -500);
    r.surround = 1;
    render_output_frame(r, 1000, 0, prev, out);
    EXPECT_EQ(out[0], 1125);
    EXPECT_EQ(out[1], -125);

    r.surround = 0;
    r.treble = 1;
    // The treble stage carries state in prev from frame to frame, so a constant input is repeated
    // until the output settles, here at 8/11 of the input.
    for (int i = 0; i < 200; i++) render_output_frame(r, 13750, -13750, prev, out);
    EXPECT_NEAR(out[0], 10000, 2);
    EXPECT_NEAR(out[1], -10000, 2);

    r.treble = 0;
    render_output_frame(r, 40000, -40000, prev, out);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
}

TEST_F(RendererTest, SwapExchangesChannelsAndPeaksFollowTheLeftChannel) {
    start_voice(0, -64);
    r.meters = 1;
    r.swap_channels = 1;
    int16_t out[2 * 128];
    render_block(r, out, 128);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1000);
    // The sound comes out on the right, yet the left peak holds it: meters read the channels
    // before the swap.
    EXPECT_EQ(r.peak_left, 1000);
    EXPECT_EQ(r.peak_right, 0);
}

TEST_F(RendererTest, SurroundActsOnlyThroughTheEffectsStage) {
    // Without effects (none built) the sends are mixed but unheard and surround does nothing.
    start_voice(0, -64);
    r.surround = 3;
    int16_t out[2 * 128];
    render_block(r, out, 128);
    EXPECT_EQ(out[2 * 100], 1000);
    EXPECT_EQ(out[2 * 100 + 1], 0);

    // With the effects stage on and no sends (only the tiny dither reaches reverb and chorus).
    Effects fx;
    effects_init(fx, run.mixing_rate);
    r.fx = &fx;
    render_block(r, out, 128);
    EXPECT_EQ(out[2 * 100], 1500);
    EXPECT_EQ(out[2 * 100 + 1], -500);
    // Switching the effects off bypasses surround even while fx is still attached.
    fx.effects_switch = 0;
    render_block(r, out, 128);
    EXPECT_EQ(out[2 * 100], 1000);
    // Detach before freeing, so the renderer is not left pointing at released effects.
    r.fx = nullptr;
    effects_free(fx);
}

TEST_F(RendererTest, SendDitherIsOneDrawPerFrameAndLeavesTheGeneratorAsOneDrawPerFrameWould) {
    // Block lengths around the four-frame steps the dither is drawn in.
    for (int n : {1, 3, 4, 7, 128}) {
        // Copying the generator before the render lets the test replay its draws: one kept in
        // last_random, then one for each frame, so 129 for a block of 128.
        SynthRandom model = pool.rng;
        int16_t out[2 * 128];
        render_block(r, out, n);
        // This comparison itself advances the model, so it has to come before the per-frame loop.
        EXPECT_EQ(r.last_random, synth_random(model)) << n;
        for (int i = 0; i < n; i++) {
            // The low 14 bits give -8192 to 8191, so the dither stays within 1/1024 either way.
            float dither = (float)((synth_random(model) & 0x3FFF) - 8192) / 8388608.0f;
            ASSERT_EQ(mix_row(r.mix_buffer, MIX_SLOT_LEFT)[i], 0.0f) << n << " " << i;
            ASSERT_EQ(mix_row(r.mix_buffer, MIX_SLOT_RIGHT)[i], 0.0f) << n << " " << i;
            for (int slot : {MIX_SLOT_REVB, MIX_SLOT_CHORUS, MIX_SLOT_ECHO})
                ASSERT_EQ(mix_row(r.mix_buffer, slot)[i], dither) << n << " " << i << " " << slot;
        }
        EXPECT_EQ(pool.rng.state, model.state) << n;
    }
}

TEST_F(RendererTest, DryOutputRoundsHalfToEvenAndSaturatesOnEveryFrame) {
    struct Case {
        int16_t sample;
        float volume;
        int16_t expect;
    };
    // 1.5 and 2.5 both round to 2, which tells half-to-even from half-up; 1000 * 40 passes the
    // 16-bit limit.
    const Case cases[] = {
        {3, 0.5f, 2}, {5, 0.5f, 2}, {-3, 0.5f, -2}, {1000, 40.0f, 32767}, {-1000, 40.0f, -32768}};
    for (const Case& c : cases) {
        for (int n : {7, 128}) {
            for (int swap : {0, 1}) {
                std::vector<int16_t> data(64, c.sample);
                pool.voices[0] = Voice{};               // a fresh voice: its first block starts at its level
                Voice& v = start_voice(0, -64, &data);  // all left
                v.volume_factor = c.volume;
                r.swap_channels = swap;
                int16_t out[2 * 128];
                render_block(r, out, n);
                for (int i = 0; i < n; i++) {
                    ASSERT_EQ(out[2 * i + swap], c.expect) << c.sample << " " << n << " " << i;
                    ASSERT_EQ(out[2 * i + 1 - swap], 0) << c.sample << " " << n << " " << i;
                }
            }
        }
    }
}

TEST_F(RendererTest, CallbackRoundsToNearestAndRestoresTheCallersRounding) {
    Voice& v = start_voice(0, -64);
    v.volume_factor = 0.9997f;  // 999.7 on the left
    std::vector<int16_t> buf(2 * run.samples_per_buffer);
    // Rounding down would turn 999.7 into 999, so a result of 1000 shows that the callback set its
    // own mode.
    std::fesetround(FE_DOWNWARD);
    render_callback(r, buf.data(), run.samples_per_buffer);
    int mode = std::fegetround();
    // Restored before the assertions, so that a failure cannot leave the odd mode to later tests.
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(mode, FE_DOWNWARD);
    EXPECT_EQ(buf[2 * 200], 1000);
    EXPECT_EQ(play.block_counter, 2);
}

TEST_F(RendererTest, WrongBufferLengthLeavesBufferAndStateUntouched) {
    Voice& v = start_voice(0, -64);
    // Two spare values leave room for the request that is one frame too long. The other request is
    // a whole block, but still not a full buffer.
    std::vector<int16_t> buf(2 * run.samples_per_buffer + 2, 77);
    uint32_t rng = pool.rng.state;
    render_callback(r, buf.data(), run.samples_per_buffer + 1);
    render_callback(r, buf.data(), run.samples_per_buffer - 128);
    for (int16_t s : buf) ASSERT_EQ(s, 77);
    EXPECT_EQ(pool.rng.state, rng);
    EXPECT_EQ(v.position.whole, 0);
    EXPECT_EQ(v.ramp_started, 0);
    EXPECT_EQ(play.block_counter, 0);
}

TEST_F(RendererTest, FinishedVoicesAndEndedSamplesAreFreed) {
    Voice& a = start_voice(0);
    a.env1.stage = ENV_FINISHED;
    // Only the first 40 values sound; the last 8 lie past the end of the voice. Centre pan halves
    // 500 to 250.
    std::vector<int16_t> shot(40 + 8, 500);
    Voice& b = start_voice(1, 0, &shot);
    b.looping = 0;
    int16_t out[2 * 128];
    render_block(r, out, 128);
    EXPECT_FALSE(voice_in_use(a));
    EXPECT_FALSE(voice_in_use(b));
    EXPECT_EQ(r.voices_sounding, 1);  // the ended sample sounded for 40 frames of this block
    EXPECT_NEAR(out[2 * 39], 250, 1);
    EXPECT_EQ(out[2 * 40], 0);
}

TEST_F(RendererTest, FilterCutoffOfAnOctaveDownIsCappedBySpeed) {
    Voice& v = start_voice(0);
    v.filter_on = 1;
    v.cutoff = 44100.0f;  // cutoff byte 127: far above what the speed allows
    v.channel_cutoff_factor = 1.0f;
    v.velocity_brightness = 1.0f;
    v.cutoff_spread = 1.0f;
    v.resonance = 64;
    v.step = 0x8000;  // an octave below the recorded pitch
    int16_t out[2 * 128];
    render_block(r, out, 128);
    EXPECT_EQ((int)v.cutoff_index, filter_column(99.0));
    EXPECT_EQ(v.filter_step, 0x8000u);
    int row = 15;  // (64 + 64 - 64) / 4 = 16, limited to the last row
    // Coefficients are stored in pairs, hence the factor of 2 on the row and column index.
    EXPECT_EQ(v.filter_coef1, filter_coef_table[2 * (row * FILTER_COLUMNS + (int)v.cutoff_index)]);
    EXPECT_EQ(v.filter_gain, filter_gain_table[(int)v.cutoff_index]);
}

}  // namespace

namespace {

TEST_F(RendererTest, SumsBeyondTheIntegerRangeClipInsteadOfWrapping) {
    Voice& v = start_voice(0, -64);
    // Converting 3e9 to int before limiting it would lose the sign, so the clip has to happen
    // while the sum is still a float.
    v.volume_factor = 3e6f;  // 3e9 on the left: past the range of int
    int16_t out[2 * 128];
    render_block(r, out, 128);
    EXPECT_EQ(out[2 * 10], 32767);
    // Silences the first voice; otherwise its +3e9 would cancel the -3e9 of the second.
    v.sample_data = nullptr;
    std::vector<int16_t> negative(64, -1000);
    Voice& w = start_voice(1, -64, &negative);
    w.volume_factor = 3e6f;
    render_block(r, out, 128);
    EXPECT_EQ(out[2 * 10], -32768);
}

}  // namespace
