// The spectrum analyser's computation: 1024 output frames captured on the audio thread, windowed,
// transformed and turned into the heights the analyser window draws. Nothing here draws.
//
// Threads: spectrum_capture on the audio thread; everything else on the control thread. The capture
// flag hands the buffer over: the audio thread writes frames only while it is 1 and publishes them
// before clearing it; the control thread reads them only while it is 0.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int SPECTRUM_FRAMES = 1024;
constexpr int SPECTRUM_BINS = SPECTRUM_FRAMES / 2;
constexpr int SPECTRUM_HEIGHT = 230;  // 2.3 pixels per dB over 100 dB
constexpr int SPECTRUM_X0 = 8;        // bin k is drawn at x = SPECTRUM_X0 + k

// In-place forward radix-2 transform, X[k] = sum x[t] e^(-2 pi i k t / n), unscaled; n must be a
// power of two.
void fft(float* re, float* im, int n);

// The Blackman window over SPECTRUM_FRAMES points, built on first use.
const float* blackman_window();

struct SpectrumCapture {
    int16_t frames[SPECTRUM_FRAMES * 2] = {};  // left, right
    int fill = 0;                              // audio thread's own
    std::atomic<int> wanted{0};                // the capture flag
    std::atomic<bool> open{false};             // the analyser window is open
};

// Audio thread, with every rendered buffer: appends frames while a capture is wanted.
void spectrum_capture(SpectrumCapture& c, const int16_t* buffer, int frames);

struct SpectrumPicture {
    uint16_t height[2][SPECTRUM_BINS] = {};  // the smoothing memory: the last drawn heights
    int pictures = 0;                        // the counter the window shows
};

// Control thread: when a capture is complete, the next picture into p (left and right heights, each
// the mean of the new height and the previous one) and the next capture is requested; false while a
// capture is still running.
bool spectrum_compute(SpectrumCapture& c, SpectrumPicture& p);
