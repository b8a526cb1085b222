// The flip level and the strike-axis tags of the exposure bar chart.
#include "gui/charts/barchart_chart.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "gui/appearance_registry.h"
#include "gui/charts/barchart_flip_marker.h"
#include "gui/charts/text_marks.h"
#include "gui/legend/constants.h"
#include "gui/number_format.h"

namespace pelko {

namespace {

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

bool in_range(double v, double lo, double hi) { return lo <= v && v <= hi; }  // NaN lies in none

}  // namespace

void BarChart::set_tag_vocabulary(const std::vector<QString>& names) {
    if (_tags.set_vocabulary(names)) update();
}

void BarChart::set_level_tags_shown(bool shown) {
    if (shown == _level_tags_shown) return;
    _level_tags_shown = shown;
    update();
}

std::optional<std::string> BarChart::_flip_draw_mode(bool shown, double lo, double hi) const {
    // A non-finite flip is no flip: pinning it to an edge would claim a level the source never gave.
    if (!_draw_flip || !shown || !std::isfinite(_flip_level) || _flip_level == 0.0) return std::nullopt;
    // The spot is never consulted: a flip under the spot still draws, the spot over it.
    return in_range(_flip_level, lo, hi) ? "line" : "edge";
}

std::vector<LevelTag> BarChart::_axis_tags(double spot, double lo, double hi) const {
    const FuturesTransform xf = _futures_xf;
    const int dec = _strike_decimals;
    const auto level_text = [&](double v) { return format_fixed_q(xf.to_display(v), dec); };
    std::vector<LevelTag> tags;
    std::vector<LevelTag> bands;

    if (in_range(spot, lo, hi) && _element_shown("spot_price"))
        tags.push_back({.pos = spot,
                        .value = qstr(format_spot(xf.to_display(spot))),
                        .color = _spot_label_color,
                        .label = _level_tags_shown ? qstr(SPOT_TAG_NAME) : QString(),
                        .long_value = true,
                        .solid = true});
    // With the names off only the spot keeps its tag, so the price stays readable on the axis.
    if (!_level_tags_shown) return tags;

    if (_flip_draw_mode(_element_shown("flip"), lo, hi) == "line") {
        const std::string& name = _flip_label && !_flip_label->empty() ? *_flip_label : std::string("Flip");
        tags.push_back({.pos = _flip_level,
                        .value = level_text(_flip_level),
                        .color = _flip_label_color,
                        .label = qstr(axis_tag_name(name))});
    }

    for (const auto& level : _level_overlays) {
        const auto& name = level.first;  // a plain reference: the lambda below captures it
        const auto& overlay = level.second;
        const auto vit = _level_values.find(name);
        if (vit == _level_values.end() || !vit->second) continue;
        const double v = *vit->second;
        if (!overlay->wants() || v == 0.0 || !in_range(v, lo, hi) || !_element_shown(name)) continue;
        if (name == GTBR_BOUNDS.first || name == GTBR_BOUNDS.second) {
            const auto gtbr = std::find_if(GTBR_TAG_NAMES.begin(), GTBR_TAG_NAMES.end(),
                                           [&](const auto& entry) { return entry.first == name; });
            bands.push_back({.pos = v,
                             .value = level_text(v),
                             .color = overlay->pen().color(),
                             .label = gtbr != GTBR_TAG_NAMES.end() ? qstr(gtbr->second) : QString(),
                             .band = qstr(GTBR_ELEMENT.name)});
            continue;
        }
        const auto lit = _level_labels.find(name);
        tags.push_back({.pos = v,
                        .value = level_text(v),
                        .color = overlay->pen().color(),
                        .label = qstr(axis_tag_name(lit != _level_labels.end() ? lit->second : std::string()))});
    }

    if (_em_overlay->wants() && _element_shown(EXPECTED_MOVE_ELEMENT.name)) {
        const auto& [upper, lower] = _em_levels;
        const std::pair<const std::optional<double>&, const std::string&> edges[] = {
            {upper, EXPECTED_MOVE_TAG_NAMES.first}, {lower, EXPECTED_MOVE_TAG_NAMES.second}};
        for (const auto& [v, label] : edges) {
            if (!v || *v == 0.0 || !in_range(*v, lo, hi)) continue;
            tags.push_back({.pos = *v,
                            .value = level_text(*v),
                            .color = _em_tag_color,
                            .label = qstr(label),
                            .band = qstr(EXPECTED_MOVE_ELEMENT.name)});
        }
    }

    tags.insert(tags.end(), std::make_move_iterator(bands.begin()), std::make_move_iterator(bands.end()));
    return tags;
}

TagColumns BarChart::_tag_columns(const std::vector<LevelTag>& sized, double spot, double s_min, double s_max,
                                  double w) {
    // The spot's row counts even while the spot is out of view, so it never resizes the axis.
    std::optional<std::pair<QString, QString>> long_sample;
    if (std::isfinite(spot) && spot != 0.0)
        long_sample.emplace(_level_tags_shown ? qstr(SPOT_TAG_NAME) : QString(),
                            qstr(format_spot(_futures_xf.to_display(spot))));
    // The widest value this window's price digits can produce, so scrolling never resizes it.
    const double widest = std::max(std::abs(s_min), std::abs(s_max));
    QString value_sample = format_fixed_q(_futures_xf.to_display(widest), _strike_decimals);
    return _tags.stable_columns(sized, {.named = _level_tags_shown,
                                        .value_sample = std::move(value_sample),
                                        .long_sample = std::move(long_sample),
                                        .chart_w = w});
}

void BarChart::_draw_flip_edge_marker(QPainter& painter, bool at_max, bool vertical, double plot_left,
                                      double plot_right, double plot_top, double plot_bottom) const {
    // Painted primitives only; the painter keeps this font, pen and brush afterwards.
    painter.setFont(_font_axis);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(_flip_label_color));
    const QString label = _flip_label ? QString::fromStdString(*_flip_label) : QString();
    const double advance =
        label.isEmpty() ? 0.0 : QFontMetricsF(painter.font(), painter.device()).horizontalAdvance(label);
    const FlipMarkerGeometry g =
        flip_marker_geometry(at_max, vertical, plot_left, plot_right, plot_top, plot_bottom, advance);
    painter.drawPolygon(g.triangle.data(), static_cast<int>(g.triangle.size()));
    if (label.isEmpty()) return;
    painter.setPen(QPen(_flip_label_color));
    draw_text(painter, g.label_box, static_cast<int>(g.label_align), label, TextKind::Tag);
}

}  // namespace pelko
