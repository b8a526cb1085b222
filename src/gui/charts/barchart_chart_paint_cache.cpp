// The paint cache and bar primitives of the exposure bar chart. Every pen, brush, colour and font
// the painters use is built here, on a theme or setting change only; the primitives below read
// the cache and never the configuration, since they run for every bar of every paint.
#include <algorithm>
#include <cmath>
#include <optional>

#include <QPainter>

#include "config/config_model.h"
#include "gui/appearance_registry.h"
#include "gui/charts/barchart_chart.h"
#include "gui/fonts.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/chart_settings_index.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"

namespace pelko {

namespace {

// Stored as anything: its truth value (numbers other than 0, non-empty text count as set).
bool setting_flag(std::string_view key, bool fallback) {
    const auto* value = chart_settings_index().find(key);
    if (!value || value->is_null()) return fallback;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0.0;
    if (value->is_string()) return !value->get<std::string>().empty();
    return fallback;
}

// A stored alpha, clamped to what QColor accepts (it warns on every value outside 0..255).
int setting_alpha(std::string_view key, int fallback) {
    const std::optional<double> v = chart_setting_number(key);
    return v ? static_cast<int>(std::clamp(std::trunc(*v), 0.0, 255.0)) : fallback;
}

QColor color_text(const std::string& text) { return QColor(QString::fromStdString(text)); }

QColor with_alpha(QColor color, int alpha) {
    color.setAlpha(std::clamp(alpha, 0, 255));
    return color;
}

QFont family_font(int point_size) {
    QFont font{QString::fromUtf8(FONT_FAMILY.data(), static_cast<qsizetype>(FONT_FAMILY.size()))};
    font.setPointSize(point_size);
    return font;
}

}  // namespace

void BarChart::refresh_theme() {
    CrosshairHost::refresh_theme();  // the crosshair's colours, _refresh_colors, repaint
    _axis.refresh_theme();
    _tags.refresh_theme();
}

void BarChart::_refresh_colors() {
    _round_caps = setting_flag("bar_rounded_caps", false);
    _bar_fill = std::clamp(chart_setting_number("bar_fill_pct").value_or(config::DEFAULT_BAR_FILL_PCT),
                           static_cast<double>(config::BAR_FILL_PCT_MIN),
                           static_cast<double>(config::BAR_FILL_PCT_MAX)) /
                100.0;

    _color_positive = with_alpha(color_text(chart_color("data_positive_color")), setting_alpha("data_positive_alpha", 255));
    _color_negative = with_alpha(color_text(chart_color("data_negative_color")), setting_alpha("data_negative_alpha", 255));
    _brush_positive = QBrush(_color_positive);
    _brush_negative = QBrush(_color_negative);

    const int lw = chart_line_thickness();

    const QColor spot = with_alpha(color_text(chart_color("spot_line_color")), element_alpha("spot_price"));
    _pen_spot = QPen(spot, lw, _element_pen_style("spot_price"));
    _spot_label_color = spot;

    _pen_zero = QPen(with_alpha(color_text(get_theme_color("text_secondary")), 60), lw, Qt::SolidLine);
    _zero_column.rebuild(_pen_zero.color(), false, lw);

    // A flip coloured as a styled level takes that level's opacity and style.
    const std::string_view flip_key = _flip_color_key;
    const std::string flip_element = _style_element("flip", flip_key).value_or("zero_gamma");
    const QColor flip = with_alpha(color_text(chart_color(flip_key)), element_alpha(flip_element));
    _pen_flip = QPen(flip, lw, _element_pen_style("flip", flip_key));
    _flip_label_color = flip;

    // Every overlay gets its own pen object, so the chart's pens and the overlays' are replaced
    // independently.
    const auto path_overlay = [this](std::string_view name) -> PathOverlay* {
        for (const auto& [element, overlay] : _path_overlays)
            if (element == name) return overlay;
        return nullptr;
    };
    if (PathOverlay* p = path_overlay("spot_price")) p->set_pen(QPen(_pen_spot));
    if (PathOverlay* p = path_overlay("flip")) p->set_pen(QPen(_pen_flip));

    // A level keeps the colour (and opacity) it was last set with; width and style follow the
    // settings, and the level's intraday path takes the same pen.
    for (const auto& [name, overlay] : _level_overlays) {
        const auto key = _level_color_keys.find(name);
        const std::optional<std::string_view> color_key =
            key == _level_color_keys.end() ? std::nullopt : std::optional<std::string_view>(key->second);
        const QPen pen(overlay->pen().color(), lw, _element_pen_style(name, color_key));
        overlay->set_pen(pen);
        if (PathOverlay* p = path_overlay(name)) p->set_pen(QPen(pen));
    }

    if (_curve_overlay)
        _curve_overlay->set_pen(QPen(_curve_overlay->pen().color(), lw, _element_pen_style("cum_gamma")));

    const double grid_alpha = std::clamp(chart_setting_number("grid_alpha").value_or(0.1), 0.0, 1.0);
    _grid_color = color_text(get_theme_color("chart_grid"));
    _grid_color.setAlphaF(static_cast<float>(grid_alpha));
    _pen_grid = QPen(_grid_color, 1, Qt::DotLine);
    _grid_lines.rebuild(_grid_color);

    _axis_color = color_text(get_theme_color("text_secondary"));

    _em_tag_color = color_text(chart_color("expected_move_color"));
    if (_em_overlay) {
        _em_overlay->set_brush(QBrush(with_alpha(_em_tag_color, setting_alpha("expected_move_alpha", 40))));
        _em_overlay->set_marker_style(QColor(_em_tag_color), family_font(8));
    }

    _brush_call_oi = QBrush(with_alpha(color_text(chart_color("call_oi_color")), setting_alpha("call_oi_alpha", 255)));
    _brush_put_oi = QBrush(with_alpha(color_text(chart_color("put_oi_color")), setting_alpha("put_oi_alpha", 255)));

    _font_axis = family_font(STRIKE_AXIS_FONT_PT);
    _font_placeholder = family_font(9);
}

double BarChart::_bar_span(double available_px, int n_bars) const {
    return bar_span(available_px / std::max(n_bars, 1), _bar_fill);
}

// NaN compares false with 0 and so takes the negative brush.
const QBrush& BarChart::_brush_for_value(double value) const { return value >= 0 ? _brush_positive : _brush_negative; }

void BarChart::_draw_bar(QPainter& painter, const QRectF& rect) const {
    // A rounded rectangle of negative extent is many times slower and would get a negative radius.
    const QRectF r = rect.normalized();
    if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width()) || !std::isfinite(r.height()))
        return;
    if (_round_caps) {
        const double radius = std::min(r.width(), r.height()) / 2.0;
        painter.drawRoundedRect(r, radius, radius, Qt::AbsoluteSize);
    } else {
        painter.drawRect(r);
    }
}

}  // namespace pelko
