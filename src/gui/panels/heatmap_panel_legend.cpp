// The heatmap panel's legend: which elements the displayed source can draw and which of them the
// frame carries, their feed-aware labels, values, colours and glyphs, the rows of the drawer's
// LEGEND section and of the pinned card, the user's legend handlers and the display modes.
//
// The rows are rebuilt only when their (name, label) list changes; every other frame restyles
// them and refreshes their values in place.
#include <algorithm>
#include <cmath>

#include "config/config_manager.h"
#include "gui/appearance_registry.h"
#include "gui/charts/heatmap_chart.h"
#include "gui/legend/constants.h"
#include "gui/number_format.h"
#include "gui/panels/chart_legend_pin.h"
#include "gui/panels/chart_panel_parts.h"
#include "gui/panels/heatmap_panel.h"
#include "gui/theme/chart_colors.h"
#include "gui/ui_constants.h"
#include "managers/chart_params_levels.h"

namespace pelko {

using namespace heatmap_spec;

namespace {

constexpr std::string_view FILL_SYMBOL = "\u2587\u2587";

bool present(const std::optional<double>& v) { return v.has_value(); }
bool set_nonzero(const std::optional<double>& v) { return v && *v != 0.0; }  // NaN passes
bool above_zero(const std::optional<double>& v) { return v && *v > 0.0; }    // NaN fails

// "±" and the half width of a band on the display scale.
std::string half_width_text(const FuturesTransform& xf, int dec, double upper, double lower) {
    return "\u00b1" + format_fixed((xf.to_display(upper) - xf.to_display(lower)) / 2.0, dec);
}

const ChartParams& no_frame() {
    static const ChartParams empty;
    return empty;
}

}  // namespace

// ---------------------------------------------------------------- elements

std::string HeatmapPanel::_element_label(std::string_view name, std::string_view default_label) const {
    return feed_label(label_override(_traits->feed_label_overrides, name), _precomputed, default_label);
}

std::vector<HeatmapLegendElement> HeatmapPanel::_candidate_elements(const ChartParams& cp) const {
    std::vector<HeatmapLegendElement> all;
    all.push_back({"spot_price", "Spot", "spot_line_color"});
    if (_traits->zero_contour) all.push_back({"charm_flip", "Charm Equilibrium", "zero_gamma_color"});
    for (const MarketLevel& m : level_elements_of(*_traits))
        all.push_back({std::string(m.element), _element_label(m.element, m.label), std::string(m.color_key)});
    if (_traits->has_expected_move)
        all.push_back({EXPECTED_MOVE_ELEMENT.name, EXPECTED_MOVE_ELEMENT.label, EXPECTED_MOVE_ELEMENT.color_key});
    if (_traits->has_gtbr) all.push_back({GTBR_ELEMENT.name, GTBR_ELEMENT.label, GTBR_ELEMENT.color_key});
    std::erase_if(all, [&](const HeatmapLegendElement& e) { return !_element_has_data(e.name, cp); });
    return all;
}

bool HeatmapPanel::_element_has_data(std::string_view name, const ChartParams& cp) const {
    if (name == "spot_price") return set_nonzero(cp.frame.spot_price);
    if (name == "charm_flip") return true;
    // Zero is a present bound.
    if (name == EXPECTED_MOVE_ELEMENT.name) return present(cp.levels.expected_move_upper) && present(cp.levels.expected_move_lower);
    if (name == GTBR_ELEMENT.name) return present(cp.gtbr.upper) && present(cp.gtbr.lower);
    return above_zero(_level_value(name, cp));
}

std::optional<double> HeatmapPanel::_level_value(std::string_view name, const ChartParams& cp) const {
    // A borrowed market level is the frame's own, whatever the source's level map.
    for (const MarketLevel& m : borrowed_market_levels(*_traits))
        if (m.element == name) return level_value(cp, m.value_key);
    for (const MarketLevel& m : _traits->level_elements)
        if (m.element == name) return level_value(cp, m.value_key, _traits->level_source_key);
    return std::nullopt;
}

std::string HeatmapPanel::_element_value_str(std::string_view name, const ChartParams& cp) const {
    // A value that is not a finite number shows empty, as a missing one does.
    return finite_or(std::string(), [&]() -> std::string {
        const FuturesTransform xf = cp.futures.futures_transform.value_or(IDENTITY_TRANSFORM);
        const int dec = std::max(cp.instrument.strike_decimals.value_or(0), 0);
        if (name == "spot_price") {
            const std::optional<double>& spot = cp.frame.spot_price;
            // The spot keeps two decimals whatever the strikes' decimals.
            return set_nonzero(spot) ? format_spot(xf.to_display(*spot)) : std::string();
        }
        if (name == EXPECTED_MOVE_ELEMENT.name) {
            const auto& u = cp.levels.expected_move_upper;
            const auto& l = cp.levels.expected_move_lower;
            return set_nonzero(u) && set_nonzero(l) && *u > *l ? half_width_text(xf, dec, *u, *l) : std::string();
        }
        if (name == GTBR_ELEMENT.name) {
            const auto& u = cp.gtbr.upper;
            const auto& l = cp.gtbr.lower;
            // Equal bounds are a real band of zero width.
            return set_nonzero(u) && set_nonzero(l) && *u >= *l ? half_width_text(xf, dec, *u, *l) : std::string();
        }
        if (name == "charm_flip") return {};
        const std::optional<double> v = _level_value(name, cp);
        return above_zero(v) ? format_fixed(xf.to_display(*v), dec) : std::string();
    });
}

std::string HeatmapPanel::_color_of(std::string_view color_key) { return chart_color(color_key); }

std::string HeatmapPanel::_legend_symbol(std::string_view name, std::string_view color_key) {
    if (name == EXPECTED_MOVE_ELEMENT.name) return std::string(FILL_SYMBOL);
    // The chart resolves its pens from the same style element, so glyph and line agree.
    const std::string element =
        name == "spot_price" || name == "charm_flip" ? std::string(name) : level_style_element(color_key);
    return line_style_symbol(element_style_name(element));
}

std::string HeatmapPanel::_path_mode(std::string_view name) const {
    const std::string stored = config::UI_SETTINGS().value<std::string>(_key("_pathmode_" + std::string(name)), "");
    for (std::string_view mode : {"line", "path", "both"})
        if (stored == mode) return stored;
    return std::string(default_path_mode(name));
}

PathColumnMap HeatmapPanel::_pathable_columns() const {
    PathColumnMap out = path_columns_of(*_traits);
    // The GTBR bounds are recorded on every tick on every feed.
    if (_traits->has_gtbr && std::ranges::none_of(out, [](const auto& e) { return e.first == GTBR_ELEMENT.name; }))
        out.emplace_back(GTBR_ELEMENT.name, GTBR_ELEMENT.name);
    return out;
}

// ---------------------------------------------------------------- rows and values

void HeatmapPanel::_refresh_legend(const ChartParams& chart_params) {
    if (!_heatmap_chart || !_drawer) return;
    std::vector<HeatmapLegendElement> elements = _candidate_elements(chart_params);
    const bool same = _legend_sig && std::ranges::equal(*_legend_sig, elements, [](const auto& s, const auto& e) {
                          return s.first == e.name && s.second == e.label;
                      });
    if (same) {
        // Colours and glyphs follow appearance changes within a frame, without a rebuild.
        ChartLegendPin::Styles styles;
        styles.reserve(elements.size());
        for (const HeatmapLegendElement& e : elements)
            styles.emplace_back(e.name, std::pair<LegendColor, std::string>{_color_of(e.color_key),
                                                                            _legend_symbol(e.name, e.color_key)});
        _drawer->update_legend_styles(styles);
        _legend_pin->update_styles(styles);
        return;
    }

    std::vector<std::pair<std::string, std::string>> sig;
    sig.reserve(elements.size());
    std::map<std::string, std::string, std::less<>> labels;
    for (const HeatmapLegendElement& e : elements) {
        sig.emplace_back(e.name, e.label);
        labels[e.name] = e.label;
    }
    _legend_sig = std::move(sig);
    _heatmap_chart->set_level_labels(labels);

    const PathColumnMap pathable = _pathable_columns();
    std::vector<LegendItem> items;
    items.reserve(elements.size());
    for (HeatmapLegendElement& e : elements) {
        const bool visible = chart_panel::stored_flag(_key("_legend_" + e.name + "_visible"), true);
        _heatmap_chart->set_element_visible(e.name, visible);
        _drawer->set_legend_visible(e.name, visible);
        LegendItem item;
        item.color_hex = _color_of(e.color_key);
        item.symbol = _legend_symbol(e.name, e.color_key);
        item.visible = visible;
        item.value = _element_value_str(e.name, chart_params);
        if (std::ranges::any_of(pathable, [&](const auto& p) { return p.first == e.name; })) item.mode = _path_mode(e.name);
        item.name = std::move(e.name);
        item.label = std::move(e.label);
        items.push_back(std::move(item));
    }
    _drawer->set_legend(items, LegendOptions{.labelable = true});
    _legend_pin->set_items(items);
    _legend_pin->setVisible(_legend_pinned && !items.empty());
}

void HeatmapPanel::_update_legend_values(const ChartParams& chart_params) {
    if (!_drawer || !_legend_sig || _legend_sig->empty()) return;
    std::vector<std::pair<std::string, std::string>> values;
    values.reserve(_legend_sig->size());
    for (const auto& [name, label] : *_legend_sig) values.emplace_back(name, _element_value_str(name, chart_params));
    chart_panel::push_legend_values(_drawer, _legend_pin, _legend_pinned, std::move(values));
}

// ---------------------------------------------------------------- handlers

void HeatmapPanel::_on_legend_toggle(const std::string& name, bool visible) {
    if (_heatmap_chart) _heatmap_chart->set_element_visible(name, visible);
    chart_panel::store_legend_visibility(_legend_pin, name, _key("_legend_" + name + "_visible"), visible);
}

void HeatmapPanel::_on_legend_mode_changed(const std::string& name, const std::string& mode) {
    if (_heatmap_chart) _heatmap_chart->set_level_display_mode(name, mode);
    config::UI_SETTINGS().put(_key("_pathmode_" + name), mode);
    config::save_config();
}

void HeatmapPanel::_on_pin_row_clicked(const std::string& name) {
    // The drawer's own row flow: it flips and restyles its row and reports back through
    // legend_toggled, so drawer, card, chart and the stored choice change together.
    if (_drawer) _drawer->toggle_legend_row(name);
}

void HeatmapPanel::_on_legend_pin_toggled(bool pinned) {
    _legend_pinned = pinned;
    config::UI_SETTINGS().put(_key("_legend_pinned"), _legend_pinned);
    config::save_config();
    // The card was not kept current while unpinned: catch it up on what the drawer shows, the
    // view of the expiry on display.
    if (_legend_pinned) _update_legend_values(_last_legend_params ? *_last_legend_params : no_frame());
    chart_panel::show_pinned_card(_legend_pin, _legend_pinned);
}

void HeatmapPanel::_on_legend_labels_toggled(bool shown) {
    _level_labels_on = shown;
    config::UI_SETTINGS().put(_key("_level_labels"), _level_labels_on);
    config::save_config();
    if (_heatmap_chart) _heatmap_chart->set_level_tags_shown(_level_labels_on);
}

void HeatmapPanel::_apply_chart_modes() {
    if (!_heatmap_chart) return;
    for (const auto& [name, column] : _pathable_columns()) _heatmap_chart->set_level_display_mode(name, _path_mode(name));
}

}  // namespace pelko
