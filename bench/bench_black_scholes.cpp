// Speed of the Black-Scholes array pass on each path this CPU can run, and of the engine's gamma
// (bsm_gamma_into, now on that pass), against the engine's previous four-lane gamma kernel copied
// below, on one same-day chain with a smile.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "analytics/black_scholes.h"
#include "analytics/gamma_calculator.h"
#include "gamma_floor_kernel.h"

namespace {

using pelko::SimdPath;

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define OLD_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OLD_CLONES
#endif

// ---- The engine's gamma kernel before the Black-Scholes unit, kept here as the reference the unit
// is measured against in the same run: four lanes (GCC vector extensions: two SSE2 registers in
// the baseline build, one in the AVX2 clone). fdlibm's log polynomial and a Taylor exp, within one or two
// ulp of the library functions; every lane runs the same operations, so a tail element rounds
// exactly like a full block.
// The lane helpers are internal and always inlined, so no vector crosses a call boundary (GCC's
// note about the AVX argument ABI, silenced at the top of this file, does not apply).
#define OLD_LANES inline __attribute__((always_inline))
using V4D = double __attribute__((vector_size(32)));
using V4I = long long __attribute__((vector_size(32)));
using V4U = unsigned long long __attribute__((vector_size(32)));

constexpr double LN2_HI = 6.93147180369123816490e-01;
constexpr double LN2_LO = 1.90821492927058770002e-10;
constexpr double INV_LN2 = 1.44269504088896338700e+00;
constexpr double SQRT_2PI_INV = 0.398942280401432677939946059934;

// log(x) for finite x in [1e-300, 1e300].
template <class VD, class VU>
OLD_LANES VD log_v(const VD& x) {
    constexpr double Lg1 = 6.666666666666735130e-01, Lg2 = 3.999999999940941908e-01,
                     Lg3 = 2.857142874366239149e-01, Lg4 = 2.222219843214978396e-01,
                     Lg5 = 1.818357216161805012e-01, Lg6 = 1.531383769920937332e-01,
                     Lg7 = 1.479819860511658591e-01;
    const VU ix = (VU)x;
    // Move the exponent so the mantissa lands in [sqrt(2)/2, sqrt(2)).
    const VU hx = (ix >> 32) + (0x3ff00000ULL - 0x3fe6a09eULL);
    const VU kbiased = hx >> 20;  // k + 1023
    const VU hm = (hx & 0x000fffffULL) + 0x3fe6a09eULL;
    const VD m = (VD)((hm << 32) | (ix & 0xffffffffULL));
    // Exact small integer to double without a 64-bit conversion instruction.
    const VD dk = ((VD)(kbiased | 0x4330000000000000ULL) - 4503599627370496.0) - 1023.0;
    const VD f = m - 1.0;
    const VD hfsq = 0.5 * f * f;
    const VD s = f / (2.0 + f);
    const VD z = s * s;
    const VD w = z * z;
    const VD t1 = w * (Lg2 + w * (Lg4 + w * Lg6));
    const VD t2 = z * (Lg1 + w * (Lg3 + w * (Lg5 + w * Lg7)));
    const VD R = t2 + t1;
    return s * (hfsq + R) + dk * LN2_LO - hfsq + f + dk * LN2_HI;
}

// exp(x) for x in [-708, 0]: 2^k * e^r with |r| <= ln2/2, e^r by its Taylor series to degree 13
// (truncation below 1e-17 relative), so no division is needed.
template <class VD, class VU>
OLD_LANES VD exp_v(const VD& x) {
    constexpr double SHIFT = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
    constexpr unsigned long long SHIFT_BITS = 0x4338000000000000ULL;
    const VD kd_shifted = x * INV_LN2 + SHIFT;
    const VD kd = kd_shifted - SHIFT;
    const VU kbits = (VU)kd_shifted - SHIFT_BITS;  // k, two's complement
    const VD r = (x - kd * LN2_HI) - kd * LN2_LO;
    // Estrin's scheme: short dependency chains, so neighbouring blocks overlap in the pipeline.
    const VD r2 = r * r;
    const VD r4 = r2 * r2;
    const VD r8 = r4 * r4;
    const VD q0 = 1.0 + r;
    const VD q1 = 0.5 + r * (1.0 / 6.0);
    const VD q2 = (1.0 / 24.0) + r * (1.0 / 120.0);
    const VD q3 = (1.0 / 720.0) + r * (1.0 / 5040.0);
    const VD q4 = (1.0 / 40320.0) + r * (1.0 / 362880.0);
    const VD q5 = (1.0 / 3628800.0) + r * (1.0 / 39916800.0);
    const VD q6 = (1.0 / 479001600.0) + r * (1.0 / 6227020800.0);
    const VD s0 = q0 + q1 * r2;
    const VD s1 = q2 + q3 * r2;
    const VD s2 = q4 + q5 * r2;
    const VD t0 = s0 + s1 * r4;
    const VD t1 = s2 + q6 * r4;
    const VD p = t0 + t1 * r8;
    return p * (VD)((kbits + 1023ULL) << 52);
}

// Gamma of four (strike, sigma) pairs.
template <class VD, class VI, class VU>
OLD_LANES VD gamma_v(const VD& k_in, const VD& s_in, double log_spot, double sqrt_t, double T, double r, double inv_spot) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    // Strikes outside [1e-300, 1e300] (only 0, negatives and absurd values) are unpriced; inside
    // it the logarithm needs no further range handling.
    const VI priced = (s_in >= 0.02) & (s_in < INF) & (k_in >= 1e-300) & (k_in <= 1e300);
    // Unpriced lanes run on harmless placeholders and are zeroed at the end.
    const VD zero = VD{};
    const VD one = zero + 1.0;
    const VD sig = priced ? s_in : one;
    const VD k = priced ? k_in : one;
    const VD inv_vol_t = 1.0 / (sig * sqrt_t);
    const VD d1 = ((log_spot - log_v<VD, VU>(k)) + (r + 0.5 * sig * sig) * T) * inv_vol_t;
    VD arg = -0.5 * d1 * d1;
    const VI representable = arg >= -708.0;
    arg = representable ? arg : zero;
    const VD g = exp_v<VD, VU>(arg) * (SQRT_2PI_INV * inv_spot) * inv_vol_t;
    const VI keep = priced & representable & ((g - g) == 0.0);
    return keep ? g : zero;
}


// The element loop for one block width: three independent blocks per pass keep the long
// polynomial chains overlapping; the tail runs through the same lanes, padded with unpriced
// placeholders.
template <class VD, class VI, class VU>
OLD_LANES void bsm_gamma_blocks(double spot, const double* __restrict strike, const double* __restrict sigma,
                                  std::size_t n, double T, double r, double* __restrict out) {
    constexpr std::size_t W = sizeof(VD) / sizeof(double);
    const double sqrt_t = std::sqrt(T);
    const double inv_spot = 1.0 / spot;
    // ln(S/K) as ln S - ln K: one logarithm per strike and no division by the strike.
    const double log_spot = log_v<VD, VU>(VD{} + spot)[0];
    std::size_t i = 0;
    for (; i + 3 * W <= n; i += 3 * W) {
        VD k0, s0, k1, s1, k2, s2;
        std::memcpy(&k0, strike + i, sizeof k0);
        std::memcpy(&s0, sigma + i, sizeof s0);
        std::memcpy(&k1, strike + i + W, sizeof k1);
        std::memcpy(&s1, sigma + i + W, sizeof s1);
        std::memcpy(&k2, strike + i + 2 * W, sizeof k2);
        std::memcpy(&s2, sigma + i + 2 * W, sizeof s2);
        const VD g0 = gamma_v<VD, VI, VU>(k0, s0, log_spot, sqrt_t, T, r, inv_spot);
        const VD g1 = gamma_v<VD, VI, VU>(k1, s1, log_spot, sqrt_t, T, r, inv_spot);
        const VD g2 = gamma_v<VD, VI, VU>(k2, s2, log_spot, sqrt_t, T, r, inv_spot);
        std::memcpy(out + i, &g0, sizeof g0);
        std::memcpy(out + i + W, &g1, sizeof g1);
        std::memcpy(out + i + 2 * W, &g2, sizeof g2);
    }
    for (; i < n; i += W) {
        const std::size_t m = std::min(W, n - i);
        double kb[W] = {}, sb[W] = {}, gb[W];
        std::memcpy(kb, strike + i, m * sizeof(double));
        std::memcpy(sb, sigma + i, m * sizeof(double));
        VD k, s;
        std::memcpy(&k, kb, sizeof k);
        std::memcpy(&s, sb, sizeof s);
        const VD g = gamma_v<VD, VI, VU>(k, s, log_spot, sqrt_t, T, r, inv_spot);
        std::memcpy(gb, &g, sizeof g);
        std::memcpy(out + i, gb, m * sizeof(double));
    }
}

OLD_CLONES void bsm_gamma_lanes4(double spot, const double* __restrict strike, const double* __restrict sigma,
                                   std::size_t n, double T, double r, double* __restrict out) {
    bsm_gamma_blocks<V4D, V4I, V4U>(spot, strike, sigma, n, T, r, out);
}



void old_bsm_gamma_into(double spot, const double* strike, const double* sigma, std::size_t n, double T, double r,
                        double* out) {
    if (!(T > 0.0) || !(spot > 0.0)) {
        for (std::size_t i = 0; i < n; ++i) out[i] = 0.0;
        return;
    }
    bsm_gamma_lanes4(spot, strike, sigma, n, T, r, out);
}


constexpr double SPOT = 5000.0;
constexpr double TTM = 2.0 / 365.0;

struct Chain {
    std::vector<double> strike, iv;
};

// `n` strikes 5 points apart around the spot with a skewed smile.
Chain bs_chain(std::size_t n) {
    Chain c;
    for (std::size_t i = 0; i < n; ++i) {
        const double k = SPOT + 5.0 * (static_cast<double>(i) - static_cast<double>(n / 2));
        const double m = (k - SPOT) / SPOT;
        c.strike.push_back(k);
        c.iv.push_back(0.13 + 0.9 * m * m - 0.15 * m);
    }
    return c;
}

void per_option(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    state.counters["ns_per_option"] = benchmark::Counter(
        static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The previous kernel and the engine's entry point as it stands, side by side.
template <auto Kernel>
void BM_EngineGamma(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const Chain c = bs_chain(n);
    std::vector<double> out(n);
    for (auto _ : state) {
        Kernel(SPOT, c.strike.data(), c.iv.data(), n, TTM, 0.05, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    per_option(state);
}
BENCHMARK(BM_EngineGamma<old_bsm_gamma_into>)->Name("BM_BsGammaOldScalar")->Arg(400)->Arg(2000);
BENCHMARK(BM_EngineGamma<pelko::bsm_gamma_into>)->Name("BM_BsmGammaEngine")->Arg(400)->Arg(2000);
// The floor: the plain formula under -O3 -ffast-math with the C library's vector log and exp,
// on the same chain; the engine's gamma is held within a small factor of it.
const bool floor_registered = [] {
    if (pelko::simd_path_supported(SimdPath::Avx2))
        benchmark::RegisterBenchmark("BM_GammaFloor", BM_EngineGamma<pelko::bench::gamma_floor>)->Arg(400)->Arg(2000);
    return true;
}();

// Gamma alone, or every greek of the pass (d1, d2, n(d1), gamma, vanna, charm, both deltas).
void BM_BsPass(benchmark::State& state, SimdPath path, bool every_greek) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const Chain c = bs_chain(n);
    std::vector<double> d1(n), d2(n), pdf(n), gamma(n), vanna(n), charm(n), call_delta(n), put_delta(n);
    pelko::BsOutputs out;
    out.gamma = gamma.data();
    if (every_greek) out = {d1.data(), d2.data(), pdf.data(), gamma.data(), vanna.data(), charm.data(),
                            call_delta.data(), put_delta.data()};
    const pelko::BsMarket market{.spot = SPOT, .ttm = TTM, .r = 0.05, .q = 0.0};
    for (auto _ : state) {
        pelko::black_scholes_into(market, c.strike.data(), c.iv.data(), n, out, path);
        benchmark::DoNotOptimize(gamma.data());
        benchmark::ClobberMemory();
    }
    per_option(state);
}

// One benchmark per path the CPU can run: BM_BsGamma/avx512/400, BM_BsEveryGreek/portable/400, ...
const bool registered = [] {
    for (SimdPath path : pelko::supported_simd_paths()) {
        const std::string name = pelko::simd_path_name(path);
        benchmark::RegisterBenchmark(("BM_BsGamma/" + name).c_str(), BM_BsPass, path, false)->Arg(400)->Arg(2000);
        benchmark::RegisterBenchmark(("BM_BsEveryGreek/" + name).c_str(), BM_BsPass, path, true)->Arg(400);
    }
    return true;
}();

}  // namespace
