// The heatmap's overlay paths: the spot and level trajectories of the viewed day's recorded paths
// (or the projection's parametric spot path), cut to the visible span, turned into pixel runs and
// drawn with their end dots; the GTBR forward cone and the Latest Tick band image.

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include "core/logger.h"
#include "gui/appearance_registry.h"
#include "gui/charts/heatmap_chart.h"
#include "gui/charts/series_stroke.h"
#include "utils/math_utils.h"

namespace pelko {

namespace hr = heatmap_render;

namespace {

// Turns recorded or handed-in trajectories into overlay paths and draws them. The compute step
// refills the chart state from the day's points or the parametric spot path, storing times as
// fractions of the visible span beside raw values, so pixels enter only at drawing. Drawing splits
// a path into runs, thins dense ones to a few points per pixel column and keeps the prepared
// strokes until an input changes. That reuse rests on the arrays being immutable and shared: a new
// pointer means new data. The forward cone and the one-pixel-wide latest tick image are made
// afresh on each call.
Logger chart_log() { return get_logger("gui.panels.heatmap_chart"); }

// Wrapping the vector as const lets several paths hold one array and lets the stroke cache compare
// pointers instead of contents. An array changed in place would leave old strokes on screen.
std::shared_ptr<const std::vector<double>> share(std::vector<double> v) {
    return std::make_shared<const std::vector<double>>(std::move(v));
}

}  // namespace

// The pointer aims into the state's list of level paths, so it holds only until the next compute
// clears or extends that list. Null means the level has no path.
const HeatmapPath* HeatmapChart::_overlay_level(std::string_view name) const {
    for (const auto& [n, path] : _s._overlay_levels)
        if (n == name) return &path;
    return nullptr;
}

// Everything is dropped first, so each early return, here or in the helpers, leaves a path absent
// rather than stale. The column epochs must be current before this runs, as fewer than two of them
// end it.
void HeatmapChart::_compute_overlay_paths() {
    State& s = _s;
    s._overlay_spot.reset();
    s._overlay_spot_endpoint.reset();
    s._overlay_levels.clear();
    s._overlay_epochs.clear();
    if (!_traits || !s._col_epochs || s._col_epochs->size() < 2) return;
    if (_traits->spot_path_source == "param") {
        _compute_param_spot_path();
        // The false keeps the recorded prices from replacing the parametric spot path set just
        // before; only level paths are added.
        if (_traits->has_gtbr) _compute_db_paths(false);
    } else {
        _compute_db_paths();
    }
}

// Pairs each level name with the recorded column it reads. The spot is removed because its path
// comes from the recorded price instead. Callers must have checked _traits, which is dereferenced
// here without a test.
PathColumnMap HeatmapChart::_path_cols() const {
    PathColumnMap cols = heatmap_spec::path_columns_of(*_traits);
    std::erase_if(cols, [](const auto& e) { return e.first == "spot_price"; });
    if (_traits->has_gtbr)
        for (const std::string& b : {GTBR_BOUNDS.first, GTBR_BOUNDS.second}) {
            // Each GTBR bound reads the column of its own name: an existing entry is redirected to
            // it, and a missing one is appended.
            auto it = std::find_if(cols.begin(), cols.end(), [&](const auto& e) { return e.first == b; });
            if (it != cols.end())
                it->second = b;
            else
                cols.emplace_back(b, b);
        }
    return cols;
}

void HeatmapChart::_compute_param_spot_path() {
    State& s = _s;
    try {
        const auto span = _visible_span();
        if (!span) return;
        // The floor of 1 keeps a span of zero length from dividing by zero.
        const double t_range = std::max(span->t_max - span->t_min, 1.0);
        if (!s._spot_path_param || s._spot_path_param->size() < 2) return;
        std::vector<double> pt, ps, pe;
        for (const auto& [epoch, price] : *s._spot_path_param) {
            // In a span from 1000 to 2000 an epoch of 1250 becomes 0.25. The negated range test
            // below also drops a NaN time.
            const double t = (epoch - span->t_min) / t_range;
            if (!(t >= 0.0 && t <= 1.0)) continue;  // outside the span: dropped, not cut at the edge
            pt.push_back(t);
            ps.push_back(price);
            pe.push_back(epoch);
        }
        if (pt.empty()) return;
        // Read before the next line moves both arrays away. That path carries no gap indices, so
        // holes in time do not split it.
        s._overlay_spot_endpoint = std::pair{pt.back(), ps.back()};
        s._overlay_spot = HeatmapPath{share(std::move(pt)), share(std::move(ps)), std::nullopt, {}};
        s._overlay_epochs["spot_price"] = share(std::move(pe));
    } catch (const std::exception& e) {
        chart_log()->debug("[HEATMAP] Param spot path error: {}", e.what());
    }
}

void HeatmapChart::_compute_db_paths(bool include_spot) {
    State& s = _s;
    try {
        const SeriesSlice<LevelPathPoint>& day = s._day_paths;
        if (day.size() < 2) return;
        const PathColumnMap path_cols = _path_cols();
        const auto span = _visible_span();
        if (!span) return;
        double t_reveal = span->t_max;
        // In replay the path stops at the cursor and shows nothing later. Times are still divided
        // by the full span below, so the path ends partway across the plot instead of stretching
        // to fill it.
        if (s._is_history_mode && s._snapshot_epoch) t_reveal = std::min(span->t_max, double(*s._snapshot_epoch));
        // Both searches need the day's points in ascending epoch order. They select the half-open
        // index range from lo to hi, which includes points exactly at the span's start and at the
        // reveal time.
        const auto lo_it = std::lower_bound(day.begin(), day.end(), span->t_min,
                                            [](const LevelPathPoint& p, double t) { return p.epoch < t; });
        const auto hi_it = std::upper_bound(day.begin(), day.end(), t_reveal,
                                            [](double t, const LevelPathPoint& p) { return t < p.epoch; });
        const std::size_t lo = static_cast<std::size_t>(lo_it - day.begin());
        const std::size_t hi = static_cast<std::size_t>(hi_it - day.begin());
        // Written as a sum because hi can be below lo when the cursor lies before the span; the
        // unsigned hi - lo would then wrap to a huge count.
        if (hi < lo + 2) return;
        const std::size_t n = hi - lo;
        std::vector<double> ts_v(n);
        for (std::size_t i = 0; i < n; ++i) ts_v[i] = day[lo + i].epoch;
        const std::span<const double> ts_e(ts_v);

        const double t_range = std::max(span->t_max - span->t_min, 1.0);
        std::vector<double> t_norm(n);
        for (std::size_t i = 0; i < n; ++i) t_norm[i] = (ts_e[i] - span->t_min) / t_range;
        // Scaled to the same fractions as the times: a threshold of 300 over a span of 6000
        // becomes 0.05.
        const double gap_thr_norm = gap_threshold(ts_e) / t_range;
        const auto gaps_of = [gap_thr_norm](const std::vector<double>& t) {
            std::vector<std::size_t> g;
            // An index i in this list means the break falls between points i and i + 1, which is
            // how the run splitter reads it.
            for (std::size_t i = 0; i + 1 < t.size(); ++i)
                if (t[i + 1] - t[i] > gap_thr_norm) g.push_back(i);
            return g;
        };
        // A path with a value at every moment shares the moments' arrays (they are never
        // rewritten), so a scrub step copies only the values.
        const std::vector<std::size_t> all_gaps = gaps_of(t_norm);
        // The gaps must be found before this line, which moves the normalised times away.
        const auto all_t = share(std::move(t_norm));
        const auto all_e = share(std::vector<double>(ts_e.begin(), ts_e.end()));

        if (include_spot) {
            std::vector<double> path_y(n);
            for (std::size_t i = 0; i < n; ++i) path_y[i] = day[lo + i].price;
            // A frame spot of 0 or below leaves the last recorded price in place.
            if (s._spot_price > 0.0) path_y.back() = s._spot_price;  // the path ends at the frame's spot
            s._overlay_spot_endpoint = std::pair{all_t->back(), path_y.back()};
            s._overlay_spot = HeatmapPath{all_t, share(std::move(path_y)), std::nullopt, all_gaps};
            s._overlay_epochs["spot_price"] = all_e;
        }
        // Suppression takes away the level paths only; the spot path stored above stays.
        if (s._suppress_level_paths) {
            s._overlay_levels.clear();
            return;
        }
        std::map<std::string, std::string, std::less<>> col_of;  // the later element of a shared column wins
        std::vector<std::pair<std::string, std::size_t>> columns;  // first appearance order
        for (const auto& entry : path_cols) {
            const std::string& column = entry.second;
            // If names A and B, in that order, share a column, one path results: it is named B but
            // keeps A's place in the sequence. Columns without an index in the recorded points are
            // left out.
            col_of[column] = entry.first;
            const std::optional<std::size_t> index = day_path_level_index(column);
            if (!index) continue;
            if (std::none_of(columns.begin(), columns.end(), [&](const auto& c) { return c.first == column; }))
                columns.emplace_back(column, *index);
        }
        std::vector<double> vals(n);
        for (const auto& [column, index] : columns) {
            const std::string& name = col_of.at(column);
            for (std::size_t i = 0; i < n; ++i) vals[i] = day[lo + i].filled_level(index);
            HeatmapPath path;
            std::shared_ptr<const std::vector<double>> epochs;
            std::vector<double> ly;
            if (std::none_of(vals.begin(), vals.end(), [](double v) { return std::isnan(v); })) {
                // A copy, since vals is filled again for the next column.
                ly = vals;
                path.t_norm = all_t;
                path.gaps = all_gaps;
                epochs = all_e;
            } else {
                std::vector<double> lx, le;
                lx.reserve(n);
                ly.reserve(n);
                le.reserve(n);
                for (std::size_t i = 0; i < n; ++i) {
                    const double v = vals[i];
                    // A missing value drops its moment too, so the time, value and epoch arrays
                    // stay the same length and index for index in step.
                    if (std::isnan(v)) continue;
                    lx.push_back((*all_t)[i]);
                    ly.push_back(v);
                    le.push_back(ts_e[i]);
                }
                // Gaps are found again because dropping moments shifts the indices and widens the
                // steps. With a threshold of 0.015 and times 0.10, 0.11 and 0.12, losing the
                // middle one leaves a step of 0.02, which is now a gap.
                path.gaps = gaps_of(lx);
                path.t_norm = share(std::move(lx));
                epochs = share(std::move(le));
            }
            if (ly.size() < 2) continue;
            // The path ends at the frame's own value for the level; a level that is absent or not
            // positive keeps its last recorded one.
            if (const auto live = s._levels.find(name); live != s._levels.end() && live->second > 0.0)
                ly.back() = live->second;
            // The endpoint has to be taken before the values are moved into the path.
            path.endpoint = std::pair<double, double>{path.t_norm->back(), ly.back()};
            path.values = share(std::move(ly));
            // Two columns can carry the same level name. The later path replaces the earlier one,
            // so a lookup by name finds a single entry.
            std::erase_if(s._overlay_levels, [&](const auto& e) { return e.first == name; });
            s._overlay_levels.emplace_back(name, std::move(path));
            s._overlay_epochs[name] = std::move(epochs);
        }
    } catch (const std::exception& e) {
        // Paths stored before the exception remain in the state and are still drawn.
        chart_log()->debug("[HEATMAP] Overlay path compute error: {}", e.what());
    }
}

// ---- drawing

std::vector<HeatmapRun> HeatmapChart::_path_runs(std::span<const double> t, std::span<const double> v,
                                                 double plot_left, double width, const YOfStrike& y_of_strike,
                                                 std::span<const std::size_t> gaps) {
    std::vector<HeatmapRun> runs;
    _path_runs_into(runs, t, v, plot_left, width, y_of_strike, gaps);
    return runs;
}

namespace {

// A strike axis maps a value to a row falling as the value rises, so a column's highest row is its
// lowest value's. That holds while the mapping's terms are finite and sane; and below a bound on
// the value no row can overflow, so a finite value has a finite row without working it out.
constexpr double NO_OVERFLOW_BELOW = 1e200;
// With these limits, a value at the 1e200 bound scales to about 1e200 / 1e-6 * 1e15 = 1e221, far
// below a double's limit of roughly 1.8e308. NaN and infinite terms fail the finite test.
bool monotone_sane(const heatmap_layout::StrikeY& y) {
    const auto within = [](double v) { return std::isfinite(v) && std::fabs(v) <= 1e15; };
    return within(y.bottom) && within(y.lo) && within(y.h) && y.h >= 0.0 && within(y.span) && y.span >= 1e-6;
}

// Whether the point at pixel x with value v has a finite row, as the stroke's check of the
// mapped point would find.
bool finite_point_of(double x, double v, const heatmap_layout::StrikeY& y_of) {
    // A NaN value fails the bound comparison, is then mapped, and counts as not finite because its
    // row is NaN.
    return std::isfinite(x) && (std::fabs(v) <= NO_OVERFLOW_BELOW || std::isfinite(y_of(v)));
}

// The points of a run the column reduction reads, in order (the run's counts are the caller's).
void thin_run(HeatmapRun& run, const double* t, const double* v, std::size_t len, double plot_left, double width,
              const heatmap_layout::StrikeY& y_of) {
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    const auto x_at = [&](std::size_t k) { return plot_left + t[k] * width; };
    const auto finite_at = [&](std::size_t k) { return finite_point_of(x_at(k), v[k], y_of); };
    // Clearing keeps the capacity, so a reused run normally needs no new allocation.
    run.xs.clear();
    run.ys.clear();
    const auto keep = [&](std::size_t k) {
        run.xs.push_back(x_at(k));
        run.ys.push_back(y_of(v[k]));
    };
    std::size_t k = 0;
    bool broke = false;  // a break point is kept since the last group
    while (k < len) {
        if (!finite_at(k)) {
            // A stretch of points that are not finite leaves one NaN point however long it is, and
            // none at the run's start, where there is nothing to separate.
            if (!broke && !run.xs.empty()) {
                run.xs.push_back(NaN);
                run.ys.push_back(NaN);
            }
            broke = true;
            ++k;
            continue;
        }
        // One group: consecutive finite points in one pixel column.
        const double column = pixel_column(x_at(k));
        std::size_t first = k, last = k, lo = k, hi = k;  // lo: the lowest value, hi: the highest
        // The group ends at the first point that is not finite or falls in another pixel column;
        // that point is left for the next pass of the outer loop.
        for (++k; k < len && finite_at(k) && pixel_column(x_at(k)) == column; ++k) {
            last = k;
            if (v[k] < v[lo]) lo = k;
            if (v[k] > v[hi]) hi = k;
        }
        // Indices in ascending order. For values 101, 99, 103, 102, 100 the picks are 0, 1, 2 and
        // 4, so only 102 is dropped. For a rising 1, 2, 3 they are 0, 0, 2, 2, and the repeats are
        // skipped below.
        std::size_t picks[4] = {first, std::min(lo, hi), std::max(lo, hi), last};
        keep(picks[0]);
        for (int p = 1; p < 4; ++p)
            if (picks[p] != picks[p - 1]) keep(picks[p]);  // in order, so a repeat is the one before
        broke = false;
    }
}

}  // namespace

// Finds each run's bounds, then either thins the run or maps all its points. Thinning needs both
// the caller's consent and a mapping that passes monotone_sane, because it treats the lowest and
// highest values as the extreme rows of a pixel column.
void HeatmapChart::_path_runs_into(std::vector<HeatmapRun>& runs, std::span<const double> t,
                                   std::span<const double> v, double plot_left, double width,
                                   const YOfStrike& y_of_strike, std::span<const std::size_t> gaps, bool thin) {
    // A run ends at a missing value (0 or below; NaN stays in) and after a gap index, and a stretch
    // of one point is dropped. The runs are found first and then mapped in tight loops, so a full
    // day of points is split without a point list. The runs already in `runs` lend their storage,
    // so a repaint of a moved path allocates nothing.
    const std::size_t n = std::min(t.size(), v.size());
    // Sorted in a copy, so that one forward walk over the breaks serves the whole path.
    std::vector<std::size_t> breaks(gaps.begin(), gaps.end());
    std::sort(breaks.begin(), breaks.end());
    auto next_break = breaks.begin();
    const YOfStrike y_of = y_of_strike;  // a local copy: the loops below need not reload it after every store
    const bool may_thin = thin && monotone_sane(y_of);
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < n) {
        while (i < n && v[i] <= 0.0) ++i;
        if (i == n) break;
        while (next_break != breaks.end() && *next_break < i) ++next_break;
        // A break index is the last point of its run. For ten positive points and a break at 3,
        // the runs cover points 0 to 3 and 4 to 9.
        const std::size_t stop = next_break != breaks.end() ? std::min(n, *next_break + 1) : n;
        std::size_t j = i;
        while (j < stop && !(v[j] <= 0.0)) ++j;
        // A stretch of one point gives no line and is passed over without taking a slot in runs.
        if (j - i >= 2) {
            if (used == runs.size()) runs.emplace_back();
            HeatmapRun& run = runs[used++];
            const std::size_t len = j - i;
            const double* tp = t.data() + i;
            const double* vp = v.data() + i;
            // A reused run may still carry the counts of an earlier fill, which would misdescribe
            // a run that is not thinned this time.
            run.whole.reset();
            if (may_thin) {
                // The density test over the whole run, as the stroke would make it.
                SeriesCounts counts{.n = len};
                for (std::size_t k = 0; k < len; ++k) {
                    const double x = plot_left + tp[k] * width;
                    if (!finite_point_of(x, vp[k], y_of)) continue;
                    if (counts.finite == 0) counts.first_x = x;
                    counts.last_x = x;
                    ++counts.finite;
                }
                if (dense_series(counts)) {
                    thin_run(run, tp, vp, len, plot_left, width, y_of);
                    // The counts of the full run travel with the thinned points, so the stroke
                    // judges density by the original data and not by the few points left.
                    run.whole = counts;
                    i = j;
                    continue;
                }
            }
            run.xs.resize(len);
            run.ys.resize(len);
            double* xs = run.xs.data();
            double* ys = run.ys.data();
            for (std::size_t k = 0; k < len; ++k) xs[k] = plot_left + tp[k] * width;
            for (std::size_t k = 0; k < len; ++k) ys[k] = y_of(vp[k]);
        }
        i = j;
    }
    // Cuts off runs left from an earlier, more broken path.
    runs.resize(used);
}

// The halo is two and a half times the dot: a line thickness of 1 gives radii 3 and 7.5, a
// thickness of 2 gives 4 and 10.
std::pair<double, double> HeatmapChart::_endpoint_radii() const {
    const double dot_r = std::max(3.0, 2.0 * _line_thickness);
    return {dot_r, 2.5 * dot_r};
}

void HeatmapChart::_draw_overlay_path(QPainter& painter, std::string_view name, const HeatmapPath& path,
                                      const QPen& pen, const QColor& dot_color, double plot_left, double plot_w,
                                      const YOfStrike& y_of_strike, double dot_r, double halo_r,
                                      std::optional<std::pair<double, double>> endpoint) {
    if (!path.t_norm || !path.values || path.t_norm->size() < 2) return;
    const QPaintDevice* device = painter.device();
    const double dpr = device ? device->devicePixelRatioF() : 1.0;
    auto slot = _s._path_strokes.find(name);
    if (slot == _s._path_strokes.end()) slot = _s._path_strokes.emplace(std::string(name), HeatmapPathStrokes{}).first;
    HeatmapPathStrokes& strokes = slot->second;
    // Arrays are compared by pointer. The cache holds its own references to them, so an address
    // cannot be freed and taken by another array while it is being compared.
    const bool same = strokes.t_norm == path.t_norm && strokes.values == path.values && strokes.gaps == path.gaps &&
                      strokes.plot_left == plot_left && strokes.width == plot_w &&
                      strokes.y_of_strike == y_of_strike && strokes.pen == pen && strokes.dpr == dpr;
    if (!same) {
        // Taken out first, because the assignment below replaces the whole cache entry and would
        // discard the reusable storage.
        std::vector<HeatmapRun> scratch = std::move(strokes.scratch);
        strokes = HeatmapPathStrokes{path.t_norm, path.values, path.gaps, plot_left, plot_w, y_of_strike, pen, dpr,
                                     {}, {}};
        _path_runs_into(scratch, *path.t_norm, *path.values, plot_left, plot_w, y_of_strike, path.gaps, true);
        for (const HeatmapRun& run : scratch)
            strokes.runs.push_back(prepare_stroke(pen, run.xs, run.ys, dpr, run.whole ? &*run.whole : nullptr));
        strokes.scratch = std::move(scratch);
    }
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const PreparedStroke& run : strokes.runs) draw_prepared(painter, run);
    // The strokes are already drawn here; without an endpoint only the dot and its halo are left
    // out. Both are drawn anew at each call and take no part in the cache key.
    if (!endpoint) return;
    const QPointF c(plot_left + endpoint->first * plot_w, y_of_strike(endpoint->second));
    if (!std::isfinite(c.x()) || !std::isfinite(c.y())) return;
    // The halo is the dot's colour at alpha 50 of 255, painted first so that the solid dot lies on
    // top.
    QColor halo = dot_color;
    halo.setAlpha(50);
    painter.setPen(_no_pen);
    painter.setBrush(halo);
    painter.drawEllipse(c, halo_r, halo_r);
    painter.setBrush(dot_color);
    painter.drawEllipse(c, dot_r, dot_r);
}

void HeatmapChart::_draw_gtbr_forward(QPainter& painter, std::string_view name, const QPen& pen,
                                      double from_t_norm, double plot_left, double plot_w,
                                      const YOfStrike& y_of_strike) const {
    const State& s = _s;
    if (!s._gtbr_forward || s._gtbr_forward->empty()) return;
    const auto span = _visible_span();
    if (!span) return;
    const double t_range = std::max(span->t_max - span->t_min, 1.0);
    // Any name other than the first bound takes the lower values, so callers must pass one of the
    // two bounds.
    const bool upper = name == GTBR_BOUNDS.first;
    QPainterPath path;
    int n = 0;
    for (const GtbrForwardRow& row : *s._gtbr_forward) {
        const double tn = (row.epoch - span->t_min) / t_range;
        // Keeps rows strictly after the recorded path's end and within the span. From 0.8, rows at
        // 0.75, 0.85, 0.95 and 1.05 leave the stretch from 0.85 to 0.95, which starts at its own
        // first row and is not joined to the recorded path.
        if (tn <= from_t_norm || tn > 1.0) continue;
        const QPointF p(plot_left + tn * plot_w, y_of_strike(upper ? row.upper : row.lower));
        if (n++ == 0) path.moveTo(p);
        else path.lineTo(p);
    }
    if (n < 2) return;
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

QImage HeatmapChart::_latest_tick_image(std::optional<double> t_max) {
    State& s = _s;
    if (!s._normalized_grid || !s._grid_epochs || !s._grid_s_lo) return {};
    const Grid& grid = *s._normalized_grid;  // one row per column
    const std::size_t n_cols = grid.rows();
    if (n_cols == 0 || s._grid_epochs->size() != n_cols) return {};
    std::size_t ci = n_cols - 1;
    if (t_max) {
        const auto& e = *s._grid_epochs;
        // Finds the last column at or before t_max. For epochs 100, 200, 300 a t_max of 250 gives
        // column 1; a t_max of 50 gives -1, which the clamp turns into column 0.
        const std::ptrdiff_t at = std::upper_bound(e.begin(), e.end(), *t_max) - e.begin() - 1;
        ci = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(at, 0, static_cast<std::ptrdiff_t>(n_cols) - 1));
    }
    // Takes the height of the rendered heatmap image when there is one, so both have the same
    // number of pixel rows; otherwise it is derived from the number of strikes.
    const int render_h = !s._image.isNull() ? s._image.height() : static_cast<int>(grid.cols()) * MIN_PX_PER_COL;
    if (render_h <= 0 || !_lut_arr) return {};
    s._tick_buf = hr::render_latest_tick(std::span<const double>(grid.row(ci), grid.cols()), render_h,
                                         hr::sampling_of(_sampling), _blur_sigma, BLUR_ASPECT, _gamma, *_lut_arr,
                                         _amp_strength);
    // The image wraps _tick_buf without copying it, one pixel of 4 bytes per row. It is valid only
    // while that buffer stays in place, and the next call replaces the buffer, so the result must
    // be drawn or copied before then.
    return QImage(reinterpret_cast<const uchar*>(s._tick_buf->data()), 1, render_h, 4,
                  QImage::Format_ARGB32_Premultiplied);
}

}  // namespace pelko
