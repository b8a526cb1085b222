// The time-series panel's legend: rows in the drawer and on the pinned card, built when the
// legend signature changes and otherwise restyled in place, their live values and sign colours,
// and the row, card and PIN handlers.
#include <cmath>
#include <algorithm>
#include <utility>

#include "config/config_manager.h"
#include "gui/charts/timeseries_family_chart.h"
#include "gui/number_format.h"
#include "gui/panels/chart_legend_pin.h"
#include "gui/panels/chart_panel_parts.h"
#include "gui/panels/timeseries_panel_base.h"
#include "gui/theme/chart_colors.h"
#include "managers/chart_params.h"

namespace pelko {

namespace {

// A handler that runs before any frame reads a frame without data.
const ChartParamsPtr& no_frame() {
    static const ChartParamsPtr empty = ChartParams::keyless();
    return empty;
}

// The newest value of column `column`; none when the series is empty, the row is too short, or
// the value is missing or not a number.
std::optional<double> newest(const TimeseriesRowsPtr& series, std::size_t column) {
    if (!series || series->empty()) return std::nullopt;
    const std::optional<double> v = series->back().field(column);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::ranges::find(list, item) != list.end();
}

}  // namespace

std::string price_with_commas(double value) {
    std::string text = format_fixed(std::fabs(value), 1);
    const std::size_t point = text.find('.');
    for (std::size_t i = point == std::string::npos ? text.size() : point; i > 3; i -= 3) text.insert(i - 3, ",");
    return (value < 0.0 && text.find_first_not_of("0.,") != std::string::npos ? "-" : "") + text;
}

std::string timeseries_value_text(const LegendElement& element, double v, const FuturesTransform& xf) {
    if (!std::isfinite(v)) return {};
    // A value that overflows on the way to the display shows empty, as a missing one does.
    return finite_or(std::string(), [&]() -> std::string {
        const std::string& fmt = element.value_fmt;
        if (fmt == "pct") {
            if (v == 0.0 && (element.name == "spot" || element.name == "iv")) return {};
            return format_fixed(v * 100.0, 1) + "%";
        }
        if (fmt == "price") {
            if (v == 0.0) return {};
            return price_with_commas(xf.to_display(v));
        }
        if (fmt == "raw") return (std::signbit(v) ? "-" : "+") + format_fixed(std::fabs(v), 3);
        if (fmt == "money") return _fmt_money(v);
        return {};
    });
}

const LegendElement* TimeseriesPanelBase::_element(const std::string& name) const {
    for (const LegendElement& e : _traits.legend_elements)
        if (e.name == name) return &e;
    return nullptr;
}

// ---------------------------------------------------------------- rows and values

void TimeseriesPanelBase::_refresh_legend(const ChartParamsPtr& chart_params) {
    if (!_chart || !_drawer) return;
    const std::vector<LegendElement>& elems = _traits.legend_elements;
    std::string sig = _legend_signature();

    if (_legend_sig == sig) {
        // Colours follow the theme, the user's colour choices and the live sign; both views skip
        // the rows whose style is unchanged.
        ChartLegendPin::Styles styles;
        styles.reserve(elems.size());
        for (const LegendElement& e : elems)
            styles.push_back({e.name, {LegendColor(_element_color(e.name, chart_params)), e.symbol}});
        _drawer->update_legend_styles(styles);
        _legend_pin->update_styles(styles);
        return;
    }

    _legend_sig = std::move(sig);
    std::vector<LegendItem> items;
    items.reserve(elems.size());
    for (const LegendElement& e : elems) {
        const bool visible = _stored_flag(_key("_legend_" + e.name + "_visible"), true);
        _chart->set_element_visible(e.name, visible);
        _drawer->set_legend_visible(e.name, visible);
        items.push_back(LegendItem{.name = e.name,
                                   .label = e.label,
                                   .color_hex = _element_color(e.name, chart_params),
                                   .symbol = e.symbol,
                                   .visible = visible,
                                   .value = _element_value_str(e.name, chart_params),
                                   .mode = std::nullopt});
    }
    _drawer->set_legend(items);
    _legend_pin->set_items(items);
    _legend_pin->setVisible(_legend_pinned && !items.empty());
}

void TimeseriesPanelBase::_update_legend_values(const ChartParamsPtr& chart_params) {
    if (!_drawer || !_legend_sig || _legend_sig->empty()) return;
    const std::vector<LegendElement>& elems = _traits.legend_elements;
    std::vector<std::pair<std::string, std::string>> values;
    values.reserve(elems.size());
    for (const LegendElement& e : elems) values.emplace_back(e.name, _element_value_str(e.name, chart_params));
    chart_panel::push_legend_values(_drawer, _legend_pin, _legend_pinned, std::move(values));
}

std::string TimeseriesPanelBase::_element_color(const std::string& name, const ChartParamsPtr& cp) {
    const LegendElement* elem = _element(name);
    if (!elem) return "#ffffff";
    const std::string identity = chart_color(elem->color_key);
    const bool sign_mode = _traits.render_mode == "signed" || _traits.render_mode == "bars";
    const bool sign_colored = sign_mode && contains(_traits.sign_colored, name) &&
                              (elem->value_fmt == "money" || elem->value_fmt == "raw");
    if (!sign_colored) return identity;
    const std::optional<double> v = newest(_resolve_series(cp), elem->column);
    if (!v) return identity;
    // Zero counts as positive, as the chart paints it.
    const char* key = *v >= 0.0 ? "data_positive_color" : "data_negative_color";
    return config::CHART_SETTINGS().value<std::string>(key, identity);
}

std::string TimeseriesPanelBase::_element_value_str(const std::string& name, const ChartParamsPtr& cp) {
    const TimeseriesRowsPtr series = _resolve_series(cp);
    if (!series || series->empty()) return {};
    const LegendElement* elem = _element(name);
    if (!elem) return {};
    const std::optional<double> v = newest(series, elem->column);
    if (!v) return {};
    const ChartParams& frame = cp ? *cp : *no_frame();
    return timeseries_value_text(*elem, *v, frame.futures.futures_transform.value_or(IDENTITY_TRANSFORM));
}

// ---------------------------------------------------------------- handlers

void TimeseriesPanelBase::_on_legend_toggle(const std::string& name, bool visible) {
    if (_chart) _chart->set_element_visible(name, visible);
    chart_panel::store_legend_visibility(_legend_pin, name, _key("_legend_" + name + "_visible"), visible);
}

void TimeseriesPanelBase::_on_pin_row_clicked(const std::string& name) {
    // The drawer's own row flow: it flips and restyles its row and reports back through
    // legend_toggled, so both views, the chart and the store take one path.
    if (_drawer) _drawer->toggle_legend_row(name);
}

void TimeseriesPanelBase::_on_legend_pin_toggled(bool pinned) {
    _legend_pinned = pinned;
    config::UI_SETTINGS().put(_key("_legend_pinned"), _legend_pinned);
    config::save_config();
    if (_legend_pinned) _update_legend_values(_last_chart_params ? _last_chart_params : no_frame());
    chart_panel::show_pinned_card(_legend_pin, _legend_pinned);
}

}  // namespace pelko
