// Split mode of the family chart: call and put sell percentages on one scale, spot and IV overlays
// on scales of their own; the committed history in the cached scene, the live point on top.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <QPainter>

#include "gui/charts/text_marks.h"
#include "gui/charts/time_lookup.h"
#include "gui/charts/timeseries_family_chart.h"
#include "gui/number_format.h"

namespace pelko {

namespace {

// Smallest and largest finite entry; none when there is none.
std::optional<ValueBounds> finite_range(std::span<const double> v, double scale = 1.0) {
    // The inverted start, +infinity and -infinity, doubles as the "nothing found" mark: lo stays
    // above hi until one finite entry has been seen.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (double x : v) {
        if (!std::isfinite(x)) continue;
        lo = std::min(lo, x * scale);
        hi = std::max(hi, x * scale);
    }
    if (lo > hi) return std::nullopt;
    return ValueBounds{lo, hi};
}

// Pixel positions of the first m values. m must not exceed v.size(), because v[i] is not checked;
// _paint_scene passes the row count less one, which leaves out the live row.
std::vector<double> scaled(std::span<const double> v, std::size_t m, const AffineMap& map, double factor) {
    std::vector<double> out(m);
    for (std::size_t i = 0; i < m; ++i) out[i] = map(v[i] * factor);
    return out;
}

// Readout text from a fraction: 0.125 is passed to the formatter as 12.5.
QString pct_field(const char* prefix, double fraction) {
    return finite_or_placeholder(
        [&] { return QString::fromLatin1(prefix) + format_fixed_q(fraction * 100.0, 1) + QStringLiteral("%"); });
}

}  // namespace

// Everything one paint derives from the rows. _paint_split fills it, _paint_scene draws from it,
// and the crosshair sampler keeps a copy, so hover dots use the same scales as the curves on
// screen.
struct TimeseriesFamilyChart::SplitView {
    PlotRect r;
    // In percent, not fractions; vy_pct expects its input multiplied by 100.
    ValueBounds y;
    std::vector<ValueTick> ticks;
    AffineMap vy_pct;
    std::optional<ValueBounds> s;
    AffineMap vy_spot;
    // Set only when at least two positive readings give a scale; vy_iv has no meaning without it.
    // The same holds for s and vy_spot.
    std::optional<ValueBounds> iv;
    AffineMap vy_iv;
    // iv_on says only that the element is shown, while the other three also need data.
    bool call_on = false, put_on = false, spot_on = false, iv_on = false;
};

// Steps depend on each other: value bounds give the ticks, the ticks give the plot rectangle, and
// the rectangle gives the pixel scales and the time view. Then the cached scene is blitted, the
// live marks go over it, and the sampler is built from the same state.
std::optional<CrosshairFrame> TimeseriesFamilyChart::_paint_split(QPainter& p) {
    // This shared pointer is captured by the sampler below, which keeps the rows alive for
    // hovering after the paint has ended.
    const TimeseriesRowsPtr rows = series_ptr();
    const TimeseriesRows& r = *rows;
    if (!_begin_paint(p)) return std::nullopt;
    SplitView v;

    const auto epochs = _column(0);
    const auto calls = _column(1);
    const auto puts = _column(2);
    const auto spots = _column(3);
    const auto ivs = _column(4);
    const std::optional<ValueBounds> call_range = finite_range(*calls, 100.0);
    const std::optional<ValueBounds> put_range = finite_range(*puts, 100.0);
    v.call_on = _element_shown("call") && call_range;
    v.put_on = _element_shown("put") && put_range;
    v.iv_on = _element_shown("iv");

    // Only visible curves widen the scale. Calls at 48 to 62 with puts at 30 to 41 ask for 30 to
    // 62; with the puts hidden, for 45 to 62. With neither curve, the 50 defaults lead to 45 to
    // 55.
    double d_lo = 50.0, d_hi = 50.0;
    if (v.call_on || v.put_on) {
        d_lo = std::numeric_limits<double>::infinity();
        d_hi = -d_lo;
        for (const auto& range : {v.call_on ? call_range : std::nullopt, v.put_on ? put_range : std::nullopt}) {
            if (!range) continue;
            d_lo = std::min(d_lo, range->lo);
            d_hi = std::max(d_hi, range->hi);
        }
    }
    // The min and max make the requested range take in 45 to 55, so a flat curve near 50 is not
    // blown up to the full height.
    v.y = _stable_bounds("pct", std::min(d_lo, 45.0), std::max(d_hi, 55.0), 0.05, 5, 0.0, 100.0);
    v.ticks = _value_ticks(v.y, 5, false, true);
    const std::optional<PlotRect> rect = _fit_plot(v.ticks);
    if (!rect) return std::nullopt;
    v.r = *rect;
    const PlotRect& pr = v.r;
    // Pixel y grows downwards, hence the negative slope from the bottom edge. Bounds of 40 to 60
    // over 200 pixels give -10 pixels per point, so 55 sits 150 above pb. The floor of 1e-6
    // prevents division by zero.
    v.vy_pct = AffineMap::through(v.y.lo, pr.pb, -pr.ph / std::max(v.y.hi - v.y.lo, 1e-6));

    if (_element_shown("spot")) {
        if (const auto range = finite_range(*spots)) {
            v.spot_on = true;
            v.s = _stable_bounds("spot", range->lo, range->hi, 0.15);
            v.vy_spot = AffineMap::through(v.s->lo, pr.pb, -pr.ph / std::max(v.s->hi - v.s->lo, 1e-6));
        }
    }
    // Zero or negative IV counts as no reading. A single positive value gives no range to scale
    // by, so v.iv stays empty and no curve or dot is drawn.
    if (v.iv_on) {
        std::size_t positive = 0;
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (double x : *ivs)
            if (std::isfinite(x) && x > 0.0) {
                ++positive;
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        if (positive >= 2) {
            v.iv = _stable_bounds("iv", lo, hi, 0.15);
            v.vy_iv = AffineMap::through(v.iv->lo, pr.pb, -pr.ph / std::max(v.iv->hi - v.iv->lo, 1e-9));
        }
    }

    // Must come before the scene, the live marks and the axis copy for the sampler, which all turn
    // epochs into x through this view.
    _taxis.set_view(r.front().epoch, r.back().epoch, pr.pl, pr.pr);
    const double dot_r = std::max(3.0, line_thickness() * 2.0);

    // The inputs the cached scene is identified by. A new setting that changes what _paint_scene
    // draws has to be added here, or an old picture could be taken for a current one. Reading row
    // n - 2 needs at least two rows.
    FamilySceneKey key{.mode = "split",
                       .n = r.size(),
                       .last_committed = r[r.size() - 2],
                       .width = width(),
                       .height = height(),
                       .dpr = _paint_dpr(p),
                       .pad_left = _pad_left,
                       .shown = {v.call_on, v.put_on, v.spot_on, v.iv_on},
                       .extras = {},
                       .y = v.y,
                       .spot = v.s,
                       .iv = v.iv};
    _blit_scene(p, std::move(key), [&](QPainter& sp) { _paint_scene(sp, v); });

    const TimeseriesRow& last = r.back();
    const double lx = _taxis.x_of(last.epoch);
    // A non-finite y means the field is missing: neither the joining segment nor the dot is drawn.
    const auto live = [&](const char* name, const QPen& pen, const QColor& color, double y) {
        if (!std::isfinite(y)) return;
        _live_segment(p, name, pen, lx, y);
        _endpoint_dot(p, lx, y, color, dot_r);
    };
    // NaN survives the scaling, so a missing field reaches the finite test in live() and is
    // dropped there.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (v.iv) {
        const double iv = last.field(4).value_or(0.0);
        if (iv > 0.0) live("iv", _pen_iv, _iv_color, v.vy_iv(iv));
    }
    if (v.spot_on) live("spot", _pen_spot, _spot_color, v.vy_spot(last.field(3).value_or(nan)));
    if (v.call_on) live("call", _pen_call, _pos_color, v.vy_pct(last.field(1).value_or(nan) * 100.0));
    if (v.put_on) live("put", _pen_put, _neg_color, v.vy_pct(last.field(2).value_or(nan) * 100.0));
    // Tests the data, not call_on and put_on: hiding both curves in the legend does not bring up
    // the message.
    if (!call_range && !put_range) {
        p.setPen(base_theme().axis_color);
        p.setFont(base_theme().font_ph);
        draw_text(p, QRectF(pr.pl, pr.pt, pr.pr - pr.pl, pr.pb - pr.pt), Qt::AlignCenter,
                  QString::fromLatin1(NO_SELL_PRESSURE), TextKind::Message);
    }

    // The sampler gets its own copy of the axis, so a later set_view cannot shift the x positions
    // it reports for this frame.
    auto lookup = std::make_shared<TimeLookup>(epochs);
    auto axis = std::make_shared<TimeAxis>(_taxis);
    const QColor pos = _pos_color, neg = _neg_color, spot_c = _spot_color, iv_c = _iv_color;
    // Runs after this function has returned, so it captures by value or shared pointer. It also
    // holds `this` for _sample_row and _spot_text, and so must not outlive the chart.
    SampleFn sample = [this, rows, lookup, axis, v, pos, neg, spot_c, iv_c](
                          const CrosshairQuery& q) -> std::optional<CrosshairSample> {
        const std::optional<std::size_t> i = _sample_row(*lookup, *axis, q);
        if (!i || *i >= rows->size()) return std::nullopt;
        const TimeseriesRow& row = (*rows)[*i];
        // Missing and negative IV both become 0, which the two tests below treat as no reading.
        const double iv = std::max(row.field(4).value_or(0.0), 0.0);
        CrosshairSample out;
        out.x = axis->x_of(row.epoch);
        out.t = row.epoch;
        out.readout.push_back(QString::fromStdString(axis->label(row.epoch)));
        const auto dot = [&](double y, const QColor& c) {
            if (std::isfinite(y)) out.dots.push_back({y, c});
        };
        const auto call = row.field(1), put = row.field(2), spot = row.field(3);
        if (v.call_on && call) {
            dot(v.vy_pct(*call * 100.0), pos);
            out.readout.push_back(pct_field("C:", *call));
        }
        if (v.put_on && put) {
            dot(v.vy_pct(*put * 100.0), neg);
            out.readout.push_back(pct_field("P:", *put));
        }
        if (v.spot_on && spot) {
            dot(v.vy_spot(*spot), spot_c);
            out.readout.push_back(QStringLiteral("Spot:") + QString::fromStdString(_spot_text(*spot)));
        }
        // Dot and text have separate conditions: when the series has just one positive IV there is
        // no scale for a dot, yet the readout still shows the number.
        if (v.iv && iv > 0.0) dot(v.vy_iv(iv), iv_c);
        if (v.iv_on && iv > 0.0) out.readout.push_back(pct_field("IV:", iv));
        // With two or more dots no single y is the obvious target, so magnet_y keeps its default.
        if (out.dots.size() == 1) out.magnet_y = out.dots.front().y;
        return out;
    };
    return CrosshairFrame{.plot = QRectF(pr.pl, pr.pt, pr.pr - pr.pl, pr.pb - pr.pt), .sample = std::move(sample), .hline_right = std::nullopt};
}

// Draws the committed rows from back to front: fills, grid, 50% line, spot labels, then IV, spot,
// call and put curves.
void TimeseriesFamilyChart::_paint_scene(QPainter& sp, const SplitView& v) {
    const TimeseriesRows& r = series();
    const PlotRect& pr = v.r;
    // Leaves out the live row: of 5 rows, indices 0 to 3 are drawn here and row 4 by _paint_split.
    const std::size_t m = r.size() - 1;
    _scene_tails.clear();
    const auto epochs = _column(0);
    const auto calls = _column(1);
    const auto puts = _column(2);
    const std::vector<double> xs = _taxis.x_of(std::span<const double>(*epochs).first(m));
    std::vector<double> call_ys, put_ys;
    if (v.call_on) call_ys = scaled(*calls, m, v.vy_pct, 100.0);
    if (v.put_on) put_ys = scaled(*puts, m, v.vy_pct, 100.0);

    if (v.call_on) _fill_under(sp, xs, call_ys, pr.pb, pr.pt, pr.pb);
    if (v.put_on) _fill_under(sp, xs, put_ys, pr.pb, pr.pt, pr.pb);

    _value_grid(sp, pr, v.vy_pct, v.ticks);
    const double ref_y = v.vy_pct(50.0);
    // The line is skipped when 50 falls outside the plot, so it cannot cross the margins.
    if (ref_y >= pr.pt && ref_y <= pr.pb) {
        sp.setPen(_pen_ref);
        sp.drawLine(QPointF(pr.pl, ref_y), QPointF(pr.pr, ref_y));
    }
    if (v.s) _spot_labels(sp, pr, v.vy_spot, *v.s);
    _taxis.draw_grid(sp, pr.pt, pr.pb, base_theme().pen_grid, base_theme().axis_color);

    if (v.iv) {
        const auto ivs = _column(4);
        // IV gets its own x list because unusable points are dropped from both lists together.
        // Readings 0.18, 0, 0.21 leave two points, at the first and third x.
        std::vector<double> ix, iy;
        for (std::size_t i = 0; i < m; ++i) {
            const double iv = (*ivs)[i];
            if (!(iv > 0.0) || !std::isfinite(iv)) continue;
            ix.push_back(xs[i]);
            iy.push_back(v.vy_iv(iv));
        }
        _series_draw(sp, "iv", _pen_iv, ix, iy);
    }
    if (v.s) _series_draw(sp, "spot", _pen_spot, xs, scaled(*_column(3), m, v.vy_spot, 1.0));
    if (v.call_on) _series_draw(sp, "call", _pen_call, xs, call_ys);
    if (v.put_on) _series_draw(sp, "put", _pen_put, xs, put_ys);
}

}  // namespace pelko
