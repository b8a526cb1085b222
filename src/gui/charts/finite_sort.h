#pragma once
// Sorting of values that may hold NaN or infinities. std::sort on a NaN breaks its strict weak
// ordering (undefined behaviour), so every sort of chart values goes through these helpers,
// which drop the non-finite values first. Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <span>
#include <vector>

namespace pelko {

// The finite values of `values`, ascending.
inline std::vector<double> sorted_finite(std::span<const double> values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (const double v : values) {
        if (std::isfinite(v)) out.push_back(v);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The indices of the finite values of `values`, ordered by value; equal values keep their
// input order (a stable sort).
inline std::vector<std::size_t> finite_order(std::span<const double> values) {
    std::vector<std::size_t> order;
    order.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::isfinite(values[i])) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
    return order;
}

}  // namespace pelko
