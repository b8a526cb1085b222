// MainWindow: live mode (its start, the two feeds' frame roads, curve coalescing) and the day's
// references with the trading-day roll.

#include "gui/window/main_window.h"

#include <algorithm>
#include <exception>

#include <QLabel>

#include "controllers/history_controller.h"
#include "controllers/live_mode_controller.h"
#include "data/history_manager.h"
#include "gui/sliders/time_slider.h"
#include "gui/window/top_control_bar.h"
#include "managers/data_coordinator.h"
#include "managers/live_volatility.h"
#include "workers/data_worker.h"

namespace pelko {

// ============================================================================================
// The live start
// ============================================================================================

void MainWindow::_start_full_live_mode() {
    history->log_event("session_start", "feed=" + _feed + " instrument=" + _instrument.id());
    data_coordinator->set_futures_provider(futures_provider());
    data_coordinator->initialize_session();
    _initialize_daily_references();
    if (!connection_mgr->weekly_gex_data.empty()) {
        const double spot = ibkr->get_current_spot_price().value_or(0.0);
        _expiry_fetched_live = data_coordinator->expiry_axis().build_expiry_manager(
            connection_mgr->weekly_gex_data, spot, _instrument.options().multiplier(), _instrument.market_session());
    }
    _save_panel_reference_data();
    const bool precomputed = ibkr->get_capabilities().has(Capability::PrecomputedGex);
    connection_mgr->start_connection_monitoring();
    const int rate = top_control_bar ? top_control_bar->get_refresh_rate_seconds() : 1;
    if (precomputed) {
        if (!_precomputed_wired) {
            // The manager is captured guarded: a package it queued before a switch replaced it
            // is recognised by comparing it with the manager in place then.
            QPointer<FeedConnectionManager> from(connection_mgr.get());
            QObject::connect(connection_mgr.get(), &FeedConnectionManager::data_ready, this,
                             [this, from](const DataPackagePtr& p) { _on_precomputed_snapshot(p, from.data()); });
            _precomputed_wired = true;
        }
        if (connection_mgr->supports_refresh_rate())
            connection_mgr->set_refresh_rate(std::max(1.0, static_cast<double>(rate)));
    } else {
        data_worker->start();
        live_ctrl->reset_first_data_flag();
        live_ctrl->start(rate == 0 ? 0 : rate * 1000);
    }
    _auto_live_pending = !time_slider || !time_slider->has_history_data() || time_slider->is_at_latest_position();
    if (time_slider) time_slider->set_connection_status(true);
    _schedule(LOADING_BAR_HIDE_DELAY_MS, [self = QPointer<MainWindow>(this)] {
        if (self) self->_hide_loading_bar();
    });
    _schedule(SCRUB_PREWARM_DELAY_MS, [self = QPointer<MainWindow>(this)] {
        if (self) self->_prewarm_scrub_caches();
    });
}

// ============================================================================================
// Frame roads
// ============================================================================================

void MainWindow::_on_precomputed_snapshot(const DataPackagePtr& data_package, const FeedConnectionManager* from) {
    if (from != nullptr && from != connection_mgr.get()) {
        _log->debug("[PRECOMPUTED] Dropping snapshot — from a replaced connection");
        return;
    }
    if (!connection_mgr->is_connected()) {
        _log->debug("[PRECOMPUTED] Dropping snapshot — not connected");
        return;
    }
    try {
        if (!_has_received_live_data) _on_first_live_data();
        DataPackagePtr frame;
        try {
            frame = data_coordinator->process_live_frame(data_package);
        } catch (const std::exception& e) {
            _log->error("[PRECOMPUTED] Live frame enrichment failed: {}", e.what());
            auto unsaved = std::make_shared<DataPackage>(*data_package);
            unsaved->snapshot_saved = false;
            frame = std::move(unsaved);
        }
        _on_live_snapshot_ready(frame);
    } catch (const std::exception& e) {
        _log->error("[PRECOMPUTED] snapshot handling failed: {}", e.what());
    }
}

void MainWindow::_on_live_snapshot_ready(const DataPackagePtr& data_package) {
    if (!is_live_mode || !data_package) return;
    try {
        const std::optional<std::string>& reason = data_package->unfit_reason;
        if (reason && *reason == unfit::DAY_CLOSED) {
            _update_live_status(reason, data_package->timestamp);
            return;
        }
        update_chart_display(data_package);
        _update_live_status(reason, data_package->timestamp);
        if (data_package->timestamp && time_slider) time_slider->update_live_clock(SliderTimestamp{*data_package->timestamp});
    } catch (const std::exception& e) {
        _log->error("[UI] Live snapshot display failed: {}", e.what());
    }
}

void MainWindow::_on_first_live_data() {
    try {
        _has_received_live_data = true;
        if (time_slider) time_slider->set_connection_status(true);
        _hide_empty_state();
        if (_auto_live_pending && !is_live_mode) {
            _auto_live_pending = false;
            _log->info("[UI] Auto-switching to live mode (first data received)");
            is_live_mode = true;
            if (time_slider) time_slider->set_live_mode(true);
            _set_history_mode(false, true);
        } else {
            _log->info("[UI] First live data received - Go Live button enabled");
        }
    } catch (const std::exception& e) {
        _log->error("[UI] First live data handling failed: {}", e.what());
    }
}

void MainWindow::_on_live_error(const std::string& error_msg) {
    _log->warn("[LIVE] {}", error_msg);
    if (_status_label) _status_label->setText(QString::fromStdString(error_msg));
}

void MainWindow::_unwire_precomputed(FeedConnectionManager& mgr) {
    if (!_precomputed_wired) return;
    QObject::disconnect(&mgr, &FeedConnectionManager::data_ready, this, nullptr);
    _precomputed_wired = false;
}

void MainWindow::_on_row_recorded(std::optional<UtcTime> timestamp) {
    if (is_live_mode && timestamp && time_slider) time_slider->append_live_timestamp(SliderTimestamp{*timestamp});
}

void MainWindow::_on_curves_ready() { _curve_render_timer.start(); }

void MainWindow::_do_curve_render() {
    if (_scrub_throttle.isActive()) {
        // The scrub's own renders read the fresh curves; render once scrubbing settles.
        _curve_render_timer.start();
        return;
    }
    if (!last_snapshot) return;
    try {
        update_chart_display(last_snapshot);
    } catch (const std::exception& e) {
        _log->error("[UI] Curve re-render failed: {}", e.what());
    }
}

// ============================================================================================
// Daily references and the trading-day roll
// ============================================================================================

void MainWindow::_initialize_daily_references() {
    data_coordinator->initialize_vrp(DailyReferences::of(*connection_mgr));
}

void MainWindow::_save_panel_reference_data() {
    const FeedConnectionManager& mgr = *connection_mgr;
    if (!mgr.index_daily_ohlc.empty()) {
        std::vector<HistoryManager::PanelOhlcBar> bars;
        bars.reserve(mgr.index_daily_ohlc.size());
        for (const DailyBar& b : mgr.index_daily_ohlc) bars.push_back({b.date, b.open, b.high, b.low, b.close});
        history->save_panel_daily_ohlc(bars);
    }
    const LiveVolatility& vol = data_coordinator->volatility();
    if (!vol.vrp_daily_series().empty()) {
        const auto& dist = vol.vrp_distribution();
        history->save_panel_daily_vrp(vol.vrp_daily_series(), dist ? dist->mean : 0.0, dist ? dist->std : 0.0);
    }
    if (!vol.iv_hv_daily_series().empty()) {
        std::vector<HistoryManager::PanelIvHv> rows;
        rows.reserve(vol.iv_hv_daily_series().size());
        for (const auto& [date, iv, hv] : vol.iv_hv_daily_series()) rows.push_back({date, iv, hv});
        history->save_panel_daily_iv_hv(rows);
    }
    if (!mgr.vol_index_daily_closes.empty())
        history->save_panel_vol_index_daily(mgr.vol_index_daily_closes, mgr.vol_daily_dates);
}

void MainWindow::_on_daily_references_late() {
    try {
        _initialize_daily_references();
        _save_panel_reference_data();
    } catch (const std::exception& e) {
        _log->error("[UI] Late daily references failed: {}", e.what());
    }
}

void MainWindow::_references_ready() {
    try {
        _initialize_daily_references();
        _save_panel_reference_data();
    } catch (const std::exception& e) {
        _log->error("[UI] New day references failed: {}", e.what());
    }
}

void MainWindow::_on_new_trading_day(TradingDay day) {
    if (!is_live_mode) {
        history->keep_viewing_past_day();
        _day_open_pending = true;
        return;
    }
    history->start_trading_day(day);
    data_coordinator->reload_history_series();
    history_ctrl->refresh_timestamps();
    _finish_day_open();
    _log->info("[UI] New trading day {}: opened like a fresh start", _day_text(day));
}

void MainWindow::_finish_day_open() {
    _day_open_pending = false;
    history->log_event("session_start", "feed=" + _feed + " instrument=" + _instrument.id() + " new trading day");
    // The done-callback may outlive a switch (the pre-computed feed answers later): it acts
    // only while its manager is still the window's.
    QPointer<MainWindow> self(this);
    std::weak_ptr<FeedConnectionManager> asked = connection_mgr;
    connection_mgr->refresh_daily_references([self, asked] {
        if (!self) return;
        auto mgr = asked.lock();
        if (!mgr || mgr != self->connection_mgr) return;
        self->_references_ready();
    });
}

}  // namespace pelko
