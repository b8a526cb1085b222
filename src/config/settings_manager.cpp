/*
 * Turns requests from the main window into configuration values: a number is brought into its
 * allowed range, put into a section of the store, logged and handed to the matching callback. The
 * setters run these steps inside `guarded`, so a bad argument or a failing store or callback ends
 * as one error line and the caller carries on. The callback comes last and receives the value as
 * stored, not as requested. Futures and theme changes leave the store alone and reach only the log
 * and the callback.
 */
#include "config/settings_manager.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "config/config_manager.h"
#include "core/literal.h"
#include "core/logger.h"

namespace pelko {
namespace {

Logger log() {
    static Logger logger = get_logger("managers.settings_manager");
    return logger;
}

// Stops NaN and infinity before any arithmetic on them; the exception is meant to be caught by
// `guarded`, so the setting keeps its previous value.
double finite_number(double value) {
    if (!std::isfinite(value)) throw std::invalid_argument("cannot convert " + literal(value) + " to a number");
    return value;
}

// Truncation toward zero, then the inclusive bounds.
int whole_in_range(double value, int low, int high) {
    // The clamp works on doubles, before the cast, because casting a double outside the int range
    // is undefined behaviour. With bounds 0 and 60, 75.9 becomes 75 and then 60, and -0.5 becomes
    // 0.
    double whole = std::trunc(finite_number(value));
    return static_cast<int>(std::clamp(whole, static_cast<double>(low), static_cast<double>(high)));
}

// Runs one operation; any failure becomes its error line and the operation returns normally.
template <typename F>
void guarded(const char* error_prefix, F&& body) {
    // Callbacks run inside body too, so an exception from one is logged under the setter's prefix
    // when the value has already been stored; nothing is rolled back.
    try {
        body();
    } catch (const std::exception& e) {
        log()->error("[SETTINGS] {}: {}", error_prefix, e.what());
    } catch (...) {
        log()->error("[SETTINGS] {}: unknown error", error_prefix);
    }
}

// With save the value goes through the store's `set`, addressed by section name; without it the
// value is put straight into the section object.
void store_value(ConfigManager& store, Section& section, const char* key, const config::Json& value, bool save) {
    if (save)
        store.set(section.name(), key, value);
    else
        section.put(key, value);
}

}  // namespace

SettingsManager::SettingsManager() : _store(nullptr) {}
SettingsManager::SettingsManager(ConfigManager& store) : _store(&store) {}

ConfigManager& SettingsManager::store() const { return _store ? *_store : config_manager(); }

void SettingsManager::set_refresh_rate(double value_seconds, bool save) {
    guarded("Failed to set refresh rate", [&] {
        int value = whole_in_range(value_seconds, 0, 60);
        store_value(store(), store().REFRESH_SETTINGS, "default_interval_seconds", value, save);
        // Only the log line depends on a change; storing and the callback happen on every call.
        // The remembered rate starts empty, so the first call logs whatever the value.
        if (_last_refresh_rate != value) {
            log()->info("[SETTINGS] Refresh rate set to {}s", value);
            _last_refresh_rate = value;
        }
        if (on_refresh_rate_changed) on_refresh_rate_changed(value);
    });
}

void SettingsManager::set_strike_range(double value, bool save) {
    guarded("Failed to set strike range", [&] {
        // The argument counts tens: 12.7 becomes 12 and is stored and reported as 120, so the
        // possible results run from 10 to 2000.
        int strikes = whole_in_range(value, 1, 200) * 10;
        store_value(store(), store().APP_SETTINGS, "strike_range", strikes, save);
        if (on_strike_range_changed) on_strike_range_changed(strikes);
    });
}

void SettingsManager::set_bar_style(bool rounded) {
    guarded("Failed to set bar style", [&] {
        store().CHART_SETTINGS.put("bar_rounded_caps", rounded);
        log()->info(rounded ? "[SETTINGS] Bar style set to rounded" : "[SETTINGS] Bar style set to square");
        if (on_bar_style_changed) on_bar_style_changed(rounded);
    });
}

void SettingsManager::set_line_thickness(double thickness) {
    guarded("Failed to set line thickness", [&] {
        int value = whole_in_range(thickness, 1, 3);
        store().CHART_SETTINGS.put("line_thickness", value);
        log()->info("[SETTINGS] Line thickness set to {}px", value);
        if (on_line_thickness_changed) on_line_thickness_changed(value);
    });
}

void SettingsManager::set_bar_fill(double fill_pct) {
    guarded("Failed to set bar fill", [&] {
        int value = whole_in_range(fill_pct, config::BAR_FILL_PCT_MIN, config::BAR_FILL_PCT_MAX);
        store().CHART_SETTINGS.put("bar_fill_pct", value);
        log()->info("[SETTINGS] Bar thickness set to {}%", value);
        if (on_bar_fill_changed) on_bar_fill_changed(value);
    });
}

void SettingsManager::toggle_futures(bool enabled) {
    guarded("Failed to toggle futures", [&] {
        // The enabled state is not written to the store; it is remembered here just to keep
        // repeated calls from logging again, while the callback still runs each time.
        if (_last_futures_enabled != enabled) {
            log()->info(enabled ? "[SETTINGS] Futures conversion enabled" : "[SETTINGS] Futures conversion disabled");
            _last_futures_enabled = enabled;
        }
        if (on_futures_toggled) on_futures_toggled(enabled);
    });
}

void SettingsManager::update_grid(double alpha) {
    guarded("Failed to update grid", [&] {
        // Stays fractional, unlike the whole-number settings: 0.73 becomes 0.5. The finite check
        // has to come first because clamp would pass NaN through.
        double value = std::clamp(finite_number(alpha), 0.0, 0.5);
        store().CHART_SETTINGS.put("grid_alpha", value);
        log()->debug("[SETTINGS] Grid updated: alpha={}", literal(value));
        if (on_grid_changed) on_grid_changed(value);
    });
}

void SettingsManager::preview_theme(const std::string& theme_name) {
    guarded("Failed to preview theme", [&] {
        log()->info("[SETTINGS] Previewing theme: {}", theme_name);
        if (on_theme_changed) on_theme_changed(theme_name);
    });
}

void SettingsManager::save_all_settings() {
    guarded("Failed to save settings", [&] {
        store().save();
        log()->info("[SETTINGS] All settings saved");
        // Reached only if `save` did not throw, so a failed save never reports success.
        if (on_settings_saved) on_settings_saved();
    });
}

void SettingsManager::set_snapshot_interval(double seconds, bool save) {
    guarded("Failed to set snapshot interval", [&] {
        // The configuration's one rule: a value the recorder is not sized for never gets stored.
        const int value = config::snapshot_interval_choice(seconds);
        store_value(store(), store().HISTORY_SETTINGS, "snapshot_interval_seconds", value, save);
        if (on_snapshot_interval_changed) on_snapshot_interval_changed(value);
    });
}

void SettingsManager::reload_config() {
    guarded("Failed to reload config", [&] {
        // Runs none of the change callbacks, so whoever needs the reloaded values must read them
        // afterwards.
        store().reload();
        log()->info("[SETTINGS] Configuration reloaded");
    });
}

int SettingsManager::get_current_snapshot_interval() const {
    // Not wrapped in `guarded`: an exception from the lookup would reach the caller. The 10 is the
    // fallback passed along with the key.
    return store().HISTORY_SETTINGS.value<int>("snapshot_interval_seconds", 10);
}

}  // namespace pelko
