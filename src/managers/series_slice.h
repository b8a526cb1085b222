#pragma once
// What a displayed frame hands out of an intraday series: a prefix of an immutable series (a live
// log's view or the open file's shared vector) and, for the per-strike heatmaps, the one side
// chosen. Copying either copies a pointer or two, so a replay step never copies a day.
//
// Thread rules: immutable once built; readable from any thread.

#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "data/history_readers.h"
#include "managers/history_series.h"
#include "managers/live_heatmap.h"
#include "managers/series_log.h"

namespace pelko {

// The epoch (seconds) of a series point: element 0 of a tuple, or its `epoch` member.
template <class P>
double series_point_epoch(const P& p) {
    if constexpr (requires { p.epoch; }) return p.epoch;
    else return std::get<0>(p);
}

// A prefix of an immutable series: the shared source (a live log's view or a history vector)
// and how many of its points are shown. Copying a slice copies two pointers.
template <class T>
class SeriesSlice final {
public:
    using LiveView = typename SeriesLog<T>::ViewPtr;
    using Shared = SharedSeries<T>;

    using const_iterator = IndexIterator<SeriesSlice, T>;

    SeriesSlice() : _source(empty_series<T>()) {}
    // The whole source.
    explicit SeriesSlice(LiveView view) : _source(view ? std::move(view) : empty_view()) { _count = source_size(); }
    explicit SeriesSlice(Shared series) : _source(series ? std::move(series) : empty_series<T>()) {
        _count = source_size();
    }

    std::size_t size() const { return _count; }
    bool empty() const { return _count == 0; }
    const T& operator[](std::size_t i) const {
        if (const auto* v = std::get_if<LiveView>(&_source)) return (**v)[i];
        return (*std::get<Shared>(_source))[i];
    }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[_count - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, _count}; }
    // Whether the points come from a live log (else from the open file's history).
    bool from_live() const { return std::holds_alternative<LiveView>(_source); }
    // The number of points of the whole source (the shown ones and those after the cursor).
    std::size_t source_size() const {
        if (const auto* v = std::get_if<LiveView>(&_source)) return (*v)->size();
        return std::get<Shared>(_source)->size();
    }

    // Whether both hand out points of the same immutable source (a log view changes with every
    // change of its log, so a grown or rebuilt log is another source).
    bool same_source(const SeriesSlice& other) const {
        return std::visit([](const auto& a, const auto& b) -> bool {
            if constexpr (std::is_same_v<std::decay_t<decltype(a)>, std::decay_t<decltype(b)>>) return a == b;
            else return false;
        }, _source, other._source);
    }

    // Every point of the source, the ones after the cut included.
    SeriesSlice whole() const {
        SeriesSlice out = *this;
        out._count = source_size();
        return out;
    }

    // The points up to `cursor` (epoch seconds): those before the first point stamped strictly
    // after it, so a point at the cursor is shown. Binary search; nothing is copied.
    SeriesSlice up_to(double cursor) const {
        SeriesSlice out = *this;
        std::size_t lo = 0, hi = _count;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (series_point_epoch((*this)[mid]) > cursor) hi = mid;
            else lo = mid + 1;
        }
        out._count = lo;
        return out;
    }
    std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

private:
    static const LiveView& empty_view() {
        static const LiveView empty = std::make_shared<const typename SeriesLog<T>::View>();
        return empty;
    }
    std::variant<Shared, LiveView> _source;
    std::size_t _count = 0;
};

// A per-strike heatmap series from one side: the live accumulation's items (shared strike axes)
// or the open file's recorded items. Exactly one side is set; the heatmap clips at paint time, so
// the whole session is handed over.
struct HeatmapSeriesChoice {
    LiveHeatmapLog::ViewPtr live;  // null when the history side is shown
    SharedHeatmap history;         // null when the live side is shown

    bool from_live() const { return live != nullptr; }
    std::size_t size() const { return live ? live->size() : (history ? history->size() : 0); }
    bool empty() const { return size() == 0; }
};

}  // namespace pelko
