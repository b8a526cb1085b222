// The intraday level and spot paths of the exposure bar chart.
//
// The day table is converted into a row cache (whole-second times, the price column, each level
// column forward-filled) that grows by the appended rows only: a live day is re-read per
// snapshot, so converting the whole day each time would cost in proportion to the day's length.
// A table whose earlier rows changed (a price back-fill merged in) is converted afresh.
// What a frame publishes (_path_time, _path_points, the overlays' columns) is built anew each
// computation and never written afterwards, so a crosshair frame holding it stays valid.
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

#include "core/logger.h"
#include "gui/charts/barchart_chart.h"
#include "gui/legend/constants.h"
#include "gui/ui_constants.h"

namespace pelko {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::string_view PRICE_COLUMN = "price";

Logger paths_log() { return get_logger("gui.panels.barchart_chart"); }

Column column_of(std::vector<double> v) {
    return std::make_shared<const std::vector<double>>(std::move(v));
}

// The level columns the paths read: distinct, other than the price, present in the table.
std::vector<std::string> level_columns_of(const std::map<std::string, std::string, std::less<>>& path_columns,
                                          const DayFrame& table) {
    std::vector<std::string> cols;
    for (const auto& [element, column] : path_columns) {
        if (column == PRICE_COLUMN || !table.column(column)) continue;
        if (std::find(cols.begin(), cols.end(), column) == cols.end()) cols.push_back(column);
    }
    return cols;
}

// Whether the cache holds a prefix of `table` for these columns, so only later rows need
// converting: same first time, same time at the last cached row, no fewer rows, same columns.
bool cache_is_prefix(const DayFrame& table, const std::vector<std::string>& level_cols,
                     const std::optional<std::vector<std::int64_t>>& ts, const std::optional<std::vector<double>>& prices,
                     const std::map<std::string, std::vector<double>, std::less<>>& levels) {
    if (!ts || ts->empty() || table.rows() < ts->size()) return false;
    if (table.index.front().unix_seconds() != ts->front()) return false;
    if (table.index[ts->size() - 1].unix_seconds() != ts->back()) return false;
    if (prices.has_value() != (table.column(PRICE_COLUMN) != nullptr)) return false;
    if (prices && prices->size() != ts->size()) return false;  // a conversion cut short
    if (levels.size() != level_cols.size()) return false;
    for (const std::string& c : level_cols) {
        const auto it = levels.find(c);
        if (it == levels.end() || it->second.size() != ts->size()) return false;
    }
    return true;
}

void drop_rows(std::optional<std::vector<std::int64_t>>& ts, std::optional<std::vector<double>>& prices,
               std::map<std::string, std::vector<double>, std::less<>>& levels) {
    ts.reset();
    prices.reset();
    levels.clear();
}

}  // namespace

void BarChart::set_history_manager(std::shared_ptr<PathStore> history_manager) {
    _history_manager = std::move(history_manager);
    // Another store's rows are no prefix of this one's, even when their times happen to agree.
    _path_cache_count = -1;
    drop_rows(_path_cache_ts, _path_cache_prices, _path_cache_levels);
}

void BarChart::set_session_token(std::optional<std::uint64_t> token) {
    if (token == _session_token) return;
    _session_token = token;
    _path_cache_count = -1;
    drop_rows(_path_cache_ts, _path_cache_prices, _path_cache_levels);
}

void BarChart::set_path_columns(const std::map<std::string, std::string, std::less<>>& columns) {
    if (columns != _path_columns) {
        _path_cache_count = -1;
        drop_rows(_path_cache_ts, _path_cache_prices, _path_cache_levels);
    }
    _path_columns = columns;
}

void BarChart::set_path_labels(const OrderedPairs<std::string>& labels) {
    if (labels == _path_labels) return;
    _path_labels = labels;
    update();
}

void BarChart::update_paths(std::optional<UtcTime> snapshot_ts, std::optional<int> time_window_seconds) {
    _snapshot_ts = snapshot_ts;
    _time_window_seconds = std::max(0, time_window_seconds.value_or(0));
    _compute_paths();
    update();
}

double BarChart::_path_endpoint_spot() const { return _spot_price; }

void BarChart::_compute_paths() {
    for (auto& [name, overlay] : _path_overlays) {
        overlay->set_visible(false);
        overlay->set_data(nullptr, nullptr, std::nullopt);
        overlay->set_label(std::nullopt);
    }
    _path_time.reset();
    _path_points = std::make_shared<const PathPointsMap>();

    const double ma = _max_abs.value_or(0.0) * (1.0 + HORIZONTAL_MARGIN_PCT);
    if (!_vertical_orientation) return;
    if (!_history_manager || _path_columns.empty() || !(ma > 0.0) || !std::isfinite(ma)) return;
    const bool any_shown = std::any_of(_path_overlays.begin(), _path_overlays.end(),
                                       [this](const auto& entry) { return _show_path(entry.first); });
    if (!any_shown) return;

    auto points = std::make_shared<PathPointsMap>();
    // What was set before a failure stays drawn, and the read-out sees the same paths.
    const auto fail = [&](std::string_view what) {
        _path_points = std::move(points);
        if (_path_error_logged) return;
        paths_log()->debug("[EXPOSURE] path compute error: " + std::string(what));
        _path_error_logged = true;
    };
    try {
        const std::int64_t count = _history_manager->get_count();
        if (count != _path_cache_count || !_path_cache_ts) {
            const DayFramePtr table = _history_manager->get_full_day_level_data();
            if (!table || table->rows() < 2) return;
            const std::vector<std::string> level_cols = level_columns_of(_path_columns, *table);
            const std::vector<double>* price_col = table->column(PRICE_COLUMN);

            std::size_t from = 0;
            if (cache_is_prefix(*table, level_cols, _path_cache_ts, _path_cache_prices, _path_cache_levels)) {
                from = _path_cache_ts->size();
            } else {
                _path_cache_ts.emplace();
                _path_cache_prices.reset();
                if (price_col) _path_cache_prices.emplace();
                _path_cache_levels.clear();
                for (const std::string& c : level_cols) _path_cache_levels[c];
            }
            const std::size_t rows = table->rows();
            // Appends grow geometrically; an exact reserve on every append would copy the day each time.
            if (from == 0) _path_cache_ts->reserve(rows);
            for (std::size_t i = from; i < rows; ++i) _path_cache_ts->push_back(table->index[i].unix_seconds());
            if (price_col) _path_cache_prices->insert(_path_cache_prices->end(), price_col->begin() + from, price_col->end());
            for (auto& [column, filled] : _path_cache_levels) {
                const std::vector<double>& src = *table->column(column);
                double last = filled.empty() ? NaN : filled.back();
                if (from == 0) filled.reserve(rows);
                for (std::size_t i = from; i < rows; ++i) {
                    if (!std::isnan(src[i])) last = src[i];
                    filled.push_back(last);
                }
            }
            _path_cache_count = count;
        }

        const std::vector<std::int64_t>& times = *_path_cache_ts;
        if (times.size() < 2) return;
        std::size_t start = 0;
        std::size_t end = times.size();
        double t_min = static_cast<double>(times.front());
        double t_range = static_cast<double>(times.back() - times.front());
        if (!(t_range > 0.0)) t_range = 1.0;
        if (_snapshot_ts) {
            const std::int64_t snap = _snapshot_ts->unix_seconds();
            end = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), snap) - times.begin());
            if (end < 2) return;
        }
        if (_time_window_seconds > 0 && end >= 2) {
            const std::int64_t cutoff = times[end - 1] - _time_window_seconds;
            const auto cut = static_cast<std::size_t>(
                std::lower_bound(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(end), cutoff) - times.begin());
            if (end - cut >= 2) {
                start = cut;
                t_min = static_cast<double>(times[start]);
                t_range = static_cast<double>(times[end - 1] - times[start]);
                if (!(t_range > 0.0)) t_range = 1.0;
            }
        }

        const auto first = times.begin() + static_cast<std::ptrdiff_t>(start);
        const auto last = times.begin() + static_cast<std::ptrdiff_t>(end);
        std::vector<std::int64_t> view_times(first, last);
        std::vector<double> x(view_times.size());
        for (std::size_t i = 0; i < view_times.size(); ++i)
            x[i] = -ma + (static_cast<double>(view_times[i]) - t_min) / t_range * 2.0 * ma;
        _path_time = std::make_shared<const PathTime>(PathTime{view_times, t_min, t_range});
        const Column x_col = column_of(x);

        for (auto& [name, overlay] : _path_overlays) {
            if (!_show_path(name)) continue;
            const auto col_it = _path_columns.find(name);
            if (col_it == _path_columns.end()) continue;

            if (name == "spot_price") {
                if (!_path_cache_prices) continue;
                const auto p0 = _path_cache_prices->begin();
                std::vector<double> py(p0 + static_cast<std::ptrdiff_t>(start), p0 + static_cast<std::ptrdiff_t>(end));
                const double e = _path_endpoint_spot();
                py.back() = e;
                overlay->set_data(x_col, column_of(py), PathOverlay::Endpoint{x.back(), e});
                overlay->set_visible(true);
                (*points)[std::string(name)] = PathPoints{view_times, std::move(py)};
                const std::optional<std::string> sym = _spot_symbol();
                const std::string value = format_spot(_futures_xf.to_display(e));
                const std::string text = sym && !sym->empty() ? *sym + ": " + value : value;
                overlay->set_label(QString::fromStdString(text), _spot_label_color, _font_axis);
                continue;
            }

            const auto lvl_it = _path_cache_levels.find(col_it->second);
            if (lvl_it == _path_cache_levels.end()) continue;
            const std::vector<double>& filled = lvl_it->second;
            std::vector<double> lx;
            std::vector<double> ly;
            std::vector<std::int64_t> lt;
            for (std::size_t i = start; i < end; ++i) {
                if (std::isnan(filled[i])) continue;
                lx.push_back(x[i - start]);
                ly.push_back(filled[i]);
                lt.push_back(times[i]);
            }
            if (ly.size() < 2) continue;
            std::optional<double> current;
            if (name == "flip") {
                current = _flip_level;
            } else if (const auto it = _level_values.find(name); it != _level_values.end()) {
                current = it->second;
            }
            if (current && *current > 0.0) ly.back() = *current;
            const PathOverlay::Endpoint endpoint{lx.back(), ly.back()};
            overlay->set_data(column_of(std::move(lx)), column_of(ly), endpoint);
            overlay->set_visible(true);
            (*points)[std::string(name)] = PathPoints{std::move(lt), std::move(ly)};
        }
        _path_points = std::move(points);
        _path_error_logged = false;
    } catch (const std::exception& e) {
        fail(e.what());
    } catch (...) {
        fail("unknown error");
    }
}

}  // namespace pelko
