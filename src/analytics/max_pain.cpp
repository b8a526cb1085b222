#include "analytics/max_pain.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "data/strike_table.h"
#include "utils/literal.h"
#include "utils/logger.h"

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

namespace detail {

// -O2 vectorises only loops of known trip count; this one asks for the full vectoriser (IEEE rules
// kept: no fast-math, so each pain is summed in row order exactly as written).
// AVX2 without FMA rounds exactly like the baseline build.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("O3", "no-trapping-math")))
#if defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx2", "default")))
#endif
#endif
void max_pain_pains_at(const double* __restrict strike, const double* __restrict call_oi,
                       const double* __restrict put_oi, std::size_t n, const double* __restrict candidate,
                       double* __restrict pain, std::size_t m) {
    // Candidates form the inner loop, so each pain is still summed over the rows in row order while
    // the loop runs element-wise (a reduction would not vectorise without reassociating sums).
    std::vector<double> put_part(m, 0.0);
    double* __restrict pp = put_part.data();
    for (std::size_t j = 0; j < m; ++j) pain[j] = 0.0;
    for (std::size_t s = 0; s < n; ++s) {
        const double ks = strike[s];
        const double c = call_oi[s];
        const double p = put_oi[s];
        for (std::size_t j = 0; j < m; ++j) {
            const double up = candidate[j] - ks;
            pain[j] += c * (up > 0.0 ? up : 0.0);
            pp[j] += p * (up < 0.0 ? -up : 0.0);
        }
    }
    for (std::size_t j = 0; j < m; ++j) pain[j] += pp[j];
}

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
    rows.strike.reserve(n);
    rows.call_oi.reserve(n);
    rows.put_oi.reserve(n);
    // A strike that is not a number cannot be a candidate, and its row's distance to every
    // candidate is undefined: the row takes no part.
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(strike[i])) continue;
        rows.strike.push_back(strike[i]);
        rows.call_oi.push_back(std::isfinite(craw[i]) ? craw[i] : 0.0);
        rows.put_oi.push_back(std::isfinite(praw[i]) ? praw[i] : 0.0);
    }
    if (rows.strike.size() < n)
        log()->debug("[MAX_PAIN] Skipped {} rows without a finite strike", n - rows.strike.size());
    double call_total = 0.0, put_total = 0.0;
    for (double v : rows.call_oi) call_total += v;
    for (double v : rows.put_oi) put_total += v;
    if (call_total + put_total == 0.0) return std::nullopt;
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

    // Sorted view: chains usually arrive ascending, so the sort is skipped after one check.
    std::vector<std::uint32_t> perm;
    if (!std::is_sorted(k, k + n)) {
        perm.resize(n);
        for (std::size_t i = 0; i < n; ++i) perm[i] = static_cast<std::uint32_t>(i);
        std::sort(perm.begin(), perm.end(), [k](std::uint32_t a, std::uint32_t b) { return k[a] < k[b]; });
    }
    const auto row_at = [&](std::size_t i) -> std::size_t { return perm.empty() ? i : perm[i]; };

    // Distinct strikes ascending (rows of one strike share one pain) and where each starts.
    std::vector<std::size_t> group_start;
    group_start.reserve(n + 1);
    for (std::size_t i = 0; i < n; ++i)
        if (i == 0 || k[row_at(i)] != k[row_at(i - 1)]) group_start.push_back(i);
    const std::size_t g = group_start.size();
    group_start.push_back(n);

    // Pain at strike X: X * (call OI below X) - (call OI x strike below X)
    //                 + (put OI x strike above X) - X * (put OI above X).
    std::vector<double> pain(g);
    double oi_below = 0.0, oi_k_below = 0.0;
    for (std::size_t q = 0; q < g; ++q) {
        const double x = k[row_at(group_start[q])];
        pain[q] = x * oi_below - oi_k_below;
        for (std::size_t i = group_start[q]; i < group_start[q + 1]; ++i) {
            const std::size_t r = row_at(i);
            oi_below += c[r];
            oi_k_below += c[r] * k[r];
        }
    }
    double oi_above = 0.0, oi_k_above = 0.0;
    for (std::size_t q = g; q-- > 0;) {
        const double x = k[row_at(group_start[q])];
        pain[q] += oi_k_above - x * oi_above;
        for (std::size_t i = group_start[q]; i < group_start[q + 1]; ++i) {
            const std::size_t r = row_at(i);
            oi_above += p[r];
            oi_k_above += p[r] * k[r];
        }
    }

    // Both the running sums and the direct sums are within gamma_(n+4) * scale of the exact pain,
    // scale = max|X| * sum|OI| + sum|OI x strike|; a candidate further than twice that (and a
    // margin for the scale's own rounding) above the least cannot win the direct comparison.
    double abs_oi = 0.0, abs_oi_k = 0.0, max_abs_k = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        abs_oi += std::fabs(c[i]) + std::fabs(p[i]);
        abs_oi_k += std::fabs(c[i] * k[i]) + std::fabs(p[i] * k[i]);
        max_abs_k = std::max(max_abs_k, std::fabs(k[i]));
    }
    const double scale = max_abs_k * abs_oi + abs_oi_k;
    double least = pain[0];
    bool finite = std::isfinite(scale);
    for (std::size_t q = 0; q < g && finite; ++q) {
        finite = std::isfinite(pain[q]);
        least = std::min(least, pain[q]);
    }
    // Sums that overflow carry no bound: the direct path decides.
    if (!finite) return max_pain_row_all_pairs(rows);
    const double tolerance = 4.0 * rounding_gamma(n + 8) * scale;

    std::vector<double> close_strike;
    std::vector<std::size_t> close_group;
    for (std::size_t q = 0; q < g; ++q) {
        if (pain[q] <= least + tolerance) {
            close_strike.push_back(k[row_at(group_start[q])]);
            close_group.push_back(q);
        }
    }
    std::vector<double> direct(close_strike.size());
    max_pain_pains_at(k, c, p, n, close_strike.data(), direct.data(), close_strike.size());
    std::size_t best_row = n;
    double best_pain = 0.0;
    for (std::size_t j = 0; j < close_group.size(); ++j) {
        const std::size_t q = close_group[j];
        std::size_t first_row = n;
        for (std::size_t i = group_start[q]; i < group_start[q + 1]; ++i) first_row = std::min(first_row, row_at(i));
        if (best_row == n || direct[j] < best_pain || (direct[j] == best_pain && first_row < best_row)) {
            best_row = first_row;
            best_pain = direct[j];
        }
    }
    return best_row;
}

}  // namespace detail

void max_pain_pains(const double* strike, const double* call_oi, const double* put_oi, double* pain, std::size_t n) {
    detail::max_pain_pains_at(strike, call_oi, put_oi, n, strike, pain, n);
}

std::optional<double> calculate_max_pain(const StrikeTable& gex_data) {
    const std::optional<detail::MaxPainRows> rows = detail::max_pain_rows(gex_data);
    if (!rows) return std::nullopt;
    const std::size_t best = detail::max_pain_row(*rows);
    if (best == rows->strike.size()) return std::nullopt;
    return rows->strike[best];
}

}  // namespace pelko
