#pragma once
// Test access to the main window's private session state and handlers.

#include "gui/window/main_window.h"

namespace pelko {

struct MainWindowProbe {
    // ---- session objects
    static InstrumentConfig remembered_instrument(std::string_view feed) { return MainWindow::_remembered_instrument(feed); }
    static auto& history(MainWindow& w) { return w.history; }
    static auto& ibkr(MainWindow& w) { return w.ibkr; }
    static auto& calculator(MainWindow& w) { return w.calculator; }
    static auto& connection_mgr(MainWindow& w) { return w.connection_mgr; }
    static auto& retired(MainWindow& w) { return w._retired_connection_mgrs; }
    static auto& coordinator(MainWindow& w) { return w.data_coordinator; }
    static auto& settings(MainWindow& w) { return w.settings_ctrl; }
    static auto& history_ctrl(MainWindow& w) { return w.history_ctrl; }
    static auto& data_worker(MainWindow& w) { return w.data_worker; }
    static auto& live_ctrl(MainWindow& w) { return w.live_ctrl; }
    static auto& strike_view(MainWindow& w) { return w._strike_view; }
    static auto& instrument(MainWindow& w) { return w._instrument; }

    // ---- state
    static auto& is_live_mode(MainWindow& w) { return w.is_live_mode; }
    static auto& futures_enabled(MainWindow& w) { return w.futures_enabled; }
    static auto& last_snapshot(MainWindow& w) { return w.last_snapshot; }
    static auto& has_received_live_data(MainWindow& w) { return w._has_received_live_data; }
    static auto& auto_live_pending(MainWindow& w) { return w._auto_live_pending; }
    static auto& expiry_fetched_live(MainWindow& w) { return w._expiry_fetched_live; }
    static auto& day_open_pending(MainWindow& w) { return w._day_open_pending; }
    static auto& switching(MainWindow& w) { return w._switching_instrument; }
    static auto& precomputed_wired(MainWindow& w) { return w._precomputed_wired; }
    static auto& strike_overrides(MainWindow& w) { return w._panel_strike_overrides; }
    static auto& time_overrides(MainWindow& w) { return w._panel_time_overrides; }
    static auto& pending_refresh_rate(MainWindow& w) { return w.pending_refresh_rate; }
    static auto& pending_slider_pos(MainWindow& w) { return w._pending_slider_pos; }
    static auto& last_available_strikes(MainWindow& w) { return w._last_available_strikes; }
    static auto& prewarm_indices(MainWindow& w) { return w._prewarm_indices; }
    static auto& empty_state_offered(MainWindow& w) { return w._empty_state_offered; }

    // ---- timers
    static QTimer& debounce(MainWindow& w) { return w.slider_debounce_timer; }
    static QTimer& scrub_throttle(MainWindow& w) { return w._scrub_throttle; }
    static QTimer& curve_timer(MainWindow& w) { return w._curve_render_timer; }
    static QTimer& prewarm_timer(MainWindow& w) { return w._prewarm_timer; }
    static QTimer& update_check_timer(MainWindow& w) { return w._update_check_timer; }

    // ---- chrome
    static auto& workspace(MainWindow& w) { return w.workspace; }
    static auto& top_bar(MainWindow& w) { return w.top_control_bar; }
    static auto& time_slider(MainWindow& w) { return w.time_slider; }
    static auto& status_label(MainWindow& w) { return w._status_label; }
    static auto& connect_button(MainWindow& w) { return w.connect_button; }
    static auto& overlay(MainWindow& w) { return w.empty_state_overlay; }

    // ---- handlers
    static void setup_callbacks(MainWindow& w) { w._setup_manager_callbacks(); }
    static void release_coordinator(DataCoordinator& c) { MainWindow::_release_coordinator(c); }
    static bool release_feed(MainWindow& w) { return w._release_feed(); }
    static void refresh_rate_slider(MainWindow& w, int s) { w._on_refresh_rate_slider_changed(s); }
    static void apply_refresh_rate(MainWindow& w) { w._apply_refresh_rate_change(); }
    static void on_feed_stale(MainWindow& w, std::optional<UtcTime> since) { w._on_feed_stale(since); }
    static void on_futures_disabled(MainWindow& w) { w._on_futures_disabled(); }
    static bool weekly_gex_in_memory(MainWindow& w) { return w._weekly_gex_in_memory(); }
    static void live_snapshot(MainWindow& w, const DataPackagePtr& p) { w._on_live_snapshot_ready(p); }
    static void first_live_data(MainWindow& w) { w._on_first_live_data(); }
    static void precomputed(MainWindow& w, const DataPackagePtr& p, const FeedConnectionManager* from) {
        w._on_precomputed_snapshot(p, from);
    }
    static void row_recorded(MainWindow& w, std::optional<UtcTime> ts) { w._on_row_recorded(ts); }
    static void curves_ready(MainWindow& w) { w._on_curves_ready(); }
    static void do_curve_render(MainWindow& w) { w._do_curve_render(); }
    static void new_trading_day(MainWindow& w, TradingDay d) { w._on_new_trading_day(d); }
    static void slider_moved(MainWindow& w, int p) { w._on_slider_moved(p); }
    static void apply_slider_position(MainWindow& w) { w._apply_slider_position(); }
    static void prewarm(MainWindow& w) { w._prewarm_scrub_caches(); }
    static void prewarm_next(MainWindow& w) { w._prewarm_next_snapshot(); }
    static void switch_instrument(MainWindow& w, const InstrumentConfig& i, bool reconnect) {
        w._switch_instrument(i, reconnect);
    }
    static void feed_changed(MainWindow& w, const std::string& feed) { w._on_feed_setting_changed(feed); }
    static void sessions_deleted(MainWindow& w) { w._on_sessions_deleted(); }
    static std::string dte_label(const std::optional<std::string>& e, std::optional<UtcTime> at,
                                 const MarketSession& s) {
        return MainWindow::_dte_label(e, at, s);
    }
    static std::optional<DriftInfo> drift(std::optional<double> d, std::optional<FuturesTransform> t,
                                          std::optional<double> spot, std::optional<double> fut, bool pending) {
        return MainWindow::_build_drift_info_from_snapshot(d, t, spot, fut, pending);
    }
    static void live_status(MainWindow& w, std::optional<std::string> reason, std::optional<UtcTime> at) {
        w._update_live_status(std::move(reason), at);
    }

    // ---- window construction, bar toggles, geometry
    // (chrome: more probe accessors here)

    // ---- status bar and connect button
    // (status bar: more probe accessors here)

    // ---- instrument menu, slider and wheel routing
    // (routing: more probe accessors here)

    // ---- settings and appearance routing, onboarding, About
    // (settings and onboarding: more probe accessors here)
    static auto& settings_dialog(MainWindow& w) { return w._settings_dialog; }
    static auto& about_dialog(MainWindow& w) { return w._about_dialog; }
    static auto& recolor_timer(MainWindow& w) { return w._panel_recolor_timer; }
    static auto& recolor_pending(MainWindow& w) { return w._panel_recolor_pending; }
    static auto& demo_badge_active(MainWindow& w) { return w._demo_badge_active; }
    static auto& dismiss_anim(MainWindow& w) { return w._dismiss_anim; }
    static auto& run_dialog(MainWindow& w) { return w._run_dialog; }
    // The toolbars the dock area lies between.
    static auto& dock_top_toolbar(MainWindow& w) { return w._control_toolbar; }
    static auto& dock_bottom_toolbar(MainWindow& w) { return w._slider_toolbar; }
    static void prebuild_settings_dialog(MainWindow& w) { w._prebuild_settings_dialog(); }
    static void settings_clicked(MainWindow& w) { w._on_settings_clicked(); }
    static void settings_saved(MainWindow& w, const SavedSettings& s) { w._on_settings_saved(s); }
    static void factory_reset_done(MainWindow& w) { w._on_factory_reset_done(); }
    static void data_coloring_changed(MainWindow& w) { w._on_data_coloring_changed(); }
    static void recolor_labels(MainWindow& w) { w._recolor_panel_labels(); }
    // The recolour cool-down ends now: the timer stops and its timeout's work runs.
    static void end_recolor_cooldown(MainWindow& w) {
        if (!w._panel_recolor_timer || !w._panel_recolor_timer->isActive()) return;
        w._panel_recolor_timer->stop();
        w._recolor_panel_labels();
    }
    static void app_theme_changed(MainWindow& w, const std::string& t) { w._on_app_theme_changed(t); }
    static void theme_applied(MainWindow& w, const std::string& t) { w._on_theme_applied(t); }
    static void bar_style_applied(MainWindow& w, bool r) { w._on_bar_style_applied(r); }
    static void bar_fill_applied(MainWindow& w, int pct) { w._on_bar_fill_applied(pct); }
    static void line_thickness_applied(MainWindow& w, int px) { w._on_line_thickness_applied(px); }
    static void grid_applied(MainWindow& w, double a) { w._on_grid_applied(a); }
    static void futures_applied(MainWindow& w, bool on) { w._on_futures_applied(on); }
    static void forget_panel_view(MainWindow& w, const std::string& id) { w.forget_panel_view(id); }
    static void show_empty_state(MainWindow& w) { w._show_empty_state(); }
    static void hide_empty_state(MainWindow& w) { w._hide_empty_state(); }
    static QRect dock_area_rect(const MainWindow& w) { return w._dock_area_rect(); }
    static void empty_state_dismissed(MainWindow& w) { w._on_empty_state_dismissed(); }
    static void sample_downloaded(MainWindow& w, const std::string& p) { w._on_sample_downloaded(p); }
    static void fly_to_home(MainWindow& w, QWidget* source, std::function<void()> landed = {}) {
        w._animate_fly_to_home(source, std::move(landed));
    }
    static void show_demo_badge(MainWindow& w) { w._show_demo_badge(); }
    static void remove_demo_badge(MainWindow& w) { w._remove_demo_badge(); }
    static void home_clicked(MainWindow& w) { w._on_home_button_clicked(); }
    static void prebuild_about(MainWindow& w) { w._prebuild_about_dialog(); }
    static void about_try_demo(MainWindow& w) { w._on_about_try_demo(); }

    // ---- screenshot, update notice
    // (services: more probe accessors here)
};

}  // namespace pelko
