#include "analytics/max_pain.h"

#include <cmath>
#include <string>
#include <vector>

#include "contract/strike_table.h"
#include "utils/literal.h"
#include "utils/logger.h"

namespace pelko {
namespace {

const Logger& log() {
    static const Logger logger = get_logger("analytics.max_pain");
    return logger;
}

}  // namespace

// -O2 vectorises only loops of known trip count; this one asks for the full vectoriser (IEEE rules
// kept: no fast-math, so each pain is summed in row order exactly as written).
// AVX2 without FMA rounds exactly like the baseline build.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("O3", "no-trapping-math")))
#if defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx2", "default")))
#endif
#endif
void max_pain_pains(const double* __restrict strike, const double* __restrict call_oi,
                    const double* __restrict put_oi, double* __restrict pain, std::size_t n) {
    // Candidates form the inner loop, so each pain is still summed over the rows in row order while
    // the loop runs element-wise (a reduction would not vectorise without reassociating sums).
    std::vector<double> put_part(n, 0.0);
    double* __restrict pp = put_part.data();
    for (std::size_t j = 0; j < n; ++j) pain[j] = 0.0;
    for (std::size_t s = 0; s < n; ++s) {
        const double ks = strike[s];
        const double c = call_oi[s];
        const double p = put_oi[s];
        for (std::size_t j = 0; j < n; ++j) {
            const double up = strike[j] - ks;
            pain[j] += c * (up > 0.0 ? up : 0.0);
            pp[j] += p * (up < 0.0 ? -up : 0.0);
        }
    }
    for (std::size_t j = 0; j < n; ++j) pain[j] += pp[j];
}

std::optional<double> calculate_max_pain(const StrikeTable& gex_data) {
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
    std::vector<double> coi(n), poi(n);
    for (std::size_t i = 0; i < n; ++i) {
        coi[i] = std::isfinite(craw[i]) ? craw[i] : 0.0;
        poi[i] = std::isfinite(praw[i]) ? praw[i] : 0.0;
    }
    double call_total = 0.0, put_total = 0.0;
    for (std::size_t i = 0; i < n; ++i) call_total += coi[i];
    for (std::size_t i = 0; i < n; ++i) put_total += poi[i];
    if (call_total + put_total == 0.0) return std::nullopt;
    if (n < 5) return std::nullopt;

    std::vector<double> pain(n);
    max_pain_pains(strike.data(), coi.data(), poi.data(), pain.data(), n);
    // First smallest wins; a NaN pain (NaN strike) never wins.
    std::size_t best = n;
    for (std::size_t j = 0; j < n; ++j) {
        if (std::isnan(pain[j])) continue;
        if (best == n || pain[j] < pain[best]) best = j;
    }
    if (best == n) return std::nullopt;
    return strike[best];
}

}  // namespace pelko
