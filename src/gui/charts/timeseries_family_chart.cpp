// Time-series family chart: traits and toggles, spot spellings, colours and pens, mode dispatch,
// and the scene pieces both mode painters share.
#include "gui/charts/text_marks.h"
#include "gui/charts/painter_state.h"
#include "gui/charts/timeseries_family_chart.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "config/config_model.h"
#include "gui/appearance_registry.h"
#include "gui/charts/series_stroke.h"
#include "gui/charts/tick_labels.h"
#include "gui/legend/constants.h"
#include "gui/number_format.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/chart_settings_index.h"
#include "gui/theme/theme_manager.h"

namespace pelko {

namespace {

// Splits painting into a cached scene and what is drawn over it. The traits choose the render
// mode, _paint_backdrop dispatches on it, and _blit_scene re-renders the scene image only when its
// key differs or a setter or theme pass has dropped it. While the scene is drawn, _series_draw
// notes the last finite point of each series, and _live_segment later continues from that point
// without touching the image. Tick values are made first, because _fit_plot sizes the left gutter
// from their texts before it reads the plot rectangle.
QColor color_of(const std::string& text) { return QColor(QString::fromStdString(text)); }

bool setting_bool(std::string_view key, bool fallback) {
    const auto* value = chart_settings_index().find(key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

QPen line_pen(const QColor& color, double width, Qt::PenStyle style) {
    QPen pen(color, width, style);
    return pen;
}

}  // namespace

std::string _fmt_money(double v) {
    // The scale is chosen by magnitude while the signed value is divided, so -2500000 gives -2.5M
    // and 950 stays 950.
    const double a = std::fabs(v);
    static constexpr std::pair<double, const char*> SCALES[] = {{1e12, "T"}, {1e9, "B"}, {1e6, "M"}, {1e3, "K"}};
    return finite_or_placeholder([&] {
        for (const auto& [scale, suffix] : SCALES)
            if (a >= scale) return format_fixed(v / scale, 1) + suffix;
        return format_fixed(v, 0);
    });
}

TimeseriesFamilyChart::TimeseriesFamilyChart(QWidget* parent) : TimeSeriesChart(parent) { _finish_construction(); }

// ---- traits and toggles

void TimeseriesFamilyChart::set_traits(std::optional<TimeseriesTraits> traits) {
    _traits = std::move(traits);
    _render_mode = _traits ? _traits->render_mode : std::string("split");
    // An absent set and an empty one differ: without traits _declared is absent and restricts
    // nothing, while traits that list no elements leave an empty set, which hides every element.
    if (_traits) {
        _declared.emplace();
        for (const LegendElement& e : _traits->legend_elements) _declared->insert(e.name);
    } else {
        _declared.reset();
    }
    _invalidate_scene();
    update();
}

void TimeseriesFamilyChart::set_futures_transform(std::optional<FuturesTransform> xf) {
    const FuturesTransform next = xf.value_or(IDENTITY_TRANSFORM);
    // Exact comparison is enough here, as it only spares a new render when the same transform is
    // set again.
    if (next.mult == _futures_xf.mult && next.additive == _futures_xf.additive) return;
    _futures_xf = next;
    // Label texts pass through the transform, so a scene drawn with the old one cannot be reused.
    _invalidate_scene();
    update();
}

void TimeseriesFamilyChart::set_element_visible(const std::string& name, bool visible) {
    // A name without an entry already counts as shown, yet its first explicit setting is stored
    // and redraws.
    if (auto it = _element_visible.find(name); it != _element_visible.end() && it->second == visible) return;
    _element_visible.insert_or_assign(name, visible);
    _invalidate_scene();
    update();
}

// The declaration outranks the toggle: an undeclared element stays hidden even when it was
// switched on. A declared one is shown until it is switched off.
bool TimeseriesFamilyChart::_element_shown(const std::string& name) const {
    if (_declared && !_declared->contains(name)) return false;
    const auto it = _element_visible.find(name);
    return it == _element_visible.end() || it->second;
}

std::string TimeseriesFamilyChart::_spot_text(double v) const { return format_spot(_futures_xf.to_display(v)); }

std::string TimeseriesFamilyChart::_axis_tick_text(double v) const {
    return format_fixed(_futures_xf.to_display(v), 0);
}

std::vector<ExtraLine> TimeseriesFamilyChart::_signed_extras() const {
    // Passes a pointer to the stored traits, or null when none are set.
    return signed_extras(_traits ? &*_traits : nullptr);
}

// Any key other than data_negative_color gets the positive pens. The returned reference is to a
// member, so the next theme pass changes what it refers to.
const QPen& TimeseriesFamilyChart::_fixed_pen(const std::string& color_key, bool solid) const {
    if (color_key == "data_negative_color") return solid ? _pen_put : _pen_put_dot;
    return solid ? _pen_call : _pen_call_dot;
}

const QColor& TimeseriesFamilyChart::_fixed_color(const std::string& color_key) const {
    return color_key == "data_negative_color" ? _neg_color : _pos_color;
}

// ---- theme

void TimeseriesFamilyChart::refresh_theme() {
    TimeSeriesChart::refresh_theme();
    // The time axis keeps its own tick colour, which the base pass does not reach.
    _taxis.refresh_theme();
}

void TimeseriesFamilyChart::resizeEvent(QResizeEvent* event) {
    TimeSeriesChart::resizeEvent(event);
    // Emitted after the base has placed the legend, so a directly connected slot sees the finished
    // layout.
    emit resized();
}

void TimeseriesFamilyChart::_refresh_colors() {
    const double lw = line_thickness();
    // A missing alpha setting means fully opaque, and out-of-range numbers are clamped before the
    // conversion to int.
    const auto alpha_of = [](std::string_view key) {
        return static_cast<int>(std::clamp(chart_setting_number(key).value_or(255.0), 0.0, 255.0));
    };
    _pos_color = color_of(chart_color("data_positive_color"));
    _pos_color.setAlpha(alpha_of("data_positive_alpha"));
    _neg_color = color_of(chart_color("data_negative_color"));
    _neg_color.setAlpha(alpha_of("data_negative_alpha"));
    // A pen copies its colour, so the alpha has to be set on the colour before the pens are built.
    _pen_call = line_pen(_pos_color, lw, Qt::SolidLine);
    _pen_put = line_pen(_neg_color, lw, Qt::SolidLine);
    _pen_call_dot = line_pen(_pos_color, lw, Qt::DotLine);
    _pen_put_dot = line_pen(_neg_color, lw, Qt::DotLine);
    _spot_color = color_of(chart_color("spot_line_color"));
    _spot_color.setAlpha(element_alpha("spot_price"));
    _pen_spot = line_pen(_spot_color, lw, element_pen_style("spot_price"));
    _iv_color = color_of(chart_color("ivhv_iv_color"));
    _iv_color.setAlpha(element_alpha("ivhv_iv"));
    _pen_iv = line_pen(_iv_color, lw, element_pen_style("ivhv_iv"));
    QColor ref = color_of(get_theme_color("text_secondary"));
    ref.setAlpha(80);
    _pen_ref = line_pen(ref, 1.0, Qt::DashDotLine);
    _fill_color = color_of(chart_color("series_fill_color"));
    // Unlike the line alphas, a missing setting gives 0 here, and _fill_under then draws nothing.
    _fill_alpha = static_cast<int>(std::clamp(std::trunc(chart_setting_number("series_fill_alpha").value_or(0.0)), 0.0, 255.0));
    _round_caps = setting_bool("bar_rounded_caps", false);
    // The percentage is held within the configured limits and stored as a fraction, so a setting
    // of 80 becomes 0.8 if the limits allow it.
    _bar_fill = std::clamp(chart_setting_number("bar_fill_pct").value_or(config::DEFAULT_BAR_FILL_PCT),
                           static_cast<double>(config::BAR_FILL_PCT_MIN), static_cast<double>(config::BAR_FILL_PCT_MAX)) /
                100.0;
    // The cached image was drawn with the previous pens and has to be rendered again.
    _invalidate_scene();
}

// ---- dispatch

std::optional<CrosshairFrame> TimeseriesFamilyChart::_paint_backdrop(QPainter& p) {
    // Stays empty for an unknown mode, where only the placeholder is painted.
    std::optional<CrosshairFrame> frame;
    if (_render_mode == "split")
        frame = _paint_split(p);
    else if (_render_mode == "signed" || _render_mode == "bars")
        frame = _paint_signed(p);
    else
        _paint_placeholder(p);
    // Comes after the painting, because _fit_plot updates _px_bounds in the course of it.
    _announce_plot_rect();
    return frame;
}

// ---- scene cache and shared scene pieces

void TimeseriesFamilyChart::_invalidate_scene() {
    // The tails are pixel positions within the dropped image, so they are forgotten together with
    // it and its key.
    _scene_pix.reset();
    _scene_key.reset();
    _scene_tails.clear();
}

double TimeseriesFamilyChart::_paint_dpr(const QPainter& p) const {
    // The target's own pixel ratio counts, since the painter may be drawing on an image and not on
    // this widget.
    const QPaintDevice* device = p.device();
    return device ? device->devicePixelRatioF() : devicePixelRatioF();
}

// On false the placeholder has already been painted, so the caller has to stop there.
bool TimeseriesFamilyChart::_begin_paint(QPainter& p) {
    if (static_cast<int>(series().size()) >= MIN_POINTS()) return true;
    _paint_placeholder(p);
    return false;
}

bool TimeseriesFamilyChart::_fit_gutter(const std::vector<ValueTick>& ticks) {
    const QFontMetricsF metrics(base_theme().font_ax);
    double widest = 0.0;
    for (const ValueTick& t : ticks) widest = std::max(widest, metrics.horizontalAdvance(t.text));
    const int need = std::max(PAD_LEFT_MIN, static_cast<int>(std::ceil(widest)) + GUTTER_MARGIN);
    // The gutter grows at once so that no label is cut, but shrinks only when the need falls short
    // by more than the slack. From a gutter of 58, a need of 50 is adopted only if the slack is
    // below 8. This keeps the plot edge from shifting with every small change in label width.
    if (need > _pad_left || need < _pad_left - GUTTER_SHRINK_SLACK) {
        _pad_left = need;
        return true;
    }
    return false;
}

std::optional<PlotRect> TimeseriesFamilyChart::_fit_plot(const std::vector<ValueTick>& ticks) {
    // The gutter is settled before the rectangle is read, so an edge that depends on it is already
    // current.
    _fit_gutter(ticks);
    const std::optional<PlotRect> rect = _plot_rect();
    // A plot that is too small leaves the previous edges in place.
    if (rect) _px_bounds = PlotEdges{.left = rect->pl, .top = rect->pt, .right = rect->pr, .bottom = rect->pb};
    return rect;
}

void TimeseriesFamilyChart::_blit_scene(QPainter& p, FamilySceneKey key, const std::function<void(QPainter&)>& draw) {
    if (!_scene_pix || _scene_key != key) {
        // Read before the key is moved from on the next line.
        const double dpr = key.dpr;
        _scene_key = std::move(key);
        ++_scene_renders;
        // An image, not a pixmap: the backdrop may paint off the GUI thread.
        QImage pix(static_cast<int>(width() * dpr), static_cast<int>(height() * dpr),
                   QImage::Format_ARGB32_Premultiplied);
        // The image has physical pixels but is drawn in widget coordinates: a 600 by 200 widget at
        // ratio 1.5 gives 900 by 300 pixels, and the draw callback still works in 600 by 200.
        pix.setDevicePixelRatio(dpr);
        // A new QImage holds uninitialised pixels, so it has to be cleared before anything is
        // blended onto it.
        pix.fill(Qt::transparent);
        QPainter sp(&pix);
        sp.setRenderHint(QPainter::Antialiasing, true);
        {
            // The inner scope ends both guards while the painter is still active, before sp.end().
            const WholeDeviceClip fast_strokes(sp);
            const TextMarks::Recording recording(_scene_marks);
            draw(sp);
        }
        // The painter has to let go of the image before it is moved into the cache.
        sp.end();
        _scene_pix = std::move(pix);
    }
    p.drawImage(QPointF(0.0, 0.0), *_scene_pix);
    // Runs on a cache hit too, where the draw callback is skipped and records no text marks.
    TextMarks::replay(_scene_marks);
    p.setRenderHint(QPainter::Antialiasing, true);
}

std::optional<std::size_t> TimeseriesFamilyChart::_sample_row(const TimeLookup& lookup, const TimeAxis& axis,
                                                              const CrosshairQuery& q) {
    // A given time takes precedence over x and goes through follow, so it may match no row. An x
    // position takes the nearest row, even inside a recording gap.
    if (q.t) return lookup.follow(*q.t);
    if (q.x) return lookup.nearest(axis.t_of(*q.x));
    return std::nullopt;
}

void TimeseriesFamilyChart::_series_draw(QPainter& sp, const std::string& name, const QPen& pen,
                                         std::span<const double> xs, std::span<const double> ys) {
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n == 0) return;
    sp.setPen(pen);
    sp.setBrush(Qt::NoBrush);
    stroke_series(sp, pen, xs.first(n), ys.first(n));
    // Searches backwards for the last point with both coordinates finite: ys of 3, 4, NaN store
    // the second point. Testing before the decrement lets the unsigned index stop at zero. If no
    // point is finite, the entry for this name is left as it was.
    for (std::size_t i = n; i-- > 0;)
        if (std::isfinite(xs[i]) && std::isfinite(ys[i])) {
            _scene_tails.insert_or_assign(name, QPointF(xs[i], ys[i]));
            break;
        }
}

void TimeseriesFamilyChart::_fill_under(QPainter& sp, std::span<const double> xs, std::span<const double> ys,
                                        double base_y, double pt, double pb) const {
    const std::size_t n = std::min(xs.size(), ys.size());
    if (_fill_alpha == 0 || n < 2) return;
    QPolygonF outline = polygon_of(xs.first(n), ys.first(n));
    // The lower right corner is added before the lower left one, so the outline runs around the
    // area without crossing itself.
    outline << QPointF(xs[n - 1], base_y) << QPointF(xs[0], base_y);
    QPainterPath path;
    path.addPolygon(outline);
    path.closeSubpath();
    // The gradient spans the plot height, not the curve's, so equal heights get equal opacity
    // whatever the data does.
    QLinearGradient grad(0.0, pt, 0.0, pb);
    QColor top = _fill_color;
    top.setAlpha(_fill_alpha);
    QColor bottom = _fill_color;
    // The fill fades to about a third of its strength: an alpha of 200 at the top becomes 70 at
    // the bottom.
    bottom.setAlpha(static_cast<int>(_fill_alpha * 0.35));
    grad.setColorAt(0.0, top);
    grad.setColorAt(1.0, bottom);
    sp.fillPath(path, QBrush(grad));
}

std::vector<TimeseriesFamilyChart::ValueTick> TimeseriesFamilyChart::_value_ticks(ValueBounds b, int target,
                                                                                 bool money, bool pct) const {
    const double range = std::max(b.hi - b.lo, pct ? 1e-6 : 1e-9);
    double step = _nice_tick(range, target);
    // Written as a negation so that a NaN step is caught along with zero.
    if (!(step > 0.0)) step = pct ? 10.0 : range;
    // Each tick a whole multiple of the step: repeated addition would drift off zero. The plot
    // maps [lo, hi] onto its height, so a tick outside the bounds would land outside the plot.
    const double slack = range * 1e-9;
    std::vector<ValueTick> out;
    // Bounds of -12 to 33 with a target of 5 give a step of 10. k starts at -1, the ticks are -10,
    // 0, 10, 20 and 30, and 40 ends the loop.
    for (double k = std::ceil(b.lo / step);; k += 1.0) {
        const double yv = k * step;
        if (yv > b.hi + step * 0.01) break;
        // Tighter than the loop's end test: only rounding error is forgiven here, so a tick just
        // past the upper bound is dropped.
        if (yv < b.lo - slack || yv > b.hi + slack) continue;
        QString text;
        if (pct)
            text = finite_or_placeholder([&] { return format_fixed_q(yv, 0) + QStringLiteral("%"); });
        else if (money)
            text = QString::fromStdString(_fmt_money(yv));
        else
            text = QString::number(yv, 'g', 6);
        // A flat series gives steps finer than the labels' rounding: a label is shown once.
        if (!out.empty() && out.back().text == text) continue;
        // The index k is stored with the tick, so that _value_grid can tell how many steps lie
        // between two ticks when some were left out.
        out.push_back({yv, std::move(text), k});
    }
    return out;
}

void TimeseriesFamilyChart::_value_grid(QPainter& sp, const PlotRect& r, const AffineMap& vy,
                                        const std::vector<ValueTick>& ticks) const {
    sp.setFont(base_theme().font_ax);
    // The pixels of one step, from the outermost ticks: a flat series may leave steps out.
    double px_per_step = 0.0;
    // Ticks with indices -1 and 3 at y 200 and 40 give 160 / 4 = 40 px per step. The index test
    // prevents a division by zero.
    if (ticks.size() >= 2 && ticks.back().index != ticks.front().index)
        px_per_step = std::abs(vy(ticks.back().value) - vy(ticks.front().value)) /
                      std::abs(ticks.back().index - ticks.front().index);
    std::vector<double> indices;
    indices.reserve(ticks.size());
    for (const ValueTick& t : ticks) indices.push_back(t.index);
    const std::vector<bool> labelled =
        ticks.size() < 2 ? std::vector<bool>(ticks.size(), true) : stacked_tick_labels(sp, indices, 1.0, px_per_step);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const ValueTick& t = ticks[i];
        const double yy = vy(t.value);
        sp.setPen(base_theme().pen_grid);
        sp.drawLine(QPointF(r.pl, yy), QPointF(r.pr, yy));
        // The grid line is already drawn at this point, so a tick that loses its label for lack of
        // room keeps its line.
        if (!labelled[i]) continue;
        sp.setPen(base_theme().axis_color);
        draw_text(sp, QRectF(0.0, yy - 8.0, r.pl - 4.0, 16.0), Qt::AlignRight | Qt::AlignVCenter, t.text,
                  TextKind::Tick);
    }
}

void TimeseriesFamilyChart::_spot_labels(QPainter& sp, const PlotRect& r, const AffineMap& vy_spot,
                                         ValueBounds s) const {
    const double s_range = std::max(s.hi - s.lo, 1e-6);
    // A step that is not a number gives way to the whole point too.
    const double step = std::max(1.0, _nice_tick(s_range, 4));
    sp.setFont(base_theme().font_ax);
    sp.setPen(base_theme().axis_color);
    std::vector<double> values;
    // Spot 4990 to 5010 gives a step of 5 and five candidates, starting at 4990. A range of 2
    // would give 0.5, which is raised to 1.
    for (double k = std::ceil(s.lo / step);; k += 1.0) {
        const double sv = k * step;
        if (sv > s.hi + step * 0.01) break;
        const double yy = vy_spot(sv);
        // Candidates are also tested in pixels, as the loop's end test lets a value lie slightly
        // above the upper bound.
        if (yy < r.pt || yy > r.pb) continue;
        values.push_back(sv);
    }
    // A plot too short for a label at every step labels every k-th one.
    const std::vector<bool> labelled = stacked_tick_labels(sp, values, step, std::abs(vy_spot(step) - vy_spot(0.0)));
    // The labels are whole points: over a range of a point or two, finer steps would repeat them.
    // The futures display may still round two steps alike, so a text is drawn once.
    std::string previous;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!labelled[i]) continue;
        const double yy = vy_spot(values[i]);
        std::string text = _axis_tick_text(values[i]);
        // Compared with the last text drawn, which suffices because equal roundings are neighbours
        // in an ascending list.
        if (text == previous) continue;
        draw_text(sp, QRectF(r.pr + 4.0, yy - 8.0, PAD_RIGHT() - 6.0, 16.0), Qt::AlignLeft | Qt::AlignVCenter,
                  QString::fromStdString(text), TextKind::Tick);
        previous = std::move(text);
    }
}

void TimeseriesFamilyChart::_live_segment(QPainter& p, const std::string& name, const QPen& pen, double lx,
                                          double y_live) const {
    const auto it = _scene_tails.find(name);
    // Without a stored tail there is nothing to connect to, as when the series had no finite
    // point.
    if (it == _scene_tails.end() || !std::isfinite(y_live)) return;
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The tail was recorded in widget coordinates, so it fits this painter without any scaling.
    p.drawLine(it->second, QPointF(lx, y_live));
}

void TimeseriesFamilyChart::_endpoint_dot(QPainter& p, double x, double y, const QColor& color, double dot_r) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    // A dot of radius 3 gets a halo of radius 7.5. The halo is painted first so that the dot lies
    // on top of it.
    const double halo_r = dot_r * 2.5;
    p.setPen(base_theme().no_pen);
    QColor halo = color;
    halo.setAlpha(50);
    p.setBrush(halo);
    p.drawEllipse(QPointF(x, y), halo_r, halo_r);
    p.setBrush(color);
    p.drawEllipse(QPointF(x, y), dot_r, dot_r);
}

}  // namespace pelko
