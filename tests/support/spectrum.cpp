/*
 * Estimates the frequency of a tone by evaluating a windowed Fourier sum at freely chosen
 * frequencies, not only at bin centres. Every evaluation runs over the whole signal.
 */
#include "support/spectrum.h"

#include <cmath>
#include <complex>

double magnitude_at(const std::vector<double>& x, double f, double rate) {
    std::complex<double> sum = 0;
    const double n = (double)x.size();
    for (size_t i = 0; i < x.size(); i++) {
        double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / n);
        sum += w * x[i] * std::polar(1.0, -2 * M_PI * f * i / rate);
    }
    // The sum is not normalised and grows with the signal's length, so only compare magnitudes of
    // equally long signals.
    return std::abs(sum);
}

double peak_frequency(const std::vector<double>& x, double lo, double hi, double rate) {
    const double bin = rate / x.size();
    double best = lo, best_mag = -1;
    for (double f = lo; f <= hi; f += bin / 5) {
        double m = magnitude_at(x, f, rate);
        if (m > best_mag) best_mag = m, best = f;
    }
    double a = best - bin / 5, b = best + bin / 5;
    const double g = (std::sqrt(5.0) - 1) / 2;
    // Each round keeps about 0.618 of the bracket, so 40 rounds shrink it to a few billionths.
    for (int i = 0; i < 40; i++) {
        double c = b - g * (b - a), d = a + g * (b - a);
        if (magnitude_at(x, c, rate) > magnitude_at(x, d, rate))
            b = d;
        else
            a = c;
    }
    return (a + b) / 2;
}
