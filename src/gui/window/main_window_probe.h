/*
 * Opens the main window's private members to tests through static functions that take the window
 * as an argument, so nothing is stored here. Accessors declared auto& hand back the member itself,
 * and a test that writes through one changes what the window's next step reads. Handler wrappers
 * call the window's method directly, without the signal or timer that would otherwise lead to it.
 * A test can therefore set state, run one step and read labels, timers or flags back in a fixed
 * order.
 */
#pragma once
// Test access to the main window's private chrome, view state and handlers.

#include <QLabel>
#include <QPushButton>

#include "gui/window/main_window.h"
#include "gui/window/main_window_onboarding.h"

namespace pelko {

// Reaching private members needs friendship from MainWindow, so the name and namespace here must
// match what the window declares. A renamed member breaks the build here.
struct MainWindowProbe {
    // ---- session objects
    static auto& retired(MainWindow& w) { return w._retired_connection_mgrs; }
    static auto& settings(MainWindow& w) { return w.settings_ctrl; }
    // Dereferences the window's pointer, so the host must exist before the call. Accessors that
    // return auto& give the pointer itself, which can be tested for null.
    static SessionHost& session_host(MainWindow& w) { return *w._session_host; }
    static auto& strike_view(MainWindow& w) { return w._strike_view; }

    // ---- state
    static auto& futures_enabled(MainWindow& w) { return w.futures_enabled; }
    // The frame that curve renders, resyncs and redraws without arguments start from. Setting it
    // to null makes those three return without drawing.
    static auto& last_snapshot(MainWindow& w) { return w.last_snapshot; }
    static auto& switching(MainWindow& w) { return w._switching_instrument; }
    // Values are strike counts, not slider units. The display step lowers them to the ceiling when
    // a live frame brings a new count, and passes them to the panels while the range is unlinked.
    static auto& strike_overrides(MainWindow& w) { return w._panel_strike_overrides; }
    static auto& time_overrides(MainWindow& w) { return w._panel_time_overrides; }
    static auto& pending_refresh_rate(MainWindow& w) { return w.pending_refresh_rate; }
    // An optional: slider_moved fills it and apply_slider_position empties it. A value left after
    // a move means the throttle was running and the position still waits.
    static auto& pending_slider_pos(MainWindow& w) { return w._pending_slider_pos; }
    // The display step skips its ceiling work when a live frame has this same count, so a test
    // that wants that work repeated must reset or change it first.
    static auto& last_available_strikes(MainWindow& w) { return w._last_available_strikes; }
    // Set by the first history load, even one without a session. Put back to false, it makes the
    // next load count as the first, which can offer the empty-state card again.
    static auto& empty_state_offered(MainWindow& w) { return w._empty_state_offered; }

    // ---- timers
    static QTimer& debounce(MainWindow& w) { return w.slider_debounce_timer; }
    // While it is active, slider_moved just stores the position and do_curve_render puts itself
    // off. Stop it to let the next move through at once.
    static QTimer& scrub_throttle(MainWindow& w) { return w._scrub_throttle; }
    // Started again by do_curve_render when a scrub is in progress, so an active timer after that
    // call shows the render was postponed.
    static QTimer& curve_timer(MainWindow& w) { return w._curve_render_timer; }
    static QTimer& prewarm_timer(MainWindow& w) { return w._prewarm_timer; }
    static QTimer& update_check_timer(MainWindow& w) { return w._update_check_timer; }

    // ---- chrome
    static auto& workspace(MainWindow& w) { return w.workspace; }
    static auto& top_bar(MainWindow& w) { return w.top_control_bar; }
    // The history handlers test this for null. Its timestamps and handle position feed the replay
    // steps, so a test that changes them changes which row is shown.
    static auto& time_slider(MainWindow& w) { return w.time_slider; }
    static auto& status_label(MainWindow& w) { return w._status_label; }
    static auto& connect_button(MainWindow& w) { return w.connect_button; }
    static auto& overlay(MainWindow& w) { return w.empty_state_overlay; }

    // ---- handlers
    static void refresh_rate_slider(MainWindow& w, int s) { w._on_refresh_rate_slider_changed(s); }
    static void apply_refresh_rate(MainWindow& w) { w._apply_refresh_rate_change(); }
    // A std::exception thrown by the redraw is caught and logged in the window, so a failed render
    // does not surface here as a throw.
    static void do_curve_render(MainWindow& w) { w._do_curve_render(); }
    // Ignored in live mode. In history, a move to 10 is applied at once and starts the throttle;
    // moves to 11 and 12 while it runs leave 12 pending, and 11 is never shown.
    static void slider_moved(MainWindow& w, int p) { w._on_slider_moved(p); }
    // Does nothing when no position is pending. Otherwise unwritten rows are dropped first, which
    // can shift the pending position, and the throttle starts before the row is shown.
    static void apply_slider_position(MainWindow& w) { w._apply_slider_position(); }
    static void switch_instrument(MainWindow& w, const InstrumentConfig& i, bool reconnect) {
        w._switch_instrument(i, reconnect);
    }
    static void feed_changed(MainWindow& w, const std::string& feed) { w._on_feed_setting_changed(feed); }
    static void sessions_deleted(MainWindow& w) { w._on_sessions_deleted(); }
    static std::string dte_label(const std::optional<std::string>& e, std::optional<UtcTime> at,
                                 const MarketSession& s) {
        // The namespace is spelled out because the bare name would find this wrapper itself, and
        // the call would recurse.
        return pelko::dte_label(e, at, s);
    }
    static std::optional<DriftInfo> drift(std::optional<double> d, std::optional<FuturesTransform> t,
                                          std::optional<double> spot, std::optional<double> fut, bool pending) {
        // Calls the same function the display step uses for the offset gauge, so the gauge's
        // numbers can be checked without a window.
        return drift_info_from_snapshot(d, t, spot, fut, pending);
    }
    // Two empty optionals are what the window itself passes when it returns to live while
    // connected.
    static void live_status(MainWindow& w, std::optional<std::string> reason, std::optional<UtcTime> at) {
        w._update_live_status(std::move(reason), at);
    }

    // ---- window construction, bar toggles, geometry
    static auto& control_toolbar(MainWindow& w) { return w._control_toolbar; }
    static auto& slider_toolbar(MainWindow& w) { return w._slider_toolbar; }
    static auto& spacer_toolbar(MainWindow& w) { return w._bottom_spacer_toolbar; }
    // Names the same member as ctrl_bar_toggle further down; the history toggle, both icon paths
    // and both toolbars also have two names each. A renamed member has to be changed in both
    // places.
    static auto& ctrl_toggle(MainWindow& w) { return w._ctrl_bar_toggle; }
    static auto& history_toggle(MainWindow& w) { return w._history_bar_toggle; }
    static auto& ctrl_icon_path(MainWindow& w) { return w._ctrl_bar_icon_path; }
    static auto& history_icon_path(MainWindow& w) { return w._history_bar_icon_path; }
    // Returned by value, so the mode can be read but not set here; set_history_mode changes it. A
    // const overload further down serves callers that hold a const window.
    static bool history_mode_active(MainWindow& w) { return w._history_mode_active; }
    static void ctrl_bar_clicked(MainWindow& w) { w._on_ctrl_bar_toggle_clicked(); }
    static void history_bar_clicked(MainWindow& w) { w._on_history_bar_toggle_clicked(); }
    // Restyles both toggles in one call, control bar first.
    static void style_toggles(MainWindow& w) {
        w._apply_ctrl_bar_toggle_style();
        w._apply_history_bar_toggle_style();
    }
    // Passes one argument and leaves the second to the window's default, whereas the history
    // handlers give both.
    static void set_history_mode(MainWindow& w, bool h) { w._set_history_mode(h); }
    // Qualified for the same reason as dte_label: the wrapper shares its name with the free
    // function. The icon wrapper below does likewise.
    static QString dimmed_history_color(const QColor& h, const QColor& bg) { return pelko::dimmed_history_color(h, bg); }
    static QIcon colored_icon(const QString& path, const QString& color) { return pelko::colored_icon(path, color); }
    static void update_edge_margins(MainWindow& w) { w._update_window_edge_margins(); }
    static void zero_toolbar_margins(MainWindow& w) { w._zero_toolbar_margins(); }
    // The caller owns the menu it gets back, as with QMainWindow's own method, and must delete it.
    static QMenu* popup_menu(MainWindow& w) { return w.createPopupMenu(); }
    static void restore_geometry(MainWindow& w, int width, int height) { w._restore_window_geometry(width, height); }
    static void save_geometry(MainWindow& w) { w._save_window_geometry(); }
    // This flag and the next are copies for reading. complete_first_show runs the closing step
    // directly, without waiting for the timer.
    static bool first_show_done(MainWindow& w) { return w._first_show_done; }
    static bool awaiting_first_geometry(MainWindow& w) { return w._awaiting_first_geometry; }
    static auto& first_show_timer(MainWindow& w) { return w._first_show_timer; }
    static auto& first_show_cover(MainWindow& w) { return w._first_show_cover; }
    static void complete_first_show(MainWindow& w) { w._complete_first_show(); }
    // A plain reference, unlike the two first-show flags above, so a test can set or clear it
    // before running the step that reads it.
    static bool& frame_fit_pending(MainWindow& w) { return w._frame_fit_pending; }
    static void apply_always_on_top(MainWindow& w) { w._apply_always_on_top(); }
    static QRect dock_area_rect(MainWindow& w) { return w._dock_area_rect(); }

    // ---- status bar and connect button
    static auto& status_bar(MainWindow& w) { return w.status_bar; }
    static auto& loading_bar(MainWindow& w) { return w.loading_bar; }
    // Takes a const window and returns a copy; the look itself is switched by the two look
    // functions below.
    static bool loading_bar_active(const MainWindow& w) { return w._loading_bar_active; }
    static auto& source_badge(MainWindow& w) { return w._source_badge; }
    static auto& version_label(MainWindow& w) { return w.version_label; }
    static auto& version_string(MainWindow& w) { return w._version_string; }
    static auto& screenshot_button(MainWindow& w) { return w.screenshot_button; }
    static auto& setup_button(MainWindow& w) { return w.setup_button; }
    static auto& ctrl_bar_toggle(MainWindow& w) { return w._ctrl_bar_toggle; }
    static auto& history_bar_toggle(MainWindow& w) { return w._history_bar_toggle; }
    static auto& ctrl_bar_icon_path(MainWindow& w) { return w._ctrl_bar_icon_path; }
    static auto& history_bar_icon_path(MainWindow& w) { return w._history_bar_icon_path; }
    static bool history_mode_active(const MainWindow& w) { return w._history_mode_active; }
    static auto& instrument_selector(MainWindow& w) { return w._instrument_selector; }
    static auto& inst_label(MainWindow& w) { return w._inst_label; }
    static auto& inst_sep(MainWindow& w) { return w._inst_sep; }
    static auto& inst_arrow(MainWindow& w) { return w._inst_arrow; }
    static auto& instrument_menu(MainWindow& w) { return w._instrument_menu; }
    static auto& instrument_actions(MainWindow& w) { return w._instrument_actions; }
    // These sizes are copied from the window's own constants at compile time, so tests compare
    // against the values in use and need no numbers of their own.
    static constexpr int sb_connect_w = MainWindow::SB_CONNECT_W;
    static constexpr int sb_connect_h = MainWindow::SB_CONNECT_H;
    static constexpr int sb_btn = MainWindow::SB_BTN;
    static constexpr int sb_icon = MainWindow::SB_ICON;
    static constexpr int sb_pad = MainWindow::SB_PAD;
    static constexpr int sb_spacing = MainWindow::SB_SPACING;
    static constexpr int sb_sep_h = MainWindow::SB_SEP_H;
    // Keeps the order of the window's array. The bytes are decoded as UTF-8, so labels with
    // characters outside ASCII come out whole.
    static std::vector<QString> connect_button_labels() {
        std::vector<QString> out;
        for (const char* l : MainWindow::CONNECT_BUTTON_LABELS) out.push_back(QString::fromUtf8(l));
        return out;
    }
    static void update_loading_bar(MainWindow& w, int v, const std::string& m) { w._update_loading_bar(v, m); }
    // One setter drives both looks, with true for active and false for idle; neither wrapper
    // passes a progress value or a message.
    static void loading_bar_active_look(MainWindow& w) { w._set_loading_bar_look(true); }
    static void loading_bar_idle_look(MainWindow& w) { w._set_loading_bar_look(false); }
    static void hide_loading_bar(MainWindow& w) { w._hide_loading_bar(); }
    // With no arguments this matches the window's call after a return to live. For a replayed day
    // the window passes false, a "Recorded" text and the feed.
    static void update_source_badge(MainWindow& w, std::optional<bool> live = std::nullopt,
                                    std::optional<std::string> detail = std::nullopt,
                                    std::optional<std::string> feed = std::nullopt) {
        w._update_source_badge(live, std::move(detail), std::move(feed));
    }
    static void apply_feed_ui_state(MainWindow& w) { w._apply_feed_ui_state(); }
    static void refresh_status_bar_theme(MainWindow& w) { w._refresh_status_bar_theme(); }
    static void size_connect_button(MainWindow& w) { w._size_connect_button(); }
    // Rebuilds the style sheet from the state already stored on the button and does not change
    // that state. A button without the property gives an empty state string; without a button
    // nothing happens.
    static void update_connect_button_style(MainWindow& w) {
        if (!w.connect_button) return;
        const QString state = w.connect_button->property("connect_state").toString();
        w.connect_button->setStyleSheet(connect_button_style(state));
    }
    static void set_connect_button(MainWindow& w, const char* text, const char* state) {
        w._set_connect_button(text, state);
    }
    static void update_version_label(MainWindow& w) {
        if (!w.version_label) return;
        // The text set next is HTML, so the format is fixed first and does not depend on Qt
        // guessing it from the content.
        w.version_label->setTextFormat(Qt::RichText);
        w.version_label->setText(version_label_html(w._version_string));
    }
    // Dereferenced like the session host, so the status line must have been built before this is
    // called.
    static StatusLine& status_line(MainWindow& w) { return *w._status_line; }
    // The store's answers the window reads (the rows unwritten, their give-up, the resumed news).
    static WindowStoreCalls& store_calls(MainWindow& w) { return w._store_calls; }
    static CloseQuestion& close_question(MainWindow& w) { return *w._close_question; }

    // ---- instrument menu, slider and wheel routing
    static QString entry_text(const std::string& symbol, const std::string& description, const QFontMetricsF& fm,
                              double column) {
        // Needs no window: the result depends on the texts, font metrics and column width passed
        // in.
        return instrument_entry_text(symbol, description, fm, column);
    }
    static void build_instrument_menu(MainWindow& w) { w._build_instrument_menu(); }
    // Takes the list from the caller, so a test can fill the menu with instruments of its own
    // choosing.
    static void fill_instrument_menu(MainWindow& w, const std::vector<InstrumentConfig>& list) {
        w._fill_instrument_menu(list);
    }
    static void instrument_selected(MainWindow& w, const std::string& id) { w._on_instrument_menu_selected(id); }
    static void update_instrument_selector(MainWindow& w, const std::string& s) { w._update_instrument_selector(s); }
    static void show_viewed_instrument(MainWindow& w) { w._show_viewed_instrument(); }
    static void refresh_rate_applied(MainWindow& w, int s) { w._on_refresh_rate_applied(s); }
    static void snapshot_interval_applied(MainWindow& w, int s) { w._on_snapshot_interval_applied(s); }
    // Change and release are separate handlers, so a drag is played as several changes followed by
    // one release. The time window pair below works the same way.
    static void strike_slider_changed(MainWindow& w, int v) { w._on_strike_range_slider_changed(v); }
    static void strike_slider_released(MainWindow& w) { w._on_strike_range_slider_released(); }
    static void time_window_changed(MainWindow& w, int s) { w._on_time_window_changed(s); }
    static void time_window_released(MainWindow& w) { w._on_time_window_released(); }
    // Addresses one panel by its id, while the slider handlers above take no panel id.
    static void panel_strike_step(MainWindow& w, const std::string& id, int step) { w._on_panel_strike_range_step(id, step); }
    static void panel_time_step(MainWindow& w, const std::string& id, int step) { w._on_panel_time_window_step(id, step); }
    // Gives the pointer itself, whereas forget_panel_view below calls through it and needs the
    // host to exist.
    static auto& workspace_host(MainWindow& w) { return w._workspace_host; }

    // ---- settings and appearance routing, onboarding, About
    static auto& settings_dialog(MainWindow& w) { return w._settings_dialog; }
    static auto& about_dialog(MainWindow& w) { return w._about_dialog; }
    static auto& recolor_timer(MainWindow& w) { return w._panel_recolor_timer; }
    static auto& recolor_pending(MainWindow& w) { return w._panel_recolor_pending; }
    static auto& demo_badge_active(MainWindow& w) { return w._demo_badge_active; }
    static auto& dismiss_anim(MainWindow& w) { return w._dismiss_anim; }
    // Hands out the member without calling it, so a test can look at it or replace it before a
    // step that uses it.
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
        // Without a running cool-down there is nothing to end, so no recolour happens; a missing
        // timer is treated the same way.
        if (!w._panel_recolor_timer || !w._panel_recolor_timer->isActive()) return;
        // Stopped before the work runs; left active, the timer would fire later and recolour the
        // labels a second time.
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
    // Goes to the workspace host, not to a method of the window.
    static void forget_panel_view(MainWindow& w, const std::string& id) { w._workspace_host->forget_panel_view(id); }
    // Shows the card directly, past the conditions the history load checks first: no stored
    // history, no held file, no other history files and a first load.
    static void show_empty_state(MainWindow& w) { w._onboarding->_show_empty_state(); }
    static void hide_empty_state(MainWindow& w) { w._onboarding->_hide_empty_state(); }
    static QRect dock_area_rect(const MainWindow& w) { return w._dock_area_rect(); }
    static void empty_state_dismissed(MainWindow& w) { w._onboarding->_on_empty_state_dismissed(); }
    static void sample_downloaded(MainWindow& w, const std::string& p) { w._onboarding->_on_sample_downloaded(p); }
    // The callback may be left out, which passes an empty function. It is moved on, so the
    // caller's copy is not kept here.
    static void fly_to_home(MainWindow& w, QWidget* source, std::function<void()> landed = {}) {
        w._onboarding->_animate_fly_to_home(source, std::move(landed));
    }
    static void show_demo_badge(MainWindow& w) { w._onboarding->_show_demo_badge(); }
    // The history load makes this same call just before it shows the empty-state card, so the
    // badge and the card do not appear together.
    static void remove_demo_badge(MainWindow& w) { w._onboarding->_remove_demo_badge(); }
    static void home_clicked(MainWindow& w) { w._onboarding->_on_home_button_clicked(); }
    static void prebuild_about(MainWindow& w) { w._onboarding->_prebuild_about_dialog(); }
    static void about_try_demo(MainWindow& w) { w._onboarding->_on_about_try_demo(); }

    // ---- screenshot, update notice
    static auto& ask_screenshot_path(MainWindow& w) { return w._ask_screenshot_path; }
    static auto& start_update_check(MainWindow& w) { return w._start_update_check; }
    static auto& exec_update_dialog(MainWindow& w) { return w._exec_update_dialog; }
    // Qualified because the wrapper has the free function's name. The grabbed pixmap comes from
    // the caller, so no screen grab is made here.
    static QImage screenshot_image(const MainWindow& w, const QPixmap& grabbed) { return pelko::screenshot_image(w, grabbed); }
    static void check_for_update(MainWindow& w) { w._check_for_update_notification(); }
    // Writing struct in the parameter type lets this header name UpdateInfo without its
    // definition; a caller that builds a value needs the full type. An empty optional carries no
    // update information.
    static void update_result(MainWindow& w, const std::optional<struct UpdateInfo>& info) { w._on_update_check_result(info); }
    static auto& update_available(MainWindow& w) { return w._update_available; }
    static auto& latest_version(MainWindow& w) { return w._latest_version; }
    // Returned by reference, so a test can clear it between cases that share one window.
    static auto& update_dialog_shown(MainWindow& w) { return w._update_dialog_shown_this_session; }
};

}  // namespace pelko
