// MainWindow: the session's host (what the session reports, routed to the chrome and the
// workspace), the window's construction around its session, and the close.

#include "gui/window/main_window.h"
#include "gui/window/main_window_onboarding.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

#include "config/config_manager.h"
#include "config/settings_manager.h"
#include "controllers/history_controller.h"
#include "data/history_manager.h"
#include "gui/charts/strike_view.h"
#include "gui/sliders/time_slider.h"
#include "gui/sliders/wheel_slider.h"
#include "managers/data_coordinator.h"
#include "gui/window/top_control_bar.h"
#include "managers/telemetry.h"

namespace pelko {

namespace {

// A frame no panel draws: a closed day has nothing to show, and a spot or an exposure the gate
// refused would set every chart's range and levels from a broken reading. Each panel keeps what
// it showed; the status line says why.
bool frame_withheld(const std::optional<std::string>& reason) {
    return reason && (*reason == unfit::DAY_CLOSED || *reason == unfit::IMPLAUSIBLE_SPOT ||
                      *reason == unfit::NON_FINITE);
}

}  // namespace

// The workspace's view of the window.
class MainWindow::WindowHost final : public WorkspaceHost {
public:
    explicit WindowHost(MainWindow& w) : _w(w) {}
    QMainWindow* main_window() override { return &_w; }
    bool has_last_snapshot() const override { return _w.last_snapshot != nullptr; }
    void update_chart_display() override { _w.update_chart_display(); }
    void forget_panel_view(const std::string& panel_id) override {
        _w._panel_strike_overrides.erase(panel_id);
        _w._panel_time_overrides.erase(panel_id);
    }
    StepHandler strike_range_step_handler() override {
        return [w = QPointer<MainWindow>(&_w)](const std::string& id, int step) {
            if (w) w->_on_panel_strike_range_step(id, step);
        };
    }
    StepHandler time_window_step_handler() override {
        return [w = QPointer<MainWindow>(&_w)](const std::string& id, int step) {
            if (w) w->_on_panel_time_window_step(id, step);
        };
    }
    PinHandler metric_pinned_handler() override {
        return [w = QPointer<MainWindow>(&_w)](const std::string& key, const std::string& label,
                                               const std::string& section, bool pinned) {
            if (w) w->_on_metric_pinned(key, label, section, pinned);
        };
    }

private:
    MainWindow& _w;
};

// What the session reports, on the window's chrome and workspace.
class MainWindow::SessionLink final : public SessionHost {
public:
    explicit SessionLink(MainWindow& w) : _w(w) {}
    // Nothing a closed store's writer posts later reaches the window that is going.
    ~SessionLink() override { close_writer_news(); }
    // From here on a writer logs what it loses itself, and what waits in the mailbox is logged by
    // the writer that posted it: the window shows nothing more, and no event loop may run again
    // to deliver it (the exit's grace).
    void close_writer_news() { _writer_news->close(); }

    std::shared_ptr<JobMailbox> writer_news_mailbox() override { return _writer_news; }
    void update_status(const std::string& main, const std::string& detail, const std::string& status) override {
        _w.update_status(main, detail, status);
    }
    void schedule(int ms, std::function<void()> fn) override { _w._schedule(ms, std::move(fn)); }
    void show_passing_status(const std::string& main, const std::string& detail) override {
        _w.show_passing_status(main, detail, Passing::News);
    }

    void loading_progress(int value, const std::string& message) override { _w._update_loading_bar(value, message); }
    void connect_started() override {
        _w._set_loading_bar_look(true);
        _w._update_loading_bar(0, {});
        _w._set_connect_button("Cancel", "connecting");
    }
    void disconnect_started() override {
        _w.update_status("Disconnecting...", "", "Disconnecting");
        _w._set_connect_button("Disconnecting...", "disconnecting");
    }
    void connect_cancelled() override { _w._hide_loading_bar(); }
    void connection_succeeded() override {
        _w._set_connect_button("Connected", "connected");
        _w._update_source_badge(true);
    }
    void connection_failed(const std::string& error_msg) override {
        _w._set_loading_bar_look(false);
        _w._set_connect_button("Connect", "idle");
        if (_w.time_slider) _w.time_slider->set_connection_status(false);
        if (_w._status_label) _w._status_line->direct(QString::fromStdString("Connection failed: " + error_msg));
    }
    void disconnected(bool has_history) override {
        _w._update_source_badge(false, std::string("Not connected"));
        _scrubber_to_end_if(has_history);
        _w._set_history_mode(true, has_history);
        if (_w.top_control_bar) _w.top_control_bar->set_futures_availability(FuturesAvailability{false, false});
        _w._set_connect_button("Connect", "idle");
        _w.update_status("Disconnected", "Historical data mode", "Disconnected");
    }
    void connection_lost(bool has_history) override {
        if (_w.top_control_bar) _w.top_control_bar->set_futures_availability(FuturesAvailability{false, false});
        _scrubber_to_end_if(has_history);
        _w._set_history_mode(true, has_history);
        _w._set_connect_button("Reconnecting...", "connecting");
        _w.update_status("Connection Lost", "Auto-reconnecting... Click the connect button to use new settings.",
                         "WARNING");
    }
    void feed_stale(std::optional<UtcTime> since) override {
        if (since) {
            _w._set_connect_button("Stale", "stale");
            return;
        }
        if (_w.connect_button && _w.connect_button->property("connect_state").toString() == QStringLiteral("stale"))
            _w._set_connect_button("Connected", "connected");
    }
    void futures_disabled() override {
        _w.futures_enabled = false;
        if (_w.workspace) _w.workspace->set_futures_mode(false);
        if (_w.top_control_bar) _w.top_control_bar->set_futures_availability(FuturesAvailability{false, true});
    }

    int refresh_rate_seconds() const override {
        return _w.top_control_bar ? _w.top_control_bar->get_refresh_rate_seconds() : 1;
    }
    bool follows_latest() const override {
        return !_w.time_slider || !_w.time_slider->has_history_data() || _w.time_slider->is_at_latest_position();
    }
    void live_started() override {
        if (_w.time_slider) _w.time_slider->set_connection_status(true);
        _w._schedule(LOADING_BAR_HIDE_DELAY_MS, [self = QPointer<MainWindow>(&_w)] {
            if (self) self->_hide_loading_bar();
        });
    }
    void first_live_data(bool switched_to_live) override {
        if (_w.time_slider) _w.time_slider->set_connection_status(true);
        _w._onboarding->_hide_empty_state();
        if (!switched_to_live) return;
        if (_w.time_slider) _w.time_slider->set_live_mode(true);
        _w._set_history_mode(false, true);
    }
    void show_live_frame(const DataPackagePtr& frame) override {
        // What became of the rows a recording note was about, told once as news.
        if (_w._session && _w._store_calls.take_recording_resumed) {
            if (std::optional<std::string> resumed = _w._store_calls.take_recording_resumed(_w._session->store()))
                _w.show_passing_status(*resumed, {}, Passing::News);
        }
        const std::optional<std::string>& reason = frame->unfit_reason;
        if (frame_withheld(reason)) {
            _w._update_live_status(reason, frame->timestamp);
            return;
        }
        _w.update_chart_display(frame);
        _w._update_live_status(reason, frame->timestamp);
        if (frame->timestamp && _w.time_slider) _w.time_slider->update_live_clock(SliderTimestamp{*frame->timestamp});
    }
    void live_error(const std::string& error_msg) override {
        if (_w._status_label) _w._status_line->direct(QString::fromStdString(error_msg));
    }
    void row_recorded(UtcTime timestamp) override {
        if (_w.time_slider) _w.time_slider->append_live_timestamp(SliderTimestamp{timestamp});
    }
    void rows_not_recorded(const std::vector<UtcTime>& timestamps) override { _w._drop_unwritten_rows(timestamps); }
    void curves_ready() override { _w._curve_render_timer.start(); }

    void history_frame(const DataPackagePtr& snapshot) override {
        if (snapshot) _w.update_chart_display(snapshot);
    }
    void history_frame_unavailable(bool held) override { no_history_frame(held, false); }
    void history_row_unreadable() override { no_history_frame(false, true); }
    // No frame stands at the history view's position: why is on the status line.
    void no_history_frame(bool held, bool unreadable) {
        if (_w.is_live_mode()) return;
        // No frame of another row, or of the day viewed before, stays on screen: the panels wait.
        _w.update_chart_display(nullptr);
        if (_w.workspace) _w.workspace->update_panels(ChartParams::keyless(), PanelView{});
        if (held && _w._session) {
            _w.update_status("Day file held", held_day_file_status(_w._session->store().current_file().filename().string()));
        } else if (unreadable) {
            _w.update_status("Row could not be read",
                             "The row at this time is in the day file but could not be read (see log)");
        } else {
            _w.update_status("Row not written yet",
                             "The row at this time is not in the day file yet - it is shown once it is written");
        }
    }
    void history_mode_changed(bool is_live) override { _w._on_history_mode_changed(is_live); }
    void held_day_file(const std::string& file_name) override {
        if (!_w.is_live_mode()) _w.update_status("Day file held", held_day_file_status(file_name));
    }
    void held_day_file_readable(bool view_stood) override {
        // The live view shows the feed over the day the session read again.
        if (_w.is_live_mode() || !_w._session) return;
        // With no view standing (a start under the hold) the day opens as at the start, which
        // reads it.
        if (!view_stood) {
            _w._load_initial_history();
            return;
        }
        _w.update_status("History loaded", std::to_string(_w._session->snapshot_count()) + " snapshots available");
    }
    void rows_lost(const RowsNotSaved& rows) override {
        if (_w._session) _w._session->history_controller().take_lost_rows(rows.file_name, rows.times);
    }
    void timestamps_changed(const std::vector<UtcTime>& timestamps, std::optional<std::int64_t> standing) override {
        if (!_w.time_slider) return;  // before the chrome exists there is no timeline to fill
        std::vector<SliderTimestamp> stamps;
        stamps.reserve(timestamps.size());
        for (UtcTime t : timestamps) stamps.push_back(SliderTimestamp{t});
        // A history view stays on its row (the step that read the timeline draws it); a scrub
        // still pending named a position of the list before.
        if (standing && !_w.is_live_mode()) _w._pending_slider_pos.reset();
        _w.time_slider->update_timestamps(std::move(stamps),
                                          standing ? std::optional<int>(static_cast<int>(*standing)) : std::nullopt);
    }
    void history_position(std::int64_t index) override {
        if (_w.time_slider && !_w.is_live_mode()) _w.time_slider->slider->setValue(static_cast<int>(index));
    }

private:
    // The timeline back in the history view, at its end when there is history.
    void _scrubber_to_end_if(bool has_history) {
        if (!_w.time_slider) return;
        _w.time_slider->set_connection_status(false);
        _w.time_slider->set_live_mode(false);
        if (has_history) _w.time_slider->slider->setValue(_w.time_slider->slider->maximum());
    }

    MainWindow& _w;
    // Made on the window's thread, for every session's store in turn.
    std::shared_ptr<JobMailbox> _writer_news = JobMailbox::create();
};

// ============================================================================================
// Construction
// ============================================================================================

MainWindow::MainWindow() : MainWindow(Options{}) {}

MainWindow::MainWindow(Options options)
    : QMainWindow(nullptr),
      _options(std::move(options)),
      _log(get_logger("gui.main_window")),
      _session_link(std::make_unique<SessionLink>(*this)),
      _onboarding(std::make_unique<Onboarding>(*this)),
      _status_line(std::make_unique<StatusLine>(
          _log, [this](int ms, std::function<void()> fn) { _schedule(ms, std::move(fn)); },
          [this] { return _status_view(); },
          [this](const QString& text) {
              if (_status_label) _status_label->setText(text);
          })) {
    _close_question = std::make_unique<CloseQuestion>(
        *this, _log, [this](int ms, std::function<void()> fn) { _schedule(ms, std::move(fn)); }, _store_calls);
    // The session's objects (store, provider, calculator, connection manager, coordinator,
    // history controller, worker, live controller) first, then the window's own.
    _session_host = _session_link.get();
    const std::string feed = Session::configured_feed();
    const Session::Options session_options{_options.data_dir, _options.wall_clock, _options.coordinator_wall_clock,
                                            _options.coordinator_monotonic_clock, _options.store_busy_timeout_ms};
    std::unique_ptr<Session> session = std::make_unique<Session>(Session::instrument_for_feed(feed), feed, *_session_link, session_options);
    _strike_view = new StrikeView(this);
    settings_ctrl = std::make_unique<SettingsManager>();
    _install_session(std::move(session));
    // The settings facade's callbacks, assigned once: the facade outlives switches.
    SettingsManager& settings = *settings_ctrl;
    settings.on_refresh_rate_changed = [this](int v) { _on_refresh_rate_applied(v); };
    settings.on_strike_range_changed = [this](int v) { _on_strike_range_applied(v); };
    settings.on_bar_style_changed = [this](bool v) { _on_bar_style_applied(v); };
    settings.on_line_thickness_changed = [this](int v) { _on_line_thickness_applied(v); };
    settings.on_bar_fill_changed = [this](int v) { _on_bar_fill_applied(v); };
    settings.on_futures_toggled = [this](bool v) { _on_futures_applied(v); };
    settings.on_grid_changed = [this](double v) { _on_grid_applied(v); };
    settings.on_theme_changed = [this](const std::string& v) { _on_theme_applied(v); };
    settings.on_snapshot_interval_changed = [this](int v) { _on_snapshot_interval_applied(v); };

    slider_debounce_timer.setSingleShot(true);
    QObject::connect(&slider_debounce_timer, &QTimer::timeout, this, [this] { _apply_refresh_rate_change(); });
    _scrub_throttle.setSingleShot(true);
    _scrub_throttle.setInterval(SCRUB_THROTTLE_MS);
    QObject::connect(&_scrub_throttle, &QTimer::timeout, this, [this] { _apply_slider_position(); });
    _curve_render_timer.setSingleShot(true);
    _curve_render_timer.setInterval(CURVE_RENDER_DELAY_MS);
    QObject::connect(&_curve_render_timer, &QTimer::timeout, this, [this] { _do_curve_render(); });
    // Checked every 15 minutes; the check itself comes with the window chrome.
    _update_check_timer.setInterval(15 * 60 * 1000);
    QObject::connect(&_update_check_timer, &QTimer::timeout, this, [this] { _check_for_update_notification(); });
    _update_check_timer.start();
    _prewarm_timer.setSingleShot(false);
    QObject::connect(&_prewarm_timer, &QTimer::timeout, this, [this] { _on_prewarm_tick(); });
    _prewarm_timer.start(SCRUB_PREWARM_REFRESH_MS);

    // The workspace and the window's side of it; the dock manager makes itself the central
    // widget of its QMainWindow parent, and the panels open later, in init_ui.
    _workspace_host = std::make_unique<WindowHost>(*this);
    workspace = std::make_unique<Workspace>(*_workspace_host);
    init_ui();
    _load_initial_history();
}

MainWindow::~MainWindow() {
    // The workspace's panels go before the session they read, the session before its host.
    workspace.reset();
    _workspace_host.reset();
    _session.reset();
}

void MainWindow::_install_session(std::unique_ptr<Session> session) {
    _session = std::move(session);
    _status_line->session_installed();
}

std::vector<QThread*> MainWindow::running_threads() const {
    std::vector<QThread*> out;
    if (_session) out = _session->running_threads();
    const auto more = _retired_connection_mgrs.running_threads();
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

void MainWindow::_schedule(int ms, std::function<void()> fn) {
    if (_options.schedule) {
        _options.schedule(ms, std::move(fn));
        return;
    }
    // A precise timer: a coarse one (Qt's choice from 2 s up) may end a passing message's five
    // seconds a quarter of a second early or late.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, this, [timer, fn = std::move(fn)] {
        timer->deleteLater();
        fn();
    });
    timer->start(ms);
}

void MainWindow::toggle_connection() {
    if (_session) _session->toggle_connection();
}

void MainWindow::connect() {
    if (_session) _session->connect();
}

void MainWindow::disconnect() {
    if (_session) _session->disconnect();
}

// ============================================================================================
// The close
// ============================================================================================

void MainWindow::closeEvent(QCloseEvent* event) {
    // A user's close waits for rows still unwritten, and may ask, before anything is torn down.
    if (!_close_question->close_goes_on()) {
        event->ignore();
        return;
    }
    _log->info("[MAIN] Closing application - starting cleanup...");
    try {
        try {
            if (workspace && _first_show_done) {
                _save_window_geometry();
                workspace->save_state();
            }
            config::save_config();
        } catch (const std::exception& e) {
            _log->warn("[MAIN] Failed to save window geometry: {}", e.what());
        }
        if (workspace) workspace->shut_down();
        // A rate change still in its debounce is the user's last word: apply it before the
        // configuration is flushed.
        if (slider_debounce_timer.isActive()) {
            slider_debounce_timer.stop();
            _apply_refresh_rate_change();
        }
        _scrub_throttle.stop();
        try {
            stop_usage_telemetry();
        } catch (...) {
        }
        _prewarm_timer.stop();
        _curve_render_timer.stop();
        if (_panel_recolor_timer) _panel_recolor_timer->stop();
        _update_check_timer.stop();

        SettingsManager& s = *settings_ctrl;
        s.on_refresh_rate_changed = nullptr;
        s.on_strike_range_changed = nullptr;
        s.on_bar_style_changed = nullptr;
        s.on_line_thickness_changed = nullptr;
        s.on_bar_fill_changed = nullptr;
        s.on_futures_toggled = nullptr;
        s.on_grid_changed = nullptr;
        s.on_theme_changed = nullptr;
        s.on_snapshot_interval_changed = nullptr;

        // The live loop, every manager callback, the worker, the feed, then the store.
        if (_session) _session->shut_down();
        config::flush_config();
        _log->info("[MAIN] Cleanup complete");
    } catch (const std::exception& e) {
        _log->error("[MAIN] Cleanup failed: {}", e.what());
    }
    // What the closed store's writers lose from here on, they log themselves.
    _session_link->close_writer_news();
    event->accept();
}

}  // namespace pelko
