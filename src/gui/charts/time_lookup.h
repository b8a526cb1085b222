#pragma once
// The nearest-time search of every chart with a recorded time axis: which data point is nearest a
// moment (the chart under the mouse), and which data point shows a moment another chart hovers
// (a following chart), where a moment beyond either end or inside a recording gap matches
// nothing. Every query is one binary search; the gap tolerance is computed once per lookup, on
// the first follow, never on the hover path.
//
// A chart builds one lookup per backdrop render over that frame's series. The lookup shares the
// series (shared_ptr<const ...>), so a sample function that captures it keeps the series alive.
// GUI thread only (follow caches its tolerance).

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

namespace pelko {

// The standard key: an item's first field, as epoch seconds.
struct EpochKey {
    template <class Row>
    double operator()(const Row& row) const {
        if constexpr (requires { row[0]; })
            return static_cast<double>(row[0]);
        else
            return static_cast<double>(std::get<0>(row));
    }
};
inline constexpr EpochKey EPOCH{};

// Index of the item nearest to t in a non-empty sequence ascending by key; a tie goes to the
// earlier item, an exact match to the first of equal epochs.
template <class Seq, class Key>
std::size_t nearest_index(const Seq& seq, double t, Key key) {
    const std::size_t n = std::size(seq);
    std::size_t lo = 0, hi = n;  // left insertion point of t
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (key(seq[mid]) < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return 0;
    if (lo >= n) return n - 1;
    const double before = key(seq[lo - 1]);
    const double after = key(seq[lo]);
    return (t - before) <= (after - t) ? lo - 1 : lo;
}
// Items that are epochs themselves.
std::size_t nearest_index(std::span<const double> epochs, double t);

class TimeLookup final {
public:
    // An empty series.
    TimeLookup() = default;
    // Items that are epochs themselves.
    explicit TimeLookup(std::shared_ptr<const std::vector<double>> epochs);
    // Items of any kind whose epoch `key` reads (EPOCH: the first field).
    template <class T, class Key = EpochKey>
    explicit TimeLookup(std::shared_ptr<const std::vector<T>> seq, Key key = EPOCH) {
        if (!seq) return;
        _n = seq->size();
        _epoch_at = [seq, key](std::size_t i) { return static_cast<double>(key((*seq)[i])); };
        _owner = std::move(seq);
    }

    std::size_t size() const { return _n; }
    double epoch_at(std::size_t i) const { return _plain ? _plain[i] : _epoch_at(i); }

    // The nearest item; none only for an empty series.
    std::optional<std::size_t> nearest(double t) const;
    // The item that shows moment t on a following chart: the nearest one, if it lies within the
    // series' gap tolerance of t.
    std::optional<std::size_t> follow(double t) const;
    // The tolerance once a follow has computed it.
    std::optional<double> tolerance() const { return _tolerance; }

private:
    struct Indexed {
        const TimeLookup* lookup;
        std::size_t size() const { return lookup->_n; }
        double operator[](std::size_t i) const { return lookup->epoch_at(i); }
    };

    std::shared_ptr<const void> _owner;
    std::size_t _n = 0;
    const double* _plain = nullptr;
    std::function<double(std::size_t)> _epoch_at;
    mutable std::optional<double> _tolerance;
};

}  // namespace pelko
