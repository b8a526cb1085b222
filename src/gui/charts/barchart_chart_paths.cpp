// The intraday level and spot paths of the exposure bar chart, drawn from the recorded day paths
// of the chart record: the price as recorded, each level carried forward over rows that do not
// know it. What a frame publishes (_path_time, _path_points, the overlays' columns) is built anew
// each computation and never written afterwards, so a crosshair frame holding it stays valid.
#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "core/logger.h"
#include "gui/charts/barchart_chart.h"
#include "gui/legend/constants.h"
#include "gui/ui_constants.h"

namespace pelko {

namespace {

Logger paths_log() { return get_logger("gui.panels.barchart_chart"); }

// Takes its vector by value, so a caller that still needs the data passes a copy and one that is
// finished with it moves it in.
Column column_of(std::vector<double> v) {
    return std::make_shared<const std::vector<double>>(std::move(v));
}

}  // namespace

// Neither recomputes nor repaints: the new mapping from path name to recorded column takes effect
// at the next _compute_paths.
void BarChart::set_path_columns(const std::map<std::string, std::string, std::less<>>& columns) {
    _path_columns = columns;
}

void BarChart::set_path_labels(const OrderedPairs<std::string>& labels) {
    if (labels == _path_labels) return;
    _path_labels = labels;
    update();
}

// A missing or negative window is stored as 0, which _compute_paths reads as no window. The inputs
// must be stored before the computation, since it reads them from the members.
void BarChart::update_paths(const SeriesSlice<LevelPathPoint>& day_paths, std::optional<UtcTime> snapshot_ts,
                            std::optional<int> time_window_seconds) {
    _day_paths = day_paths;
    _snapshot_ts = snapshot_ts;
    _time_window_seconds = std::max(0, time_window_seconds.value_or(0));
    _compute_paths();
    update();
}

double BarChart::_path_endpoint_spot() const { return _spot_price; }

void BarChart::_compute_paths() {
    // Hiding and emptying every path first means that each early return below leaves nothing stale
    // on screen.
    for (auto& [name, overlay] : _path_overlays) {
        overlay->set_visible(false);
        overlay->set_data(nullptr, nullptr, std::nullopt);
        overlay->set_label(std::nullopt);
    }
    _path_time.reset();
    _path_points = std::make_shared<const PathPointsMap>();

    // Half the width of the value axis including its margin. The paths have no time axis of their
    // own, so time is mapped onto -ma..+ma in value units.
    const double ma = _max_abs.value_or(0.0) * (1.0 + HORIZONTAL_MARGIN_PCT);
    if (!_vertical_orientation) return;
    // Written as !(ma > 0.0) so that NaN is rejected along with zero and negative extents.
    if (_path_columns.empty() || !(ma > 0.0) || !std::isfinite(ma)) return;
    const bool any_shown = std::any_of(_path_overlays.begin(), _path_overlays.end(),
                                       [this](const auto& entry) { return _show_path(entry.first); });
    if (!any_shown) return;

    auto points = std::make_shared<PathPointsMap>();
    // What was set before a failure stays drawn, and the read-out sees the same paths.
    const auto fail = [&](std::string_view what) {
        _path_points = std::move(points);
        // Logged once per run of failures; a computation that reaches its end rearms the message.
        if (_path_error_logged) return;
        paths_log()->debug("[EXPOSURE] path compute error: " + std::string(what));
        _path_error_logged = true;
    };
    try {
        // The whole recorded day sets the time axis; the shown part ends at the frame's moment.
        const SeriesSlice<LevelPathPoint>& day = _day_paths;
        const SeriesSlice<LevelPathPoint> whole = day.whole();
        if (whole.size() < 2) return;
        const auto epoch_at = [&](std::size_t i) { return static_cast<std::int64_t>(whole[i].epoch); };
        // Binary search for the first row later than t, or hi if there is none. Both searches need
        // the epochs in ascending order.
        const auto first_after = [&](std::size_t lo, std::size_t hi, std::int64_t t) {
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (epoch_at(mid) > t) hi = mid;
                else lo = mid + 1;
            }
            return lo;
        };
        const auto first_at_or_after = [&](std::size_t lo, std::size_t hi, std::int64_t t) {
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (epoch_at(mid) < t) lo = mid + 1;
                else hi = mid;
            }
            return lo;
        };
        std::size_t start = 0;
        // The slice's size serves as an index into the whole day, so the slice has to begin at the
        // day's first row.
        std::size_t end = day.size();
        double t_min = static_cast<double>(epoch_at(0));
        double t_range = static_cast<double>(epoch_at(whole.size() - 1) - epoch_at(0));
        // Rows that all share one time would divide by zero below; with a range of 1 they land on
        // the left edge.
        if (!(t_range > 0.0)) t_range = 1.0;
        // A row stamped exactly at the snapshot stays in: epochs 100, 160, 220 with a snapshot at
        // 160 give end = 2.
        if (_snapshot_ts) end = first_after(0, end, _snapshot_ts->unix_seconds());
        if (end < 2) return;
        if (_time_window_seconds > 0) {
            // The window counts back from the last shown row, not from the snapshot. With that row
            // at 1000 and a window of 300, rows from 700 on are kept and stretched over the full
            // width. If fewer than two remain, the day's range stays in force.
            const std::int64_t cutoff = epoch_at(end - 1) - _time_window_seconds;
            const std::size_t cut = first_at_or_after(0, end, cutoff);
            if (end - cut >= 2) {
                start = cut;
                t_min = static_cast<double>(epoch_at(start));
                t_range = static_cast<double>(epoch_at(end - 1) - epoch_at(start));
                if (!(t_range > 0.0)) t_range = 1.0;
            }
        }

        std::vector<std::int64_t> view_times(end - start);
        for (std::size_t i = start; i < end; ++i) view_times[i - start] = epoch_at(i);
        std::vector<double> x(view_times.size());
        // For example, ma = 50, t_min = 1000 and t_range = 400 put a row at 1100 a quarter of the
        // way across, at x = -25.
        for (std::size_t i = 0; i < view_times.size(); ++i)
            x[i] = -ma + (static_cast<double>(view_times[i]) - t_min) / t_range * 2.0 * ma;
        _path_time = std::make_shared<const PathTime>(PathTime{view_times, t_min, t_range});
        const Column x_col = column_of(x);

        for (auto& [name, overlay] : _path_overlays) {
            if (!_show_path(name)) continue;
            const auto col_it = _path_columns.find(name);
            if (col_it == _path_columns.end()) continue;

            if (name == "spot_price") {
                std::vector<double> py(end - start);
                for (std::size_t i = start; i < end; ++i) py[i - start] = whole[i].price;
                const double e = _path_endpoint_spot();
                // The last recorded price gives way to the current spot, so line, endpoint and
                // label agree. At least two rows are in view here, so back() exists.
                py.back() = e;
                overlay->set_data(x_col, column_of(py), PathOverlay::Endpoint{x.back(), e});
                overlay->set_visible(true);
                (*points)[std::string(name)] = PathPoints{view_times, std::move(py)};
                const std::optional<std::string> sym = _spot_symbol();
                // Only the label is converted for display; the path and the published points keep
                // the unconverted price.
                const std::string value = format_spot(_futures_xf.to_display(e));
                const std::string text = sym && !sym->empty() ? *sym + ": " + value : value;
                overlay->set_label(QString::fromStdString(text), _spot_label_color, _font_axis);
                continue;
            }

            const std::optional<std::size_t> column = day_path_level_index(col_it->second);
            if (!column) continue;
            std::vector<double> lx;
            std::vector<double> ly;
            std::vector<std::int64_t> lt;
            for (std::size_t i = start; i < end; ++i) {
                const double v = whole[i].filled_level(*column);
                // Rows without a value are dropped from x, value and time together, keeping the
                // three vectors parallel. The line then starts at the first known row.
                if (std::isnan(v)) continue;
                lx.push_back(x[i - start]);
                ly.push_back(v);
                lt.push_back(view_times[i - start]);
            }
            if (ly.size() < 2) continue;
            std::optional<double> current;
            if (name == "flip") {
                current = _flip_level;
            } else if (const auto it = _level_values.find(name); it != _level_values.end()) {
                current = it->second;
            }
            // A missing, zero, negative or NaN current level leaves the last recorded value in
            // place.
            if (current && *current > 0.0) ly.back() = *current;
            // Read before lx is moved into its column on the next line.
            const PathOverlay::Endpoint endpoint{lx.back(), ly.back()};
            overlay->set_data(column_of(std::move(lx)), column_of(ly), endpoint);
            overlay->set_visible(true);
            (*points)[std::string(name)] = PathPoints{std::move(lt), std::move(ly)};
        }
        // Published only once all paths are built; the early returns above leave the empty map set
        // at the start.
        _path_points = std::move(points);
        _path_error_logged = false;
    } catch (const std::exception& e) {
        fail(e.what());
    } catch (...) {
        fail("unknown error");
    }
}

}  // namespace pelko
