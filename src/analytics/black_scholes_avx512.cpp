// The Black-Scholes pass 8 lanes wide. Built with AVX-512F for this file alone; black_scholes.cpp
// calls it only after the CPU check.

#include "analytics/black_scholes_lanes.h"

#if defined(__x86_64__) && defined(__AVX512F__)
#include <sleef.h>

namespace pelko::detail {
namespace {

struct Avx512Lanes {
    using VD = double __attribute__((vector_size(64)));
    // Both paddings must divide by this width: BS_SPOT_PAD is 8, so one surface lane block is
    // exactly one pad unit.
    static constexpr std::size_t W = 8;
    // Four blocks of 8 lanes take 32 elements a step, all of BS_BOOK_PAD; 8 here would fail the
    // weighted sums' static_assert.
    static constexpr std::size_t UNROLL = 4;
    // With 53 elements the gamma-only pass takes 32, then a half block of 16, then 5 padded to 8
    // lanes.
    static constexpr std::size_t GAMMA_UNROLL = 4;
    static VD exp(VD x) { return (VD)Sleef_expd8_u10avx512f((__m512d)x); }
    // The same call as the full pass makes, so the exponential adds no difference between the two
    // passes' gammas.
    static VD gamma_exp(VD x) { return exp(x); }
    static VD exp2(VD x) { return (VD)Sleef_exp2d8_u10avx512f((__m512d)x); }
    static VD log(VD x) { return (VD)Sleef_logd8_u10avx512f((__m512d)x); }
    static VD erfc(VD x) { return (VD)Sleef_erfcd8_u15avx512f((__m512d)x); }
};

}  // namespace

void bs_pass_avx512(const BsConstants& c, const double* strike, const double* sigma, std::size_t n,
                    const BsOutputs& out) {
    bs_pass<Avx512Lanes>(c, strike, sigma, n, out);
}

// `log_ratio` must use the same reference spot as the book's shifts, since d1 adds the two.
void bs_weighted_sums_avx512(const BsMarket& base, const BsBook& book, const double* spots, const double* log_ratio,
                             std::size_t n_spots, BsGreek greek, double* out) {
    bs_weighted_sums<Avx512Lanes>(base, book, spots, log_ratio, n_spots, greek, out);
}

void bs_charm_surface_avx512(double carry, const BsSurfaceBook& book, const BsSurfaceSpots& spots, const double* ttms,
                      std::size_t n_ttm, const BsSurfaceScratch& scratch, double* out) {
    bs_charm_surface<Avx512Lanes>(carry, book, spots, ttms, n_ttm, scratch, out);
}

}  // namespace pelko::detail
#endif
