// The heatmap panel's drawer storage: what each row shows and what a user's change does, and the
// visual settings behind the rows (style, Latest Tick, strike side, the five sliders). The
// settings live in the configuration only; the chart reads its style and sliders itself.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "config/config_manager.h"
#include "gui/charts/heatmap_chart.h"
#include "gui/panels/chart_panel_parts.h"
#include "gui/panels/heatmap_panel.h"
#include "utils/text.h"

namespace pelko {

using namespace heatmap_spec;

namespace {

std::string upper(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// A drawer value's truth: a toggle hands back a bool.
bool truth_of(const DrawerValue& v) {
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
    if (const auto* d = std::get_if<double>(&v)) return *d != 0.0;
    if (const auto* s = std::get_if<std::string>(&v)) return *s == "On" || *s == "true";
    return false;
}

// A slider position as an integer; none for a value that is not a number.
std::optional<int> int_of(const DrawerValue& v) {
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    double d = 0.0;
    if (const auto* i = std::get_if<std::int64_t>(&v)) d = static_cast<double>(*i);
    else if (const auto* f = std::get_if<double>(&v)) d = *f;
    else if (const auto* b = std::get_if<bool>(&v)) d = *b ? 1.0 : 0.0;
    else return std::nullopt;
    if (!std::isfinite(d)) return std::nullopt;
    return static_cast<int>(std::trunc(std::clamp(d, lo, hi)));
}

}  // namespace

DrawerValue HeatmapPanel::_drawer_get(const std::string& key, const DrawerValue& default_value) const {
    if (key == "source") return _source_label(_spec.source);
    if (key == "weighting") return std::string(_spec.weighting == "oi" ? "OI" : "Vol");
    // The rows show what is displayed, not the intent.
    if (key == "expiration") return _token_of(_spec.category);
    if (key == "style") return _style_label();
    if (key == "latest_tick") return _latest_tick();
    if (key == "strike_position") {
        std::string side = _strike_position();
        side[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(side[0])));
        return side;
    }
    if (is_slider_key(key)) return std::int64_t{resolve_setting(_traits, PANEL_ID, key)};
    return default_value;
}

void HeatmapPanel::_drawer_set(const std::string& key, const DrawerValue& value) {
    if (key == "source") {
        const std::string label = drawer_text(value);
        std::optional<std::string> source;
        if (auto it = _source_labels.find(label); it != _source_labels.end()) {
            source = it->second;
        } else {
            // Before the first frame the list has no map yet: match the labels themselves.
            for (const Traits& t : HEATMAP_TRAITS)
                if (!t.internal && _source_label(t.key) == label) {
                    source = std::string(t.key);
                    break;
                }
        }
        if (source) _set_source(*source);
    } else if (key == "weighting") {
        _set_weighting(upper(drawer_text(value)) == "OI" ? "oi" : "vol");
    } else if (key == "expiration") {
        auto it = _expiry_labels.find(drawer_text(value));
        _set_category(it != _expiry_labels.end() ? it->second : "zero");
    } else if (key == "style") {
        _apply_style(drawer_text(value));
    } else if (key == "latest_tick") {
        const bool on = truth_of(value);
        config::UI_SETTINGS().put(_key("_latest_tick"), on);
        config::save_config();
        if (_heatmap_chart) _heatmap_chart->set_latest_tick(on);
    } else if (key == "strike_position") {
        const std::string side = ascii_lower(drawer_text(value));
        if (side != "left" && side != "right") return;
        config::UI_SETTINGS().put(_key("_strike_position"), side);
        config::save_config();
        if (_heatmap_chart) _heatmap_chart->set_strike_label_position(side);
    } else if (is_slider_key(key)) {
        const std::optional<int> v = int_of(value);
        if (!v) return;
        _put(_key("_" + key), *v);
        if (_heatmap_chart) _heatmap_chart->invalidate_render();
    }
}

// ---------------------------------------------------------------- visual settings

bool HeatmapPanel::_latest_tick() const {
    return chart_panel::stored_flag(_key("_latest_tick"), DEFAULT_LATEST_TICK);
}

std::string HeatmapPanel::_strike_position() const {
    const std::string side = config::UI_SETTINGS().value<std::string>(_key("_strike_position"), "left");
    return side == "right" ? side : "left";
}

std::string HeatmapPanel::_style_label() const {
    return std::string(style_label(resolved_style(PANEL_ID, config::CHART_SETTINGS())).value_or("Grid"));
}

void HeatmapPanel::_apply_style(const std::string& label) {
    const auto it = std::ranges::find(HEATMAP_STYLES, std::string_view(label), &HeatmapStyle::label);
    if (it == HEATMAP_STYLES.end()) return;
    _put(_key("_style"), std::string(it->id));
    if (_drawer) _drawer->refresh("style", label);
    _sync_mode_rows();
    // A change of sampling re-renders the surface; the chart decides from what it re-reads.
    if (_heatmap_chart) _heatmap_chart->invalidate_render();
}

void HeatmapPanel::_sync_slider_rows() {
    if (!_drawer) return;
    // The handles follow the source the chart is bound to now; nothing is written.
    for (const HeatmapSlider& s : HEATMAP_SLIDERS)
        _drawer->refresh(std::string(s.key), std::int64_t{resolve_setting(_traits, PANEL_ID, s.key)});
}

void HeatmapPanel::_sync_mode_rows() {
    if (!_drawer) return;
    const bool smooth = style_sampling(resolved_style(PANEL_ID, config::CHART_SETTINGS())) == "smooth";
    _drawer->set_row_visible("blur", smooth);
}

void HeatmapPanel::_put(const std::string& cfg_key, int value) {
    config::CHART_SETTINGS().put(cfg_key, value);
    config::set("CHART_SETTINGS", cfg_key, value);
}

void HeatmapPanel::_put(const std::string& cfg_key, const std::string& value) {
    config::CHART_SETTINGS().put(cfg_key, value);
    config::set("CHART_SETTINGS", cfg_key, value);
}

}  // namespace pelko
