// Interpolation and voice-filter tables, and the filter design routine shared with the reverb.
#include <cmath>
#include <cstdlib>

#include "core/errors.h"
#include "core/memory.h"
#include "render/mixer.h"

// Computes at start-up the weights and filter coefficients that the kernel and the block renderer
// later only look up. build_mixer_tables runs the three builders, then picks the kernel. Only the
// coefficient table lives on the heap, so its pointer also serves as the built flag. filter_column
// reads the cutoff index and needs the build first, while lowpass_design uses no table.
alignas(64) float interp8_table[INTERP8_PHASES][8];
alignas(64) int16_t interp8_fixed[INTERP8_PHASES][8];
float interp3_table[INTERP3_PHASES][3];
float* filter_coef_table = nullptr;
float filter_gain_table[FILTER_COLUMNS];
int16_t cutoff_index_table[CUTOFF_INDEX_SIZE];

namespace {

const double PI = 3.14159265358979323846;

// Hann window over eight samples times sinc, at distance e from the reconstructed point.
double windowed_sinc(double e) {
    // The window is 1 at e = 0 and falls to 0 at e = -4 and e = 4, the edges of the eight samples.
    double window = 0.5 - 0.5 * std::cos(2.0 * PI * (e / 8.0 + 0.5));
    return window * std::sin(PI * e) / (PI * e);
}

// The weights in units of 1/INTERP8_ONE, rounded so that they still sum to exactly one (the largest
// takes the rounding's remainder); the float table is set to the same values so that every kernel path
// interpolates with the same weights.
void quantize_interp8_phase(int w) {
    int sum = 0, largest = 0;
    for (int t = 0; t < 8; t++) {
        interp8_fixed[w][t] = (int16_t)std::lrint(interp8_table[w][t] * INTERP8_ONE);
        sum += interp8_fixed[w][t];
        if (std::abs(interp8_fixed[w][t]) > std::abs(interp8_fixed[w][largest])) largest = t;
    }
    interp8_fixed[w][largest] = (int16_t)(interp8_fixed[w][largest] + INTERP8_ONE - sum);
    // The bound is tight: 32768 * 65534 = 2147418112, just under 2^31.
    int magnitude = 0;
    for (int t = 0; t < 8; t++) {
        magnitude += std::abs(interp8_fixed[w][t]);
        interp8_table[w][t] = (float)interp8_fixed[w][t] / INTERP8_ONE;
    }
    // 16-bit samples times these weights then sum in 32 bits without overflow.
    assert2(magnitude < 2 * INTERP8_ONE);
}

void build_interp8() {
    for (int w = 0; w < INTERP8_PHASES; w++) {
        double d = w / 4096.0;
        double sum = 0.0;
        for (int i = 0; i < 8; i++) {
            // With t = 7 - i the distance is 3 + d - t, so the point lies between samples 3 and 4
            // of the eight the kernel reads.
            double e = i + d - 4.0;
            // Here e is exactly 0 and the sinc would be 0 / 0, so its limit 1 is used.
            double a = (w == 0 && i == 4) ? 1.0 : windowed_sinc(e);
            if (!std::isfinite(a)) assert2_fail("_finite( a )", __FILE__, __LINE__);
            interp8_table[w][7 - i] = (float)a;
            sum += (float)a;
        }
        for (int t = 0; t < 8; t++) interp8_table[w][t] = (float)(interp8_table[w][t] / sum);
        quantize_interp8_phase(w);
    }
}

void build_interp3() {
    for (int v = 0; v < INTERP3_PHASES; v++) {
        double w = v / 256.0;
        double w0 = (1.0 - w) * (1.0 - w) / 2.0;
        double w2 = w * w / 2.0;
        interp3_table[v][0] = (float)w0;
        // Taking the middle weight as the remainder keeps the sum at one: w = 0.5 gives 0.125,
        // 0.75, 0.125.
        interp3_table[v][1] = (float)(1.0 - w0 - w2);
        interp3_table[v][2] = (float)w2;
    }
}

double clamp_cutoff(double c) {
    return c < CUTOFF_MIN ? CUTOFF_MIN : (c > CUTOFF_MAX ? CUTOFF_MAX : c);
}

void build_filter_tables() {
    if (filter_coef_table) filter_coef_table = (float*)mem_free(filter_coef_table);
    filter_coef_table = (float*)mem_alloc(FILTER_ROWS * FILTER_COLUMNS * 2 * sizeof(float));
    for (int m = 0; m < FILTER_COLUMNS; m++) {
        // 64 columns double the cutoff; from column 507 on the power exceeds 170 degrees and is
        // clamped.
        double c = clamp_cutoff(CUTOFF_MIN * std::pow(2.0, m / 64.0));
        for (int r = 0; r < FILTER_ROWS; r++) {
            float* pair = filter_coef_table + 2 * (r * FILTER_COLUMNS + m);
            lowpass_design(c, 0.1 + 0.05 * r, &pair[0], &pair[1]);
        }
        filter_gain_table[m] = (float)(1.0 / (15283.4 / (c * c) + 138.5 / c - 0.25));
    }
    for (int j = 0; j < CUTOFF_INDEX_SIZE; j++) {
        double t = clamp_cutoff(j * 0.02197265625);
        // The inverse of the column formula: entry 64 is 1.40625 degrees, twice CUTOFF_MIN, and
        // gives column 64.
        int column = (int)std::trunc(64.0 * std::log2(t * 1.4222222222222223));
        cutoff_index_table[j] =
            (int16_t)(column < 0 ? 0 : (column > FILTER_COLUMNS - 1 ? FILTER_COLUMNS - 1 : column));
    }
}

}  // namespace

void lowpass_design(double cutoff, double ripple, float* a, float* b) {
    // The tangent below grows without bound towards 180, so the limit is returned directly: a
    // double pole at -1.
    if (cutoff > 179.999) {
        *a = -1.0f;
        *b = -2.0f;
        return;
    }
    double k = std::tan(cutoff * PI / 360.0);
    // A ripple of 0 or 1 would divide by zero. More ripple brings the poles nearer the unit
    // circle, which is why higher rows resonate more.
    double eps = std::sqrt(1.0 / ((1.0 - ripple) * (1.0 - ripple)) - 1.0);
    double g = 1.0 / eps;
    double d = std::sqrt(g + std::sqrt(g * g + 1.0));
    double sigma = -0.707106781186548 * k * (d - 1.0 / d) / 2.0;
    double omega = -0.707106781186548 * k * (d + 1.0 / d) / 2.0;
    // Maps the analog pole s = sigma + i omega to z = 2 / (1 - s) - 1; sigma is negative, so z
    // falls inside the unit circle.
    double f = 1.0 - sigma;
    double q = f * f + omega * omega;
    double re = 2.0 * f / q - 1.0;
    double im = 2.0 * omega / q;
    double r = std::sqrt(re * re + im * im);
    double theta = std::atan(std::fabs(im) / std::fabs(re)) * 180.0 / PI;
    // atan of absolute values only yields 0 to 90 degrees, so a pole with a negative real part is
    // mirrored. The sign of im is irrelevant because only the cosine is used.
    if (re < 0) theta = 180.0 - theta;
    *a = (float)(-r * r);
    *b = (float)(2.0 * r * std::cos(theta * PI / 180.0));
}

int filter_column(double cutoff) {
    // Clamping first keeps the index in range: 170 degrees gives 7736, below CUTOFF_INDEX_SIZE.
    long j = std::lrint(clamp_cutoff(cutoff) * CUTOFF_INDEX_SCALE);
    return cutoff_index_table[j];
}

void build_mixer_tables() {
    build_interp8();
    build_interp3();
    build_filter_tables();
    mixer_select_kernel();
}

bool mixer_tables_built() {
    return filter_coef_table != nullptr;
}

void free_mixer_tables() {
    if (filter_coef_table) filter_coef_table = (float*)mem_free(filter_coef_table);
}
