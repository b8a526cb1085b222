/*
 * Cleans open interest columns to finite numbers and tells whether a chain carries any open
 * interest at all. The table forms look columns up by name and hand them to the span forms; a
 * missing column becomes zeros when cleaning and an empty span when testing.
 */
#include "analytics/oi_prep.h"

#include "analytics/hot_loop.h"
#include "contract/strike_table.h"


namespace pelko {

// NaN and both infinities become 0; finite values pass unchanged, negative ones included.
PELKO_VECTOR_LOOP void oi_side_into(const double* __restrict in, double* out, std::size_t n) {
    // Branch-free select so the loop vectorises; `out` may be `in`.
    for (std::size_t i = 0; i < n; ++i) {
        const double v = in[i];
        out[i] = std::isfinite(v) ? v : 0.0;
    }
}

std::vector<double> oi_side(std::span<const double> column) {
    std::vector<double> out(column.size());
    oi_side_into(column.data(), out.data(), column.size());
    return out;
}

std::vector<double> oi_side(const StrikeTable& table, std::string_view column) {
    const std::vector<double>* col = table.find(column);
    // Zeros for the full row count keep the result aligned with the table's other columns.
    if (col == nullptr) return std::vector<double>(table.row_count(), 0.0);
    return oi_side(std::span<const double>(*col));
}

std::pair<std::vector<double>, std::vector<double>> per_strike_oi(const StrikeTable& table,
                                                                   std::string_view call_column,
                                                                   std::string_view put_column) {
    return {oi_side(table, call_column), oi_side(table, put_column)};
}

bool has_known_oi(std::span<const double> call_oi, std::span<const double> put_oi) {
    // Prepared first: NaN is "not equal to 0" and would otherwise count as present.
    bool any = false;
    // Values are tested one by one and not summed, so lots of 5 and -5 still count as known. The
    // two sides may differ in length, and two empty ones give false.
    for (double v : call_oi) any |= std::isfinite(v) && v != 0.0;
    for (double v : put_oi) any |= std::isfinite(v) && v != 0.0;
    return any;
}

bool has_known_oi(const StrikeTable& table, std::string_view call_column, std::string_view put_column) {
    if (table.row_count() == 0) return false;
    const std::vector<double>* call = table.find(call_column);
    const std::vector<double>* put = table.find(put_column);
    return has_known_oi(call ? std::span<const double>(*call) : std::span<const double>(),
                        put ? std::span<const double>(*put) : std::span<const double>());
}

}  // namespace pelko
