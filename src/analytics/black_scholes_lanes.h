#pragma once
// The Black-Scholes element pass, written once for every lane width. Included only by
// black_scholes.cpp and its per-instruction-set files; each instantiates bs_pass with a lanes type
// of its own in an anonymous namespace, so no instantiation (and no inline helper) built for one
// instruction set can be linked in place of another's. For that reason this header calls no
// inline library function either.
//
// A lanes type L gives: VD (double, or a GCC vector of doubles), W (its lane count), UNROLL (how
// many blocks run side by side; GAMMA_UNROLL in the gamma-only pass, which carries less), and exp, exp2, log and erfc over VD. Comparisons, selects and
// arithmetic are written so they read the same on a plain double and on a vector. `gamma_exp` is
// the exp of the gamma-only pass: the lanes' own where a call would cost more than the function.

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

// Stores the first `lanes` lanes of v at dst[i] when the output is wanted.
template <class VD>
inline __attribute__((always_inline)) void bs_put(double* dst, std::size_t i, const VD& v, std::size_t lanes) {
    if (dst) std::memcpy(dst + i, &v, lanes * sizeof(double));
}

// Charm in dollars of delta per calendar day from n(d1), d2 and (r - q) / (sigma sqrt(T)): the one
// place the formula is written, for the pass and the charm surface alike. `carry_isrt` and
// `spot_per_day` (S / 365) are each one number for every lane or one per lane.
template <class VD, class I, class S>
inline __attribute__((always_inline)) VD bs_charm(const VD& pdf, const VD& d2, const I& carry_isrt, double inv_2t,
                                                  const S& spot_per_day) {
    return pdf * (d2 * inv_2t - carry_isrt) * spot_per_day;
}

// Every output of U blocks from d1 on (the pass's second half, shared with the weighted sums): n(d1)
// and each greek wanted, stored from element i on; the last block stores `last_lanes` lanes.
template <class L, std::size_t U, class Mask>
inline __attribute__((always_inline)) void bs_from_d1(const BsConstants& c, const Mask (&priced)[U],
                                                      const typename L::VD (&d1)[U], const typename L::VD (&srt)[U],
                                                      const typename L::VD (&isrt)[U], const BsOutputs& out,
                                                      std::size_t i, std::size_t last_lanes) {
    using VD = typename L::VD;
    constexpr std::size_t W = L::W;
    const VD zero = VD{} + 0.0;
    const VD nan = zero + __builtin_nan("");
    Mask representable[U];
    VD arg[U], e[U];
    for (std::size_t u = 0; u < U; ++u) {
        const VD a = (-0.5 * d1[u]) * d1[u];
        representable[u] = a >= BS_MIN_EXP_ARG;
        arg[u] = representable[u] ? a : zero;
    }
    for (std::size_t u = 0; u < U; ++u) e[u] = L::exp(arg[u]);
    for (std::size_t u = 0; u < U; ++u) {
        const std::size_t at = i + u * W, lanes = u + 1 == U ? last_lanes : W;
        const auto keep = [&](const VD& v) { return (priced[u] & ((v - v) == 0.0)) ? v : zero; };
        const VD d2 = d1[u] - srt[u];
        const VD pdf = representable[u] ? BS_INV_SQRT_2PI * e[u] : zero;
        bs_put(out.d1, at, priced[u] ? d1[u] : nan, lanes);
        bs_put(out.d2, at, priced[u] ? d2 : nan, lanes);
        bs_put(out.pdf, at, priced[u] ? pdf : zero, lanes);
        if (out.gamma) bs_put(out.gamma, at, keep(pdf * isrt[u] * c.inv_spot), lanes);
        // 1 / sigma as sqrt(T) / (sigma sqrt(T)): no second division.
        if (out.vanna) bs_put(out.vanna, at, keep(-pdf * d2 * (c.sqrt_t * isrt[u]) * c.spot_pct), lanes);
        if (out.charm)
            bs_put(out.charm, at, keep(bs_charm(pdf, d2, c.carry * isrt[u], c.inv_2t, c.spot_per_day)), lanes);
    }
    // One erfc serves both deltas: the tail side N(-|d1|) straight from it, the other as 1 minus it.
    if (out.call_delta || out.put_delta) {
        VD tail[U];
        for (std::size_t u = 0; u < U; ++u) {
            const VD x = d1[u] * BS_SQRT1_2;
            tail[u] = x < 0.0 ? -x : x;
        }
        for (std::size_t u = 0; u < U; ++u) tail[u] = 0.5 * L::erfc(tail[u]);
        for (std::size_t u = 0; u < U; ++u) {
            const std::size_t at = i + u * W, lanes = u + 1 == U ? last_lanes : W;
            const auto keep = [&](const VD& v) { return (priced[u] & ((v - v) == 0.0)) ? v : zero; };
            const auto below = d1[u] < 0.0;
            bs_put(out.call_delta, at, keep(below ? tail[u] : 1.0 - tail[u]), lanes);
            bs_put(out.put_delta, at, keep(below ? tail[u] - 1.0 : -tail[u]), lanes);
        }
    }
}

// U blocks from element i on, phase by phase: the library's exp and log are long dependency
// chains behind a call, so independent blocks are put side by side for the core to overlap them.
// The last block stores `last_lanes` lanes (fewer in the tail).
template <class L, std::size_t U>
inline __attribute__((always_inline)) void bs_blocks(const BsConstants& c, const typename L::VD (&k_in)[U],
                                                     const typename L::VD (&s_in)[U], const BsOutputs& out,
                                                     std::size_t i, std::size_t last_lanes) {
    using VD = typename L::VD;
    using Mask = decltype(VD{} < VD{});
    constexpr double INF = __builtin_inf();
    const VD zero = VD{} + 0.0;
    Mask priced[U];
    VD sig[U], srt[U], isrt[U], ratio[U], log_k_over_s[U], d1[U];
    for (std::size_t u = 0; u < U; ++u) {
        priced[u] = (s_in[u] >= c.sigma_floor) & (s_in[u] < INF) & (k_in[u] >= 1e-300) & (k_in[u] <= 1e300);
        // Unpriced lanes run on harmless placeholders and are replaced at the end.
        sig[u] = priced[u] ? s_in[u] : zero + 1.0;
        ratio[u] = (priced[u] ? k_in[u] : zero + c.spot) * c.inv_spot;
        srt[u] = sig[u] * c.sqrt_t;
        isrt[u] = 1.0 / srt[u];
    }
    for (std::size_t u = 0; u < U; ++u) log_k_over_s[u] = L::log(ratio[u]);
    for (std::size_t u = 0; u < U; ++u)
        d1[u] = ((c.carry + 0.5 * sig[u] * sig[u]) * c.ttm - log_k_over_s[u]) * isrt[u];
    bs_from_d1<L, U>(c, priced, d1, srt, isrt, out, i, last_lanes);
}

// Gamma alone for U blocks from element i on (the last block stores `last_lanes` lanes): the
// same operations in the same order as bs_blocks and bs_from_d1, so d1 rounds exactly as there
// (an ulp of d1 would move n(d1) by |d1|^2 ulp), with the lanes' gamma_exp for n(d1). Only what
// gamma needs is carried across the log calls, where every vector register is lost, and nothing
// else is stored.
template <class L, std::size_t U>
inline __attribute__((always_inline)) void bs_gamma_blocks(const BsConstants& c, const typename L::VD (&k_in)[U],
                                                           const typename L::VD (&s_in)[U], double* gamma,
                                                           std::size_t i, std::size_t last_lanes) {
    using VD = typename L::VD;
    using Mask = decltype(VD{} < VD{});
    constexpr std::size_t W = L::W;
    constexpr double INF = __builtin_inf();
    const VD zero = VD{} + 0.0;
    Mask keep[U];
    VD drift[U], isrt[U], x[U];
    for (std::size_t u = 0; u < U; ++u) {
        keep[u] = (s_in[u] >= c.sigma_floor) & (s_in[u] < INF) & (k_in[u] >= 1e-300) & (k_in[u] <= 1e300);
        const VD sig = keep[u] ? s_in[u] : zero + 1.0;
        x[u] = (keep[u] ? k_in[u] : zero + c.spot) * c.inv_spot;
        isrt[u] = 1.0 / (sig * c.sqrt_t);
        drift[u] = (c.carry + 0.5 * sig * sig) * c.ttm;
    }
    for (std::size_t u = 0; u < U; ++u) x[u] = L::log(x[u]);
    for (std::size_t u = 0; u < U; ++u) {
        const VD d1 = (drift[u] - x[u]) * isrt[u];
        const VD a = (-0.5 * d1) * d1;
        // Below the exponent's floor n(d1), and so gamma, is 0: the lane is dropped like an unpriced one.
        const Mask representable = a >= BS_MIN_EXP_ARG;
        keep[u] = keep[u] & representable;
        x[u] = representable ? a : zero;
    }
    for (std::size_t u = 0; u < U; ++u) x[u] = L::gamma_exp(x[u]);
    for (std::size_t u = 0; u < U; ++u) {
        const VD g = BS_INV_SQRT_2PI * x[u] * isrt[u] * c.inv_spot;
        bs_put(gamma, i + u * W, (keep[u] & ((g - g) == 0.0)) ? g : zero, u + 1 == U ? last_lanes : W);
    }
}

// The pass over n elements: U blocks at a time, then single blocks, then the tail through the
// same lanes padded with unpriced placeholders, so every element rounds exactly alike. A pass
// that asks for gamma alone (the exposure engine's) takes the narrower blocks.
template <class L, std::size_t U = L::UNROLL>
void bs_pass(const BsConstants& c, const double* strike, const double* sigma, std::size_t n, const BsOutputs& out) {
    using VD = typename L::VD;
    constexpr std::size_t W = L::W;
    const bool gamma_only = out.gamma && !out.d1 && !out.d2 && !out.pdf && !out.vanna && !out.charm &&
                            !out.call_delta && !out.put_delta;
    std::size_t i = 0;
    if (gamma_only) {
        // The log is a call: only blocks side by side let the core overlap its long chains.
        constexpr std::size_t GU = L::GAMMA_UNROLL;
        for (; i + GU * W <= n; i += GU * W) {
            VD k[GU], s[GU];
            std::memcpy(&k, strike + i, sizeof k);
            std::memcpy(&s, sigma + i, sizeof s);
            bs_gamma_blocks<L, GU>(c, k, s, out.gamma, i, W);
        }
        // A short tail still takes half a wide block side by side where it can.
        if constexpr (GU >= 4) {
            constexpr std::size_t HU = GU / 2;
            if (i + HU * W <= n) {
                VD k[HU], s[HU];
                std::memcpy(&k, strike + i, sizeof k);
                std::memcpy(&s, sigma + i, sizeof s);
                bs_gamma_blocks<L, HU>(c, k, s, out.gamma, i, W);
                i += HU * W;
            }
        }
        for (; i < n; i += W) {
            const std::size_t lanes = n - i < W ? n - i : W;
            double kb[W] = {}, sb[W] = {};
            std::memcpy(kb, strike + i, lanes * sizeof(double));
            std::memcpy(sb, sigma + i, lanes * sizeof(double));
            VD k[1], s[1];
            std::memcpy(&k, kb, sizeof k);
            std::memcpy(&s, sb, sizeof s);
            bs_gamma_blocks<L, 1>(c, k, s, out.gamma, i, lanes);
        }
        return;
    }
    for (; i + U * W <= n; i += U * W) {
        VD k[U], s[U];
        std::memcpy(&k, strike + i, sizeof k);
        std::memcpy(&s, sigma + i, sizeof s);
        bs_blocks<L, U>(c, k, s, out, i, W);
    }
    for (; i < n; i += W) {
        const std::size_t lanes = n - i < W ? n - i : W;
        double kb[W] = {}, sb[W] = {};
        std::memcpy(kb, strike + i, lanes * sizeof(double));
        std::memcpy(sb, sigma + i, lanes * sizeof(double));
        VD k[1], s[1];
        std::memcpy(&k, kb, sizeof k);
        std::memcpy(&s, sb, sizeof s);
        bs_blocks<L, 1>(c, k, s, out, i, lanes);
    }
}

// A book prepared for weighted sums (black_scholes.cpp): its priced elements only, padded with
// weight-0 placeholders to a multiple of BS_BOOK_PAD, each with shift = (r - q + sigma^2 / 2) T -
// ln(K / ref), sigma sqrt(T) and its inverse, and the weight. At spot S, with x = ln(S / ref),
// d1 = (shift + x) / (sigma sqrt(T)): the logarithms are taken once per element and once per spot
// instead of once per cell.
inline constexpr std::size_t BS_BOOK_PAD = 32;
struct BsBook {
    const double* shift;
    const double* srt;
    const double* isrt;
    const double* weight;
    std::size_t n;  // a multiple of BS_BOOK_PAD
};

// out[j] = sum over the book of weight * greek at spots[j] (log_ratio[j] = ln(spots[j] / ref));
// spots that are not finite and above 0 get 0. Each block is stored to a scratch block on the
// stack and folded into U vector sums, added up at the end.
template <class L, std::size_t U = L::UNROLL>
void bs_weighted_sums(const BsMarket& base, const BsBook& book, const double* spots, const double* log_ratio,
                      std::size_t n_spots, BsGreek greek, double* out) {
    using VD = typename L::VD;
    using Mask = decltype(VD{} < VD{});
    constexpr std::size_t W = L::W;
    static_assert(BS_BOOK_PAD % (U * W) == 0);
    double block[U * W];
    BsOutputs outputs;
    double*& slot = greek == BsGreek::Gamma ? outputs.gamma : greek == BsGreek::Vanna ? outputs.vanna : outputs.charm;
    slot = block;
    BsMarket m = base;
    for (std::size_t j = 0; j < n_spots; ++j) {
        m.spot = spots[j];
        if (!(m.spot > 0.0 && m.spot < __builtin_inf())) {
            out[j] = 0.0;
            continue;
        }
        const BsConstants c = bs_constants(m);
        const double x = log_ratio[j];
        VD acc[U];
        Mask priced[U];
        for (std::size_t u = 0; u < U; ++u) {
            acc[u] = VD{} + 0.0;
            priced[u] = acc[u] == 0.0;  // the book holds priced elements only
        }
        for (std::size_t i = 0; i < book.n; i += U * W) {
            VD sh[U], srt[U], isrt[U], w[U], d1[U], g[U];
            std::memcpy(&sh, book.shift + i, sizeof sh);
            std::memcpy(&srt, book.srt + i, sizeof srt);
            std::memcpy(&isrt, book.isrt + i, sizeof isrt);
            std::memcpy(&w, book.weight + i, sizeof w);
            for (std::size_t u = 0; u < U; ++u) d1[u] = (sh[u] + x) * isrt[u];
            bs_from_d1<L, U>(c, priced, d1, srt, isrt, outputs, 0, W);
            std::memcpy(&g, block, sizeof g);
            for (std::size_t u = 0; u < U; ++u) acc[u] += w[u] * g[u];
        }
        for (std::size_t u = 1; u < U; ++u) acc[0] += acc[u];
        double lane_sums[W];
        std::memcpy(lane_sums, &acc[0], sizeof lane_sums);
        double sum = 0.0;
        for (std::size_t l = 0; l < W; ++l) sum += lane_sums[l];
        out[j] = sum == 0.0 ? 0.0 : sum;
    }
}

// Beyond this |d1| a charm surface cell is dropped: n(13.5) is 9.8e-41, so the cell is below
// 1e-40 of |weight| (|d2| / (2T) + |r - q| / (sigma sqrt(T))) S / 365.
inline constexpr double BS_SURFACE_D1_CUTOFF = 13.5;
// The surface's spots padded to a multiple of this (the widest lanes).
inline constexpr std::size_t BS_SPOT_PAD = 8;

// The spots of a charm surface (black_scholes.cpp): n in the caller's order (an unusable one with
// log ratio NaN), padded with such placeholders to n_pad, a multiple of BS_SPOT_PAD. `sorted` when
// all n are usable and ascending, which lets each strike visit only the spots where its |d1| is
// within the cutoff.
struct BsSurfaceSpots {
    const double* log_ratio;  // ln(S / ref)
    const double* spot_per_day;
    std::size_t n;
    std::size_t n_pad;
    bool sorted;
};

// The surface's book: priced elements only, ln(K / ref) and sigma (their weights are in the
// scratch).
struct BsSurfaceBook {
    const double* log_k;
    const double* sigma;
    std::size_t n;
};

// The surface's scratch (black_scholes.cpp), each array as long as the book plus one: per
// strike its weight and, at the current time, sigma sqrt(T), its inverse, (r - q) times that
// inverse and the shift; the lane
// blocks [b_lo, b_hi) its lobe reaches, the running maximum of b_hi from the first strike on and
// the running minimum of b_lo from the last strike back. The extra entry is a strike that is
// never priced (shift NaN, weight 0), which fills a short batch. `row` holds n_pad doubles.
struct BsSurfaceScratch {
    double* weight;
    double* srt;
    double* isrt;
    double* carry_isrt;
    double* shift;
    std::size_t* b_lo;
    std::size_t* b_hi;
    std::size_t* hi_before;  // max of b_hi over strikes 0..k
    std::size_t* lo_after;   // min of b_lo over strikes k..n-1
    double* row;
};

// The first index from which the ascending `a` is not below v (lower) or is above v (upper),
// walked from the previous answer: consecutive strikes' lobes lie close together, so this is a
// step or two where a binary search mispredicted its way through every level. The same answer
// as a binary search; kept here, not std::, and always inlined, so no copy built for one
// instruction set is shared with another.
inline __attribute__((always_inline)) std::size_t bs_walk_first_not_below(const double* a, std::size_t n, double v,
                                                                         std::size_t p) {
    if (p > n) p = n;
    while (p > 0 && a[p - 1] >= v) --p;
    while (p < n && a[p] < v) ++p;
    return p;
}
inline __attribute__((always_inline)) std::size_t bs_walk_first_above(const double* a, std::size_t n, double v,
                                                                     std::size_t p) {
    if (p > n) p = n;
    while (p > 0 && a[p - 1] > v) --p;
    while (p < n && a[p] <= v) ++p;
    return p;
}

// Strikes per batch of a spot block: their exps are called back to back, so the core overlaps
// the calls' long chains, and the weighted sum stays in one register.
inline constexpr std::size_t BS_SURFACE_BATCH = 8;

// Adds the weighted charm of BS_SURFACE_BATCH strikes (ks) at one lane block of spots to acc.
template <class L>
inline __attribute__((always_inline)) void bs_surface_batch(const BsSurfaceScratch& sc, const std::size_t* ks,
                                                            const typename L::VD& x, const typename L::VD& spot_per_day,
                                                            double inv_2t, typename L::VD& acc) {
    using VD = typename L::VD;
    constexpr std::size_t U = BS_SURFACE_BATCH;
    // n(d1) as 2^(-d1^2 log2(e) / 2): the factor rides on the -1/2 at no cost, and a base-2
    // exponential reduces its argument without the split ln 2; the argument's extra rounding moves
    // n(d1) by about 2e-14 of itself at the cutoff.
    constexpr double HALF_LOG2E = -0.5 * 1.44269504088896340735992468100189214;
    constexpr double CUTOFF_ARG = HALF_LOG2E * BS_SURFACE_D1_CUTOFF * BS_SURFACE_D1_CUTOFF;
    const VD zero = VD{} + 0.0;
    const VD minus_inf = zero - __builtin_inf();
    VD d1[U], e[U];
    for (std::size_t u = 0; u < U; ++u) {
        const std::size_t k = ks[u];
        d1[u] = (x + sc.shift[k]) * sc.isrt[k];
        const VD a = (HALF_LOG2E * d1[u]) * d1[u];
        // A lane beyond the cutoff (or NaN: an unusable spot, the filler) gets n(d1) = 0 exactly.
        e[u] = a >= CUTOFF_ARG ? a : minus_inf;
    }
    for (std::size_t u = 0; u < U; ++u) e[u] = L::exp2(e[u]);
    for (std::size_t u = 0; u < U; ++u) {
        const std::size_t k = ks[u];
        const VD d2 = d1[u] - sc.srt[k];
        const VD v = bs_charm(BS_INV_SQRT_2PI * e[u], d2, sc.carry_isrt[k], inv_2t, spot_per_day);
        // 0 times a d2 that is NaN (an unusable spot) or an absurd T's infinity is dropped too.
        acc += sc.weight[k] * ((v - v) == 0.0 ? v : zero);
    }
}

// out[t * n + j] = sum over the book of weight * charm at spot j and time ttms[t], the cells
// with |d1| above the cutoff (and unusable spots and times) adding 0. Lanes run along the spots.
// Per time, each strike's lobe is found first; then each lane block of spots takes, in strike
// order, the strikes whose lobe reaches it, and sums their weighted charm in a register: every
// cell gets the same terms in the same order as a strike-by-strike pass, without a trip through
// memory per term.
template <class L>
void bs_charm_surface(double carry, const BsSurfaceBook& book, const BsSurfaceSpots& sp, const double* ttms,
                      std::size_t n_ttm, const BsSurfaceScratch& sc, double* out) {
    using VD = typename L::VD;
    constexpr std::size_t W = L::W;
    static_assert(BS_SPOT_PAD % W == 0);
    const VD zero = VD{} + 0.0;
    const std::size_t n_blocks = sp.n_pad / W, nk = book.n;
    for (std::size_t t = 0; t < n_ttm; ++t) {
        const double ttm = ttms[t];
        if (!(ttm > 0.0 && ttm < __builtin_inf())) {
            for (std::size_t j = 0; j < sp.n; ++j) out[t * sp.n + j] = 0.0;
            continue;
        }
        const double sqrt_t = __builtin_sqrt(ttm);
        const double inv_2t = 1.0 / (2.0 * ttm);
        std::size_t j_lo = 0, j_end = 0;
        for (std::size_t k = 0; k < nk; ++k) {
            const double s = book.sigma[k];
            const double sr = s * sqrt_t;
            const double shift = (carry + 0.5 * s * s) * ttm - book.log_k[k];
            sc.srt[k] = sr;
            sc.isrt[k] = 1.0 / sr;
            sc.carry_isrt[k] = carry * sc.isrt[k];
            sc.shift[k] = shift;
            std::size_t b_lo = 0, b_hi = n_blocks;
            if (sp.sorted) {
                // d1 = (shift + x) / (sigma sqrt(T)) rises with x; a little slack keeps every cell
                // the lanes' rounding could still bring inside the cutoff.
                const double reach = BS_SURFACE_D1_CUTOFF * sr * (1.0 + 1e-9);
                j_lo = bs_walk_first_not_below(sp.log_ratio, sp.n, -shift - reach, j_lo);
                j_end = bs_walk_first_above(sp.log_ratio, sp.n, -shift + reach, j_end);
                b_lo = j_lo / W;
                b_hi = (j_end + W - 1) / W;
            }
            sc.b_lo[k] = b_lo;
            sc.b_hi[k] = b_hi;
        }
        // The strikes reaching block b all lie in [first k whose running max of b_hi passes b,
        // first k from which every b_lo is past b); both ends only move forward with b.
        for (std::size_t k = 0; k < nk; ++k)
            sc.hi_before[k] = k > 0 && sc.hi_before[k - 1] > sc.b_hi[k] ? sc.hi_before[k - 1] : sc.b_hi[k];
        for (std::size_t k = nk; k-- > 0;)
            sc.lo_after[k] = k + 1 < nk && sc.lo_after[k + 1] < sc.b_lo[k] ? sc.lo_after[k + 1] : sc.b_lo[k];
        std::size_t k_first = 0, k_end = 0;
        for (std::size_t b = 0; b < n_blocks; ++b) {
            while (k_first < nk && sc.hi_before[k_first] <= b) ++k_first;
            while (k_end < nk && sc.lo_after[k_end] <= b) ++k_end;
            VD x, spot_per_day;
            std::memcpy(&x, sp.log_ratio + b * W, sizeof x);
            std::memcpy(&spot_per_day, sp.spot_per_day + b * W, sizeof spot_per_day);
            VD acc = zero;
            std::size_t ks[BS_SURFACE_BATCH];
            std::size_t q = 0;
            for (std::size_t k = k_first; k < k_end; ++k) {
                if (!(sc.b_lo[k] <= b && b < sc.b_hi[k])) continue;
                ks[q++] = k;
                if (q == BS_SURFACE_BATCH) {
                    bs_surface_batch<L>(sc, ks, x, spot_per_day, inv_2t, acc);
                    q = 0;
                }
            }
            if (q > 0) {
                while (q < BS_SURFACE_BATCH) ks[q++] = nk;  // the filler adds +0
                bs_surface_batch<L>(sc, ks, x, spot_per_day, inv_2t, acc);
            }
            std::memcpy(sc.row + b * W, &acc, sizeof acc);
        }
        for (std::size_t j = 0; j < sp.n; ++j) out[t * sp.n + j] = sc.row[j] == 0.0 ? 0.0 : sc.row[j];
    }
}

// The per-instruction-set passes (black_scholes_avx2.cpp, black_scholes_avx512.cpp).
void bs_pass_avx2(const BsConstants& c, const double* strike, const double* sigma, std::size_t n,
                  const BsOutputs& out);
void bs_pass_avx512(const BsConstants& c, const double* strike, const double* sigma, std::size_t n,
                    const BsOutputs& out);
void bs_charm_surface_avx2(double carry, const BsSurfaceBook& book, const BsSurfaceSpots& spots,
                           const double* ttms, std::size_t n_ttm, const BsSurfaceScratch& scratch, double* out);
void bs_charm_surface_avx512(double carry, const BsSurfaceBook& book, const BsSurfaceSpots& spots,
                             const double* ttms, std::size_t n_ttm, const BsSurfaceScratch& scratch, double* out);
void bs_weighted_sums_avx2(const BsMarket& base, const BsBook& book, const double* spots, const double* log_ratio,
                           std::size_t n_spots, BsGreek greek, double* out);
void bs_weighted_sums_avx512(const BsMarket& base, const BsBook& book, const double* spots, const double* log_ratio,
                             std::size_t n_spots, BsGreek greek, double* out);

}  // namespace pelko::detail
