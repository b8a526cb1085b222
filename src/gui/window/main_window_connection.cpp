// MainWindow: the Connect button's actions and the answers to what the connection manager and
// the data coordinator report about the connection.

#include "gui/window/main_window.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>

#include "controllers/live_mode_controller.h"
#include "data/history_manager.h"
#include "gui/sliders/time_slider.h"
#include "gui/sliders/wheel_slider.h"
#include "gui/window/top_control_bar.h"
#include "managers/data_coordinator.h"

namespace pelko {

namespace {

// "%H:%M:%S" of an instant on the computer's clock.
std::string local_hms(UtcTime at) {
    const auto ms = static_cast<qint64>(at.seconds() * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss")).toStdString();
}

}  // namespace

void MainWindow::toggle_connection() {
    FeedConnectionManager& mgr = *connection_mgr;
    if (mgr.is_connected()) {
        disconnect();
    } else if (mgr.is_connecting()) {
        mgr.cancel_connection();
        _hide_loading_bar();
        _on_disconnected();
    } else {
        // A click on "Reconnecting..." drops the pending retry and connects with today's settings.
        mgr.cancel_reconnect();
        connect();
    }
}

void MainWindow::connect() {
    _apply_loading_bar_active_style();
    _update_loading_bar(0, {});
    _set_connect_button("Cancel", "connecting");
    connection_mgr->connect();
}

void MainWindow::disconnect() {
    history->log_event("session_end", "user disconnect");
    live_ctrl->stop();
    update_status("Disconnecting...", "", "Disconnecting");
    _set_connect_button("Disconnecting...", "disconnecting");
    connection_mgr->disconnect();
}

void MainWindow::_on_connection_success() {
    _set_connect_button("Connected", "connected");
    // The session's own feed: the configuration may already name another one (a feed change
    // waiting for the current switch to end).
    history->set_session_feed(_feed);
    _update_source_badge(true);
    _has_received_live_data = false;
    _start_full_live_mode();
}

void MainWindow::_on_connection_failed(const std::string& error_msg) {
    _apply_loading_bar_idle_style();
    _set_connect_button("Connect", "idle");
    if (time_slider) time_slider->set_connection_status(false);
    if (_status_label) _status_label->setText(QString::fromStdString("Connection failed: " + error_msg));
}

void MainWindow::_scrubber_to_end_if(bool has_history) {
    if (!time_slider) return;
    time_slider->set_connection_status(false);
    time_slider->set_live_mode(false);
    if (has_history) time_slider->slider->setValue(time_slider->slider->maximum());
}

void MainWindow::_on_disconnected() {
    live_ctrl->stop();
    data_coordinator->stop_freshness_watch();
    is_live_mode = false;
    _has_received_live_data = false;
    _auto_live_pending = false;
    _update_source_badge(false, std::string("Not connected"));
    if (IndexToFuturesConverter* conv = data_coordinator->get_converter()) conv->reset();
    data_coordinator->set_futures_provider(nullptr);
    data_coordinator->expiry_axis().reset_expiry_state();
    _expiry_fetched_live = false;
    const bool has_history = history->get_count() > 0;
    _scrubber_to_end_if(has_history);
    _set_history_mode(true, has_history);
    if (top_control_bar) top_control_bar->set_futures_availability(FuturesAvailability{false, false});
    _set_connect_button("Connect", "idle");
    update_status("Disconnected", "Historical data mode", "Disconnected");
}

void MainWindow::_on_connection_lost() {
    _log->warn("[UI] API connection lost detected");
    data_coordinator->stop_freshness_watch();
    history->log_event("connection_lost");
    if (IndexToFuturesConverter* conv = data_coordinator->get_converter()) conv->reset();
    if (top_control_bar) top_control_bar->set_futures_availability(FuturesAvailability{false, false});
    is_live_mode = false;
    _has_received_live_data = false;
    const bool has_history = history->get_count() > 0;
    _scrubber_to_end_if(has_history);
    _set_history_mode(true, has_history);
    live_ctrl->stop();
    _set_connect_button("Reconnecting...", "connecting");
    update_status("Connection Lost", "Auto-reconnecting... Click the connect button to use new settings.", "WARNING");
}

void MainWindow::_on_planned_reconnect(const std::string& reason) {
    _log->info("[UI] Planned reconnect: {}", reason);
    history->log_event("planned_reconnect", reason);
    data_coordinator->stop_freshness_watch();
    live_ctrl->stop();
    _has_received_live_data = false;
    update_status("Reconnecting", reason, "LIVE");
}

void MainWindow::_on_feed_stale(std::optional<UtcTime> since) {
    if (since) {
        _log->warn("[UI] Data feed stale");
        _set_connect_button("Stale", "stale");
        update_status("Data feed stale", "No update since " + local_hms(*since) + " - waiting for the feed", "WARNING");
        return;
    }
    _log->info("[UI] Data feed recovered");
    if (connect_button && connect_button->property("connect_state").toString() == QStringLiteral("stale"))
        _set_connect_button("Connected", "connected");
    update_status("Data feed recovered", "Live updates resumed");
}

void MainWindow::_on_futures_disabled() {
    _log->info("[UI] Futures disabled due to index/futures data type mismatch");
    futures_enabled = false;
    if (workspace) workspace->set_futures_mode(false);
    if (top_control_bar) top_control_bar->set_futures_availability(FuturesAvailability{false, true});
}

void MainWindow::_on_expected_move_unavailable() {
    _log->info("[UI] Expected move unavailable - notifying user via status bar");
    update_status("Expected Move Unavailable", "Volatility data not yet available");
}

void MainWindow::_on_greeks_unavailable() {
    _log->warn("[UI] Greeks unavailable - GEX bars will not display");
    update_status("Greeks Unavailable", "GEX requires model greeks from IBKR");
}

bool MainWindow::_weekly_gex_in_memory() {
    if (!_expiry_fetched_live) return false;
    if (data_coordinator->expiry_axis().expiry_chain_is_thin()) {
        _log->info("[UI] Multi-expiration chain holds too little IV - refetching it");
        return false;
    }
    return true;
}

bool MainWindow::_expiry_chain_retake_due() {
    if (!_expiry_fetched_live) return false;
    return data_coordinator->expiry_axis().expiry_chain_retake_due(data_coordinator->last_frame_usable(),
                                                                    &ibkr->instrument());
}

}  // namespace pelko
