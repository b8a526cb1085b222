// The heatmap's frame intake: store one frame, decide what changed, keep the strike rows current
// and raise the flags the next paint serves. Nothing is rebuilt here.

#include <algorithm>
#include <cmath>

#include "core/logger.h"
#include "gui/charts/heatmap_chart.h"

namespace pelko {

namespace {

Logger chart_log() { return get_logger("gui.panels.heatmap_chart"); }

struct ItemView {
    double epoch = 0.0;
    const std::vector<double>* axis = nullptr;
    const std::vector<double>* values = nullptr;
    bool rows_left_out = false;
};

template <class Item>
ItemView view_of(const Item& item) {
    ItemView v{item.epoch, item.axis.get(), item.values.get()};
    if constexpr (requires { item.rows_left_out; }) v.rows_left_out = item.rows_left_out;
    return v;
}

// The first and the last item of a series; none without items.
std::optional<std::pair<ItemView, ItemView>> ends_of(const heatmap_spec::HeatmapSeriesRef& series) {
    std::optional<std::pair<ItemView, ItemView>> out;
    series.visit([&](const auto& items) {
        if (!items.empty()) out.emplace(view_of(items[0]), view_of(items[items.size() - 1]));
    });
    return out;
}

std::vector<std::pair<double, double>> pairs_of(const ItemView& v) {
    std::vector<std::pair<double, double>> out;
    if (!v.axis || !v.values) return out;
    const std::size_t n = std::min(v.axis->size(), v.values->size());
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.emplace_back((*v.axis)[i], (*v.values)[i]);
    std::sort(out.begin(), out.end());
    return out;
}

// Whether two items carry the same strike -> value map. Shared axis and value arrays answer
// without reading a cell, which is the live tail's common case.
bool same_strike_map(const ItemView& a, const ItemView& b) {
    const std::size_t na = a.values ? a.values->size() : 0;
    const std::size_t nb = b.values ? b.values->size() : 0;
    if (na != nb) return false;
    if (na == 0) return true;
    const bool same_axis = a.axis == b.axis || (a.axis && b.axis && *a.axis == *b.axis);
    const bool same_values = a.values == b.values || *a.values == *b.values;
    if (same_axis && same_values) return true;
    if (same_axis) return false;
    return pairs_of(a) == pairs_of(b);
}

}  // namespace

void HeatmapChart::set_data(const Series& series, const HeatmapFrame& f) {
    // A new data session starts from a clean state.
    if (f.session_token != _session_token) {
        _init_state();
        _session_token = f.session_token;
    }
    State& s = _s;
    // No columns: the chart empties.
    if (series.empty()) {
        if (!s._series.empty()) clear_data();
        return;
    }
    // Whether the grid must be rebuilt: another series, size, strike window, step or transform.
    s._suppress_level_paths = f.suppress_level_paths;
    const bool identity_changed = f.series_identity != s._series_identity;
    s._series_identity = f.series_identity;
    const FuturesTransform xf = f.futures_xf.value_or(IDENTITY_TRANSFORM);
    bool grid_changed = identity_changed || series.size() != s._series.size() || f.visual_range != s._visual_range ||
                        f.strike_step != s._strike_step || !(xf == s._futures_xf) ||
                        f.strike_decimals != s._strike_decimals;
    const auto new_ends = ends_of(series);
    const auto old_ends = ends_of(s._series);
    if (!grid_changed && old_ends) {
        const ItemView& a = new_ends->second;
        const ItemView& b = old_ends->second;
        grid_changed = a.epoch != b.epoch || a.rows_left_out != b.rows_left_out || !same_strike_map(a, b);
    }
    // A series that no longer extends the cached one drops the grid caches.
    if (grid_changed && old_ends && (identity_changed || new_ends->first.epoch != old_ends->first.epoch)) {
        s._raw_grid.reset();
        s._normalized_grid.reset();
        s._col_max_cache.reset();
        s._norm_grid_cache.reset();
        s._norm_grid_prev.reset();
    }
    // Keep the frame's series, spot and strike geometry.
    s._series = series;
    const double old_spot = s._spot_price;
    s._spot_price = f.spot;
    s._visual_range = f.visual_range;
    s._strike_step = f.strike_step;
    s._futures_xf = xf;
    s._strike_decimals = f.strike_decimals;
    const bool spot_moved = s._spot_price != old_spot;
    // The replay cursor; a moved cursor keeps the scrub render fast for a moment.
    s._is_history_mode = f.snapshot_timestamp.has_value();
    std::optional<std::int64_t> new_epoch;
    if (f.snapshot_timestamp) new_epoch = f.snapshot_timestamp->us / 1'000'000;  // toward zero
    const bool epoch_changed = new_epoch != s._snapshot_epoch;
    s._snapshot_epoch = new_epoch;
    if (epoch_changed && s._is_history_mode) {
        s._scrub_hot_until = _deps.clock() + 0.3;
        _arm_settle_repaint();
    }
    // The time window, levels, expected move, forward cone and the strikes in the window.
    const bool window_changed = f.time_window_seconds != s._time_window_seconds;
    s._time_window_seconds = f.time_window_seconds;
    s._levels = f.levels;
    s._em_upper = f.expected_move_upper;
    s._em_lower = f.expected_move_lower;
    if (f.gtbr_forward.empty()) s._gtbr_forward.reset();
    else s._gtbr_forward = f.gtbr_forward;
    s._window_strikes = f.window_strikes;
    // The spot path a projection source hands in with its frame.
    bool path_changed = false;
    if (_traits && _traits->spot_path_source == "param") {
        static const std::vector<std::pair<double, double>> none;
        const auto& old = s._spot_path_param ? *s._spot_path_param : none;
        const auto& fresh = f.spot_path;
        path_changed = fresh.size() != old.size() ||
                       (!fresh.empty() && !old.empty() && fresh.back().first != old.back().first);
        s._spot_path_param = fresh;
    }
    // The recorded day paths: a grown, rebuilt or differently cut record moves the paths.
    {
        const SeriesSlice<LevelPathPoint>& fresh = f.day_paths;
        const SeriesSlice<LevelPathPoint>& old = s._day_paths;
        const bool moved = fresh.size() != old.size() || !fresh.same_source(old);
        s._day_paths = fresh;
        path_changed = path_changed || moved;
    }
    // The columns' epochs, rebuilt only when the series' ends moved.
    const EpochKey key{series.size(), new_ends->first.epoch, new_ends->second.epoch};
    if (key != s._series_epoch_key) {
        auto epochs = std::make_shared<std::vector<double>>();
        epochs->reserve(series.size());
        series.visit([&](const auto& items) {
            for (std::size_t j = 0; j < items.size(); ++j) epochs->push_back(items[j].epoch);
        });
        s._col_epochs = std::move(epochs);
        s._series_epoch_key = key;
    }
    // The chart's own strike camera, when no panel gave it one.
    if (_view && _view.data() == _private_view) {
        const std::vector<double> ladder = _camera_ladder();
        _private_view->update(StrikeFrame{.spot = f.spot,
                                          .ladder = ladder,
                                          .step = f.strike_step,
                                          .count = f.visual_range,
                                          .history = s._is_history_mode,
                                          .session = f.session_token});
    }
    // Rebuild the grid, or only the overlay paths, as the change needs.
    if (grid_changed) {
        _rebuild_all_strikes();
        _recompute_visible_strikes();
        // A surface this large is no day file of ours; it is refused rather than rendered.
        const std::size_t n_cols = s._series.size();
        const std::size_t n_strikes = std::max(s._all_strikes_sorted.size(), s._sorted_strikes.size());
        if (n_strikes > 0 && n_cols > MAX_SURFACE_CELLS / n_strikes) {
            chart_log()->warn("[HEATMAP] surface refused: {} strikes x {} columns exceeds {} cells", n_strikes,
                                 n_cols, MAX_SURFACE_CELLS);
            clear_data();
            return;
        }
        s._grid_dirty = s._render_dirty = s._lut_dirty = true;
        _compute_overlay_paths();
    } else if (epoch_changed || path_changed || window_changed || spot_moved) {
        _compute_overlay_paths();
    }
    update();
}

}  // namespace pelko
