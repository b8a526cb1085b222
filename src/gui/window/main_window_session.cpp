// MainWindow: session assembly, callback wiring, the chrome the session needs, and the close.

#include "gui/window/main_window.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "analytics/gamma_calculator.h"
#include "config/config_manager.h"
#include "config/settings_manager.h"
#include "controllers/history_controller.h"
#include "controllers/live_mode_controller.h"
#include "data/history_manager.h"
#include "data/providers/factory.h"
#include "gui/charts/strike_view.h"
#include "gui/dialogs/empty_state_overlay.h"
#include "gui/sliders/time_slider.h"
#include "gui/window/top_control_bar.h"
#include "managers/data_coordinator.h"
#include "managers/telemetry.h"
#include "workers/data_worker.h"

namespace pelko {

namespace {

bool feed_supported(std::string_view feed) {
    return std::find(SUPPORTED_FEEDS.begin(), SUPPORTED_FEEDS.end(), feed) != SUPPORTED_FEEDS.end();
}

}  // namespace

// The workspace's view of the window.
class MainWindow::WindowHost final : public WorkspaceHost {
public:
    explicit WindowHost(MainWindow& w) : _w(w) {}
    QMainWindow* main_window() override { return &_w; }
    bool has_last_snapshot() const override { return _w.has_last_snapshot(); }
    void update_chart_display() override { _w.update_chart_display(); }
    void forget_panel_view(const std::string& panel_id) override { _w.forget_panel_view(panel_id); }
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

// ============================================================================================
// The instrument to open on
// ============================================================================================

std::string MainWindow::_last_instrument_key(std::string_view feed) {
    return std::string(LAST_INSTRUMENT_PREFIX) + std::string(feed);
}

InstrumentConfig MainWindow::_remembered_instrument(std::string_view feed) {
    const std::vector<InstrumentConfig> available = list_instruments_for_feed(feed);
    const auto saved_json = config::UI_SETTINGS().get(_last_instrument_key(feed));
    const std::optional<std::string> saved =
        saved_json.is_string() ? std::optional<std::string>(saved_json.get<std::string>()) : std::nullopt;
    if (saved) {
        for (const InstrumentConfig& inst : available)
            if (inst.id() == *saved) return inst;
        if (!saved->empty())
            get_logger("gui.main_window")
                ->info("[MAIN] '{}' is no longer available on {} — opening this feed's default instead", *saved, feed);
    }
    const InstrumentConfig& fallback = get_registry().get_default();
    for (const InstrumentConfig& inst : available)
        if (inst.id() == fallback.id()) return inst;
    if (!available.empty()) return available.front();
    return fallback;
}

std::string MainWindow::_session_feed_from_config() {
    std::string feed = get_active_feed();
    if (!feed_supported(feed)) {
        get_logger("gui.main_window")
            ->warn("[MAIN] Unknown data feed '{}' in the configuration — using '{}'", feed, FEED_IBKR);
        feed = std::string(FEED_IBKR);
    }
    return feed;
}

InstrumentConfig MainWindow::_startup_instrument() { return _remembered_instrument(_session_feed_from_config()); }

// ============================================================================================
// Construction
// ============================================================================================

MainWindow::MainWindow() : MainWindow(Options{}) {}

MainWindow::MainWindow(Options options)
    : QMainWindow(nullptr),
      _options(std::move(options)),
      _log(get_logger("gui.main_window")),
      _feed(_session_feed_from_config()),
      _instrument(_remembered_instrument(_feed)) {
    // The per-instrument objects (store, provider, calculator, connection manager, coordinator),
    // then the window's own, then the worker and the live controller.
    SessionObjects objects = _build_session(_instrument, _feed);
    history = std::move(objects.history);
    ibkr = std::move(objects.ibkr);
    calculator = std::move(objects.calculator);
    connection_mgr = std::move(objects.connection_mgr);
    data_coordinator = std::move(objects.data_coordinator);

    _strike_view = new StrikeView(this);
    settings_ctrl = std::make_unique<SettingsManager>();
    history_ctrl = std::make_unique<HistoryController>(history.get(), data_coordinator.get());
    QObject::connect(history_ctrl.get(), &HistoryController::snapshot_loaded, this,
                     [this](const DataPackagePtr& s) { _on_history_snapshot_loaded(s); });
    QObject::connect(history_ctrl.get(), &HistoryController::mode_changed, this,
                     [this](bool live) { _on_history_mode_changed(live); });
    QObject::connect(history_ctrl.get(), &HistoryController::timestamps_changed, this,
                     [this](const std::vector<UtcTime>& ts) { _on_timestamps_changed(ts); });

    data_worker = std::move(objects.data_worker);
    live_ctrl = std::move(objects.live_ctrl);
    _connect_live_ctrl_signals();

    _setup_manager_callbacks();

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

    init_ui();
    _load_initial_history();
}

MainWindow::~MainWindow() {
    // The workspace's panels go before the session objects they read.
    workspace.reset();
    _workspace_host.reset();
}

MainWindow::SessionObjects MainWindow::_build_session(const InstrumentConfig& instrument,
                                                      const std::string& feed) const {
    SessionObjects s{instrument, feed, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    s.history = std::make_shared<HistoryManager>(_options.data_dir, instrument.id(), instrument.market_session(),
                                                 feed, _options.wall_clock);
    s.ibkr = create_provider(instrument, s.history, feed);
    s.calculator = std::make_shared<GammaCalculatorEnhanced>(instrument.options().multiplier(),
                                                             instrument.options().strike_step());
    s.connection_mgr = create_connection_manager(s.ibkr, nullptr, feed);
    s.data_coordinator = std::make_unique<DataCoordinator>(s.ibkr, s.calculator, s.history.get(), nullptr);
    s.data_worker = std::make_unique<DataWorkerThread>(s.calculator, instrument.options().multiplier(),
                                                       instrument.market_session());
    s.live_ctrl = std::make_unique<LiveModeController>(s.ibkr, *s.data_coordinator, *s.data_worker);
    return s;
}

void MainWindow::_connect_live_ctrl_signals() {
    _live_ctx = std::make_unique<QObject>();
    QObject::connect(live_ctrl.get(), &LiveModeController::snapshot_ready, _live_ctx.get(),
                     [this](const DataPackagePtr& p) { _on_live_snapshot_ready(p); });
    QObject::connect(live_ctrl.get(), &LiveModeController::first_data_received, _live_ctx.get(),
                     [this] { _on_first_live_data(); });
    QObject::connect(live_ctrl.get(), &LiveModeController::error_occurred, _live_ctx.get(),
                     [this](const QString& m) { _on_live_error(m.toStdString()); });
}

void MainWindow::_setup_manager_callbacks() {
    FeedConnectionManager& mgr = *connection_mgr;
    DataCoordinator& coord = *data_coordinator;
    SettingsManager& settings = *settings_ctrl;
    mgr.on_progress = [this](int value, const std::string& message) { _update_loading_bar(value, message); };
    mgr.on_connection_success = [this] { _on_connection_success(); };
    mgr.on_connection_failed = [this](const std::string& m) { _on_connection_failed(m); };
    mgr.on_disconnected = [this] { _on_disconnected(); };
    mgr.on_connection_lost = [this] { _on_connection_lost(); };
    mgr.on_planned_reconnect = [this](const std::string& r) { _on_planned_reconnect(r); };
    mgr.on_futures_disabled = [this] { _on_futures_disabled(); };
    mgr.on_daily_references_late = [this] { _on_daily_references_late(); };
    // The provider calls the coordinator directly; the hook stays with the coordinator it names.
    ibkr->set_oi_ready_callback([c = &coord] { c->on_oi_ready(); });
    coord.on_expected_move_unavailable = [this] { _on_expected_move_unavailable(); };
    coord.on_feed_stale = [this](std::optional<UtcTime> since) { _on_feed_stale(since); };
    coord.on_new_trading_day = [this](TradingDay day) { _on_new_trading_day(day); };
    coord.on_row_recorded = [this](UtcTime ts) { _on_row_recorded(ts); };
    coord.on_curves_ready = [this] { _on_curves_ready(); };
    mgr.on_greeks_unavailable = [this] { _on_greeks_unavailable(); };
    mgr.weekly_gex_in_memory = [this] { return _weekly_gex_in_memory(); };
    mgr.expiry_chain_retake_due = [this] { return _expiry_chain_retake_due(); };
    settings.on_refresh_rate_changed = [this](int v) { _on_refresh_rate_applied(v); };
    settings.on_strike_range_changed = [this](int v) { _on_strike_range_applied(v); };
    settings.on_bar_style_changed = [this](bool v) { _on_bar_style_applied(v); };
    settings.on_line_thickness_changed = [this](int v) { _on_line_thickness_applied(v); };
    settings.on_bar_fill_changed = [this](int v) { _on_bar_fill_applied(v); };
    settings.on_futures_toggled = [this](bool v) { _on_futures_applied(v); };
    settings.on_grid_changed = [this](double v) { _on_grid_applied(v); };
    settings.on_theme_changed = [this](const std::string& v) { _on_theme_applied(v); };
    settings.on_snapshot_interval_changed = [this](int v) { _on_snapshot_interval_applied(v); };
}

void MainWindow::_release_coordinator(DataCoordinator& coordinator) {
    coordinator.stop_freshness_watch();
    coordinator.on_feed_stale = nullptr;
    coordinator.on_new_trading_day = nullptr;
    coordinator.on_row_recorded = nullptr;
    coordinator.on_expected_move_unavailable = nullptr;
    coordinator.on_curves_ready = nullptr;
}

std::vector<QThread*> MainWindow::running_threads() const {
    std::vector<QThread*> out;
    if (connection_mgr) out = connection_mgr->running_threads();
    for (const auto& mgr : _retired_connection_mgrs) {
        const auto more = mgr->running_threads();
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

std::shared_ptr<FuturesDataProvider> MainWindow::futures_provider() const {
    return connection_mgr ? connection_mgr->futures_provider() : nullptr;
}

void MainWindow::_create_workspace() {
    _workspace_host = std::make_unique<WindowHost>(*this);
    workspace = std::make_unique<Workspace>(*_workspace_host);
}

bool MainWindow::has_last_snapshot() const { return last_snapshot != nullptr; }

void MainWindow::update_chart_display() {
    if (last_snapshot) update_chart_display(last_snapshot);
}

void MainWindow::forget_panel_view(const std::string& panel_id) {
    _panel_strike_overrides.erase(panel_id);
    _panel_time_overrides.erase(panel_id);
}

void MainWindow::_schedule(int ms, std::function<void()> fn) {
    if (_options.schedule) {
        _options.schedule(ms, std::move(fn));
        return;
    }
    QTimer::singleShot(ms, this, std::move(fn));
}

// ============================================================================================
// The close
// ============================================================================================

void MainWindow::closeEvent(QCloseEvent* event) {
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
        live_ctrl->stop();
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
        _prewarm_indices.clear();
        _curve_render_timer.stop();
        if (_panel_recolor_timer) _panel_recolor_timer->stop();
        _update_check_timer.stop();

        FeedConnectionManager& mgr = *connection_mgr;
        mgr.on_progress = nullptr;
        mgr.on_connection_success = nullptr;
        mgr.on_connection_failed = nullptr;
        mgr.on_disconnected = nullptr;
        mgr.on_connection_lost = nullptr;
        _release_coordinator(*data_coordinator);
        mgr.on_planned_reconnect = nullptr;
        mgr.expiry_chain_retake_due = nullptr;
        mgr.on_futures_disabled = nullptr;
        mgr.on_daily_references_late = nullptr;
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

        data_worker->stop();
        _release_feed();
        history->save_to_disk();
        config::flush_config();
        _log->info("[MAIN] Cleanup complete");
    } catch (const std::exception& e) {
        _log->error("[MAIN] Cleanup failed: {}", e.what());
    }
    event->accept();
}

bool MainWindow::_release_feed() {
    FeedConnectionManager& mgr = *connection_mgr;
    const bool was_connected = mgr.is_connected();
    mgr.stop_connection_monitoring();
    mgr.cancel_reconnect();
    mgr.cancel_connection();
    if (was_connected) mgr.disconnect();
    return was_connected;
}

}  // namespace pelko
