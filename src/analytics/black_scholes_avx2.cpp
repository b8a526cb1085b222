// The Black-Scholes pass 4 lanes wide. Built with AVX2 and FMA for this file alone; black_scholes.cpp
// calls it only after the CPU check.

#include "analytics/black_scholes_lanes.h"

#if defined(__x86_64__) && defined(__AVX2__)
#include <immintrin.h>
#include <sleef.h>

namespace pelko::detail {
namespace {

using V4D = double __attribute__((vector_size(32)));

// exp(x) for x in [-708, 0], inline, so the gamma pass carries nothing across a call for it.
// e^x = 2^k e^r with k = round(x / ln 2) and r = x - k ln 2 kept as a sum of two doubles (ln 2 in
// two parts: the first fused step is exact, the rounding of the second is caught by a third),
// |r| <= ln(2) / 2; e^r = 1 + r + r^2 Q(r), Q the Taylor series from 1 / 2! to r^11 / 13! in
// Estrin's scheme (truncation below 5e-18 relative), 1 + r split exactly into a sum of two and
// the rest added to its low part, rounded once at the end: within about 0.75 ulp of e^x.
inline __attribute__((always_inline)) V4D exp_inline(V4D x_in) {
    constexpr double INV_LN2 = 0x1.71547652b82fep0;
    constexpr double LN2_HI = 0x1.62e42feep-1;  // 32 significant bits: k * LN2_HI is exact
    constexpr double LN2_LO = 0x1.a39ef35793c76p-33;
    constexpr double SHIFT = 0x1.8p52;  // adding it rounds to an integer, the integer in the low bits
    const auto c = [](double v) { return _mm256_set1_pd(v); };
    const auto fma = [](__m256d a, __m256d b, __m256d d) { return _mm256_fmadd_pd(a, b, d); };
    const __m256d x = (__m256d)x_in;
    const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(x, c(INV_LN2)), c(SHIFT));
    const __m256d kd = _mm256_sub_pd(shifted, c(SHIFT));
    const __m256d r_hi = fma(kd, c(-LN2_HI), x);
    const __m256d r = fma(kd, c(-LN2_LO), r_hi);
    const __m256d r_lo = fma(kd, c(-LN2_LO), _mm256_sub_pd(r_hi, r));
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d r4 = _mm256_mul_pd(r2, r2);
    const __m256d r8 = _mm256_mul_pd(r4, r4);
    // Q(r) = sum of r^j / (j + 2)! for j = 0..11, as pairs, then pairs of pairs.
    const __m256d p0 = fma(r, c(1.0 / 6.0), c(0.5));
    const __m256d p1 = fma(r, c(1.0 / 120.0), c(1.0 / 24.0));
    const __m256d p2 = fma(r, c(1.0 / 5040.0), c(1.0 / 720.0));
    const __m256d p3 = fma(r, c(1.0 / 362880.0), c(1.0 / 40320.0));
    const __m256d p4 = fma(r, c(1.0 / 39916800.0), c(1.0 / 3628800.0));
    const __m256d p5 = fma(r, c(1.0 / 6227020800.0), c(1.0 / 479001600.0));
    const __m256d q = fma(r8, fma(r2, p5, p4), fma(r4, fma(r2, p3, p2), fma(r2, p1, p0)));
    // hi + ((1 - hi) + r) is 1 + r exactly (|1| >= |r|); the small rest joins its low part.
    const __m256d tail = fma(r2, q, r_lo);
    const __m256d hi = _mm256_add_pd(c(1.0), r);
    const __m256d lo = _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(c(1.0), hi), r), tail);
    const __m256d e_r = _mm256_add_pd(hi, lo);
    // 2^k from k's bits: k + 1023 in the exponent field (k >= -1022 over the domain).
    const __m256i k = _mm256_sub_epi64(_mm256_castpd_si256(shifted), _mm256_castpd_si256(c(SHIFT)));
    const __m256i scale = _mm256_slli_epi64(_mm256_add_epi64(k, _mm256_set1_epi64x(1023)), 52);
    return (V4D)_mm256_mul_pd(e_r, _mm256_castsi256_pd(scale));
}

struct Avx2Lanes {
    using VD = V4D;
    static constexpr std::size_t W = 4;
    static constexpr std::size_t UNROLL = 4;
    // Eight blocks side by side: the four of the full pass leave the log calls' chains exposed.
    static constexpr std::size_t GAMMA_UNROLL = 8;
    static VD exp(VD x) { return (VD)Sleef_expd4_u10avx2((__m256d)x); }
    static VD gamma_exp(VD x) { return exp_inline(x); }
    static VD exp2(VD x) { return (VD)Sleef_exp2d4_u10avx2((__m256d)x); }
    static VD log(VD x) { return (VD)Sleef_logd4_u10avx2((__m256d)x); }
    static VD erfc(VD x) { return (VD)Sleef_erfcd4_u15avx2((__m256d)x); }
};

}  // namespace

void bs_pass_avx2(const BsConstants& c, const double* strike, const double* sigma, std::size_t n,
                  const BsOutputs& out) {
    bs_pass<Avx2Lanes>(c, strike, sigma, n, out);
}

void bs_weighted_sums_avx2(const BsMarket& base, const BsBook& book, const double* spots, const double* log_ratio,
                           std::size_t n_spots, BsGreek greek, double* out) {
    bs_weighted_sums<Avx2Lanes>(base, book, spots, log_ratio, n_spots, greek, out);
}

void bs_charm_surface_avx2(double carry, const BsSurfaceBook& book, const BsSurfaceSpots& spots, const double* ttms,
                      std::size_t n_ttm, const BsSurfaceScratch& scratch, double* out) {
    bs_charm_surface<Avx2Lanes>(carry, book, spots, ttms, n_ttm, scratch, out);
}

}  // namespace pelko::detail
#endif
