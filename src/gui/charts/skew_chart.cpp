/*
 * Draws an implied volatility smile over strike, with spot in the middle of the x axis, optional
 * curves for several expiries beneath it and a clickable legend on top. set_data keeps one chain
 * and, when it differs from the last, _rebuild_smile_points merges calls and puts into one point
 * list and a smoothed copy. _paint_backdrop scales and draws those lists, then returns a frame
 * whose sampling function answers the crosshair with the same scales. Pens, colours and fonts are
 * cached by _refresh_colors, which has to run before the legend is styled because the swatches
 * take their colours from it.
 */
#include "gui/charts/skew_chart.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>

#include "analytics/iv_prep.h"
#include "gui/appearance_registry.h"
#include "gui/charts/daily_chart_parts.h"
#include "gui/charts/series_stroke.h"
#include "gui/charts/text_marks.h"
#include "gui/charts/tick_labels.h"
#include "gui/charts/time_axis.h"
#include "gui/fonts.h"
#include "gui/legend/color_label.h"
#include "gui/legend/constants.h"
#include "gui/number_format.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/chart_settings_index.h"
#include "gui/theme/theme_manager.h"

namespace pelko {

namespace {

// With less than this many pixels either way, the backdrop draws nothing and returns no frame.
constexpr int MIN_PLOT = 20;
constexpr int DOT_ALPHA = 191;
constexpr double DOT_R = 1.5;
constexpr int SURFACE_MAX_ALPHA = 255;
// Share of the alpha the last expiry loses. With three expiries the alphas come out as 255, 178
// and 102.
constexpr double SURFACE_FADE = 0.6;
// The grid loop ends long before this on any real range; it only bounds a degenerate one.
constexpr int MAX_GRID_TICKS = 1000;
constexpr const char* LEGEND_LABEL_STYLE = "QLabel { background: transparent; border: none; padding: 0px; }";
constexpr const char* GLYPH_LINE = "\u2014\u2014";
constexpr const char* GLYPH_DOTS = "\u00b7 \u00b7 \u00b7 \u00b7";


// Equal, or NaN on both sides: a repeated chain with unpriced sides is the same chain.
bool same_values(const std::vector<double>& a, const std::vector<double>& b) {
    // Must come first: the loop below indexes b by the length of a.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]) && !(std::isnan(a[i]) && std::isnan(b[i]))) return false;
    return true;
}

// Takes a fraction, so 0.1834 with one decimal reads 18.3%.
QString percent_text(double iv, int decimals) {
    return finite_or_placeholder([&] {
        QString text = format_fixed_q(iv * 100.0, decimals);
        // An accumulated tick a hair below zero must not read "-0".
        if (text.startsWith(u'-') && text.mid(1).toDouble() == 0.0) text.remove(0, 1);
        return text + u'%';
    });
}

// The point of `points` whose strike lies nearest `strike`; the earlier one on a tie.
const std::pair<double, double>& nearest_point(const SmilePoints& points, double strike) {
    // Needs at least one point, as the first is read unconditionally. The result refers into the
    // list, so it must not outlive it.
    std::size_t best = 0;
    double best_d = std::abs(points[0].first - strike);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double d = std::abs(points[i].first - strike);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return points[best];
}

// Label steps by the strike window's width.
double strike_tick(double s_span) {
    // The width is in the chain's own strikes, before any conversion for display. The limits are
    // exclusive: a window of 150 gets steps of 25, and so does one of exactly 200.
    if (s_span > 400) return 100;
    if (s_span > 200) return 50;
    if (s_span > 80) return 25;
    if (s_span > 30) return 10;
    return 5;
}

}  // namespace

// Colours come before the legend, whose labels would otherwise be rendered from unset ones.
SkewChart::SkewChart(QWidget* parent) : CrosshairHost(parent) {
    _refresh_colors();
    _build_legend_overlay();
    setMinimumHeight(80);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    _crosshair_init({.PAINTS_OFF_GUI_THREAD = true});
}

void SkewChart::_repaint() {
    // Counts requests, not paints: update() only schedules, and Qt may merge several calls into
    // one paint.
    ++_repaints;
    update();
}

// ---------------------------------------------------------------- data

void SkewChart::set_data(std::vector<double> strikes, std::vector<double> call_ivs, std::vector<double> put_ivs,
                         double spot_price, std::optional<FuturesTransform> futures_xf, int strike_decimals) {
    const FuturesTransform xf = futures_xf.value_or(IDENTITY_TRANSFORM);
    // Spot belongs in the comparison because it decides which side of the chain each strike takes
    // its volatility from, so the points have to be rebuilt when it moves.
    const bool changed = strikes.size() != _strikes.size() || spot_price != _spot_price || !(xf == _futures_xf) ||
                         strike_decimals != _strike_decimals || !same_values(strikes, _strikes) ||
                         !same_values(call_ivs, _call_ivs) || !same_values(put_ivs, _put_ivs);
    _futures_xf = xf;
    _strike_decimals = strike_decimals;
    if (!changed) return;
    _strikes = std::move(strikes);
    _call_ivs = std::move(call_ivs);
    _put_ivs = std::move(put_ivs);
    _spot_price = spot_price;
    // Reads the three columns and the spot, so it has to follow all four assignments.
    _rebuild_smile_points();
    _repaint();
}

// Surface curves and the display transform are kept. With no smile points left, the next paint
// shows the waiting text even when a surface is held.
void SkewChart::clear_data() {
    _strikes.clear();
    _call_ivs.clear();
    _put_ivs.clear();
    _smile_points.clear();
    _smooth_points.clear();
    _spot_price = 0.0;
    _repaint();
}

// The new surface is not compared with the held one, so each call asks for a repaint. A surface
// alone does not fill the chart: painting still needs two smile points.
void SkewChart::set_surface_data(IvSurface iv_surface, double spot, std::optional<FuturesTransform> futures_xf,
                                 int strike_decimals) {
    _surface_data = std::move(iv_surface);
    _spot_price = spot;
    _futures_xf = futures_xf.value_or(IDENTITY_TRANSFORM);
    _strike_decimals = strike_decimals;
    _surface_mode = true;
    _repaint();
}

void SkewChart::clear_surface_data() {
    _surface_data.reset();
    _surface_mode = false;
    _repaint();
}

// Uses the out-of-the-money side of each strike: the put below spot, the call above it, and the
// mean of both exactly at it. With spot at 100, strike 95 takes its put and 105 its call, while
// strike 100 with a call at 0.20 and a put at 0.21 gives 0.205.
void SkewChart::_rebuild_smile_points() {
    ++_rebuilds;
    _smile_points.clear();
    _smile_points.reserve(_strikes.size());
    for (std::size_t i = 0; i < _strikes.size(); ++i) {
        const double s = _strikes[i];
        // A column shorter than the strikes reads as 0.0 here instead of past its end.
        const double c = i < _call_ivs.size() ? _call_ivs[i] : 0.0;
        const double p = i < _put_ivs.size() ? _put_ivs[i] : 0.0;
        const bool c_ok = is_priced_iv(c);
        const bool p_ok = is_priced_iv(p);
        // A strike whose put is not priced is dropped, even if its call is; the branch above spot
        // does the same with the sides swapped.
        if (s < _spot_price) {
            if (p_ok) _smile_points.emplace_back(s, p);
        } else if (s > _spot_price) {
            if (c_ok) _smile_points.emplace_back(s, c);
        } else if (c_ok && p_ok) {
            _smile_points.emplace_back(s, (c + p) / 2.0);
        } else if (c_ok || p_ok) {
            // With only one side priced at spot, that side stands alone rather than being
            // averaged.
            _smile_points.emplace_back(s, c_ok ? c : p);
        }
    }
    // May come back empty, in which case the painter draws its line through the raw points.
    _smooth_points = _smooth_smile(_smile_points);
}

// Only the text is converted; the spot is placed on the axis by its unconverted price.
QString SkewChart::_spot_label() const { return QString::fromStdString(format_spot(_futures_xf.to_display(_spot_price))); }

// ---------------------------------------------------------------- theme

void SkewChart::refresh_theme() {
    CrosshairHost::refresh_theme();  // runs _refresh_colors and repaints
    // Has to follow the base call, since the swatches are drawn from the colours it refreshes.
    _style_legend();
    ++_repaints;
}

void SkewChart::_refresh_colors() {
    // Read first because the smile pen below is built with it.
    _line_width = chart_line_thickness();
    _smile_color = daily_chart::chart_qcolor("skew_smile_color");
    // A missing setting means fully opaque. The clamp keeps the value in the 0 to 255 that
    // setAlpha accepts.
    _smile_color.setAlpha(static_cast<int>(std::clamp(chart_setting_number("skew_smile_alpha").value_or(255.0), 0.0, 255.0)));
    // A pen copies its colour, so the alpha must already be set at this point; the spot pen below
    // follows the same order.
    _pen_smile = QPen(_smile_color, _line_width, element_pen_style("skew_smile"));
    _dot_color = daily_chart::chart_qcolor("data_negative_color");
    _dot_color.setAlpha(DOT_ALPHA);
    _dot_brush = QBrush(_dot_color);
    _spot_color = daily_chart::chart_qcolor("spot_line_color");
    _spot_color.setAlpha(element_alpha("spot_price"));
    _pen_spot = QPen(_spot_color, 1, element_pen_style("spot_price"));
    _pen_grid = daily_chart::grid_pen();
    _grid_color = _pen_grid.color();
    _axis_color = daily_chart::theme_qcolor("text_secondary");
    _label_color = daily_chart::theme_qcolor("text_primary");
    _font_placeholder = daily_chart::font(9);
    _font_axis = daily_chart::font(8);
    _font_value = daily_chart::font(8, true);
    _font_label = daily_chart::title_font();
}

// ---------------------------------------------------------------- legend

void SkewChart::_build_legend_overlay() {
    // Owned by the chart as its parent. Adding the labels to the layout makes them children of the
    // card, so the plain pointers stay valid for as long as it lives.
    _legend = new QFrame(this);
    _legend->setObjectName(QStringLiteral("skew_legend"));
    _legend->setProperty("role", "legend-card");
    auto* layout = new QHBoxLayout(_legend);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(14);
    // The white given here is replaced when _style_legend renders both labels at the end.
    _lbl_line = new ClickableColorLabel(QStringLiteral("smile_line"), QStringLiteral("#ffffff"));
    _lbl_dots = new ClickableColorLabel(QStringLiteral("raw_dots"), QStringLiteral("#ffffff"));
    for (ClickableColorLabel* label : {_lbl_line, _lbl_dots}) {
        connect(label, &ClickableColorLabel::visibility_changed, this, [this] { _on_legend_visibility_changed(); });
        layout->addWidget(label);
    }
    _legend->adjustSize();
    _style_legend();
}

void SkewChart::_on_legend_visibility_changed() {
    // The painter reads the same visibility flags as the labels, so a click changes the legend
    // text and the plot together.
    _update_legend_labels();
    _repaint();
}

void SkewChart::_style_legend() { _update_legend_labels(); }

void SkewChart::_update_legend_labels() {
    const std::string dim = get_theme_color("text_secondary");
    const std::string text = get_theme_color("text_primary");
    const std::string font_decl = "font-size: 11px; font-family: " + std::string(FONT_FAMILY_CSS) + ";";
    const auto render = [&](ClickableColorLabel* label, const char* glyph, const QColor& own, const char* name) {
        // QColor::name() leaves the alpha out, so the swatch is opaque even when the line or dots
        // are translucent. A hidden series takes the dim colour for both swatch and name.
        const std::string swatch = label->is_visible ? own.name().toStdString() : dim;
        const std::string name_color = label->is_visible ? text : dim;
        label->setText(legend_swatch_img(swatch, glyph, label->devicePixelRatioF()) +
                       QString::fromStdString("&nbsp;<span style=\"color:" + name_color + "; " + font_decl + "\">" +
                                              name + "</span>"));
        label->setStyleSheet(QString::fromLatin1(LEGEND_LABEL_STYLE));
    };
    render(_lbl_line, GLYPH_LINE, _smile_color, "IV Smile");
    render(_lbl_dots, GLYPH_DOTS, _dot_color, "Raw IV");
    _legend->adjustSize();
}

void SkewChart::resizeEvent(QResizeEvent* event) {
    CrosshairHost::resizeEvent(event);
    // The card's width goes into the centring below, so it has to be current first.
    _legend->adjustSize();
    const int plot_w = width() - PAD_LEFT - PAD_RIGHT;
    // For a plot 100 wide and a card of 105 this is -5, and half becomes -3 where plain integer
    // division would give -2.
    const int excess = plot_w - _legend->width();
    // Rounded toward minus infinity, so a card wider than the plot leans left.
    const int half = excess >= 0 ? excess / 2 : -((-excess + 1) / 2);
    _legend->move(PAD_LEFT + half, PAD_TOP);
}

// ---------------------------------------------------------------- painting

void SkewChart::_draw_endpoint(QPainter& painter, double x, double y, const QColor& color) const {
    // A line width of 1 gives a dot radius of 3 and a halo of 7.5; a width of 2 gives 4 and 10.
    const double dot_r = std::max(3.0, 2.0 * _line_width);
    const double halo_r = 2.5 * dot_r;
    painter.setPen(Qt::NoPen);
    QColor halo = color;
    halo.setAlpha(50);
    painter.setBrush(halo);
    painter.drawEllipse(QPointF(x, y), halo_r, halo_r);
    painter.setBrush(color);
    painter.drawEllipse(QPointF(x, y), dot_r, dot_r);
    // Clears the brush so later shapes are not filled. The pen stays at NoPen, so the caller must
    // set one before it draws the tag text.
    painter.setBrush(Qt::NoBrush);
}

std::optional<CrosshairFrame> SkewChart::_paint_backdrop(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (_smile_points.size() < 2) {
        daily_chart::paint_waiting(painter, rect(), _font_placeholder, _axis_color);
        return std::nullopt;
    }
    const double plot_left = PAD_LEFT;
    const double plot_right = width() - PAD_RIGHT;
    const double plot_top = PAD_TOP;
    const double plot_bottom = height() - PAD_BOTTOM;
    const double plot_w = plot_right - plot_left;
    const double plot_h = plot_bottom - plot_top;
    if (plot_w < MIN_PLOT || plot_h < MIN_PLOT) return std::nullopt;

    const double spot = _spot_price;
    // Takes the strikes as ascending. The window covers the whole chain, including strikes that
    // have no priced point.
    const double s_lo = _strikes.empty() ? _smile_points.front().first : _strikes.front();
    const double s_hi = _strikes.empty() ? _smile_points.back().first : _strikes.back();
    // The farther end of the chain sets both halves, which keeps spot centred: spot 100 with
    // strikes 90 to 120 gives a half of 20 and a window of 80 to 120. The 1.0 keeps the later
    // division by the span away from zero.
    const double s_half = std::max({spot - s_lo, s_hi - spot, 1.0});
    const double s_min = spot - s_half;
    const double s_max = spot + s_half;
    const double s_span = 2.0 * s_half;

    const bool surface = _surface_mode && _surface_data && !_surface_data->empty();
    // The smile's range is widened by the surface values too, including those at strikes outside
    // the window, whose points are not drawn.
    double raw_min = _smile_points.front().second, raw_max = raw_min;
    for (const auto& [s, iv] : _smile_points) {
        raw_min = std::min(raw_min, iv);
        raw_max = std::max(raw_max, iv);
    }
    if (surface)
        for (const auto& [expiry, points] : *_surface_data)
            for (const auto& [s, iv] : points)
                if (std::isfinite(iv)) {  // a junk print must not make the window infinite
                    raw_min = std::min(raw_min, iv);
                    raw_max = std::max(raw_max, iv);
                }
    const double v_range = raw_max - raw_min;
    // The 0.01 floor gives a flat smile a range above zero to derive its step from.
    const double full_range = v_range + std::max(v_range * 0.3, 0.01);
    const double tick_step = nice_step(full_range, 5);
    // The margin is at least one step, and both limits then move outward to a multiple of it. With
    // values from 0.183 to 0.221 and a step of 0.01, the margin is 0.01 and the axis runs from
    // 0.17 to 0.24.
    const double v_margin = std::max(v_range * 0.15, tick_step);
    const double v_min = std::floor((raw_min - v_margin) / tick_step) * tick_step;
    const double v_max = std::ceil((raw_max + v_margin) / tick_step) * tick_step;
    const double v_span = std::max(v_max - v_min, 2.0 * tick_step);

    // Both scales capture by value because the crosshair's sampling function keeps copies of them
    // after this call has returned. In y_of the value is subtracted from the bottom, as Qt's y
    // grows downward.
    const auto x_of = [=](double strike) { return plot_left + (strike - s_min) / s_span * plot_w; };
    const auto y_of = [=](double iv) { return plot_bottom - (iv - v_min) / v_span * plot_h; };

    const bool show_line = _lbl_line->is_visible;
    const bool show_dots = _lbl_dots->is_visible;
    const SmilePoints& line_points = _smooth_points.empty() ? _smile_points : _smooth_points;
    static const SmilePoints NO_POINTS;
    // The value tag and the crosshair follow what is visible: the line if shown, else the raw
    // dots, else nothing. The static empty list gives the reference something to bind to in the
    // last case.
    const SmilePoints& anchors = show_line ? line_points : show_dots ? _smile_points : NO_POINTS;
    // The value tag at the smile's point nearest spot; an IV label it would cover is left out.
    const double tag_y = anchors.empty() ? NAN : y_of(nearest_point(anchors, spot).second);
    // Two vertically centred texts touch when their centres are half the sum of their heights
    // apart, plus one pixel of air here: heights of 12 and 14 give 14.
    const double tag_reach = (QFontMetricsF(_font_axis, painter.device()).height() +
                              QFontMetricsF(_font_value, painter.device()).height()) / 2.0 + 1.0;
    // The labels of the left column, which the axis title keeps clear of.
    std::vector<QRectF> column;

    // Grid and IV labels.
    painter.setFont(_font_axis);
    // Collected before drawing because the choice of labelled lines is made over the whole list.
    std::vector<double> grid_values;
    double tick_val = std::ceil(v_min / tick_step) * tick_step;
    for (int n = 0; tick_val <= v_max + 0.01 * tick_step && n < MAX_GRID_TICKS; ++n, tick_val += tick_step)
        if (v_min <= tick_val && tick_val <= v_max) grid_values.push_back(tick_val);
    // A short plot keeps every grid line and labels every k-th one.
    const std::vector<bool> labelled =
        stacked_tick_labels(painter, grid_values, tick_step, std::abs(y_of(tick_step) - y_of(0.0)));
    for (std::size_t k = 0; k < grid_values.size(); ++k) {
        const double gy = y_of(grid_values[k]);
        // Set on each pass, because a label drawn in the previous one leaves the axis colour in
        // the painter.
        painter.setPen(_pen_grid);
        painter.drawLine(QPointF(plot_left, gy), QPointF(plot_right, gy));
        if (!labelled[k] || std::abs(gy - tag_y) < tag_reach) continue;  // false for no tag (NaN)
        painter.setPen(_axis_color);
        column.push_back(draw_text(painter, QRectF(0, gy - 7, PAD_LEFT - 4, 14), Qt::AlignRight | Qt::AlignVCenter,
                                   percent_text(grid_values[k], 0), TextKind::Tick));
    }

    // Spot line and its label.
    const bool spot_in = s_min <= spot && spot <= s_max;
    QRectF spot_box;
    if (spot_in) {
        const double sx = x_of(spot);
        painter.setPen(_pen_spot);
        painter.drawLine(QPointF(sx, plot_top), QPointF(sx, plot_bottom));
        painter.setFont(_font_axis);
        painter.setPen(_spot_color);
        // As wide as its text, kept inside the widget.
        const QString label = _spot_label();
        const double w = QFontMetricsF(_font_axis, painter.device()).horizontalAdvance(label) + 4.0;
        // The inner max keeps the upper bound from falling below zero when the text is wider than
        // the widget; std::clamp requires its bounds in order.
        spot_box = QRectF(std::clamp(sx - w / 2.0, 0.0, std::max(0.0, width() - w)), plot_bottom + 2, w, 16);
        draw_text(painter, spot_box, Qt::AlignCenter, label, TextKind::Tag);
    }

    // Surface curves beneath the smile, nearest expiry first (the map orders the texts).
    std::vector<double> xs, ys;
    if (surface) {
        const auto n = static_cast<int>(_surface_data->size());
        int i = 0;
        painter.setBrush(Qt::NoBrush);
        for (const auto& [expiry, points] : *_surface_data) {
            // Counted before the short curves are skipped, so an expiry's fade depends on its
            // place in the map and not on how many others could be drawn.
            const int index = i++;
            if (points.size() < 2) continue;
            QColor color = _smile_color;
            // The max avoids dividing by zero when there is a single expiry, which stays fully
            // opaque.
            color.setAlpha(static_cast<int>(SURFACE_MAX_ALPHA * (1.0 - SURFACE_FADE * static_cast<double>(index) / std::max(1, n - 1))));
            const QPen pen(color, index == 0 ? _line_width + 1 : _line_width, Qt::SolidLine);
            xs.clear();
            ys.clear();
            for (const auto& [s, iv] : points) {
                // The negated form drops NaN as well as points outside the window. The points left
                // on either side of a dropped one are joined directly.
                if (!(s_min <= s && s <= s_max && v_min <= iv && iv <= v_max)) continue;
                xs.push_back(x_of(s));
                ys.push_back(y_of(iv));
            }
            if (xs.empty()) continue;
            // stroke_series expects the painter to hold this pen already: its path and polyline
            // cases draw with the painter's pen and not with the argument.
            painter.setPen(pen);
            stroke_series(painter, pen, xs, ys);
        }
    }

    if (show_dots) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(_dot_brush);
        // These are the unsmoothed points, so they may lie off the line drawn over them.
        for (const auto& [s, iv] : _smile_points) painter.drawEllipse(QPointF(x_of(s), y_of(iv)), DOT_R, DOT_R);
        painter.setBrush(Qt::NoBrush);
    }

    if (show_line) {
        xs.clear();
        ys.clear();
        for (const auto& [s, iv] : line_points) {
            xs.push_back(x_of(s));
            ys.push_back(y_of(iv));
        }
        painter.setPen(_pen_smile);
        painter.setBrush(Qt::NoBrush);
        stroke_series(painter, _pen_smile, xs, ys);
    }

    if (!anchors.empty()) {
        // The same list and strike as for tag_y, so the tag lands exactly where the grid labels
        // made room for it.
        const auto& [s, iv] = nearest_point(anchors, spot);
        _draw_endpoint(painter, x_of(s), y_of(iv), _smile_color);
        painter.setFont(_font_value);
        painter.setPen(_smile_color);
        column.push_back(draw_text(painter, QRectF(0, y_of(iv) - 6, PAD_LEFT - 4, 12), Qt::AlignRight | Qt::AlignVCenter,
                                   percent_text(iv, 1), TextKind::Tag));
    }

    // Strike labels, clear of each other and of the spot label. The step count is bounded so a
    // window stretched by a junk strike cannot stall the paint.
    painter.setFont(_font_axis);
    painter.setPen(_axis_color);
    const double x_tick = strike_tick(s_span);
    // Lies left of any label position, so the first candidate passes the spacing test.
    double last_drawn_right = -999.0;
    const double half_label = LABEL_W / 2.0;
    const int max_steps = 2 * static_cast<int>(plot_w);
    double tick_s = std::ceil(s_min / x_tick) * x_tick;
    for (int n = 0; tick_s <= s_max && n < max_steps; ++n, tick_s += x_tick) {
        if (tick_s < s_min) continue;
        const double tx = x_of(tick_s);
        // Each label has a fixed slot of LABEL_W, whatever its text, and the whole slot must fit
        // inside the plot.
        if (tx - half_label < plot_left || tx + half_label > plot_right) continue;
        // Labels are placed greedily from left to right, and one that comes within four pixels of
        // the last drawn is skipped together with its tick mark.
        if (!(tx - half_label > last_drawn_right + 4)) continue;
        if (spot_in && tx + half_label + MIN_GAP > spot_box.left() && tx - half_label - MIN_GAP < spot_box.right())
            continue;
        // Steps are round in the chain's strikes and only the text is converted, so a shifted
        // display can show uneven numbers.
        draw_text(painter, QRectF(tx - half_label, plot_bottom + 2, LABEL_W, 16), Qt::AlignCenter,
                  format_fixed_q(_futures_xf.to_display(tick_s), _strike_decimals), TextKind::Tick);
        painter.drawLine(QPointF(tx, plot_bottom), QPointF(tx, plot_bottom + 3));
        last_drawn_right = tx + half_label;
    }

    // Comes after the value tag, since the title has to avoid every box gathered in the left
    // column.
    daily_chart::paint_rotated_title(painter, _font_label, _label_color, 18, plot_top, plot_bottom,
                                     QString::fromUtf8(AXIS_LABEL), column);

    // Called after this paint has ended, so the points and scales are copied in; the transform,
    // decimals and colour are still read through the chart.
    SampleFn sample = [this, anchors = anchors, plot_left, plot_w, s_min, s_span, x_of,
                       y_of](const CrosshairQuery& q) -> std::optional<CrosshairSample> {
        if (!q.x || anchors.empty()) return std::nullopt;
        // The inverse of x_of: with the plot starting at 50, 400 wide, and a window from 80
        // spanning 40, x = 250 gives strike 100.
        const double hover_strike = s_min + (*q.x - plot_left) / plot_w * s_span;
        const auto& [s, iv] = nearest_point(anchors, hover_strike);
        CrosshairSample out;
        // Snaps to the nearest drawn point, so the line, readout and dot describe that strike and
        // not the cursor's exact position.
        out.x = x_of(s);
        out.readout = {format_fixed_q(_futures_xf.to_display(s), _strike_decimals), percent_text(iv, 1)};
        out.dots = {CrosshairDot{y_of(iv), _smile_color}};
        out.magnet_y = y_of(iv);
        return out;
    };
    return CrosshairFrame{QRectF(plot_left, plot_top, plot_w, plot_h), std::move(sample), std::nullopt};
}

}  // namespace pelko
