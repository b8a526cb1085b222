#pragma once
// A hash index over the process-wide chart settings, so that per-frame lookups of appearance
// keys are one probe instead of a walk through an ordered JSON object. The index is rebuilt only
// when the section's change count moves (or the store is replaced), so every lookup still sees
// the live settings. GUI thread only.

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>


namespace pelko {

class Section;

class ChartSettingsIndex final {
public:
    using Json = nlohmann::ordered_json;

    // The stored value of `key`, or null when the key is absent or no store is installed. The
    // pointer stays valid until the settings change.
    const Json* find(std::string_view key);

private:
    void refresh();

    const Section* _section = nullptr;
    std::uint64_t _generation = 0;
    bool _built = false;
    Json _snapshot;
    std::unordered_map<std::string_view, const Json*> _index;
};

// The one index of CHART_SETTINGS.
ChartSettingsIndex& chart_settings_index();

// A finite numeric chart setting; none when it is absent, not a number or not finite.
std::optional<double> chart_setting_number(std::string_view key);
// The user's "line_thickness" in whole px, 1..3; 1 when unusable.
int chart_line_thickness();

}  // namespace pelko
