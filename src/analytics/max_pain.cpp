#include "analytics/max_pain.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "analytics/hot_loop.h"
#include "contract/strike_table.h"
#include "core/literal.h"
#include "core/logger.h"

namespace pelko {
namespace {

const Logger& log() {
    static const Logger logger = get_logger("analytics.max_pain");
    return logger;
}

// Higham's gamma_k: the relative bound on a k-term chain of roundings.
double rounding_gamma(std::size_t k) {
    const double ku = static_cast<double>(k) * (DBL_EPSILON / 2.0);
    return ku / (1.0 - ku);
}

}  // namespace

// -O2 vectorises only loops of known trip count; these ask for the full vectoriser (IEEE rules
// kept: no fast-math, so each pain is summed in row order exactly as written).
// AVX2 without FMA rounds exactly like the baseline build.
#if defined(__GNUC__) && !defined(__clang__)
#if defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define PELKO_PAIN_KERNEL __attribute__((optimize("O3", "no-trapping-math"), target_clones("avx2", "default")))
#else
#define PELKO_PAIN_KERNEL __attribute__((optimize("O3", "no-trapping-math")))
#endif
#else
#define PELKO_PAIN_KERNEL
#endif

namespace {

// One row's terms added to the call and put sums of `m` candidates. Candidates form the inner
// loop, so each pain is still summed over the rows in row order while the loop runs element-wise
// (a reduction would not vectorise without reassociating sums).
inline __attribute__((always_inline)) void add_row(double ks, double c, double p, const double* __restrict candidate,
                                                   double* __restrict call_pain, double* __restrict put_pain,
                                                   std::size_t m) {
    for (std::size_t j = 0; j < m; ++j) {
        const double up = candidate[j] - ks;
        call_pain[j] += c * (up > 0.0 ? up : 0.0);
        put_pain[j] += p * (up < 0.0 ? -up : 0.0);
    }
}

// The direct sums at a few candidates, two at a time across the rows (one SSE2 register per sum):
// the same element-wise operations as add_row in GCC vector form (-O2 leaves a short add_row
// loop half scalar).
void direct_pains(const double* __restrict strike, const double* __restrict call_oi, const double* __restrict put_oi,
                  std::size_t n, const double* __restrict candidate, double* __restrict pain, std::size_t m) {
    using V2 = double __attribute__((vector_size(16)));
    constexpr std::size_t B = 2;
    for (std::size_t b = 0; b < m; b += B) {
        V2 x;
        for (std::size_t j = 0; j < B; ++j) x[j] = candidate[b + j < m ? b + j : m - 1];
        const V2 zero = V2{} + 0.0;
        V2 call_pain = zero, put_pain = zero;
        for (std::size_t s = 0; s < n; ++s) {
            const V2 up = x - strike[s];
            call_pain += call_oi[s] * (up > 0.0 ? up : zero);
            put_pain += put_oi[s] * (up < 0.0 ? -up : zero);
        }
        const V2 total = call_pain + put_pain;
        for (std::size_t j = 0; j < B && b + j < m; ++j) pain[b + j] = total[j];
    }
}

// Bit tests over whole columns, written on the bit patterns so they vectorise (a reduction over
// floating-point comparisons does not).
constexpr std::uint64_t EXPONENT = 0x7ff0000000000000ULL;
constexpr std::uint64_t EXPONENT_ULP = 0x0010000000000000ULL;
constexpr std::uint64_t MAGNITUDE = 0x7fffffffffffffffULL;

inline std::uint64_t bits_of(const double* v) {
    std::uint64_t b;
    std::memcpy(&b, v, sizeof b);
    return b;
}

// True when some value is infinite or NaN (an all-ones exponent carries into the sign bit).
PELKO_VECTOR_LOOP bool any_not_finite(const double* __restrict v, std::size_t n) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < n; ++i) carry |= (bits_of(v + i) & EXPONENT) + EXPONENT_ULP;
    return (carry >> 63) != 0;
}

// True when no strike is below the one before it: no step down carries a sign bit (a step from
// 0 to -0 does, which only costs a sort).
PELKO_VECTOR_LOOP bool ascending(const double* __restrict k, std::size_t n) {
    std::uint64_t down = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const double step = k[i] - k[i - 1];
        down |= bits_of(&step);
    }
    return (down & ~MAGNITUDE) == 0;
}

// The rows that take part, open interest cleaned; returns their count. A strike that is not a
// number cannot be a candidate, and its row's distance to every candidate is undefined: the row
// takes no part. Chains without such rows take one element-wise pass.
PELKO_VECTOR_LOOP std::size_t keep_rows(const double* __restrict strike, const double* __restrict call_raw,
                                        const double* __restrict put_raw, std::size_t n, double* __restrict k,
                                        double* __restrict c, double* __restrict p) {
    if (!any_not_finite(strike, n)) {
        for (std::size_t i = 0; i < n; ++i) {
            k[i] = strike[i];
            c[i] = std::fabs(call_raw[i]) <= DBL_MAX ? call_raw[i] : 0.0;
            p[i] = std::fabs(put_raw[i]) <= DBL_MAX ? put_raw[i] : 0.0;
        }
        return n;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        k[kept] = strike[i];
        c[kept] = std::isfinite(call_raw[i]) ? call_raw[i] : 0.0;
        p[kept] = std::isfinite(put_raw[i]) ? put_raw[i] : 0.0;
        kept += std::isfinite(strike[i]) ? 1 : 0;
    }
    return kept;
}

// True when some lot carries a sign bit (is negative, or -0).
PELKO_VECTOR_LOOP bool any_sign_bit(const double* __restrict c, const double* __restrict p, std::size_t n) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < n; ++i) bits |= bits_of(c + i) | bits_of(p + i);
    return (bits & ~MAGNITUDE) != 0;
}

// sum |c| + |p|, for the rounding bound (rows with negative lots only).
double abs_sum(const double* c, const double* p, std::size_t n) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += std::fabs(c[i]) + std::fabs(p[i]);
    return sum;
}

// Whether the sides' totals (summed in row order) add up to anything. Lots that carry no sign bit
// are only zero in total when every lot is, which one pass over the bits tells; otherwise the sums.
PELKO_VECTOR_LOOP bool has_open_interest(const detail::MaxPainRows& rows) {
    const std::size_t n = rows.strike.size();
    const double* c = rows.call_oi.data();
    const double* p = rows.put_oi.data();
    std::uint64_t any_bits = 0;
    for (std::size_t i = 0; i < n; ++i) any_bits |= bits_of(c + i) | bits_of(p + i);
    if ((any_bits & ~MAGNITUDE) == 0) return (any_bits & MAGNITUDE) != 0;
    double call_total = 0.0, put_total = 0.0;
    for (std::size_t i = 0; i < n; ++i) call_total += c[i];
    for (std::size_t i = 0; i < n; ++i) put_total += p[i];
    return call_total + put_total != 0.0;
}

// pain += put_pain element-wise; returns the least pain, or NaN when some pain is not finite.
// Minimum and finiteness do not depend on the order they are taken in, so they run in lanes.
PELKO_VECTOR_LOOP double add_put_pain(double* __restrict pain, const double* __restrict put_pain, std::size_t n) {
    using V2 = double __attribute__((vector_size(16)));
    V2 least = V2{} + std::numeric_limits<double>::infinity();
    V2 bad = V2{} + 0.0;
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        V2 x, y;
        std::memcpy(&x, pain + i, sizeof x);
        std::memcpy(&y, put_pain + i, sizeof y);
        x += y;
        std::memcpy(pain + i, &x, sizeof x);
        least = x < least ? x : least;
        bad += x - x;  // NaN once any pain is infinite or NaN
    }
    double out = std::min(least[0], least[1]) + bad[0] + bad[1];
    for (; i < n; ++i) {
        pain[i] += put_pain[i];
        out = std::isfinite(pain[i]) ? std::min(out, pain[i]) : std::numeric_limits<double>::quiet_NaN();
    }
    return out;
}

}  // namespace

namespace detail {

std::optional<MaxPainRows> max_pain_rows(const StrikeTable& gex_data) {
    const std::size_t n = gex_data.row_count();
    if (n == 0) return std::nullopt;
    std::vector<std::string> missing;
    for (const char* name : {"strike", "call_oi", "put_oi"})
        if (gex_data.find(name) == nullptr) missing.emplace_back(name);
    if (!missing.empty()) {
        std::string list = "[";
        for (std::size_t i = 0; i < missing.size(); ++i) list += (i ? ", " : "") + literal(missing[i]);
        log()->warn("[MAX_PAIN] Missing columns: {}", list + "]");
        return std::nullopt;
    }
    const std::vector<double>& strike = gex_data.column("strike");
    const std::vector<double>& craw = gex_data.column("call_oi");
    const std::vector<double>& praw = gex_data.column("put_oi");
    MaxPainRows rows;
    rows.strike.resize(n);
    rows.call_oi.resize(n);
    rows.put_oi.resize(n);
    const std::size_t kept = keep_rows(strike.data(), craw.data(), praw.data(), n, rows.strike.data(),
                                       rows.call_oi.data(), rows.put_oi.data());
    rows.strike.resize(kept);
    rows.call_oi.resize(kept);
    rows.put_oi.resize(kept);
    if (rows.strike.size() < n)
        log()->debug("[MAX_PAIN] Skipped {} rows without a finite strike", n - rows.strike.size());
    if (!has_open_interest(rows)) return std::nullopt;
    if (rows.strike.size() < 5) return std::nullopt;
    return rows;
}

std::size_t max_pain_row_all_pairs(const MaxPainRows& rows) {
    const std::size_t n = rows.strike.size();
    std::vector<double> pain(n);
    max_pain_pains(rows.strike.data(), rows.call_oi.data(), rows.put_oi.data(), pain.data(), n);
    std::size_t best = n;
    for (std::size_t j = 0; j < n; ++j) {
        if (std::isnan(pain[j])) continue;
        if (best == n || pain[j] < pain[best]) best = j;
    }
    return best;
}

std::size_t max_pain_row(const MaxPainRows& rows) {
    const std::size_t n = rows.strike.size();
    if (n == 0) return n;
    const double* k = rows.strike.data();
    const double* c = rows.call_oi.data();
    const double* p = rows.put_oi.data();

    // Chains usually arrive ascending, so the sort is skipped after one check; otherwise the rows
    // are gathered in strike order and `row_of` leads back to row order.
    std::vector<std::uint32_t> row_of;
    std::vector<double> sorted_k, sorted_c, sorted_p;
    if (!ascending(k, n)) {
        struct Keyed {
            double strike;
            std::uint32_t row;
        };
        std::vector<Keyed> keyed(n);
        for (std::size_t i = 0; i < n; ++i) keyed[i] = {k[i], static_cast<std::uint32_t>(i)};
        std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.strike < b.strike; });
        row_of.resize(n);
        for (std::size_t i = 0; i < n; ++i) row_of[i] = keyed[i].row;
        sorted_k.resize(n);
        sorted_c.resize(n);
        sorted_p.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            sorted_k[i] = k[row_of[i]];
            sorted_c[i] = c[row_of[i]];
            sorted_p[i] = p[row_of[i]];
        }
    }
    const double* sk = row_of.empty() ? k : sorted_k.data();
    const double* sc = row_of.empty() ? c : sorted_c.data();
    const double* sp = row_of.empty() ? p : sorted_p.data();

    // Pain at strike X: X * (call OI below X) - (call OI x strike below X)
    //                 + (put OI x strike above X) - X * (put OI above X).
    // Rows of one strike share the value taken where their run starts. The call sums run up from
    // the lowest strike while the put sums run down from the highest, in one loop, so the two
    // chains of additions overlap.
    std::vector<double> call_pain(n), put_pain(n);
    double c_oi = 0.0, c_oi_k = 0.0, c_pain = 0.0, p_oi = 0.0, p_oi_k = 0.0, p_pain = 0.0;
    for (std::size_t i = 0, j = n - 1; i < n; ++i, --j) {
        if (i == 0 || sk[i] != sk[i - 1]) c_pain = sk[i] * c_oi - c_oi_k;
        call_pain[i] = c_pain;
        c_oi += sc[i];
        c_oi_k += sc[i] * sk[i];
        if (j == n - 1 || sk[j] != sk[j + 1]) p_pain = p_oi_k - sk[j] * p_oi;
        put_pain[j] = p_pain;
        p_oi += sp[j];
        p_oi_k += sp[j] * sk[j];
    }
    std::vector<double>& pain = call_pain;
    const double least = add_put_pain(pain.data(), put_pain.data(), n);

    // Both the running sums and the direct sums are within gamma_(n+4) * scale of the exact pain,
    // scale = max|X| * sum|OI| + sum|OI x strike| <= 2 max|X| sum|OI|; a candidate further than
    // twice that (and a margin for the scale's own rounding) above the least cannot win the direct
    // comparison. Without negative lots sum|OI| is the two totals the running sums end with.
    const double abs_oi = any_sign_bit(c, p, n) ? abs_sum(c, p, n) : c_oi + p_oi;
    const double scale = 2.0 * std::max(std::fabs(sk[0]), std::fabs(sk[n - 1])) * abs_oi;
    // Sums that overflow carry no bound: the direct path decides.
    if (!std::isfinite(least) || !std::isfinite(scale)) return max_pain_row_all_pairs(rows);
    const double tolerance = 4.0 * rounding_gamma(n + 8) * scale;

    // The close strikes (once each) and the first row of each.
    std::vector<double> close_strike;
    std::vector<std::size_t> close_row;
    for (std::size_t i = 0; i < n; ++i) {
        if (!(pain[i] <= least + tolerance)) continue;
        const std::size_t row = row_of.empty() ? i : row_of[i];
        if (!close_strike.empty() && close_strike.back() == sk[i]) {
            close_row.back() = std::min(close_row.back(), row);
        } else {
            close_strike.push_back(sk[i]);
            close_row.push_back(row);
        }
    }
    std::vector<double> direct(close_strike.size());
    direct_pains(k, c, p, n, close_strike.data(), direct.data(), close_strike.size());
    std::size_t best_row = n;
    double best_pain = 0.0;
    for (std::size_t j = 0; j < close_row.size(); ++j) {
        if (best_row == n || direct[j] < best_pain || (direct[j] == best_pain && close_row[j] < best_row)) {
            best_row = close_row[j];
            best_pain = direct[j];
        }
    }
    return best_row;
}

}  // namespace detail

PELKO_PAIN_KERNEL void max_pain_pains(const double* __restrict strike, const double* __restrict call_oi,
                                      const double* __restrict put_oi, double* __restrict pain, std::size_t n) {
    std::vector<double> put_pain(n, 0.0);
    for (std::size_t j = 0; j < n; ++j) pain[j] = 0.0;
    for (std::size_t s = 0; s < n; ++s) add_row(strike[s], call_oi[s], put_oi[s], strike, pain, put_pain.data(), n);
    for (std::size_t j = 0; j < n; ++j) pain[j] += put_pain[j];
}

std::optional<double> calculate_max_pain(const StrikeTable& gex_data) {
    const std::optional<detail::MaxPainRows> rows = detail::max_pain_rows(gex_data);
    if (!rows) return std::nullopt;
    const std::size_t best = detail::max_pain_row(*rows);
    if (best == rows->strike.size()) return std::nullopt;
    return rows->strike[best];
}

}  // namespace pelko
