/*
 * Prices option greeks over arrays of strikes and volatilities, and sums them by weight over a
 * scan of spots or a grid of times and spots. The entry points check the requested instruction
 * path, deal with inputs that cannot be priced, prepare constants or a filtered book, and hand the
 * arithmetic to a kernel for that path. The kernels share templates, which PortableLanes fills in
 * with plain doubles. Overloads without a path use the best one the CPU supports, chosen once.
 * Output arrays belong to the caller, except in the span version, which returns its own vectors.
 */
#include "analytics/black_scholes.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "analytics/black_scholes_lanes.h"

namespace pelko {

namespace detail {

// Divides by spot and ttm without checking them, so callers must pass positive, finite values. For
// ttm 0.25, r 0.05 and q 0.01 it gives sqrt_t 0.5, carry 0.04 and inv_2t 2.
BsConstants bs_constants(const BsMarket& m) {
    BsConstants c{};
    c.spot = m.spot;
    c.inv_spot = 1.0 / m.spot;
    c.ttm = m.ttm;
    c.sqrt_t = std::sqrt(m.ttm);
    c.carry = m.r - m.q;
    c.inv_2t = 1.0 / (2.0 * m.ttm);
    c.spot_pct = m.spot * 0.01;
    c.spot_per_day = m.spot / 365.0;
    // Without a positive minimum the floor becomes the smallest positive double, so a test of
    // sigma >= floor still turns away a zero volatility.
    c.sigma_floor = m.min_sigma > 0.0 ? m.min_sigma : std::numeric_limits<double>::denorm_min();
    return c;
}

namespace {

// Every output of an unpriced element: d1, d2 NaN, the rest 0.
void bs_fill_unpriced(const BsOutputs& out, std::size_t from, std::size_t to) {
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = from; i < to; ++i) {
        if (out.d1) out.d1[i] = NaN;
        if (out.d2) out.d2[i] = NaN;
        for (double* o : {out.pdf, out.gamma, out.vanna, out.charm, out.call_delta, out.put_delta})
            if (o) o[i] = 0.0;
    }
}

// The C library's functions one element at a time: the formula exactly as a scalar caller writes it.
struct PortableLanes {
    using VD = double;
    // One element per lane. The kernels take the lane type as a template parameter, so these
    // constants and the function names below must match what the templates use.
    static constexpr std::size_t W = 1;
    static constexpr std::size_t UNROLL = 2;
    static constexpr std::size_t GAMMA_UNROLL = 2;
    static double exp(double x) { return std::exp(x); }
    static double gamma_exp(double x) { return std::exp(x); }
    static double exp2(double x) { return std::exp2(x); }
    static double log(double x) { return std::log(x); }
    static double erfc(double x) { return std::erfc(x); }
};

}  // namespace

}  // namespace detail

const char* simd_path_name(SimdPath path) {
    switch (path) {
        case SimdPath::Portable: return "portable";
        case SimdPath::Avx2: return "avx2";
        case SimdPath::Avx512: return "avx512";
    }
    return "unknown";
}

bool simd_path_supported(SimdPath path) {
    switch (path) {
        case SimdPath::Portable: return true;
#if defined(__x86_64__) && defined(__GNUC__)
        // The CPU reports the instruction sets only where the operating system saves their registers.
        case SimdPath::Avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        case SimdPath::Avx512: return __builtin_cpu_supports("avx512f");
#else
        case SimdPath::Avx2:
        case SimdPath::Avx512: return false;
#endif
    }
    // Reached for a value outside the enumerators, which therefore counts as unsupported.
    return false;
}

SimdPath best_simd_path() {
    // The static makes the CPU query run once, and C++ guards its initialisation between threads.
    // The widest path is tried first.
    static const SimdPath best = [] {
        for (SimdPath p : {SimdPath::Avx512, SimdPath::Avx2})
            if (simd_path_supported(p)) return p;
        return SimdPath::Portable;
    }();
    return best;
}

// Lists paths from the plainest to the widest. Portable is always supported, so the result is
// never empty.
std::vector<SimdPath> supported_simd_paths() {
    std::vector<SimdPath> out;
    for (SimdPath p : {SimdPath::Portable, SimdPath::Avx2, SimdPath::Avx512})
        if (simd_path_supported(p)) out.push_back(p);
    return out;
}

void black_scholes_into(const BsMarket& market, const double* strike, const double* sigma, std::size_t n,
                        const BsOutputs& out, SimdPath path) {
    // Checked before the empty-input return, so an unsupported path throws even when n is 0.
    // Running its kernel would hit instructions the CPU lacks.
    if (!simd_path_supported(path))
        throw std::invalid_argument(std::string("black_scholes: this CPU cannot run the ") + simd_path_name(path) +
                                    " path");
    if (n == 0) return;
    // The negated comparisons catch NaN, and isfinite catches infinity. This must come before
    // bs_constants, which divides by both values.
    if (!(market.spot > 0.0) || !(market.ttm > 0.0) || !std::isfinite(market.spot) || !std::isfinite(market.ttm)) {
        detail::bs_fill_unpriced(out, 0, n);
        return;
    }
    const detail::BsConstants c = detail::bs_constants(market);
    switch (path) {
#if defined(__x86_64__)
        case SimdPath::Avx512: detail::bs_pass_avx512(c, strike, sigma, n, out); return;
        case SimdPath::Avx2: detail::bs_pass_avx2(c, strike, sigma, n, out); return;
#endif
        // Portable arrives here, as does every path on a build for another architecture.
        default: detail::bs_pass<detail::PortableLanes>(c, strike, sigma, n, out); return;
    }
}

void black_scholes_into(const BsMarket& market, const double* strike, const double* sigma, std::size_t n,
                        const BsOutputs& out) {
    black_scholes_into(market, strike, sigma, n, out, best_simd_path());
}

// Writes to out[j] the weighted sum of one greek over the book at spots[j]. The strikes and
// volatilities are prepared once for the whole scan, and a spot then contributes just its own
// logarithm.
void black_scholes_weighted_sums(const BsMarket& market, const double* spots, std::size_t n_spots,
                                 const double* strike, const double* sigma, const double* weight, std::size_t n,
                                 BsGreek greek, double* out, SimdPath path) {
    if (!simd_path_supported(path))
        throw std::invalid_argument(std::string("black_scholes: this CPU cannot run the ") + simd_path_name(path) +
                                    " path");
    if (n_spots == 0) return;
    // Logarithms relative to a spot inside the scan keep ln(K / S) = ln(K / ref) - ln(S / ref) to a
    // few ulp of its own size.
    double ref = 0.0;
    // Takes the first usable spot. Zero can serve as "not found yet" because a usable spot is
    // above 0.
    for (std::size_t j = 0; j < n_spots && ref == 0.0; ++j)
        if (spots[j] > 0.0 && std::isfinite(spots[j])) ref = spots[j];
    // With nothing that can be priced, every sum is written as 0, so the caller never reads stale
    // output.
    if (n == 0 || ref == 0.0 || !(market.ttm > 0.0) || !std::isfinite(market.ttm)) {
        for (std::size_t j = 0; j < n_spots; ++j) out[j] = 0.0;
        return;
    }
    const double sqrt_t = std::sqrt(market.ttm), carry = market.r - market.q;
    const double sigma_floor = detail::bs_constants({.spot = ref, .ttm = market.ttm, .r = market.r, .q = market.q,
                                                     .min_sigma = market.min_sigma})
                                   .sigma_floor;
    // Only priced elements enter the book (the rest add 0); the padding has weight 0.
    std::vector<double> shift, srt, isrt, w;
    for (auto* v : {&shift, &srt, &isrt, &w}) v->reserve(n + detail::BS_BOOK_PAD);
    for (std::size_t i = 0; i < n; ++i) {
        const double k = strike[i], s = sigma[i];
        // The whole condition is negated so that a NaN strike or volatility, which fails every
        // comparison, is skipped. The strike bounds keep k / ref and its logarithm away from zero
        // and infinite strikes.
        if (!(s >= sigma_floor && s < std::numeric_limits<double>::infinity() && k >= 1e-300 && k <= 1e300)) continue;
        const double sr = s * sqrt_t;
        // Adding ln(S / ref) to this gives the numerator of d1, and isrt then divides it. With
        // carry 0, sigma 0.2, ttm 0.25 and strike, spot and ref all 100, the shift is 0.005, sr is
        // 0.1 and d1 is 0.05.
        shift.push_back((carry + 0.5 * s * s) * market.ttm - std::log(k / ref));
        srt.push_back(sr);
        isrt.push_back(1.0 / sr);
        w.push_back(weight[i]);
    }
    // Fills the book up to a multiple of the pad; a pad of 8 would take 13 entries to 16. The
    // filler ones keep the arithmetic finite. A book with no priced entry stays empty.
    while (shift.size() % detail::BS_BOOK_PAD != 0) {
        shift.push_back(0.0);
        srt.push_back(1.0);
        isrt.push_back(1.0);
        w.push_back(0.0);
    }
    // A 0 here is also the right value for a spot equal to ref, so it does not mark an unusable
    // spot. The raw spots go to the kernel as well.
    std::vector<double> log_ratio(n_spots, 0.0);
    for (std::size_t j = 0; j < n_spots; ++j)
        if (spots[j] > 0.0 && std::isfinite(spots[j])) log_ratio[j] = std::log(spots[j] / ref);
    // The book only points into the vectors above, so they must not grow or go away until the
    // kernel returns.
    const detail::BsBook book{shift.data(), srt.data(), isrt.data(), w.data(), shift.size()};
    switch (path) {
#if defined(__x86_64__)
        case SimdPath::Avx512:
            detail::bs_weighted_sums_avx512(market, book, spots, log_ratio.data(), n_spots, greek, out);
            return;
        case SimdPath::Avx2:
            detail::bs_weighted_sums_avx2(market, book, spots, log_ratio.data(), n_spots, greek, out);
            return;
#endif
        default:
            detail::bs_weighted_sums<detail::PortableLanes>(market, book, spots, log_ratio.data(), n_spots, greek,
                                                            out);
            return;
    }
}

void black_scholes_weighted_sums(const BsMarket& market, const double* spots, std::size_t n_spots,
                                 const double* strike, const double* sigma, const double* weight, std::size_t n,
                                 BsGreek greek, double* out) {
    black_scholes_weighted_sums(market, spots, n_spots, strike, sigma, weight, n, greek, out, best_simd_path());
}

// Fills n_ttm * n_spots values of weighted charm. From `market` it reads only r, q and min_sigma
// here; times and spots come from the arrays. Anything that depends on time cannot be prepared in
// advance, so the book keeps just log strikes and volatilities.
void black_scholes_charm_surface(const BsMarket& market, const double* ttms, std::size_t n_ttm, const double* spots,
                                 std::size_t n_spots, const double* strike, const double* sigma,
                                 const double* weight, std::size_t n, double* out, SimdPath path) {
    if (!simd_path_supported(path))
        throw std::invalid_argument(std::string("black_scholes: this CPU cannot run the ") + simd_path_name(path) +
                                    " path");
    if (n_ttm == 0 || n_spots == 0) return;
    const auto usable = [](double s) { return s > 0.0 && std::isfinite(s); };
    double ref = 0.0;
    for (std::size_t j = 0; j < n_spots && ref == 0.0; ++j)
        if (usable(spots[j])) ref = spots[j];
    if (n == 0 || ref == 0.0) {
        for (std::size_t i = 0; i < n_ttm * n_spots; ++i) out[i] = 0.0;
        return;
    }
    // Only the floor is read from these constants, and it does not depend on time, so ttm 1.0
    // merely keeps the divisions valid.
    const double sigma_floor = detail::bs_constants({.spot = ref, .ttm = 1.0, .r = market.r, .q = market.q,
                                                     .min_sigma = market.min_sigma})
                                   .sigma_floor;
    std::vector<double> log_k, sig, w;
    for (auto* v : {&log_k, &sig, &w}) v->reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double k = strike[i], s = sigma[i];
        if (!(s >= sigma_floor && s < std::numeric_limits<double>::infinity() && k >= 1e-300 && k <= 1e300)) continue;
        log_k.push_back(std::log(k / ref));
        sig.push_back(s);
        w.push_back(weight[i]);
    }
    // Per spot: ln(S / ref) and S / 365 (NaN and 0 for an unusable spot and for the padding, so
    // those lanes fail the cutoff).
    const std::size_t n_pad = (n_spots + detail::BS_SPOT_PAD - 1) / detail::BS_SPOT_PAD * detail::BS_SPOT_PAD;
    // Lengths are rounded up to whole groups of BS_SPOT_PAD: with a group of 8, 21 spots would
    // take 24 entries. The row buffer has that full length, which a row of `out` does not.
    std::vector<double> x(n_pad, std::numeric_limits<double>::quiet_NaN()), spot_per_day(n_pad, 0.0),
        row(n_pad, 0.0);
    // Stays true only if every spot is usable and none is below the one before it. Thus 100, 100,
    // 105 counts as sorted, while 100, NaN, 105 does not.
    bool sorted = true;
    for (std::size_t j = 0; j < n_spots; ++j) {
        if (!usable(spots[j])) {
            sorted = false;
            continue;
        }
        x[j] = std::log(spots[j] / ref);
        spot_per_day[j] = spots[j] / 365.0;
        if (j > 0 && !(spots[j] >= spots[j - 1])) sorted = false;
    }
    // Counted from log_k, so it excludes the filler that is appended to the weights next.
    const std::size_t nk = log_k.size();
    // One entry more than the book: the filler strike, never priced and of weight 0.
    w.push_back(0.0);
    // Index nk is the filler. Its NaN shift fails any ordered comparison, and its divisors of 1 do
    // no harm.
    std::vector<double> srt(nk + 1, 1.0), isrt(nk + 1, 1.0), carry_isrt(nk + 1, 0.0),
        shift(nk + 1, std::numeric_limits<double>::quiet_NaN());
    std::vector<std::size_t> b_lo(nk + 1), b_hi(nk + 1), hi_before(nk + 1), lo_after(nk + 1);
    const detail::BsSurfaceBook book{log_k.data(), sig.data(), nk};
    const detail::BsSurfaceSpots sp{x.data(), spot_per_day.data(), n_spots, n_pad, sorted};
    // These buffers are local to the call, so concurrent calls do not share them. The order of the
    // pointers must follow the fields of BsSurfaceScratch.
    const detail::BsSurfaceScratch scratch{w.data(),    srt.data(),      isrt.data(),      carry_isrt.data(),
                                           shift.data(), b_lo.data(),     b_hi.data(),      hi_before.data(),
                                           lo_after.data(), row.data()};
    const double carry = market.r - market.q;
    switch (path) {
#if defined(__x86_64__)
        case SimdPath::Avx512: detail::bs_charm_surface_avx512(carry, book, sp, ttms, n_ttm, scratch, out); return;
        case SimdPath::Avx2: detail::bs_charm_surface_avx2(carry, book, sp, ttms, n_ttm, scratch, out); return;
#endif
        default:
            detail::bs_charm_surface<detail::PortableLanes>(carry, book, sp, ttms, n_ttm, scratch, out);
            return;
    }
}

void black_scholes_charm_surface(const BsMarket& market, const double* ttms, std::size_t n_ttm, const double* spots,
                                 std::size_t n_spots, const double* strike, const double* sigma,
                                 const double* weight, std::size_t n, double* out) {
    black_scholes_charm_surface(market, ttms, n_ttm, spots, n_spots, strike, sigma, weight, n, out,
                                best_simd_path());
}

// Allocates and returns the results; d1, d2 and pdf are always filled, the others on request.
BsGreeks black_scholes(const BsMarket& market, std::span<const double> strike, std::span<const double> sigma,
                       BsWanted wanted) {
    // The kernels receive a single length for both arrays, so a mismatch would read past the
    // shorter one.
    if (strike.size() != sigma.size())
        throw std::invalid_argument("black_scholes: strike and sigma lengths differ (" + std::to_string(strike.size()) +
                                    " and " + std::to_string(sigma.size()) + ")");
    const std::size_t n = strike.size();
    BsGreeks g;
    BsOutputs out;
    // An unwanted greek keeps an empty vector and gets a null pointer, which stands for "do not
    // write". The pointers refer to vectors inside `g`, so none may be resized again before the
    // pass below has run.
    const auto take = [n](std::vector<double>& v, bool want) -> double* {
        if (!want) return nullptr;
        v.resize(n);
        return v.data();
    };
    out.d1 = take(g.d1, true);
    out.d2 = take(g.d2, true);
    out.pdf = take(g.pdf, true);
    out.gamma = take(g.gamma, wanted.gamma);
    out.vanna = take(g.vanna, wanted.vanna);
    out.charm = take(g.charm, wanted.charm);
    out.call_delta = take(g.call_delta, wanted.delta);
    out.put_delta = take(g.put_delta, wanted.delta);
    black_scholes_into(market, strike.data(), sigma.data(), n, out);
    return g;
}

}  // namespace pelko
