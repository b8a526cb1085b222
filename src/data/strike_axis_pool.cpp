// Shared strike axes (see strike_axis_pool.h).

#include "data/strike_axis_pool.h"

#include <algorithm>
#include <iterator>

namespace pelko {

// Scans from the back, so an axis in recent use is met first. Lengths and doubles must match
// exactly.
StrikeAxisPtr StrikeAxisPool::_find(std::span<const double> strikes) {
    for (auto it = _axes.rbegin(); it != _axes.rend(); ++it) {
        const std::vector<double>& axis = **it;
        if (std::equal(axis.begin(), axis.end(), strikes.begin(), strikes.end())) {
            // Copied before the erase, which invalidates `it`.
            StrikeAxisPtr found = *it;
            if (it != _axes.rbegin()) {  // keep the most recently used last
                // A reverse iterator's base() lies one past its element, so next(it).base() is the
                // element itself.
                _axes.erase(std::next(it).base());
                _axes.push_back(found);
            }
            return found;
        }
    }
    return nullptr;
}

void StrikeAxisPool::_add(StrikeAxisPtr axis) {
    // The front is the least recently used axis. Items still holding it keep it alive.
    if (_axes.size() >= MAX_AXES) _axes.erase(_axes.begin());
    _axes.push_back(std::move(axis));
}

StrikeAxisPtr StrikeAxisPool::intern(std::span<const double> strikes) {
    if (StrikeAxisPtr found = _find(strikes)) return found;
    _add(std::make_shared<const std::vector<double>>(strikes.begin(), strikes.end()));
    return _axes.back();
}

StrikeAxisPtr StrikeAxisPool::share(const StrikeAxisPtr& axis) {
    // A null axis becomes the pooled empty one, so callers never get null back.
    if (!axis) return intern({});
    // The common case: the axis the previous item handed in.
    if (!_axes.empty() && _axes.back() == axis) return axis;
    if (StrikeAxisPtr found = _find(*axis)) return found;
    _add(axis);
    return axis;
}

}  // namespace pelko
