// Temporary stand-ins for the mixer's `lowpass_design` and `interp3_table`, used by the reverb and the
// chorus until the mixer tables are on main. Replace every use with the mixer's own and delete this file.
#pragma once

const int FX_INTERP3_PHASES = 256;

// Pole pair of a two-pole Chebyshev low-pass: cutoff in degrees (360 = sampling rate), ripple in (0, 1).
void fx_lowpass_design(double cutoff, double ripple, float* a, float* b);

// The 3-point quadratic B-spline weights, 256 phases; built on first use.
const float (*fx_interp3_table())[3];
