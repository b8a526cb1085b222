#pragma once
// The application's one top-level window. It holds the session of one instrument on one feed
// (controllers/session.h) and the chrome around the workspace: toolbars, status bar, timeline,
// instrument menu, dialogs. It routes what the session reports to the workspace and the status
// bar, runs every frame through one display step to the panels, builds a new session on an
// instrument or feed switch, and shuts everything down in order on close.
//
// One class over several files, split by concern. The session's side: main_window_session.cpp
// (the session's host, the close), main_window_live.cpp (live frames on screen),
// main_window_history.cpp, main_window_switch.cpp, main_window_display.cpp,
// main_window_status.cpp (the live line's composition). The chrome: main_window_chrome.cpp
// (toolbars, margins, bar toggles, geometry and first show), main_window_status_bar.cpp (the
// status label is the window's, what it says and when is StatusLine's, status_line.h),
// main_window_routing.cpp (instrument menu, sliders, wheel zoom), main_window_settings.cpp
// (settings and appearance, onboarding, About), main_window_services.cpp (screenshot, update
// notice).
//
// The window holds no store, provider, coordinator, worker or connection manager: it reaches
// them through the session's public surface only. After a switch whose fallback rebuild failed
// too the window holds no session at all, and every step guards for that.
//
// `connect` and `disconnect` are the feed actions and hide QObject's functions of the same name
// inside this class: signal wiring here always says QObject::connect.
//
// GUI thread only; nothing is locked. Every slot that receives live frames or live reports
// catches, logs and lets the next frame flow.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QMainWindow>

#include <nlohmann/json.hpp>
#include <QPointer>
#include <QTimer>

#include "contract/feed_contract.h"
#include "contract/futures_transform.h"
#include "controllers/session.h"
#include "core/instruments.h"
#include "core/logger.h"
#include "core/market_clock.h"
#include "core/utc_time.h"
#include "data/history_files.h"
#include "gui/panels/panel_view.h"
#include "gui/window/instrument_widget.h"
#include "gui/window/close_question.h"
#include "gui/window/elided_label.h"
#include "gui/window/status_line.h"
#include "gui/window/window_text.h"
#include "gui/widgets/icon_label.h"
#include "gui/widgets/source_badge.h"
#include "gui/workspace/workspace.h"
#include "managers/chart_params.h"

class QAction;
class QIcon;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QThread;
class QToolBar;
class QToolButton;

namespace pelko {

class EmptyStateOverlay;
class SettingsDialog;
class SettingsManager;
class StrikeView;
class TimeSlider;
class TopControlBar;

struct MainWindowProbe;

// Module constants of the window.
inline constexpr int LOADING_BAR_HIDE_DELAY_MS = 1500;
inline constexpr int SCRUB_PREWARM_REFRESH_MS = 180000;
inline constexpr int DEBOUNCE_DELAY_MS = 500;
inline constexpr int UI_UPDATE_DELAY_MS = 100;
inline constexpr int SCRUB_THROTTLE_MS = 16;
inline constexpr int CURVE_RENDER_DELAY_MS = 50;

// The days-to-expiry label ("0DTE (Oct13)") of `expiration` ("YYYYMMDD") on the trading day of
// `at` (none: now) on `session`'s clock; empty without a valid expiry.
std::string dte_label(const std::optional<std::string>& expiration, std::optional<UtcTime> at,
                      const MarketSession& session);
// The drift gauge's payload: the frame's stored drift, else the futures price against the spot
// carried through `transform`; none when neither can be stated.
std::optional<DriftInfo> drift_info_from_snapshot(std::optional<double> futures_drift,
                                                  std::optional<FuturesTransform> transform,
                                                  std::optional<double> spot, std::optional<double> futures_price,
                                                  bool pending);

class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    // Runs `fn` once after `ms` milliseconds (the loading-bar hide, the prewarm kick-off, the
    // overlay's delayed show). Tests record the calls and run them when they choose.
    using Schedule = std::function<void(int ms, std::function<void()> fn)>;

    struct Options {
        // The history store's folder; none: the per-user "historical_data".
        std::optional<std::filesystem::path> data_dir;
        // The history store's "now"; empty: the system clock.
        WallClock wall_clock;
        // The data coordinator's clocks (a simulated day); empty: the system's.
        WallClock coordinator_wall_clock{};
        MonotonicClock coordinator_monotonic_clock{};
        // How long the history store waits for another program's lock on a day file; empty: the
        // store's own.
        std::optional<int> store_busy_timeout_ms{};
        // Empty: a single-shot QTimer with the window as context.
        Schedule schedule;
        // Whether init_ui opens the workspace's panels (tests of the session skip them).
        bool build_panels = true;
        // The question box (true: Ok) and the warning box; empty: QMessageBox.
        std::function<bool(const std::string& title, const std::string& text)> confirm;
        std::function<void(const std::string& title, const std::string& text)> warn;
    };

    // The window never opens shorter than this (nor shorter than its panels need).
    static constexpr int MIN_WINDOW_HEIGHT = 720;

    MainWindow();
    explicit MainWindow(Options options);
    ~MainWindow() override;

    // Connection worker threads still running, the current manager's first, then those of the
    // managers retired by switches, in retirement order.
    std::vector<QThread*> running_threads() const;
    // The session on screen; null only after a switch whose fallback rebuild failed too.
    Session* session() const { return _session.get(); }

    // ---- connection actions
    void toggle_connection();
    void connect();
    void disconnect();

    // ---- the display step
    void update_chart_display(const DataPackagePtr& snapshot);
    // The view's status: what the status line says while nothing passing is shown.
    void update_status(const std::string& main, const std::string& detail = {}, const std::string& status = {});
    // What a passing message is: the answer to the user's own press, or news (status_line.h).
    using Passing = StatusLine::Passing;
    // A message that stands for PASSING_STATUS_MS, then gives way to the view's status; the
    // status line's rules say when it ends early and when news waits (status_line.h).
    void show_passing_status(const std::string& main, const std::string& detail = {}, Passing kind = Passing::Answer);
    // Saves a picture of the window without its status bar and reports the result there.
    void take_screenshot();

    // ---- the stored day files
    void load_history_file(const std::filesystem::path& path);


    // ---- what the start-up reads and writes of the window
    // The saved window was maximized: the first show maximizes (the entry reads and clears it).
    bool pending_maximize() const { return _pending_maximize; }
    void clear_pending_maximize() { _pending_maximize = false; }
    // The first show has restored the saved layout at the final geometry.
    bool first_show_completed() const { return _first_show_completed; }
    // What the usage ping reports: "feed", "instrument" and "mode" (live, replay or idle).
    nlohmann::ordered_json usage_snapshot() const;
    // A newer version is known and its dialog opens now, so the periodic notice stays quiet.
    void set_update_notice(const std::optional<std::string>& latest_version);
    // Every finished version check, the start-up one and the periodic ones, ends here: About
    // reports the failure of the last one to finish (none is an answer that never came).
    void note_update_check(const std::optional<struct UpdateInfo>& update_info);
    TopControlBar* control_bar() const;

protected:
    // A user's close is refused at first: half a second later it goes on, or asks first when
    // recorded rows are still unwritten (close_question.h). The program's own closes go on at once.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Watches the window and the top bar's row: a new layout may change the window's minimum.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A screen update paints the charts' stale backdrops side by side with the other widgets.
    bool event(QEvent* event) override;

private:
    friend struct MainWindowProbe;

    // ---- the session and the workspace
    // What the session reports, routed to the chrome and the workspace.
    class SessionLink;
    // The store as the panels read it, re-made with the session.
    void _install_session(std::unique_ptr<Session> session);
    class WindowHost;
    // The empty-state card, the demo badge and the About dialog (main_window_onboarding.h).
    class Onboarding;
    // The last frame shown, shown again (a view change); nothing before the first.
    void update_chart_display();
    // The session's mode; false while the window holds no session.
    bool is_live_mode() const { return _session && _session->is_live_mode(); }

    // ---- window construction, bar toggles, geometry and first show (main_window_chrome.cpp)
    void init_ui();
    QWidget* _create_control_panel();
    QWidget* _create_slider_panel();
    void _update_window_edge_margins();
    void _zero_toolbar_margins();
    // The controls toolbar is held at least as wide as its row's minimum (the home button and the
    // top bar without the pins box), so the window's minimum width, which reaches the window
    // system as its size hint, is that row's. The minimum height is MIN_WINDOW_HEIGHT, or the
    // panels' own minimum where that is more.
    void _fit_minimum_size();
    void _on_ctrl_bar_toggle_clicked();
    void _on_history_bar_toggle_clicked();
    void _apply_ctrl_bar_toggle_style();
    void _apply_history_bar_toggle_style();
    void _apply_always_on_top();
    // A bar toggle's click: the bar follows the toggle, the look and the gaps follow, the choice is stored.
    void _on_bar_toggle_clicked(QPushButton* toggle, QToolBar* bar, const char* key, void (MainWindow::*restyle)());
    void _apply_filled_toggle_style(QPushButton* btn, const QString& fill_color);
    void _apply_muted_toggle_style(QPushButton* btn);
    void _finish_first_show();
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    // Once the window system has told the frame's margins (on X11 only after the first show),
    // the frame is fitted into its screen's available area with its title bar on it; once.
    void _fit_frame_to_screen();
    // No toolbar or dock visibility menu on a right click.
    QMenu* createPopupMenu() override;

    // ---- status bar and connect button (main_window_status_bar.cpp)
    void _create_status_bar();
    void _apply_feed_ui_state();
    void _refresh_status_bar_theme();
    void _size_connect_button();
    // Sizes of the status bar's controls, px.
    static constexpr int SB_PAD = 4;          // top and bottom margin of the controls row
    static constexpr int SB_BTN = 32;         // square icon buttons and the two toggles
    static constexpr int SB_ICON = 18;        // icons inside them
    static constexpr int SB_CONNECT_H = 32;   // connect button and instrument selector
    static constexpr int SB_CONNECT_W = 110;  // least width of the connect button
    static constexpr int SB_SPACING = 6;      // between the controls of the row
    static constexpr int SB_SEP_H = 24;       // dividers between control groups
    // Every label the connect button can show whose width it must hold ("Stale" is narrower).
    static constexpr const char* CONNECT_BUTTON_LABELS[] = {"Connect", "Cancel", "Connected", "Disconnecting...",
                                                            "Reconnecting..."};
    // Extra width over the widest label: the primary role's border and text padding.
    static constexpr int CONNECT_TEXT_ALLOWANCE = 28;

    // ---- instrument menu, slider and wheel routing (main_window_routing.cpp)
    void _build_instrument_menu();
    void _on_instrument_menu_selected(const std::string& instrument_id);
    void _update_instrument_selector(const std::string& display_symbol);
    void _on_strike_range_slider_changed(int value);
    void _on_strike_range_slider_released();
    void _on_time_window_changed(int seconds);
    void _on_time_window_released();
    void _on_chart_strike_range_step(int step);
    void _on_panel_strike_range_step(const std::string& panel_id, int step);
    void _on_chart_time_window_step(int step);
    void _on_panel_time_window_step(const std::string& panel_id, int step);
    // The sections and entries for these instruments (catalogue order), marks on the session's.
    void _fill_instrument_menu(const std::vector<InstrumentConfig>& instruments);
    void _sync_instrument_marks();

    // ---- settings and appearance routing; onboarding, demo badge, About (main_window_settings.cpp)
    void _on_settings_clicked();
    void _on_app_theme_changed(const std::string& theme_name);
    void _recolor_panel_labels();
    // The dock area in window coordinates.
    QRect _dock_area_rect() const;
    void _on_settings_saved(const struct SavedSettings& settings);
    void _on_factory_reset_done();
    void _on_data_coloring_changed();

    // ---- screenshot, update notice (main_window_services.cpp)
    void _check_for_update_notification();
    void _on_update_check_result(const std::optional<struct UpdateInfo>& update_info);

    // ---- chrome used by the session
    void _update_loading_bar(int value, const std::string& status_message);
    // The loading bar's look while a connection runs (shown, with its percentage) or idle (hidden).
    void _set_loading_bar_look(bool active);
    void _hide_loading_bar();
    using StatusView = StatusLine::View;
    // The view on screen, as the status line asks for it.
    StatusView _status_view() const;
    void _set_connect_button(const char* text, const char* state);
    void _update_source_badge(std::optional<bool> live = std::nullopt, std::optional<std::string> detail = std::nullopt,
                              std::optional<std::string> feed = std::nullopt);
    void _set_history_mode(bool h, bool has_data = true);
    void _show_viewed_instrument();
    void _apply_refresh_rate_change();
    void _on_refresh_rate_slider_changed(int value_seconds);
    void _schedule(int ms, std::function<void()> fn);

    // ---- settings facade callbacks
    void _on_refresh_rate_applied(int value_seconds);
    void _on_strike_range_applied(int visual_range);
    void _on_bar_style_applied(bool rounded);
    void _on_line_thickness_applied(int thickness);
    void _on_bar_fill_applied(int fill_pct);
    void _on_futures_applied(bool enabled);
    void _on_grid_applied(double alpha);
    void _on_theme_applied(const std::string& theme_name);
    void _on_snapshot_interval_applied(int seconds);

    // ---- live frames on screen
    void _do_curve_render();

    // ---- history view
    void _load_initial_history();
    void _on_history_mode_changed(bool is_live);
    void _on_slider_moved(int position);
    void _apply_slider_position();
    // Takes rows the writer could not write off the timeline; in the history view the frame of
    // the time the handle now gives is shown (by the pending scrub when there is one).
    void _drop_unwritten_rows(const std::vector<UtcTime>& timestamps);
    void _on_live_mode_toggled(bool live);
    void _apply_history_strike_ceiling();
    void _on_prewarm_tick();

    // ---- instrument and feed switch
    void _switch_instrument(const InstrumentConfig& new_instrument, bool reconnect = true);
    void _rebuild_for_instrument(const InstrumentConfig& new_instrument, bool reconnect);
    void _on_feed_setting_changed(const std::string& new_feed);

    // ---- stored day files and the Settings dialog
    void _on_settings_load_session(const std::string& path);
    void _prebuild_settings_dialog();
    void _on_sessions_deleted();


    // ---- display step
    void _on_resync_offset();

    // ---- status line
    // The live line, composed from the session's inputs and the status line's notes.
    void _update_live_status(std::optional<std::string> reason, std::optional<UtcTime> timestamp);

    // ---- the session (destroyed before the window's own objects it reports to)
    Options _options;
    Logger _log;
    std::unique_ptr<SessionLink> _session_link;
    SessionHost* _session_host = nullptr;  // the link, as every session sees it
    // Connection managers of ended sessions whose threads still drain.
    RetiredConnections _retired_connection_mgrs;
    QPointer<StrikeView> _strike_view;
    std::unique_ptr<SettingsManager> settings_ctrl;
    std::unique_ptr<Session> _session;

    // ---- state
    bool _switching_instrument = false;
    bool futures_enabled = false;
    DataPackagePtr last_snapshot;
    PanelOverrides _panel_strike_overrides;
    PanelOverrides _panel_time_overrides;
    std::optional<int> pending_refresh_rate;
    std::optional<int> _pending_slider_pos;
    bool _update_available = false;
    std::optional<std::string> _latest_version;
    // The latest version check failed (its reason is in the log); false after one that succeeded.
    bool _update_check_failed = false;
    bool _update_dialog_shown_this_session = false;
    std::optional<int> _last_available_strikes;
    bool _empty_state_offered = false;
    bool _first_show_done = false;
    bool _first_show_completed = false;
    bool _pending_maximize = false;
    // Size and place the window from the stored geometry before it is ever shown.
    void _restore_window_geometry(int default_width, int default_height);
    // The geometry keys of the stored window (the layout is the workspace's).
    void _save_window_geometry();
    void _complete_first_show();
    // A pin toggled in the sidebar becomes a pill on the top bar, or is undone when the bar refuses it.
    void _on_metric_pinned(const std::string& key, const std::string& label, const std::string& section,
                           bool is_pinned);
    // A feed change that arrived while a switch ran: applied once the cycle ends.
    std::optional<std::string> _queued_feed_change;

    // ---- timers
    QTimer slider_debounce_timer;
    QTimer _scrub_throttle;
    QTimer _curve_render_timer;
    QTimer _prewarm_timer;
    QTimer _update_check_timer;
    QPointer<QTimer> _panel_recolor_timer;

    // ---- chrome (owned by Qt's parent chain; the workspace by the window)
    // Window construction (main_window_chrome.cpp).
    QPointer<QToolBar> _control_toolbar;
    QPointer<QToolBar> _slider_toolbar;
    QPointer<QToolBar> _bottom_spacer_toolbar;
    bool _awaiting_first_geometry = false;
    // The frame still waits to be fitted to the screen; on the first launch it is centred too.
    bool _frame_fit_pending = false;
    bool _first_launch_placement = false;
    QPointer<QTimer> _first_show_timer;
    QPointer<QWidget> _first_show_cover;

    // Status bar (main_window_status_bar.cpp); the toggles are drawn by the chrome, the
    // instrument selector's menu filled by the routing.
    QPointer<QPushButton> _ctrl_bar_toggle;
    QPointer<QPushButton> _history_bar_toggle;
    QPointer<QToolButton> _instrument_selector;
    QPointer<QLabel> _inst_label;
    QPointer<QMenu> _instrument_menu;
    std::map<std::string, QPointer<QAction>> _instrument_actions;
    QPointer<QStatusBar> status_bar;
    bool _loading_bar_active = false;
    QPointer<QPushButton> screenshot_button;
    QPointer<QPushButton> setup_button;
    QString _version_string;
    QPointer<QLabel> version_label;
    // Resolved icon files of the two toggles, drawn by the chrome, and whether the window shows
    // recorded data (the timeline toggle's colour says so).
    QString _ctrl_bar_icon_path;
    QString _history_bar_icon_path;
    bool _history_mode_active = false;
    QPointer<QFrame> _inst_sep;
    QPointer<IconLabel> _inst_arrow;

    // Settings and onboarding (main_window_settings.cpp).
    std::unique_ptr<Onboarding> _onboarding;
    bool _demo_badge_active = false;
    // A colour change arrived while the label pass cooled down.
    bool _panel_recolor_pending = false;
    QPointer<class AboutDialog> _about_dialog;
    // The most recent fly-to-home animation (a QVariantAnimation owned by the window).
    QPointer<QObject> _dismiss_anim;
    // Runs a dialog modally and answers its result; empty: the dialog's own exec.
    std::function<int(QWidget& dialog)> _run_dialog;

    // Services (main_window_services.cpp).
    // Seams (tests): the save dialog's answer, the start of an update check and the update
    // dialog's run. Empty: the platform's save dialog, the process-wide checker, exec().
    std::function<QString(const QString& default_name)> _ask_screenshot_path;
    std::function<void(QObject* context, std::function<void(std::optional<struct UpdateInfo>)> answer)>
        _start_update_check;
    std::function<int(QWidget& dialog)> _exec_update_dialog;

    // Shared by the pieces above.
    QPointer<SettingsDialog> _settings_dialog;
    std::unique_ptr<WorkspaceHost> _workspace_host;
    std::unique_ptr<LauncherBar> _launcher_bar;
    std::unique_ptr<Workspace> workspace;
    QPointer<TopControlBar> top_control_bar;
    QPointer<TimeSlider> time_slider;
    QPointer<ElidedLabel> _status_label;
    // What the label says and when: every write of it goes through here.
    std::unique_ptr<StatusLine> _status_line;
    // The store's answers outside the session's steps (a test's seam), and the close's question.
    WindowStoreCalls _store_calls = WindowStoreCalls::real();
    std::unique_ptr<CloseQuestion> _close_question;
    QPointer<SourceBadge> _source_badge;
    QPointer<QPushButton> connect_button;
    QPointer<QProgressBar> loading_bar;
    QPointer<EmptyStateOverlay> empty_state_overlay;
};

}  // namespace pelko
