/*
 * Filters implied volatility columns down to priced readings, and merges a call and a put column
 * into one volatility per row. The vector-returning functions size the result and pass raw
 * pointers to the `_into` loops, which do the work and keep no state. Filtering leaves NaN where a
 * reading is unpriced, while merging fills in DEFAULT_IV.
 */
#include "analytics/iv_prep.h"

#include <algorithm>
#include <limits>

#include "analytics/hot_loop.h"
#include "contract/strike_table.h"


namespace pelko {
namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
}

// The bound is inclusive: 0.02 is kept, 0.019 becomes NaN.
PELKO_VECTOR_LOOP void priced_ivs_into(const double* __restrict in, double* out, std::size_t n) {
    // NaN fails the comparison, infinity is excluded explicitly.
    for (std::size_t i = 0; i < n; ++i) {
        const double v = in[i];
        out[i] = (v >= MIN_IV && v != std::numeric_limits<double>::infinity()) ? v : NaN;
    }
}

std::vector<double> priced_ivs(std::span<const double> column) {
    std::vector<double> out(column.size());
    priced_ivs_into(column.data(), out.data(), column.size());
    return out;
}

PELKO_VECTOR_LOOP void per_strike_iv_into(const double* __restrict call_iv, const double* __restrict put_iv,
                        double* __restrict out, std::size_t n) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    if (call_iv != nullptr && put_iv != nullptr) {
        for (std::size_t i = 0; i < n; ++i) {
            const double c = call_iv[i];
            const double p = put_iv[i];
            const bool cp = c >= MIN_IV && c != INF;
            const bool pp = p >= MIN_IV && p != INF;
            const double sum = (cp ? c : 0.0) + (pp ? p : 0.0);
            const double cnt = (cp ? 1.0 : 0.0) + (pp ? 1.0 : 0.0);
            // With 0.18 and 0.22 the row gives 0.40 / 2 = 0.20; with 0.18 and an unpriced 0 it
            // gives 0.18 / 1. The inner select keeps the divisor at 1 when neither side is priced,
            // so evaluating both arms cannot divide by zero.
            out[i] = cnt > 0.0 ? sum / (cnt > 0.0 ? cnt : 1.0) : DEFAULT_IV;
        }
        return;
    }
    const double* one = call_iv != nullptr ? call_iv : put_iv;
    if (one == nullptr) {
        for (std::size_t i = 0; i < n; ++i) out[i] = DEFAULT_IV;
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double v = one[i];
        out[i] = (v >= MIN_IV && v != INF) ? v : DEFAULT_IV;
    }
}

std::vector<double> per_strike_iv(std::span<const double> call_iv, std::span<const double> put_iv) {
    const std::size_t n = std::max(call_iv.size(), put_iv.size());
    std::vector<double> out(n);
    // A side shorter than the other is dropped whole, as its rows cannot be paired: 3 calls and 2
    // puts give 3 rows from the calls alone.
    const double* c = call_iv.size() == n && n > 0 ? call_iv.data() : nullptr;
    const double* p = put_iv.size() == n && n > 0 ? put_iv.data() : nullptr;
    per_strike_iv_into(c, p, out.data(), n);
    return out;
}

std::vector<double> per_strike_iv(const StrikeTable& table, std::string_view call_column,
                                  std::string_view put_column) {
    const std::size_t n = table.row_count();
    std::vector<double> out(n);
    const std::vector<double>* c = table.find(call_column);
    const std::vector<double>* p = table.find(put_column);
    // Reads row_count() values from each column found.
    per_strike_iv_into(c ? c->data() : nullptr, p ? p->data() : nullptr, out.data(), n);
    return out;
}

}  // namespace pelko
