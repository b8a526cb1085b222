#pragma once
// The facade through which the main window changes display, chart and recording settings: it
// brings a requested value into range, stores it in its configuration section, logs the change
// and hands the stored value back through a callback. GUI thread only.

#include <functional>
#include <optional>
#include <string>

namespace pelko {

class ConfigManager;

class SettingsManager final {
public:
    // Works on the process-wide configuration store.
    SettingsManager();
    // Works on `store` (tests, or a window built around its own store).
    explicit SettingsManager(ConfigManager& store);

    std::function<void(int)> on_refresh_rate_changed;
    std::function<void(int)> on_strike_range_changed;
    std::function<void(bool)> on_bar_style_changed;
    std::function<void(int)> on_line_thickness_changed;
    std::function<void(int)> on_bar_fill_changed;
    std::function<void(bool)> on_futures_toggled;
    std::function<void(double)> on_grid_changed;
    std::function<void(const std::string&)> on_theme_changed;
    std::function<void()> on_settings_saved;
    std::function<void(int)> on_snapshot_interval_changed;

    // Whole-number arguments are truncated toward zero, then clamped; a value that is not a
    // finite number is refused with the operation's error line.
    void set_refresh_rate(double value_seconds, bool save = true);
    void set_strike_range(double value, bool save = false);
    void set_bar_style(bool rounded);
    void set_line_thickness(double thickness);
    void set_bar_fill(double fill_pct);
    void toggle_futures(bool enabled);
    void update_grid(double alpha);
    void preview_theme(const std::string& theme_name);
    void save_all_settings();
    void set_snapshot_interval(double seconds, bool save = true);
    void reload_config();
    int get_current_snapshot_interval() const;

private:
    ConfigManager* _store;  // null: the process-wide store, looked up at each call
    std::optional<int> _last_refresh_rate;
    std::optional<bool> _last_futures_enabled;

    ConfigManager& store() const;
};

}  // namespace pelko
