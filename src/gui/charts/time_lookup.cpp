// Nearest-time lookup with the recording-gap rule for followed moments.
#include "gui/charts/time_lookup.h"

#include <cmath>

#include "utils/math_utils.h"

namespace pelko {

namespace {

// Both constructors feed the header's one binary search: a plain epoch vector is read through its
// raw pointer, any other series through its key function, and follow puts a distance limit on what
// nearest finds.
struct Identity {
    double operator()(double v) const { return v; }
};

}  // namespace

std::size_t nearest_index(std::span<const double> epochs, double t) { return nearest_index(epochs, t, Identity{}); }

TimeLookup::TimeLookup(std::shared_ptr<const std::vector<double>> epochs) {
    if (!epochs) return;
    _n = epochs->size();
    _plain = epochs->data();
    // Moved last, since the size and data pointer above are read from it.
    _owner = std::move(epochs);
}

std::optional<std::size_t> TimeLookup::nearest(double t) const {
    if (_n == 0) return std::nullopt;
    if (_plain) return nearest_index(std::span<const double>(_plain, _n), t);
    return nearest_index(Indexed{this}, t, Identity{});
}

std::optional<std::size_t> TimeLookup::follow(double t) const {
    const auto i = nearest(t);
    if (!i) return std::nullopt;
    if (!_tolerance) {
        if (_plain) {
            _tolerance = gap_threshold(std::span<const double>(_plain, _n));
        } else {
            std::vector<double> epochs(_n);
            for (std::size_t k = 0; k < _n; ++k) epochs[k] = _epoch_at(k);
            _tolerance = gap_threshold(epochs);
        }
    }
    // A NaN t ends at index 0 in the search, but its NaN distance fails this comparison.
    if (std::abs(epoch_at(*i) - t) <= *_tolerance) return i;
    return std::nullopt;
}

}  // namespace pelko
