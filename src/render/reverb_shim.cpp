/*
 * Computes low-pass filter coefficients and a table of interpolation weights. The filter poles are
 * placed in the analogue plane, moved to the digital one and returned as feedback coefficients.
 */
#include "render/reverb_shim.h"

#include <cmath>

void fx_lowpass_design(double cutoff, double ripple, float* a, float* b) {
    // Near 180 degrees the tangent below grows without bound, so a fixed double pole at -1 is
    // returned.
    if (cutoff > 179.999) {
        *a = -1.0f;
        *b = -2.0f;
        return;
    }
    double k = std::tan(cutoff * M_PI / 360.0);
    double eps = std::sqrt(1.0 / ((1.0 - ripple) * (1.0 - ripple)) - 1.0);
    double g = 1.0 / eps;
    double d = std::sqrt(g + std::sqrt(g * g + 1.0));
    double sigma = -0.707106781186548 * k * (d - 1.0 / d) / 2.0;
    double omega = -0.707106781186548 * k * (d + 1.0 / d) / 2.0;
    double f = 1.0 - sigma;
    double q = f * f + omega * omega;
    // Bilinear transform of the pole: z = (1 + s) / (1 - s) = 2 / (1 - s) - 1.
    double re = 2.0 * f / q - 1.0;
    double im = 2.0 * omega / q;
    double r = std::sqrt(re * re + im * im);
    double theta = std::atan(std::fabs(im) / std::fabs(re)) * 180.0 / M_PI;
    // The arctangent of absolute values covers only 0 to 90 degrees, so a negative real part needs
    // the mirrored angle.
    if (re < 0) theta = 180.0 - theta;
    *a = (float)(-r * r);
    *b = (float)(2.0 * r * std::cos(theta * M_PI / 180.0));
}

const float (*fx_interp3_table())[3] {
    static float table[FX_INTERP3_PHASES][3];
    static bool built = false;
    if (!built) {
        for (int v = 0; v < FX_INTERP3_PHASES; v++) {
            double w = v / 256.0;
            double w0 = (1 - w) * (1 - w) / 2, w2 = w * w / 2;
            table[v][0] = (float)w0;
            // Taking the middle weight as the remainder makes each row sum to 1: phase 128 gives
            // 0.125, 0.75, 0.125.
            table[v][1] = (float)(1 - w0 - w2);
            table[v][2] = (float)w2;
        }
        built = true;
    }
    return table;
}
