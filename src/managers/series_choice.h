#pragma once
// Which side a displayed frame's intraday series come from: the live accumulation or the open
// day file's series. One pure rule, shared by every series and heatmap of a frame.

#include <cstdint>
#include <optional>

#include "core/utc_time.h"
#include "managers/history_series.h"
#include "managers/series_slice.h"

namespace pelko {

// The source choice of a displayed frame's series: live mode shows the live accumulation (also
// when empty: an empty one means nothing recorded yet today, and a previous day's file must not
// show as live); a preferred history (an outside, past-day or other feed's file is open) shows
// the file's series; otherwise (the live session's own file being scrubbed) the live
// accumulation when it holds a point, else the file's series.
enum class SeriesSide : std::uint8_t { Live, History };
constexpr SeriesSide choose_series_side(bool is_live_mode, bool prefer_history, bool live_empty) {
    if (is_live_mode) return SeriesSide::Live;
    if (prefer_history) return SeriesSide::History;
    return live_empty ? SeriesSide::History : SeriesSide::Live;
}

// The chosen side of a series pair, whole.
template <class T>
SeriesSlice<T> choose_series(const typename SeriesLog<T>::ViewPtr& live, const SharedSeries<T>& history,
                             bool is_live_mode, bool prefer_history) {
    const bool live_empty = !live || live->empty();
    if (choose_series_side(is_live_mode, prefer_history, live_empty) == SeriesSide::Live) return SeriesSlice<T>(live);
    return SeriesSlice<T>(history);
}

// The slice up to the frame's time; whole in live mode or without a timestamp.
template <class T>
SeriesSlice<T> reveal_series(SeriesSlice<T> series, const std::optional<UtcTime>& snapshot_timestamp,
                             bool is_live_mode) {
    if (is_live_mode || !snapshot_timestamp || series.empty()) return series;
    return series.up_to(snapshot_timestamp->seconds());
}

// The chosen side of a heatmap pair (the heatmap clips when it paints, so nothing is cut).
inline HeatmapSeriesChoice choose_heatmap(const LiveHeatmapLog::ViewPtr& live, const SharedHeatmap& history,
                                          bool is_live_mode, bool prefer_history) {
    const bool live_empty = !live || live->empty();
    HeatmapSeriesChoice out;
    if (choose_series_side(is_live_mode, prefer_history, live_empty) == SeriesSide::Live) {
        out.live = live ? live : std::make_shared<const LiveHeatmapLog::View>();
    } else {
        out.history = history ? history : empty_series<HeatmapItem>();
    }
    return out;
}

}  // namespace pelko
