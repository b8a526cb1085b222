// Level lines, the expected-move band and the label facts of the exposure bar chart.
#include "gui/charts/barchart_chart.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "gui/appearance_registry.h"
#include "gui/theme/chart_settings_index.h"

namespace pelko {

namespace {

// The pen of a level line and of the path of the same name: the colour at the opacity of the
// level's style element, the line width and the element's line style.
QPen level_pen(const LevelSpec& spec, int width) {
    QColor color(QString::fromStdString(spec.color_hex));
    const auto element = _style_element(spec.name, spec.color_key);
    color.setAlpha(element_alpha(element ? std::string_view(*element) : std::string_view(spec.name)));
    return QPen(QBrush(color), width, _element_pen_style(spec.name, spec.color_key));
}

}  // namespace

void BarChart::set_levels(const std::vector<LevelSpec>& specs) {
    const int width = chart_line_thickness();
    std::set<std::string_view> wanted;
    for (const LevelSpec& spec : specs) {
        wanted.insert(spec.name);
        _level_color_keys[spec.name] = spec.color_key;
        _level_labels[spec.name] = spec.label;

        auto it = std::find_if(_level_overlays.begin(), _level_overlays.end(),
                               [&](const auto& entry) { return entry.first == spec.name; });
        if (it == _level_overlays.end()) {
            // Registered once per name and kept for the chart's life: a later source switch only
            // hides it, so every frame reuses the layer.
            auto& overlay = _layers.add(spec.name, std::make_unique<LevelLineOverlay>(),
                                        [this, name = spec.name] { return _level_line_visible(name); });
            _level_overlays.emplace_back(spec.name, &overlay);
            it = std::prev(_level_overlays.end());
        }
        LevelLineOverlay& overlay = *it->second;

        const QPen pen = level_pen(spec, width);
        overlay.set_pen(pen);
        overlay.set_value(spec.value);
        overlay.set_visible(spec.value && *spec.value > 0.0);  // NaN compares false: hidden
        _level_values[spec.name] = spec.value;

        for (auto& [path_name, path] : _path_overlays)
            if (path_name == spec.name) path->set_pen(pen);
    }
    for (auto& [name, overlay] : _level_overlays)
        if (!wanted.contains(name)) overlay->set_visible(false);
    update();
}

void BarChart::set_expected_move(std::optional<double> upper, std::optional<double> lower) {
    _em_overlay->set_levels(upper, lower);
    const bool shown = upper && lower && *upper != 0.0 && *lower != 0.0;
    _em_overlay->set_visible(shown);
    _em_levels = shown ? std::pair{upper, lower} : std::pair<std::optional<double>, std::optional<double>>{};
    update();
}

void BarChart::set_instrument_symbols(std::optional<std::string> index_symbol,
                                      std::optional<std::string> futures_symbol, std::string currency) {
    std::string resolved = currency.empty() ? std::string("$") : std::move(currency);
    if (index_symbol == _index_symbol && futures_symbol == _futures_symbol && resolved == _currency) return;
    _index_symbol = std::move(index_symbol);
    _futures_symbol = std::move(futures_symbol);
    _currency = std::move(resolved);
    update();
}

void BarChart::set_value_unit(std::optional<double> scale, std::string per) {
    // NaN, zero, negative and infinite scales give 1.0: the ticks must stay finite.
    const double value_scale = scale && std::isfinite(*scale) && *scale > 0.0 ? *scale : 1.0;
    if (value_scale == _value_scale && per == _value_per) return;
    _value_scale = value_scale;
    _value_per = std::move(per);
    update();
}

std::optional<std::string> BarChart::_spot_symbol() const {
    if (_futures_xf.active() && _futures_price && *_futures_price > 0.0) return _futures_symbol;
    return _index_symbol;
}

}  // namespace pelko
