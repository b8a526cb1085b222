// The floor the engine's gamma is held against: the textbook formula as a plain loop, built with
// -O3 -ffast-math and the machine's vector instructions (bench/CMakeLists.txt), so that GCC
// vectorises it and calls the C library's vector log and exp. Only reached after the CPU check in
// bench_black_scholes.cpp.

#include "gamma_floor_kernel.h"

#include <cmath>

namespace pelko::bench {

void gamma_floor(double spot, const double* strike, const double* sigma, std::size_t n, double T, double r,
                 double* out) {
    if (!(T > 0.0) || !(spot > 0.0)) {
        for (std::size_t i = 0; i < n; ++i) out[i] = 0.0;
        return;
    }
    const double sqrt_t = std::sqrt(T);
    constexpr double INV_SQRT_2PI = 0.398942280401432677939946059934;
    for (std::size_t i = 0; i < n; ++i) {
        const double k = strike[i];
        const double s = sigma[i];
        const bool priced = s >= 0.02 && k > 0.0;
        // Unpriced elements run on placeholders (sigma 1, strike at the spot) and are zeroed.
        const double sig = priced ? s : 1.0;
        const double kk = priced ? k : spot;
        const double d1 = (std::log(spot / kk) + (r + 0.5 * sig * sig) * T) / (sig * sqrt_t);
        const double g = std::exp(-0.5 * d1 * d1) * INV_SQRT_2PI / (spot * sig * sqrt_t);
        out[i] = priced ? g : 0.0;
    }
}

}  // namespace pelko::bench
