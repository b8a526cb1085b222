// Signed and bars modes of the family chart: a value around zero drawn as sign-coloured line runs
// or columns, with extra value lines and a spot overlay; the committed history in the cached
// scene, the live row on top.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <QPainter>

#include "gui/charts/series_stroke.h"
#include "gui/charts/time_lookup.h"
#include "gui/charts/timeseries_family_chart.h"
#include "gui/number_format.h"
#include "gui/ui_constants.h"

namespace pelko {

// Everything one paint derives before drawing: plot rectangle, bounds, value-to-pixel mappings,
// visible lines and column width. _paint_signed fills it in dependency order, lends it to
// _paint_scene_signed for the committed rows, uses it for the live row, and copies it into the
// crosshair sampler. All three therefore place a value at the same pixel. The spot bounds stay
// empty unless spot is shown and has a finite value.
struct TimeseriesFamilyChart::SignedView {
    PlotRect r;
    ValueBounds y;
    std::vector<ValueTick> ticks;
    AffineMap vy_val;
    std::optional<ValueBounds> s;
    AffineMap vy_spot;
    bool val_on = false, spot_on = false, money = false, bars = false;
    std::vector<ExtraLine> extras;
    double bar_w = 0.0;
};

// Cuts the polyline wherever the sign changes, with zero counted as positive. Every cut adds an
// interpolated point on the zero line that ends one run and starts the next, so the two colours
// meet without a gap. The spans are read up to the shortest length, and empty input gives no runs.
std::vector<SignedRun> TimeseriesFamilyChart::_signed_runs(std::span<const double> xs, std::span<const double> ys,
                                                           std::span<const double> vs, double zero_y) {
    const std::size_t n = std::min({xs.size(), ys.size(), vs.size()});
    std::vector<SignedRun> runs;
    if (n == 0) return runs;
    std::size_t start = 0;
    std::optional<QPointF> head;
    // Emits the points from start up to, not including, end, framed by the crossing that opened
    // the run and the one that closes it. The first run has no head and the last no tail.
    const auto emit_run = [&](std::size_t end, std::optional<QPointF> tail) {
        SignedRun run;
        run.positive = vs[start] >= 0.0;
        if (head) {
            run.xs.push_back(head->x());
            run.ys.push_back(head->y());
        }
        run.xs.insert(run.xs.end(), xs.begin() + static_cast<std::ptrdiff_t>(start), xs.begin() + static_cast<std::ptrdiff_t>(end));
        run.ys.insert(run.ys.end(), ys.begin() + static_cast<std::ptrdiff_t>(start), ys.begin() + static_cast<std::ptrdiff_t>(end));
        if (tail) {
            run.xs.push_back(tail->x());
            run.ys.push_back(tail->y());
        }
        runs.push_back(std::move(run));
    };
    for (std::size_t i = 1; i < n; ++i) {
        if ((vs[i] >= 0.0) == (vs[i - 1] >= 0.0)) continue;
        const double px = xs[i - 1], pv = vs[i - 1], x = xs[i], v = vs[i];
        // Fraction of the step at which the value reaches zero. From -2 at x 10 to 6 at x 20, t is
        // -2 / -8 = 0.25, so the crossing lies at x 12.5.
        const double t = pv != v ? pv / (pv - v) : 0.5;
        const QPointF cross(px + (x - px) * t, zero_y);
        // The finished run still needs the old start and head, so it is emitted before both move
        // on to the new run.
        emit_run(i, cross);
        start = i;
        head = cross;
    }
    emit_run(n, std::nullopt);
    return runs;
}

// Derives the column width from the median gap between neighbouring positions, so one long pause
// in the data does not widen the columns. Positions 0, 10, 20, 80 have gaps 10, 10, 60, and 10 is
// used.
double TimeseriesFamilyChart::_bar_width(std::span<const double> xs) const {
    // A single position has no gap to measure, so an infinite one is passed and bar_span settles
    // the width.
    if (xs.size() < 2) return bar_span(std::numeric_limits<double>::infinity(), _bar_fill);
    std::vector<double> gaps(xs.size() - 1);
    for (std::size_t i = 1; i < xs.size(); ++i) gaps[i - 1] = xs[i] - xs[i - 1];
    // Index of the lower median: with an even number of gaps the smaller of the middle two is
    // taken. nth_element reorders the gaps, which is harmless because they are a local copy.
    const auto mid = gaps.begin() + static_cast<std::ptrdiff_t>((gaps.size() - 1) / 2);
    std::nth_element(gaps.begin(), mid, gaps.end());
    return bar_span(*mid, _bar_fill);
}

// Draws one column per finite value between the value's pixel and the zero line, centred on its x.
// It serves both the cached history and the single live column, and skips non-finite entries
// itself, so callers may pass unfiltered columns.
void TimeseriesFamilyChart::_draw_bars(QPainter& painter, std::span<const double> xs, std::span<const double> vs,
                                       const AffineMap& vy_val, double bar_w) const {
    // Written as a negated comparison so that a NaN width is rejected along with zero and negative
    // ones.
    if (xs.empty() || !(bar_w > 0.0)) return;
    const double zy = vy_val(0.0);
    const double half = bar_w / 2.0;
    painter.setPen(base_theme().no_pen);
    const std::size_t n = std::min(xs.size(), vs.size());
    // Square columns go as one batch per colour; rounded ones one by one.
    std::vector<QRectF> pos, neg;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = vs[i];
        if (!std::isfinite(v) || !std::isfinite(xs[i])) continue;
        const double y = vy_val(v);
        double top = std::min(y, zy);
        double h = std::fabs(zy - y);
        // A value at or very near zero would be invisible, so it gets a one-pixel strip centred on
        // the zero line.
        if (h < 1.0) {
            top = zy - 0.5;
            h = 1.0;
        }
        const QRectF bar(xs[i] - half, top, bar_w, h);
        if (_round_caps) {
            painter.setBrush(v >= 0.0 ? _pos_color : _neg_color);
            // Half the shorter side is the largest radius that fits: a 6 by 20 column gets 3, a 6
            // by 2 one gets 1.
            const double radius = std::min(bar_w, h) / 2.0;
            painter.drawRoundedRect(bar, radius, radius);
        } else {
            (v >= 0.0 ? pos : neg).push_back(bar);
        }
    }
    // Axis-aligned columns need no antialiasing; without it a batch fills as spans.
    const bool aa = painter.testRenderHint(QPainter::Antialiasing);
    // Rounded columns were already drawn above under the caller's hint; their batches are empty
    // here. The hint is restored afterwards because the painter belongs to the caller.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const auto& [rects, color] : {std::pair{&pos, &_pos_color}, std::pair{&neg, &_neg_color}}) {
        if (rects->empty()) continue;
        painter.setBrush(*color);
        painter.drawRects(rects->data(), static_cast<int>(rects->size()));
    }
    painter.setRenderHint(QPainter::Antialiasing, aa);
}

// Strokes one series in sign colours, using the call pens for zero and above and the put pens
// below. It then records the last point under the series name, the same name the live segment is
// later drawn with.
void TimeseriesFamilyChart::_sign_draw(QPainter& sp, const AffineMap& vy_val, const std::string& name, bool solid,
                                       std::span<const double> xs, std::span<const double> vs) {
    if (xs.size() < 2) {
        // One point makes no line, but it is still recorded as a tail. An empty series records
        // nothing.
        if (xs.size() == 1) _scene_tails.insert_or_assign(name, QPointF(xs[0], vy_val(vs[0])));
        return;
    }
    const QPen& pos = solid ? _pen_call : _pen_call_dot;
    const QPen& neg = solid ? _pen_put : _pen_put_dot;
    sp.setBrush(Qt::NoBrush);
    const std::vector<double> ys = vy_val.map(vs);
    for (const SignedRun& run : _signed_runs(xs, ys, vs, vy_val(0.0))) {
        if (run.xs.size() < 2) continue;
        const QPen& pen = run.positive ? pos : neg;
        sp.setPen(pen);
        stroke_series(sp, pen, run.xs, run.ys);
    }
    _scene_tails.insert_or_assign(name, QPointF(xs.back(), ys.back()));
}

// Paints one frame: fixes bounds, ticks, plot and time view in that order, blits the committed
// history, draws the live row over it and returns the crosshair sampler. Returns no frame when
// there are too few rows or no room for a plot.
std::optional<CrosshairFrame> TimeseriesFamilyChart::_paint_signed(QPainter& p) {
    // This handle keeps the rows reachable for the whole paint and is captured by the sampler, so
    // crosshair queries read the same rows that were painted.
    const TimeseriesRowsPtr rows = series_ptr();
    const TimeseriesRows& r = *rows;
    // Must come before the row accesses below: with at least MIN_POINTS rows, both the last row
    // and the one before it exist.
    if (!_begin_paint(p)) return std::nullopt;
    SignedView v;

    const TimeseriesRow& last = r.back();
    v.money = _traits && _traits->value_fmt == "money";
    v.bars = _render_mode == "bars";
    // An extra line is kept only if it is shown and the last row carries its column. The live
    // drawing below relies on this when it dereferences the field without a check.
    for (ExtraLine& e : _signed_extras())
        if (_element_shown(e.name) && last.field(e.column)) v.extras.push_back(std::move(e));

    // The range starts inverted, so lo above hi afterwards means that no finite number was found.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    const auto gather = [&](std::size_t column) {
        bool any = false;
        for (double x : *_column(column))
            if (std::isfinite(x)) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
                any = true;
            }
        return any;
    };
    // A hidden value line is not gathered and so does not stretch the axis. A shown one without
    // any finite value is switched off here.
    v.val_on = _element_shown("value") && gather(1);
    for (const ExtraLine& e : v.extras) gather(e.column);
    if (lo > hi) lo = hi = 0.0;
    // Columns stand on zero, so zero must be within the range: values from 3 to 8 give 0 to 8.
    if (v.bars) {
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
    }
    v.y = _stable_bounds("val", lo, hi, 0.1);
    v.ticks = _value_ticks(v.y, 5, v.money, false);
    if (_element_shown("spot")) {
        double s_lo = std::numeric_limits<double>::infinity(), s_hi = -s_lo;
        for (double x : *_column(2))
            if (std::isfinite(x)) {
                s_lo = std::min(s_lo, x);
                s_hi = std::max(s_hi, x);
            }
        if (s_lo <= s_hi) {
            v.spot_on = true;
            v.s = _stable_bounds("spot", s_lo, s_hi, 0.15);
        }
    }

    // The gutter follows the tick labels, so the plot is placed only once they are known.
    const std::optional<PlotRect> rect = _fit_plot(v.ticks);
    if (!rect) return std::nullopt;
    v.r = *rect;
    const PlotRect& pr = v.r;
    // The lower bound lands on the plot's bottom edge and the slope is negative because pixels
    // grow downwards. With bounds -10 to 10, bottom 200 and height 180, the slope is -9 and zero
    // lands at 110. The floor on the range prevents division by zero.
    v.vy_val = AffineMap::through(v.y.lo, pr.pb, -pr.ph / std::max(v.y.hi - v.y.lo, 1e-9));
    if (v.s) v.vy_spot = AffineMap::through(v.s->lo, pr.pb, -pr.ph / std::max(v.s->hi - v.s->lo, 1e-6));

    // The view must be set before any x is computed; column width, scene and live point all go
    // through it. It spans the live row too.
    _taxis.set_view(r.front().epoch, last.epoch, pr.pl, pr.pr);
    const auto epochs = _column(0);
    if (v.bars) v.bar_w = _bar_width(_taxis.x_of(*epochs));
    const double dot_r = std::max(3.0, line_thickness() * 2.0);

    // The row before last stands for the committed history, and the live row is left out, so
    // rewriting it alone does not redraw the scene. If it moves the value or spot bounds, the key
    // changes through those, since every committed point then shifts.
    FamilySceneKey key{.mode = _render_mode,
                       .n = r.size(),
                       .last_committed = r[r.size() - 2],
                       .width = width(),
                       .height = height(),
                       .dpr = _paint_dpr(p),
                       .pad_left = _pad_left,
                       .shown = {v.val_on, v.spot_on, v.money},
                       .extras = {},
                       .y = v.y,
                       .spot = v.s,
                       .iv = std::nullopt};
    for (const ExtraLine& e : v.extras) key.extras.push_back(e.name);
    // Goes before the live drawing: the history must lie underneath, and a rebuild also renews the
    // tails.
    _blit_scene(p, std::move(key), [&](QPainter& sp) { _paint_scene_signed(sp, v); });

    const double lx = _taxis.x_of(last.epoch);
    const auto sign_pen = [this](double x, bool solid) -> const QPen& {
        return x >= 0.0 ? (solid ? _pen_call : _pen_call_dot) : (solid ? _pen_put : _pen_put_dot);
    };
    const auto sign_color = [this](double x) -> const QColor& { return x >= 0.0 ? _pos_color : _neg_color; };
    if (v.spot_on)
        if (const auto spot = last.field(2)) {
            const double y = v.vy_spot(*spot);
            _live_segment(p, "spot", _pen_spot, lx, y);
            _endpoint_dot(p, lx, y, _spot_color, dot_r);
        }
    for (const ExtraLine& e : v.extras) {
        const double x = *last.field(e.column);
        const double y = v.vy_val(x);
        _live_segment(p, e.name, e.sign_colored ? sign_pen(x, e.solid) : _fixed_pen(e.color_key, e.solid), lx, y);
        _endpoint_dot(p, lx, y, e.sign_colored ? sign_color(x) : _fixed_color(e.color_key), dot_r);
    }
    if (v.val_on)
        if (const auto value = last.field(1)) {
            // The live column uses the width worked out for the whole series, so it matches the
            // cached ones.
            if (v.bars) {
                const double xs[] = {lx};
                const double vs[] = {*value};
                _draw_bars(p, xs, vs, v.vy_val, v.bar_w);
            } else {
                const double y = v.vy_val(*value);
                _live_segment(p, "value", sign_pen(*value, true), lx, y);
                _endpoint_dot(p, lx, y, sign_color(*value), dot_r);
            }
        }

    auto lookup = std::make_shared<TimeLookup>(epochs);
    // A copy of the axis, so a later paint that changes the view does not shift the answers
    // belonging to this frame.
    auto axis = std::make_shared<TimeAxis>(_taxis);
    const QColor pos = _pos_color, neg = _neg_color, spot_c = _spot_color;
    // Answers a crosshair query with the row's own x, a dot for each visible finite quantity, and
    // the readout texts. It also captures the chart itself for spot text and fixed colours, so it
    // must not outlive the chart.
    SampleFn sample = [this, rows, lookup, axis, v, pos, neg, spot_c](
                          const CrosshairQuery& q) -> std::optional<CrosshairSample> {
        const std::optional<std::size_t> i = _sample_row(*lookup, *axis, q);
        if (!i || *i >= rows->size()) return std::nullopt;
        const TimeseriesRow& row = (*rows)[*i];
        const auto num = [&](double x) {
            return finite_or_placeholder([&] {
                return v.money ? QString::fromStdString(_fmt_money(x))
                               : (x >= 0.0 ? QStringLiteral("+") : QString()) + format_fixed_q(x, 3);
            });
        };
        const auto sign_c = [&](double x) { return x >= 0.0 ? pos : neg; };
        CrosshairSample out;
        out.x = axis->x_of(row.epoch);
        out.t = row.epoch;
        out.readout.push_back(QString::fromStdString(axis->label(row.epoch)));
        // Collected before the value is written, because the value takes its "V:" prefix only when
        // the row has other lines to tell it from.
        std::vector<std::pair<const ExtraLine*, double>> here;
        for (const ExtraLine& e : v.extras)
            if (const auto x = row.field(e.column); x && std::isfinite(*x)) here.emplace_back(&e, *x);
        const auto dot = [&](double y, const QColor& c) {
            if (std::isfinite(y)) out.dots.push_back({y, c});
        };
        if (v.val_on)
            if (const auto value = row.field(1); value && std::isfinite(*value)) {
                dot(v.vy_val(*value), sign_c(*value));
                out.readout.push_back((here.empty() ? QString() : QStringLiteral("V:")) + num(*value));
            }
        for (const auto& [e, x] : here) {
            dot(v.vy_val(x), e->sign_colored ? sign_c(x) : _fixed_color(e->color_key));
            out.readout.push_back(QString::fromStdString(e->name).toUpper() + QStringLiteral(":") + num(x));
        }
        if (v.spot_on)
            if (const auto spot = row.field(2); spot && std::isfinite(*spot)) {
                dot(v.vy_spot(*spot), spot_c);
                out.readout.push_back(QStringLiteral("Spot:") + QString::fromStdString(_spot_text(*spot)));
            }
        // The magnet is set only when there is exactly one dot; with several there is no single
        // height to snap to.
        if (out.dots.size() == 1) out.magnet_y = out.dots.front().y;
        return out;
    };
    return CrosshairFrame{.plot = QRectF(pr.pl, pr.pt, pr.pr - pr.pl, pr.pb - pr.pt), .sample = std::move(sample), .hline_right = std::nullopt};
}

// Draws the committed rows from back to front: tints, fill, grid and labels, spot, extra lines,
// then the value on top. Runs only when the cached scene is rebuilt, and relies on the time view
// already being set.
void TimeseriesFamilyChart::_paint_scene_signed(QPainter& sp, const SignedView& v) {
    const TimeseriesRows& r = series();
    const PlotRect& pr = v.r;
    // Leaves out the live row, which is drawn on every paint; caching it would leave its old
    // position visible beneath the new one.
    const std::size_t m = r.size() >= 2 ? r.size() - 1 : r.size();
    // Cleared first so that a series now hidden or empty does not keep a tail from the previous
    // scene.
    _scene_tails.clear();
    const std::vector<double> xs = _taxis.x_of(std::span<const double>(*_column(0)).first(m));
    const std::span<const double> vals = std::span<const double>(*_column(1)).first(m);

    // Zero can lie outside the bounds. If it maps to 260 in a plot from 20 to 200, it is clamped
    // to 200, and the positive tint fills the plot while the negative one has no height.
    const double zy_bg = std::clamp(v.vy_val(0.0), pr.pt, pr.pb);
    sp.setPen(base_theme().no_pen);
    QColor pos_tint = _pos_color, neg_tint = _neg_color;
    pos_tint.setAlpha(12);
    neg_tint.setAlpha(12);
    sp.fillRect(QRectF(pr.pl, pr.pt, pr.pr - pr.pl, zy_bg - pr.pt), pos_tint);
    sp.fillRect(QRectF(pr.pl, zy_bg, pr.pr - pr.pl, pr.pb - zy_bg), neg_tint);

    // Drops non-finite entries together with their x, so the pairs stay aligned and a line runs
    // straight across a gap: 1, NaN, 3 at 10, 20, 30 becomes 1, 3 at 10, 30.
    const auto kept = [&](std::span<const double> col) {
        std::pair<std::vector<double>, std::vector<double>> out;
        for (std::size_t i = 0; i < m; ++i)
            if (std::isfinite(col[i])) {
                out.first.push_back(xs[i]);
                out.second.push_back(col[i]);
            }
        return out;
    };
    const auto [val_xs, val_vs] = kept(vals);
    if (v.val_on && !v.bars) _fill_under(sp, val_xs, v.vy_val.map(val_vs), zy_bg, pr.pt, pr.pb);

    _value_grid(sp, pr, v.vy_val, v.ticks);
    // Unlike the tints, the reference line uses the unclamped zero, so it is drawn only when zero
    // is within the bounds and never on a plot edge that stands for another value.
    if (v.y.lo <= 0.0 && 0.0 <= v.y.hi) {
        const double zy = v.vy_val(0.0);
        sp.setPen(_pen_ref);
        sp.drawLine(QPointF(pr.pl, zy), QPointF(pr.pr, zy));
    }
    if (v.s) _spot_labels(sp, pr, v.vy_spot, *v.s);
    _taxis.draw_grid(sp, pr.pt, pr.pb, base_theme().pen_grid, base_theme().axis_color);

    if (v.s) {
        const auto [sx, sv] = kept(std::span<const double>(*_column(2)).first(m));
        _series_draw(sp, "spot", _pen_spot, sx, v.vy_spot.map(sv));
    }
    for (const ExtraLine& e : v.extras) {
        const auto [ex, ev] = kept(std::span<const double>(*_column(e.column)).first(m));
        if (e.sign_colored)
            _sign_draw(sp, v.vy_val, e.name, e.solid, ex, ev);
        else
            _series_draw(sp, e.name, _fixed_pen(e.color_key, e.solid), ex, v.vy_val.map(ev));
    }
    // Columns take the unfiltered data because _draw_bars skips gaps itself, while the line needs
    // the filtered pairs.
    if (v.val_on) {
        if (v.bars)
            _draw_bars(sp, xs, vals, v.vy_val, v.bar_w);
        else
            _sign_draw(sp, v.vy_val, "value", true, val_xs, val_vs);
    }
}

}  // namespace pelko
