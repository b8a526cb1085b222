/*
 * Turns a pointer position or a synced time into the crosshair's text fields and path dots. The
 * sample method settles on one column first, copies it through point_at, reads the cell at the
 * hovered strike, and then asks path_value for each drawn path at that column's time. It takes the
 * path names from path_order, so order_paths has to run first or no path gives a value or a dot. A
 * query that reaches no column gives no sample, while a pointer inside a recording gap gives one
 * with a time but no value.
 */
#include "gui/charts/heatmap_readout.h"

#include <algorithm>
#include <cmath>

#include "gui/appearance_registry.h"
#include "gui/charts/heatmap_render.h"
#include "gui/charts/time_axis.h"
#include "gui/legend/constants.h"
#include "gui/number_format.h"

namespace pelko {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// One column as the read-out needs it.
struct Point {
    double epoch = 0.0;
    double spot = 0.0;
    std::vector<std::pair<double, double>> cells;  // (strike, value), ascending strike
    // Some of the tick's strike rows did not read: the column is drawn empty, as a gap.
    bool rows_left_out = false;
};

// Copies the column out of whichever item type the series holds. An index past the end leaves the
// default Point, with no cells. Item types without a rows_left_out field count as complete.
Point point_at(const heatmap_spec::HeatmapSeriesRef& series, std::size_t ci) {
    Point p;
    series.visit([&](const auto& items) {
        if (ci >= items.size()) return;
        const auto& it = items[ci];
        p.epoch = it.epoch;
        p.spot = it.spot;
        if constexpr (requires { it.rows_left_out; }) p.rows_left_out = it.rows_left_out;
        const std::size_t n = it.size();
        p.cells.reserve(n);
        for (std::size_t i = 0; i < n; ++i) p.cells.emplace_back(it.strike(i), it.value(i));
    });
    // The searches in sample are binary, so the strikes must ascend whatever order the item yields
    // them in.
    std::sort(p.cells.begin(), p.cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return p;
}

// The index nearest `target` in ascending `keys`; equal distances keep the upper one.
template <class Seq, class Key>
std::size_t nearest_upper(const Seq& keys, double target, Key key) {
    // Needs at least one key, as n - 1 would wrap for none. With keys 100 and 105 and a target of
    // 102.5 the search lands on 105; both distances are 2.5, the strict comparison fails and 105
    // stays.
    const std::size_t n = keys.size();
    std::size_t si = static_cast<std::size_t>(
        std::lower_bound(keys.begin(), keys.end(), target, [&](const auto& e, double t) { return key(e) < t; }) -
        keys.begin());
    si = std::min(si, n - 1);
    if (si > 0 && std::fabs(key(keys[si - 1]) - target) < std::fabs(key(keys[si]) - target)) --si;
    return si;
}

QString fixed(double v, int decimals) { return format_fixed_q(v, std::max(0, decimals)); }

const QString NO_DATA = QStringLiteral("No data");

}  // namespace

double HeatmapReadout::x_of_col(std::size_t ci) const {
    if (timed) {
        // The floor of 1 keeps the division defined when the range is empty; a column at t_min
        // then sits on plot_left.
        const double t_range = std::max(1.0, t_max - t_min);
        return g.plot_left + ((*col_epochs)[ci] - t_min) / t_range * g.time_w;
    }
    // With 4 columns over a time_w of 400, column 1 is centred 150 to the right of plot_left.
    return g.plot_left + (static_cast<double>(ci) + 0.5) / static_cast<double>(n_cols) * g.time_w;
}

std::optional<double> HeatmapReadout::path_value(const std::string& name, double t_at) const {
    const auto lk = path_times.find(name);
    if (lk == path_times.end()) return std::nullopt;
    const auto idx = lk->second.follow(t_at);
    if (!idx) return std::nullopt;
    const auto vals = path_vals.find(name);
    // Times and values live in separate maps, so an index from the lookup is checked against the
    // value vector before use.
    if (vals == path_vals.end() || !vals->second || *idx >= vals->second->size()) return std::nullopt;
    return (*vals->second)[*idx];
}

// Label order comes first and the two GTBR bounds last. Names that are not drawn are dropped, and
// a name met twice keeps its first place.
void HeatmapReadout::order_paths() {
    path_order.clear();
    std::vector<std::string> names;
    for (const auto& [name, label] : labels) names.push_back(name);
    names.push_back(GTBR_BOUNDS.first);
    names.push_back(GTBR_BOUNDS.second);
    for (const std::string& n : names)
        if (drawn_paths.count(n) && std::find(path_order.begin(), path_order.end(), n) == path_order.end())
            path_order.push_back(n);
}

std::optional<CrosshairSample> HeatmapReadout::sample(const CrosshairQuery& query) const {
    if (n_cols == 0) return std::nullopt;
    const auto strike_at = [this](double y) { return s_min + (g.plot_bottom - y) / g.plot_h * s_span; };
    // The column under the pointer, or at the followed moment.
    std::size_t ci = 0;
    double cx = 0.0;
    if (timed) {
        std::optional<std::size_t> found;
        // A synced time wins when the query also carries an x.
        if (query.t) {
            found = cols.follow(*query.t);
        } else {
            if (!query.x) return std::nullopt;
            const double t_ptr = t_min + (*query.x - g.plot_left) / g.time_w * (t_max - t_min);
            // Inside a recording gap no column is under the pointer: its own time, and no value.
            const double x = *query.x;
            // The comparisons are strict, so a pointer exactly on a gap's edge still reads the
            // nearest column.
            if (std::any_of(gap_xs.begin(), gap_xs.end(),
                            [x](const auto& gap) { return gap.first < x && x < gap.second; })) {
                CrosshairSample out;
                out.x = x;
                out.t = t_ptr;
                const std::string clock = local_clock_text(t_ptr);
                out.readout.push_back(clock.empty() ? QStringLiteral("?") : q(clock));
                if (query.y)
                    out.readout.push_back(fixed(xf.to_display(strike_at(*query.y)), decimals));
                out.readout.push_back(NO_DATA);
                return out;
            }
            found = cols.nearest(t_ptr);
        }
        if (!found) return std::nullopt;
        ci = *found;
        cx = x_of_col(ci);
        // A column outside the plotted width gets no crosshair instead of one in the margin.
        if (cx < g.plot_left || cx > g.plot_right) return std::nullopt;
    } else {
        if (query.t || !query.x) return std::nullopt;
        // Inverts x_of_col, so the centre of column ci gives exactly ci. With 4 columns over 400
        // pixels, a pointer 160 pixels in gives 1.1 and thus column 1.
        const double pos = (*query.x - g.plot_left) / g.time_w * static_cast<double>(n_cols) - 0.5;
        const double r = std::nearbyint(pos);  // halves to even under the default rounding mode
        ci = static_cast<std::size_t>(std::clamp(r, 0.0, static_cast<double>(n_cols - 1)));
        cx = x_of_col(ci);
    }

    // The column's time.
    const Point point = point_at(series, ci);
    std::vector<QString> fields;
    const std::string clock = local_clock_text(timed ? (*col_epochs)[ci] : point.epoch);
    fields.push_back(clock.empty() ? QStringLiteral("?") : q(clock));

    // The strike and the cell under the pointer.
    if (query.y) {
        const double hover = strike_at(*query.y);
        fields.push_back(fixed(xf.to_display(hover), decimals));
        if (point.cells.empty() || strikes.empty() || point.rows_left_out) {
            // A column drawn empty reads no value, as its pixels show none.
            fields.push_back(NO_DATA);
        } else {
            // The hover snaps to the chart's grid strike first. Only if the column lacks that
            // exact strike is its own strike nearest the hover used.
            const double grid_strike = strikes[nearest_upper(strikes, hover, [](double v) { return v; })];
            const auto exact = std::lower_bound(point.cells.begin(), point.cells.end(), grid_strike,
                                                [](const auto& c, double t) { return c.first < t; });
            double val = 0.0;
            if (exact != point.cells.end() && exact->first == grid_strike)
                val = exact->second;
            else  // the grid strike is not in this column: its own nearest strike
                val = point.cells[nearest_upper(point.cells, hover, [](const auto& c) { return c.first; })].second;
            fields.push_back(vlabel + QStringLiteral(": ") + q(heatmap_render::signed_whole(val * value_scale)) +
                             q(value_per));
        }
    }

    // Each drawn path's value at the column's moment.
    const double t_at = timed ? (*col_epochs)[ci] : point.epoch;
    std::map<std::string, double, std::less<>> values;
    // A path without a value here stays out of the map, so it gets neither a level value nor a
    // dot.
    for (const std::string& name : path_order)
        if (const auto v = path_value(name, t_at)) values[name] = *v;
    // Only a query without y falls back to the column's own spot, and a spot of 0 or less counts
    // as unknown. It gets a dot only if spot_price is in path_order.
    if (!query.y && !values.count("spot_price") && point.spot > 0.0) values["spot_price"] = point.spot;
    const auto value_of = [&](const std::string& n) -> std::optional<double> {
        const auto it = values.find(n);
        return it == values.end() ? std::nullopt : std::optional<double>(it->second);
    };

    // The level fields of the read-out.
    std::vector<std::pair<QString, std::optional<double>>> named;
    named.reserve(labels.size());
    for (const auto& [name, label] : labels) named.emplace_back(label, value_of(name));
    const FuturesTransform tf = xf;
    const auto price = [tf](double v) { return q(format_spot(tf.to_display(v))); };
    for (QString& f : level_fields(named, price, {value_of(GTBR_BOUNDS.second), value_of(GTBR_BOUNDS.first)}))
        fields.push_back(std::move(f));

    // A dot on every path that has a value there.
    CrosshairSample out;
    out.x = cx;
    out.readout = std::move(fields);
    // The lookup with at relies on order_paths having filled path_order from this same drawn_paths
    // map.
    for (const std::string& name : path_order)
        if (const auto v = value_of(name)) out.dots.push_back({y_of_strike(*v), drawn_paths.at(name)});
    if (timed) out.t = (*col_epochs)[ci];
    return out;
}

}  // namespace pelko
