/*
 * Collects stereo frames until 1024 are there, then windows and transforms each channel and turns
 * the bins into smoothed bar heights. Capture and computation alternate through one flag: filling
 * the buffer clears it, and copying the samples out sets it again. The heights of the previous
 * picture feed into the next, so the caller must keep the same picture object between calls.
 */
#include "analysis/spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/errors.h"

namespace {

void bit_reverse(float* re, float* im, int n) {
    for (int i = 0, j = 0; i < n; i++) {
        // j is i with its bits reversed; for n = 8, index 1 pairs with 4. Swapping only when i < j
        // keeps a pair from being swapped back.
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        int bit = n >> 1;
        for (; bit > 0 && (j & bit); bit >>= 1) j ^= bit;
        j |= bit;
    }
}

int bin_height(float re, float im) {
    const double magnitude = std::sqrt(double(re) * re + double(im) * im) / SPECTRUM_FRAMES;
    // The small offset keeps the logarithm finite: silence gives -100 dB, which is height 0. A
    // magnitude of 0.1 is -20 dB, so 230 - 46 = 184.
    const int v = int((20 * std::log10(magnitude + 0.00001)) * 2.3 + SPECTRUM_HEIGHT);
    return std::clamp(v, 0, SPECTRUM_HEIGHT);
}

}  // namespace

void fft(float* re, float* im, int n) {
    const int iN = n;
    // The 0.1 keeps the cast from truncating to 9 when the quotient for 1024 comes out just below
    // 10. Other lengths fail the check below: 1000 also gives 10, but 1 << 10 is 1024.
    const int iM = int(std::log10(double(n)) / std::log10(2.0) + 0.1);
    assert2((1 << iM) == iN);
    bit_reverse(re, im, n);
    for (int l = 1; l <= iM; l++) {
        // Each stage joins pairs of transforms of length h into one of length 2h, which works in
        // place because the input was reordered first.
        const int h = 1 << (l - 1), groups = 1 << (iM - l);
        for (int j = 0; j < h; j++) {
            const double angle = 2 * M_PI * j * groups / n;
            const float c = float(std::cos(angle)), s = float(std::sin(angle));
            for (int p = j; p < n; p += 2 * h) {
                const int q = p + h;
                const float tr = re[q] * c + im[q] * s, ti = im[q] * c - re[q] * s;
                // The q half is written first, since it needs the old values at p.
                re[q] = re[p] - tr;
                im[q] = im[p] - ti;
                re[p] += tr;
                im[p] += ti;
            }
        }
    }
}

const float* blackman_window() {
    static const auto table = [] {
        struct Table {
            float w[SPECTRUM_FRAMES];
        } t;
        // Dividing by 1023, the last index, makes the window symmetric, with both ends at
        // practically zero.
        for (int i = 0; i < SPECTRUM_FRAMES; i++)
            t.w[i] = float(0.42 - 0.5 * std::cos(2 * M_PI * i / 1023) + 0.08 * std::cos(4 * M_PI * i / 1023));
        return t;
    }();
    return table.w;
}

void spectrum_capture(SpectrumCapture& c, const int16_t* buffer, int frames) {
    if (!c.open.load(std::memory_order_relaxed) || c.wanted.load(std::memory_order_acquire) == 0) return;
    // With 1000 frames held, a buffer of 128 gives 24; its remaining frames are dropped, as the
    // capture is then complete.
    const int take = std::min(frames, SPECTRUM_FRAMES - c.fill);
    std::memcpy(c.frames + 2 * c.fill, buffer, size_t(take) * 2 * sizeof(int16_t));
    c.fill += take;
    if (c.fill == SPECTRUM_FRAMES) {
        c.fill = 0;
        c.wanted.store(0, std::memory_order_release);
    }
}

bool spectrum_compute(SpectrumCapture& c, SpectrumPicture& p) {
    if (c.wanted.load(std::memory_order_acquire) != 0) return false;
    static thread_local float re[2][SPECTRUM_FRAMES], im[2][SPECTRUM_FRAMES];
    const float* w = blackman_window();
    for (int ch = 0; ch < 2; ch++)
        for (int i = 0; i < SPECTRUM_FRAMES; i++) {
            re[ch][i] = c.frames[2 * i + ch] * w[i] / 32768;
            im[ch][i] = 0;
        }
    // Set only after both channels are copied, since the audio thread may overwrite the frames
    // from here on. It can capture the next block while the transforms run.
    c.wanted.store(1, std::memory_order_release);
    for (int ch = 0; ch < 2; ch++) {
        fft(re[ch], im[ch], SPECTRUM_FRAMES);
        for (int k = 0; k < SPECTRUM_BINS; k++) {
            const int v = bin_height(re[ch][k], im[ch][k]);
            // From 0, a steady 200 shows as 100, 150, 175, so bars glide instead of jumping.
            p.height[ch][k] = uint16_t((v + p.height[ch][k]) / 2);
        }
    }
    p.pictures++;
    return true;
}
