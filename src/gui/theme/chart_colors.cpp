/*
 * Looks up an appearance key first in the settings index and then in the current theme's defaults,
 * and copies theme defaults into CHART_SETTINGS. Both writers, reconcile_chart_defaults and
 * apply_chart_defaults, skip the keys named in the override list, so a theme change leaves the
 * user's choices as they are. The colour helpers further down go through chart_color, which means
 * they follow the same order of lookup. Reported keys are held in one process-wide set.
 */
#include "gui/theme/chart_colors.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "gui/theme/chart_settings_index.h"
#include "gui/theme/theme_manager.h"
#include "config/config_manager.h"
#include "core/logger.h"

namespace pelko {

namespace {

using Json = nlohmann::ordered_json;

Logger log() { return get_logger("gui.theme_manager"); }

std::unordered_set<std::string, TransparentStringHash, std::equal_to<>>& warned_keys() {
    static std::unordered_set<std::string, TransparentStringHash, std::equal_to<>> keys;
    return keys;
}

// Logs once per key: the lookup runs per frame, and one line says all there is to say.
void warn_once(std::string_view key, std::string_view why) {
    // The transparent hash lets the view be looked up as it is; the key is copied into the set
    // only on its first report.
    auto& seen = warned_keys();
    if (seen.find(key) != seen.end()) return;
    seen.emplace(key);
    log()->error("[THEME] {}: '{}'", why, key);
}

// A stored JSON null counts as not set, so the callers fall through to the theme's default. The
// pointer leads into the index's snapshot and lasts only until the settings change, so callers
// copy the value out.
const Json* stored(std::string_view key) {
    const Json* v = chart_settings_index().find(key);
    return (v && !v->is_null()) ? v : nullptr;
}

}  // namespace

const ChartDefaults& get_chart_defaults(std::string_view theme_id) {
    return get_theme_manager().get_chart_defaults(theme_id);
}

// Accepts any JSON kind and logs nothing, whereas chart_color insists on text. This suits
// opacities and line styles as well as colours.
Json chart_value(std::string_view key) {
    if (const Json* v = stored(key)) return *v;
    const Json* d = get_theme_manager().get_current_theme().chart_defaults().find(key);
    return (d && !d->is_null()) ? *d : Json();
}

std::string chart_color(std::string_view key) {
    if (const Json* v = stored(key)) {
        if (v->is_string()) return v->get_ref<const std::string&>();
        // A hand-edited value of another kind cannot be drawn; the theme's default stands in.
        warn_once(key, "Chart appearance key does not hold a colour text");
    }
    ThemeManager& tm = get_theme_manager();
    const Theme& theme = tm.get_current_theme();
    if (const Json* d = theme.chart_defaults().find(key); d && d->is_string()) return d->get_ref<const std::string&>();
    // Both warnings share one set of keys: a key already reported for holding the wrong kind is
    // not reported a second time here.
    warn_once(key, "Unknown chart appearance key");
    return theme.get_color("text_primary");
}

std::set<std::string> appearance_overrides() {
    std::set<std::string> out;
    if (!has_config_manager()) return out;
    Json list = config::CHART_SETTINGS().get(APPEARANCE_OVERRIDES_KEY);
    // A hand-edited entry that is not a list counts as empty; non-text members are ignored.
    if (!list.is_array()) return out;
    for (const auto& item : list)
        if (item.is_string()) out.insert(item.get<std::string>());
    return out;
}

// Adds to the stored list and writes it back whole. Absent and empty keys are skipped, and a key
// already listed stays single: ["b"] marked with "a", "b" and nullopt becomes ["a","b"].
void mark_appearance_override(std::initializer_list<std::optional<std::string_view>> keys) {
    std::set<std::string> current = appearance_overrides();
    for (const auto& k : keys)
        if (k && !k->empty()) current.emplace(*k);
    Json list = Json::array();
    for (const auto& k : current) list.push_back(k);  // std::set is sorted by character code
    config::CHART_SETTINGS().put(APPEARANCE_OVERRIDES_KEY, std::move(list));
}

// Drops only the list. The stored values stay until the next reconcile or apply, which then treats
// those keys like the rest.
void clear_appearance_overrides() { config::CHART_SETTINGS().erase(APPEARANCE_OVERRIDES_KEY); }

// Brings the keys that are not overridden in step with the current theme and returns how many
// really changed. Stored keys that the defaults do not name are left alone, and save_config is not
// called here.
int reconcile_chart_defaults() {
    const std::set<std::string> keep = appearance_overrides();
    ThemeManager& tm = get_theme_manager();
    const ChartDefaults& defaults = tm.get_chart_defaults();
    Section& chart = config::CHART_SETTINGS();
    int changed = 0;
    chart.update([&](Json& data) {
        for (const auto& [key, value] : defaults) {
            if (keep.count(key)) continue;
            auto it = data.find(key);
            // Equal values are skipped so that the count, and the log line that depends on it,
            // reflect real differences; a key missing from the store counts as a change.
            if (it != data.end() && *it == value) continue;
            data[key] = value;
            ++changed;
        }
    });
    if (changed > 0)
        log()->info("[THEME] {} chart appearance key(s) set to the {} defaults", changed, tm.current_theme_id);
    return changed;
}

// Writes the theme's defaults over each key not overridden. With `save` false the settings still
// change, and only the call to save_config is left out. Unlike reconcile_chart_defaults, the count
// includes keys that already held the same value.
void apply_chart_defaults(std::string_view theme_id, bool save) {
    ThemeManager& tm = get_theme_manager();
    const ChartDefaults& defaults = tm.get_chart_defaults(theme_id);
    if (defaults.empty()) {
        log()->warn("[THEME] No chart defaults found for theme: {}", theme_id);
        return;
    }
    const std::set<std::string> keep = appearance_overrides();
    int updated = 0;
    config::CHART_SETTINGS().update([&](Json& data) {
        for (const auto& [key, value] : defaults) {
            if (keep.count(key)) continue;
            data[key] = value;
            ++updated;
        }
    });
    // The name serves the log only; the defaults were already chosen from `theme_id` above.
    const std::string name = theme_id.empty() ? tm.current_theme_id : std::string(theme_id);
    if (save) {
        if (config::save_config())
            log()->info("[THEME] Applied {} chart colors for: {}", updated, name);
        else
            log()->error("[THEME] Failed to save chart color defaults!");
    } else {
        log()->debug("[THEME] Preview: {} chart colors for: {}", updated, name);
    }
}

namespace detail {
void reset_chart_color_warnings() { warned_keys().clear(); }
}  // namespace detail

std::string data_color(bool positive) {
    return chart_color(positive ? "data_positive_color" : "data_negative_color");
}

std::string vrp_gradient_hex(double vrp, double lo, double hi, const QColor& under, const QColor& over) {
    const double span = hi - lo;
    // Written as a negation so that a NaN span also takes this exit, since every comparison with
    // NaN is false.
    if (!(span >= 0.001)) return over.name().toStdString();
    double t = (vrp - lo) / span;
    // The finite test comes before the clamp, so a NaN or infinite position becomes 0 and gives
    // `under`.
    t = std::isfinite(t) ? std::max(0.0, std::min(1.0, t)) : 0.0;
    // The cast drops the fraction: from 10 to 20 at t = 0.25 is 12.5, which gives 12.
    const auto channel = [t](int a, int b) { return static_cast<int>(a + (b - a) * t); };
    return QColor(channel(under.red(), over.red()), channel(under.green(), over.green()),
                  channel(under.blue(), over.blue()))
        .name()
        .toStdString();
}

std::string vrp_gradient_hex(double vrp, double lo, double hi) {
    return vrp_gradient_hex(vrp, lo, hi, QColor(QString::fromStdString(chart_color("vrp_bar_undervalued_color"))),
                            QColor(QString::fromStdString(chart_color("vrp_bar_overvalued_color"))));
}

}  // namespace pelko
