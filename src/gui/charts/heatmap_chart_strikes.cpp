// The heatmap's strike rows and Stage A: the global strike set, the visible-strike ladder, and
// the two normalisations of the column series into the grid the render jobs read.
//
// The per-column caches are column-major: Grid2D row j is series column j. So a tick rewrites
// one contiguous row, an append adds one row into reserved room, and a backward scrub keeps the
// storage with a shorter row count. Copy-on-write in Grid2D keeps any array a job holds intact.

#include <algorithm>
#include <cmath>
#include <span>

#include "gui/charts/heatmap_chart.h"

namespace pelko {

namespace {

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// Whether the item holds its tick's whole chain. A recorded tick some of whose strike rows did not
// read has lost values its own scale would need; a live tick is always whole.
template <class Item>
bool whole_tick(const Item& item) {
    if constexpr (requires { item.rows_left_out; }) return !item.rows_left_out;
    else return true;
}

// Largest |v| over the item's finite values; 0 for none. A tick short of rows has no scale of its
// own: its column reads as an empty one, a gap.
template <class Item>
double column_max(const Item& item) {
    double m = 0.0;
    if (!item.values || !whole_tick(item)) return m;
    for (const double v : *item.values)
        if (std::isfinite(v)) m = std::max(m, std::fabs(v));
    return m;
}

// Index of each of the item's strikes in the sorted global set, -1 for one outside it. Items in a
// row that share an axis share the answer.
struct AxisRows {
    const std::vector<double>* axis = nullptr;
    std::vector<std::ptrdiff_t> rows;

    const std::vector<std::ptrdiff_t>& of(const std::vector<double>* a, const std::vector<double>& all) {
        if (a == axis) return rows;
        axis = a;
        rows.clear();
        if (!a) return rows;
        rows.reserve(a->size());
        for (const double s : *a) {
            const auto it = std::lower_bound(all.begin(), all.end(), s);
            rows.push_back(it != all.end() && *it == s ? it - all.begin() : -1);
        }
        return rows;
    }
};

// Writes item's values into one raw column (n_all cells, already zero); a tick short of rows
// stays zero.
template <class Item>
void fill_column(double* col, const Item& item, AxisRows& rows, const std::vector<double>& all) {
    if (!item.values || !item.axis || !whole_tick(item)) return;
    const auto& idx = rows.of(item.axis.get(), all);
    const std::vector<double>& vals = *item.values;
    const std::size_t n = std::min(idx.size(), vals.size());
    for (std::size_t i = 0; i < n; ++i)
        if (idx[i] >= 0) col[idx[i]] = finite_or_zero(vals[i]);
}

void append_sorted_unique(std::vector<double>& set, std::vector<double>& added) {
    std::sort(added.begin(), added.end());
    added.erase(std::unique(added.begin(), added.end()), added.end());
    std::vector<double> merged;
    merged.reserve(set.size() + added.size());
    std::set_union(set.begin(), set.end(), added.begin(), added.end(), std::back_inserter(merged));
    set = std::move(merged);
}

// Strikes of items [a, b) that the sorted set lacks, once per distinct axis run.
template <class Items>
std::vector<double> strikes_missing(const Items& items, std::size_t a, std::size_t b, const std::vector<double>& set) {
    std::vector<double> out;
    const std::vector<double>* last_axis = nullptr;
    for (std::size_t j = a; j < b; ++j) {
        const auto& item = items[j];
        if (!item.axis || item.axis.get() == last_axis) continue;
        last_axis = item.axis.get();
        for (const double s : *item.axis)
            if (!std::binary_search(set.begin(), set.end(), s)) out.push_back(s);
    }
    return out;
}

}  // namespace

// ---- camera ladder and strike sets

std::vector<double> HeatmapChart::_camera_ladder() const {
    if (_s._window_strikes && !_s._window_strikes->empty()) return *_s._window_strikes;
    std::vector<double> last;
    _s._series.visit([&](const auto& items) {
        if (items.empty()) return;
        const auto& item = items[items.size() - 1];
        if (item.axis) last.assign(item.axis->begin(), item.axis->end());
    });
    if (!last.empty()) {
        std::sort(last.begin(), last.end());
        return last;
    }
    return _s._all_strikes_sorted;
}

void HeatmapChart::_rebuild_all_strikes() {
    State& s = _s;
    const std::size_t n_prev = s._prev_series_len;
    const std::size_t n_now = s._series.size();
    const auto drop_caches = [&] {
        s._raw_grid.reset();
        s._norm_grid_cache.reset();
        s._norm_grid_prev.reset();
    };
    if (n_now == 0) {
        s._all_strikes_sorted.clear();
        drop_caches();
        s._prev_series_len = 0;
        return;
    }
    s._series.visit([&](const auto& items) {
        if (n_now > n_prev && n_prev > 0 && s._raw_grid) {
            std::vector<double> added = strikes_missing(items, n_prev, n_now, s._all_strikes_sorted);
            if (!added.empty()) {
                append_sorted_unique(s._all_strikes_sorted, added);
                drop_caches();
            }
        } else if (n_now == n_prev && !s._all_strikes_sorted.empty() && s._raw_grid) {
            std::vector<double> added = strikes_missing(items, n_now - 1, n_now, s._all_strikes_sorted);
            if (!added.empty()) {
                append_sorted_unique(s._all_strikes_sorted, added);
                drop_caches();
            }
        } else {
            // The raw grid's rows are keyed by this set, so a rescan that finds the same set (a
            // backward scrub over the same strikes) keeps the caches for their shorter view.
            std::vector<double> none, all;
            std::vector<double> found = strikes_missing(items, 0, n_now, none);
            append_sorted_unique(all, found);
            if (all != s._all_strikes_sorted) {
                s._all_strikes_sorted = std::move(all);
                drop_caches();
            }
        }
    });
    s._prev_series_len = n_now;
}

void HeatmapChart::_recompute_visible_strikes() {
    if (!_view) return;
    const std::optional<StrikeWindow> dest = _view->destination(_s._visual_range);
    if (!dest) return;
    const double step = _s._strike_step > 0.0 ? _s._strike_step : 5.0;
    const double gutter = 2.0 * step;
    const double lo = dest->first - gutter;
    const double hi = dest->second + gutter;
    const double first = std::ceil(lo / step) * step;
    const double last = std::floor(hi / step) * step;
    const double span = std::nearbyint((last - first) / step);
    std::vector<double> strikes;
    if (std::isfinite(span) && span >= 0.0) {
        const auto n = static_cast<std::size_t>(span) + 1;
        strikes.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            strikes.push_back(std::nearbyint((first + static_cast<double>(i) * step) * 1e6) / 1e6);
    }
    if (strikes == _s._sorted_strikes) return;
    _s._sorted_strikes = std::move(strikes);
    _s._normalized_grid.reset();
    _s._grid_dirty = _s._render_dirty = _s._lut_dirty = true;
}

// ---- Stage A router

void HeatmapChart::_rebuild_normalized_grid() {
    State& s = _s;
    if (_traits && _traits->normalization == "global_sqrt") _rebuild_grid_global_sqrt();
    else _rebuild_grid_per_column();
    if (!s._normalized_grid || s._normalized_grid->empty()) {
        s._normalized_grid.reset();
        s._grid_epochs.reset();
        s._grid_s_lo.reset();
        s._grid_s_hi.reset();
        return;
    }
    const std::size_t n_cols = s._normalized_grid->rows();
    if (s._col_epochs && s._col_epochs->size() == n_cols) {
        s._grid_epochs = s._col_epochs;
    } else {
        auto epochs = std::make_shared<std::vector<double>>();
        epochs->reserve(n_cols);
        s._series.visit([&](const auto& items) {
            for (std::size_t j = 0; j < items.size(); ++j) epochs->push_back(items[j].epoch);
        });
        s._grid_epochs = std::move(epochs);
    }
    const double half_step = s._strike_step * 0.5;
    s._grid_s_lo = s._sorted_strikes.front() - half_step;
    s._grid_s_hi = s._sorted_strikes.back() + half_step;
}

// ---- per-column normalisation

void HeatmapChart::_rebuild_grid_per_column() {
    State& s = _s;
    const std::size_t n_cols = s._series.size();
    const std::size_t n_rows = s._sorted_strikes.size();
    const std::size_t n_all = s._all_strikes_sorted.size();
    // Our reference is dropped first, so the storage count below sees only the job's.
    s._normalized_grid.reset();
    if (n_cols < 1 || n_rows < 1 || n_all < 1) return;
    const std::vector<double>& A = s._all_strikes_sorted;
    const std::vector<double>& V = s._sorted_strikes;

    s._series.visit([&](const auto& items) {
        AxisRows axis_rows;
        // The raw grid: every column's values over all strikes.
        const auto fill = [&](Grid& g, std::size_t j) {
            double* col = g.mutable_row(j);
            std::fill_n(col, n_all, 0.0);
            fill_column(col, items[j], axis_rows, A);
        };
        std::vector<double> zeros(n_all, 0.0);
        if (s._raw_grid && s._raw_grid->cols() == n_all && !s._raw_grid->empty()) {
            Grid& g = *s._raw_grid;
            const std::size_t old_cols = g.rows();
            if (old_cols == n_cols) {
                fill(g, n_cols - 1);
            } else if (old_cols < n_cols) {
                // append_row grows the reserved room by doubling, so appends stay amortised.
                for (std::size_t j = old_cols; j < n_cols; ++j) {
                    g.append_row(zeros);
                    fill(g, j);
                }
                ++s._raw_gen;
            } else {
                g.truncate_rows(n_cols);
                ++s._raw_gen;
            }
        } else {
            ++s._raw_gen;
            Grid g;
            g.reserve_rows(n_cols + n_cols / 8 + 16);
            for (std::size_t j = 0; j < n_cols; ++j) {
                g.append_row(zeros);
                fill(g, j);
            }
            s._raw_grid = std::move(g);
        }
        const Grid& raw = *s._raw_grid;

        // Each visible row's nearest global row, and whether that row is close enough.
        std::vector<std::size_t> pos(n_rows);
        std::vector<char> present(n_rows);
        for (std::size_t k = 0; k < n_rows; ++k) {
            std::size_t p = static_cast<std::size_t>(std::lower_bound(A.begin(), A.end(), V[k]) - A.begin());
            p = std::min(p, n_all - 1);
            const std::size_t left = p > 0 ? p - 1 : 0;
            if (std::fabs(A[left] - V[k]) < std::fabs(A[p] - V[k])) p = left;
            double radius = 0.0;
            if (n_all > 1) {
                const double gap_prev = p > 0 ? A[p] - A[p - 1] : 0.0;
                const double gap_next = p + 1 < n_all ? A[p + 1] - A[p] : 0.0;
                radius = std::max(gap_prev, gap_next) / 2.0;
            }
            pos[k] = p;
            present[k] = std::fabs(A[p] - V[k]) <= radius + 1e-09;
        }

        // Each column's largest magnitude, its scale.
        std::vector<double>& cm = s._col_max_cache ? *s._col_max_cache : s._col_max_cache.emplace();
        if (!cm.empty() && cm.size() == n_cols) {
            cm.back() = column_max(items[n_cols - 1]);
        } else if (!cm.empty() && cm.size() < n_cols) {
            for (std::size_t j = cm.size(); j < n_cols; ++j) cm.push_back(column_max(items[j]));
        } else if (cm.size() > n_cols) {
            cm.resize(n_cols);
        } else {
            cm.clear();
            cm.reserve(n_cols + n_cols / 8 + 16);
            for (std::size_t j = 0; j < n_cols; ++j) cm.push_back(column_max(items[j]));
        }

        // One normalised column: the nearest present strike's value over the column's scale,
        // highest strike first, clipped.
        const auto gather = [&](double* out, std::size_t j) {
            const double* col = raw.row(j);
            const double scale = cm[j] < 1e-12 ? 1.0 : cm[j];
            for (std::size_t k = 0; k < n_rows; ++k) {
                const double v = present[k] ? col[pos[k]] / scale : 0.0;
                out[n_rows - 1 - k] = std::clamp(v, -1.0, 1.0);
            }
        };

        // The normalised grid of the visible window, reused while the window is the same.
        const WindowSig sig{n_all, n_rows, V.front(), V.back()};
        if (s._norm_grid_cache && s._norm_window_sig != sig) {
            // The window moves: the grid shown so far waits for a return, the one of the window
            // coming back (if any and still current) takes its place.
            const bool back = s._norm_grid_prev && s._norm_prev_sig == sig && s._norm_prev_raw_gen == s._raw_gen;
            std::swap(s._norm_grid_cache, s._norm_grid_prev);
            std::swap(s._norm_window_sig, s._norm_prev_sig);
            std::swap(s._norm_raw_gen, s._norm_prev_raw_gen);
            if (!back) s._norm_grid_cache.reset();
        }
        std::vector<double> scratch(n_rows);
        const bool valid = s._norm_grid_cache && s._norm_window_sig == sig && s._norm_grid_cache->cols() == n_rows &&
                           !s._norm_grid_cache->empty();
        if (valid) {
            Grid& ng = *s._norm_grid_cache;
            const std::size_t old_n = ng.rows();
            if (old_n == n_cols) {
                gather(ng.mutable_row(n_cols - 1), n_cols - 1);  // copies first while a job holds it
            } else if (old_n < n_cols) {
                for (std::size_t j = old_n; j < n_cols; ++j) {
                    gather(scratch.data(), j);
                    ng.append_row(scratch);
                }
            } else {
                ng.truncate_rows(n_cols);
            }
        } else {
            Grid ng;
            ng.reserve_rows(n_cols + n_cols / 8 + 16);
            for (std::size_t j = 0; j < n_cols; ++j) {
                gather(scratch.data(), j);
                ng.append_row(scratch);
            }
            s._norm_grid_cache = std::move(ng);
        }

        // Keep the grid and the largest scale for the colour bar.
        s._norm_window_sig = sig;
        s._norm_raw_gen = s._raw_gen;
        s._normalized_grid = s._norm_grid_cache;
        double vmax = 0.0;
        for (const double m : cm) vmax = std::max(vmax, m < 1e-12 ? 1.0 : m);
        s._last_vmax = vmax;
    });
}

// ---- global signed-sqrt normalisation

void HeatmapChart::_rebuild_grid_global_sqrt() {
    State& s = _s;
    const std::size_t n_cols = s._series.size();
    const std::size_t n_rows = s._sorted_strikes.size();
    if (n_cols < 1 || n_rows < 1) {
        s._normalized_grid.reset();
        return;
    }
    const std::vector<double>& V = s._sorted_strikes;
    Grid g(n_cols, n_rows);
    std::vector<double> mags;
    s._series.visit([&](const auto& items) {
        for (std::size_t j = 0; j < n_cols; ++j) {
            const auto& item = items[j];
            if (!item.axis || !item.values) continue;
            double* col = g.mutable_row(j);
            const std::size_t n = std::min(item.axis->size(), item.values->size());
            for (std::size_t i = 0; i < n; ++i) {
                const double v = (*item.values)[i];
                if (!std::isfinite(v)) continue;
                if (std::fabs(v) > 1e-12) mags.push_back(std::fabs(v));
                const double strike = (*item.axis)[i];
                const auto it = std::lower_bound(V.begin(), V.end(), strike);
                if (it != V.end() && *it == strike)
                    col[n_rows - 1 - static_cast<std::size_t>(it - V.begin())] = v;
            }
        }
    });
    double scale = 0.0;
    if (!mags.empty()) {
        // Only the two order statistics around the 95th percentile are needed, not the whole order.
        const double p = 0.95 * static_cast<double>(mags.size() - 1);
        const auto lo = static_cast<std::size_t>(std::floor(p));
        const double frac = p - static_cast<double>(lo);
        const auto at = mags.begin() + static_cast<std::ptrdiff_t>(lo);
        std::nth_element(mags.begin(), at, mags.end());
        const double below = *at;
        const double above = lo + 1 < mags.size() ? *std::min_element(at + 1, mags.end()) : below;
        const double pct = lo + 1 < mags.size() ? below + frac * (above - below) : below;
        scale = 3.0 * pct;
    }
    if (scale < 1e-12) scale = 1.0;
    s._last_vmax = scale;
    for (double& v : g.mutable_values()) {
        const double m = std::sqrt(std::fabs(v) / scale);
        v = std::clamp(v > 0.0 ? m : (v < 0.0 ? -m : 0.0), -1.0, 1.0);
    }
    s._normalized_grid = std::move(g);
}

}  // namespace pelko
