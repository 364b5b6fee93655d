// Pitch of a captured tone: the peak of its Hann-windowed spectrum, refined between bins.
#pragma once

#include <vector>

// Magnitude of the Hann-windowed spectrum of x (sampled at rate) at f Hz.
double magnitude_at(const std::vector<double>& x, double f, double rate);
// The spectral peak between lo and hi Hz: a coarse scan in steps of a fifth of a bin, then a
// golden-section refinement.
double peak_frequency(const std::vector<double>& x, double lo, double hi, double rate);
