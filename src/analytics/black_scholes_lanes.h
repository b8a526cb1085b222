#pragma once
// The Black-Scholes element pass, written once for every lane width. Included only by
// black_scholes.cpp and its per-instruction-set files; each instantiates bs_pass with a lanes type
// of its own in an anonymous namespace, so no instantiation (and no inline helper) built for one
// instruction set can be linked in place of another's. For that reason this header calls no
// inline library function either.
//
// A lanes type L gives: VD (double, or a GCC vector of doubles), W (its lane count), and exp, log
// and erfc over VD. Comparisons, selects and arithmetic are written so they read the same on a
// plain double and on a vector.

#include <cstddef>
#include <cstring>

#include "analytics/black_scholes.h"

namespace pelko::detail {

// What every element of one pass shares, worked out once (black_scholes.cpp).
struct BsConstants {
    double spot;
    double inv_spot;
    double ttm;
    double sqrt_t;
    double carry;         // r - q
    double inv_2t;        // 1 / (2T)
    double spot_pct;      // S * 0.01: vanna per volatility point in dollars
    double spot_per_day;  // S / 365: charm per calendar day in dollars
    double sigma_floor;   // the least priced volatility, above 0
};

// Builds the constants; the market must have a finite spot and T above 0.
BsConstants bs_constants(const BsMarket& market);

inline constexpr double BS_INV_SQRT_2PI = 0.398942280401432677939946059934;
inline constexpr double BS_SQRT1_2 = 0.707106781186547524400844362105;
// exp(-708) is still a normal number; below it n(d1) counts as 0.
inline constexpr double BS_MIN_EXP_ARG = -708.0;

template <class L>
struct BsBlock {
    using VD = typename L::VD;
    VD d1, d2, pdf, gamma, vanna, charm, call_delta, put_delta;
};

template <class L>
inline __attribute__((always_inline)) void bs_block(const BsConstants& c, const typename L::VD& k_in,
                                                    const typename L::VD& s_in, bool want_delta, BsBlock<L>& o) {
    using VD = typename L::VD;
    constexpr double INF = __builtin_inf();
    const VD zero = VD{} + 0.0;
    const VD nan = zero + __builtin_nan("");
    const auto priced = (s_in >= c.sigma_floor) & (s_in < INF) & (k_in >= 1e-300) & (k_in <= 1e300);
    // Unpriced lanes run on harmless placeholders and are replaced at the end.
    const VD sig = priced ? s_in : zero + 1.0;
    const VD k = priced ? k_in : zero + c.spot;
    const VD srt = sig * c.sqrt_t;
    const VD isrt = 1.0 / srt;
    const VD log_k_over_s = L::log(k * c.inv_spot);
    const VD d1 = ((c.carry + 0.5 * sig * sig) * c.ttm - log_k_over_s) * isrt;
    const VD d2 = d1 - srt;
    const VD arg = (-0.5 * d1) * d1;
    const auto representable = arg >= BS_MIN_EXP_ARG;
    const VD pdf = representable ? BS_INV_SQRT_2PI * L::exp(representable ? arg : zero) : zero;
    const auto keep = [&](const VD& v) { return (priced & ((v - v) == 0.0)) ? v : zero; };
    o.d1 = priced ? d1 : nan;
    o.d2 = priced ? d2 : nan;
    o.pdf = priced ? pdf : zero;
    o.gamma = keep(pdf * isrt * c.inv_spot);
    // 1 / sigma as sqrt(T) / (sigma sqrt(T)): no second division.
    o.vanna = keep(-pdf * d2 * (c.sqrt_t * isrt) * c.spot_pct);
    o.charm = keep(pdf * (d2 * c.inv_2t - c.carry * isrt) * c.spot_per_day);
    if (want_delta) {
        o.call_delta = keep(0.5 * L::erfc(-d1 * BS_SQRT1_2));
        o.put_delta = keep(-0.5 * L::erfc(d1 * BS_SQRT1_2));
    }
}

// Stores `lanes` of each wanted output at element i.
template <class L>
inline __attribute__((always_inline)) void bs_store(const BsBlock<L>& o, const BsOutputs& out, std::size_t i,
                                                    std::size_t lanes) {
    const std::size_t bytes = lanes * sizeof(double);
    if (out.d1) std::memcpy(out.d1 + i, &o.d1, bytes);
    if (out.d2) std::memcpy(out.d2 + i, &o.d2, bytes);
    if (out.pdf) std::memcpy(out.pdf + i, &o.pdf, bytes);
    if (out.gamma) std::memcpy(out.gamma + i, &o.gamma, bytes);
    if (out.vanna) std::memcpy(out.vanna + i, &o.vanna, bytes);
    if (out.charm) std::memcpy(out.charm + i, &o.charm, bytes);
    if (out.call_delta) std::memcpy(out.call_delta + i, &o.call_delta, bytes);
    if (out.put_delta) std::memcpy(out.put_delta + i, &o.put_delta, bytes);
}

// The pass over n elements: whole blocks, then the tail through the same lanes padded with
// unpriced placeholders, so a tail element rounds exactly like one in a block.
template <class L>
void bs_pass(const BsConstants& c, const double* strike, const double* sigma, std::size_t n, const BsOutputs& out) {
    using VD = typename L::VD;
    constexpr std::size_t W = L::W;
    const bool want_delta = out.call_delta != nullptr || out.put_delta != nullptr;
    BsBlock<L> o{};
    std::size_t i = 0;
    for (; i + W <= n; i += W) {
        VD k, s;
        std::memcpy(&k, strike + i, sizeof k);
        std::memcpy(&s, sigma + i, sizeof s);
        bs_block<L>(c, k, s, want_delta, o);
        bs_store<L>(o, out, i, W);
    }
    if (i < n) {
        const std::size_t lanes = n - i;
        double kb[W] = {}, sb[W] = {};
        std::memcpy(kb, strike + i, lanes * sizeof(double));
        std::memcpy(sb, sigma + i, lanes * sizeof(double));
        VD k, s;
        std::memcpy(&k, kb, sizeof k);
        std::memcpy(&s, sb, sizeof s);
        bs_block<L>(c, k, s, want_delta, o);
        bs_store<L>(o, out, i, lanes);
    }
}

// The per-instruction-set passes (black_scholes_avx2.cpp, black_scholes_avx512.cpp).
void bs_pass_avx2(const BsConstants& c, const double* strike, const double* sigma, std::size_t n,
                  const BsOutputs& out);
void bs_pass_avx512(const BsConstants& c, const double* strike, const double* sigma, std::size_t n,
                    const BsOutputs& out);

}  // namespace pelko::detail
