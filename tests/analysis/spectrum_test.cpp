#include "analysis/spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace {

TEST(Fft, MatchesTheDefinitionAndLeavesOnePointAlone) {
    float re1 = 0.75f, im1 = -0.5f;
    fft(&re1, &im1, 1);
    EXPECT_EQ(re1, 0.75f);
    EXPECT_EQ(im1, -0.5f);

    const int n = 16;
    std::vector<float> re(n), im(n);
    for (int t = 0; t < n; t++) re[t] = float(std::sin(0.7 * t) + 0.1 * t), im[t] = float(std::cos(1.3 * t));
    std::vector<std::complex<double>> want(n);
    for (int k = 0; k < n; k++)
        for (int t = 0; t < n; t++)
            want[k] += std::complex<double>(re[t], im[t]) * std::polar(1.0, -2 * M_PI * k * t / n);
    fft(re.data(), im.data(), n);
    for (int k = 0; k < n; k++) {
        EXPECT_NEAR(re[k], want[k].real(), 1e-4) << k;
        EXPECT_NEAR(im[k], want[k].imag(), 1e-4) << k;
    }
}

TEST(FftDeath, OnlyPowersOfTwo) {
    std::vector<float> re(12), im(12);
    EXPECT_EXIT(fft(re.data(), im.data(), 12), testing::ExitedWithCode(255), "\\(1 << iM\\) == iN");
}

// Frames for the capture: a sine on the left at bin frequency k (full scale), silence on the right.
std::vector<int16_t> sine_frames(int k, int count) {
    std::vector<int16_t> f(size_t(count) * 2);
    for (int i = 0; i < count; i++)
        f[2 * size_t(i)] = int16_t(std::lrint(32767 * std::sin(2 * M_PI * k * i / 1024)));
    return f;
}

TEST(Spectrum, ASineAtBinKPeaksThereAndSilenceLiesAtTheBottom) {
    SpectrumCapture c;
    SpectrumPicture p;
    c.open = true;
    ASSERT_TRUE(spectrum_compute(c, p)) << "the first picture comes from the empty buffer at once";
    EXPECT_EQ(*std::max_element(p.height[0], p.height[0] + SPECTRUM_BINS), 0);
    EXPECT_FALSE(spectrum_compute(c, p)) << "a capture is running";

    const std::vector<int16_t> frames = sine_frames(100, 1100);
    spectrum_capture(c, frames.data(), 600);
    EXPECT_FALSE(spectrum_compute(c, p));
    spectrum_capture(c, frames.data() + 1200, 500);  // only 424 of them are wanted
    for (int picture = 0; picture < 8; picture++) {  // the smoothing converges on the new picture
        ASSERT_TRUE(spectrum_compute(c, p));
        if (picture < 7) spectrum_capture(c, frames.data(), 1024);
    }
    const uint16_t* left = p.height[0];
    EXPECT_EQ(std::max_element(left, left + SPECTRUM_BINS) - left, 100) << "drawn at x = 8 + 100";
    // Full scale through the window: the Blackman window's coherent gain is 0.42, a half-amplitude
    // bin holds 1024 x 0.42 / 2, so the new height is 230 + 2.3 x 20 log10(0.21); eight pictures of
    // halving the distance from the old one (integer means) come within a pixel of it.
    const int fresh = int(230 + 2.3 * 20 * std::log10(0.21));
    int smoothed = 0;
    for (int picture = 0; picture < 8; picture++) smoothed = (fresh + smoothed) / 2;
    EXPECT_NEAR(left[100], smoothed, 1);
    EXPECT_EQ(*std::max_element(p.height[1], p.height[1] + SPECTRUM_BINS), 0) << "the silent right";
    EXPECT_EQ(p.pictures, 9);
}

TEST(Spectrum, NothingIsCapturedWhileTheWindowIsClosed) {
    SpectrumCapture c;
    SpectrumPicture p;
    ASSERT_TRUE(spectrum_compute(c, p));
    const std::vector<int16_t> frames = sine_frames(10, 1024);
    spectrum_capture(c, frames.data(), 1024);
    EXPECT_EQ(c.wanted.load(), 1) << "still waiting";
    EXPECT_EQ(c.frames[2 * 5], 0);
}

}  // namespace
