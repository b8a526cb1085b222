// The exposure panel's legend: the rows of the drawer's LEGEND section and of the pinned card,
// their live values, the user's legend handlers, and the source's chart traits.
//
// The legend is rebuilt only when its (name, label) rows change; any other frame restyles the
// rows and refreshes their values in place, so a steady frame costs one style map and one value
// map and touches no widget whose text, colour or glyph stayed the same.
#include <algorithm>
#include <map>

#include "config/config_manager.h"
#include "core/logger.h"
#include "gui/charts/barchart_chart.h"
#include "gui/panels/barchart_panel.h"
#include "gui/panels/chart_legend_pin.h"
#include "gui/panels/chart_panel_parts.h"
#include "gui/theme/chart_colors.h"

namespace pelko {

using namespace barchart_spec;

namespace {

Logger panel_log() { return get_logger("gui.panels.barchart_panel"); }

using LegendSignature = std::vector<std::pair<std::string, std::string>>;

// Whether the rows are the ones the legend was built for, compared in place so that a steady
// frame builds no signature of its own.
bool same_rows(const std::optional<LegendSignature>& sig, const std::vector<ElementRow>& rows) {
    return sig && std::ranges::equal(*sig, rows, [](const auto& entry, const ElementRow& row) {
               return entry.first == row.element && entry.second == row.label;
           });
}

bool has_name(const NamedTexts& map, std::string_view name) {
    return std::ranges::any_of(map, [&](const auto& entry) { return entry.first == name; });
}

// The frame a handler reads before any frame arrived: nothing carries data.
const ChartParams& no_frame() {
    static const ChartParams empty;
    return empty;
}

}  // namespace

// ---------------------------------------------------------------- build and values

void BarChartPanel::_refresh_legend(const ChartParams& params) {
    if (!_chart || !_drawer) return;
    const ElementContext ctx = _element_ctx();
    std::vector<ElementRow> rows = legend_elements(ctx, params);

    if (same_rows(_legend_sig, rows)) {
        // Colours and glyphs follow appearance changes without a rebuild; both views skip the
        // rows whose style is unchanged.
        ChartLegendPin::Styles styles;
        styles.reserve(rows.size());
        for (ElementRow& row : rows) {
            auto& [name, style] = styles.emplace_back();
            style.first = chart_color(row.color_key);
            style.second = legend_symbol(row.element, row.color_key);
            name = std::move(row.element);
        }
        _drawer->update_legend_styles(styles);
        _legend_pin->update_styles(styles);
        return;
    }

    LegendSignature sig;
    sig.reserve(rows.size());
    for (const ElementRow& row : rows) sig.emplace_back(row.element, row.label);
    _legend_sig = std::move(sig);

    const NamedTexts pathable = effective_path_columns(ctx);
    const Section& ui = config::UI_SETTINGS();
    std::vector<LegendItem> items;
    items.reserve(rows.size());
    for (ElementRow& row : rows) {
        const bool visible = ui.value<bool>(_key("_legend_" + row.element + "_visible"), true);
        _chart->set_element_visible(row.element, visible);
        _drawer->set_legend_visible(row.element, visible);
        LegendItem item;
        item.color_hex = chart_color(row.color_key);
        item.symbol = legend_symbol(row.element, row.color_key);
        item.visible = visible;
        item.value = element_value_str(ctx, row.element, params);
        if (has_name(pathable, row.element)) item.mode = _path_mode(row.element);
        item.name = std::move(row.element);
        item.label = std::move(row.label);
        items.push_back(std::move(item));
    }
    _drawer->set_legend(items, LegendOptions{.labelable = true});
    _legend_pin->set_items(items);
    _legend_pin->setVisible(_legend_pinned && !items.empty());
}

void BarChartPanel::_update_legend_values(const ChartParams* params) {
    if (!_drawer || !_legend_sig || _legend_sig->empty()) return;
    const ChartParams& frame = params ? *params : no_frame();
    const ElementContext ctx = _element_ctx();
    std::vector<std::pair<std::string, std::string>> values;
    values.reserve(_legend_sig->size());
    for (const auto& [name, label] : *_legend_sig) values.emplace_back(name, element_value_str(ctx, name, frame));
    chart_panel::push_legend_values(_drawer, _legend_pin, _legend_pinned, std::move(values));
}

// ---------------------------------------------------------------- handlers

void BarChartPanel::_on_legend_toggle(const std::string& name, bool visible) {
    if (_chart) _chart->set_element_visible(name, visible);
    chart_panel::store_legend_visibility(_legend_pin, name, _key("_legend_" + name + "_visible"), visible);
    if (_last_chart_params) _rerun();
}

void BarChartPanel::_on_pin_row_clicked(const std::string& name) {
    // The drawer's own row flow: it flips and restyles its row and reports back through
    // legend_toggled, so both views and the chart take one path.
    if (_drawer) _drawer->toggle_legend_row(name);
}

void BarChartPanel::_on_legend_pin_toggled(bool pinned) {
    _legend_pinned = pinned;
    config::UI_SETTINGS().put(_key("_legend_pinned"), _legend_pinned);
    config::save_config();
    if (_legend_pinned) {
        // The card was not kept current while unpinned: catch it up on the values the drawer
        // shows, those of the expiry in view.
        if (_last_chart_params) {
            const ChartParamsPtr view = expiry_params(_last_chart_params, _spec);
            _update_legend_values(view.get());
        } else {
            _update_legend_values(nullptr);
        }
    }
    chart_panel::show_pinned_card(_legend_pin, _legend_pinned);
    panel_log()->info("[EXPOSURE] {}: legend pin {}", PANEL_ID, _legend_pinned ? "on" : "off");
}

void BarChartPanel::_on_legend_labels_toggled(bool shown) {
    _level_labels_on = shown;
    config::UI_SETTINGS().put(_key("_level_labels"), _level_labels_on);
    config::save_config();
    if (_chart) _chart->set_level_tags_shown(_level_labels_on);
}

void BarChartPanel::_on_legend_mode_changed(const std::string& name, const std::string& mode) {
    if (_chart) _chart->set_level_display_mode(name, mode);
    config::UI_SETTINGS().put(_key("_pathmode_" + name), mode);
    config::save_config();
    if (_last_chart_params) _rerun();
}

// ---------------------------------------------------------------- chart traits

void BarChartPanel::_apply_chart_traits() {
    if (!_chart) return;
    const ElementContext ctx = _element_ctx();
    _chart->set_traits(_traits->flip_field.has_value(), flip_label(ctx), std::string(_traits->flip_color_key));
    const NamedTexts cols = effective_path_columns(ctx);
    const NamedTexts overlays = chart_path_columns(cols);
    _chart->set_path_columns(std::map<std::string, std::string, std::less<>>(overlays.begin(), overlays.end()));
    _chart->set_path_labels(path_labels(ctx));
    // An element with a path on the same day only draws a plain line on another expiry; its
    // stored choice stays for when a same-day view returns.
    for (const auto& [name, column] : pathable_columns(ctx))
        _chart->set_level_display_mode(name, has_name(cols, name) ? _path_mode(name) : std::string("line"));
}

std::string BarChartPanel::_path_mode(std::string_view name) const {
    return parse_path_mode(config::UI_SETTINGS().value<std::string>(_key("_pathmode_" + std::string(name)), "line"));
}

}  // namespace pelko
