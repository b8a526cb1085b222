/*
 * Keeps a private snapshot of the chart section and a hash map that points into it. Each find
 * first checks whether the store or its change count has moved and rebuilds both if so. The number
 * helpers read through the same shared index.
 */
#include "gui/theme/chart_settings_index.h"

#include <algorithm>
#include <cmath>

#include "config/config_manager.h"

namespace pelko {

void ChartSettingsIndex::refresh() {
    const Section* section = has_config_manager() ? &config::CHART_SETTINGS() : nullptr;
    if (_built && section == _section && (!section || section->generation() == _generation)) return;
    // Cleared before the snapshot is replaced, because the map's keys and pointers refer to memory
    // inside the old snapshot.
    _index.clear();
    _section = section;
    _built = true;
    if (!section) {
        _snapshot = Json::object();
        return;
    }
    // Read the count first: a change that lands during the copy moves it again.
    _generation = section->generation();
    _snapshot = section->snapshot();
    for (auto it = _snapshot.begin(); it != _snapshot.end(); ++it) _index.emplace(it.key(), &it.value());
}

const ChartSettingsIndex::Json* ChartSettingsIndex::find(std::string_view key) {
    refresh();
    auto it = _index.find(key);
    return it == _index.end() ? nullptr : it->second;
}

ChartSettingsIndex& chart_settings_index() {
    static ChartSettingsIndex index;
    return index;
}

std::optional<double> chart_setting_number(std::string_view key) {
    const auto* value = chart_settings_index().find(key);
    if (!value || !value->is_number()) return std::nullopt;
    const double v = value->get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

int chart_line_thickness() {
    const double thickness = chart_setting_number("line_thickness").value_or(1.0);
    // Truncated first, then held to the range: 2.9 gives 2, 0.4 gives 1 and 7 gives 3.
    return static_cast<int>(std::clamp(std::trunc(thickness), 1.0, 3.0));
}

}  // namespace pelko
