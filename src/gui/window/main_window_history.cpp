// MainWindow: the history view: the start-up load, replay scrubbing at a bounded pace, the
// live/history toggle, and the warm of the replay caches.

#include "gui/window/main_window.h"
#include "gui/window/main_window_onboarding.h"

#include <algorithm>
#include <exception>

#include "controllers/history_controller.h"
#include "gui/sliders/time_slider.h"
#include "gui/sliders/wheel_slider.h"
#include "gui/window/top_control_bar.h"

namespace pelko {

void MainWindow::_load_initial_history() {
    const bool first_load = !_empty_state_offered;
    _empty_state_offered = true;
    if (!_session) return;
    const InstrumentConfig& instrument = _session->instrument();
    try {
        const bool has_history = _session->history_controller().load_initial_history();
        // A day file another program holds is said so (never "No history" beside its rows), and
        // read again here once the session says it reads.
        const std::optional<std::string> held = _session->held_day_file();
        if (has_history) {
            const auto count = _session->snapshot_count();
            if (held) {
                update_status("Day file held", held_day_file_status(*held));
            } else {
                update_status("History loaded", std::to_string(count) + " snapshots available");
            }
            _log->info("[STARTUP] Started in History mode with {} snapshots", count);
            _onboarding->_hide_empty_state();
            _schedule(SCRUB_PREWARM_DELAY_MS, [self = QPointer<MainWindow>(this)] {
                if (self && self->_session) self->_session->prewarm_scrub_caches();
            });
            _apply_history_strike_ceiling();
            return;
        }
        _session->set_live_mode(false);
        if (time_slider) time_slider->set_live_mode(false);
        _set_history_mode(false, false);
        if (held) {
            _onboarding->_hide_empty_state();
            update_status("Day file held", held_day_file_status(*held));
            _log->info("[STARTUP] Another program holds {}: it is shown once it reads", *held);
            return;
        }
        if (_session->has_any_history_files()) {
            _onboarding->_hide_empty_state();
            update_status("No data", "No history for " + instrument.id());
            _log->info("[STARTUP] No history for {}, but other files exist", instrument.id());
            return;
        }
        if (first_load) {
            // Offered, not dismissed: a badge left from an earlier dismissal goes with the card's return.
            _onboarding->_remove_demo_badge();
            _onboarding->_show_empty_state();
            _log->info("[STARTUP] No historical data at all - showing empty state");
        }
        update_status("No data", "Connect an IBKR or GexBot feed, or try the demo");
    } catch (const std::exception& e) {
        _log->error("Error loading data: {}", e.what());
        update_status("Error loading data", e.what());
    }
}

void MainWindow::_on_history_mode_changed(bool is_live) {
    if (!_session) return;
    _session->set_live_mode(is_live);
    if (time_slider) time_slider->set_live_mode(is_live);
    _set_history_mode(!is_live, true);
    if (is_live) {
        _update_source_badge(true);
        return;
    }
    const std::optional<std::string> feed = _session->recorded_feed();
    _update_source_badge(false, "Recorded " + day_text(_session->current_trading_day()), feed);
}

void MainWindow::_apply_history_strike_ceiling() {
    if (!top_control_bar || !_session) return;
    std::int64_t widest = 0;
    try {
        widest = _session->max_strike_count();
    } catch (const std::exception&) {
        widest = 0;
    }
    if (widest <= 0) return;
    const std::optional<int> previous = _last_available_strikes;
    _last_available_strikes = static_cast<int>(widest);
    top_control_bar->set_available_strikes(static_cast<int>(widest));
    HistoryController& ctrl = _session->history_controller();
    if (previous != _last_available_strikes) ctrl.go_to_index(ctrl.current_index());
}

void MainWindow::_on_slider_moved(int position) {
    if (is_live_mode()) return;
    _pending_slider_pos = position;
    if (!_scrub_throttle.isActive()) _apply_slider_position();
}

void MainWindow::_apply_slider_position() {
    if (!_pending_slider_pos || !_session) return;
    // The file is read by position: a row the writer could not write leaves the timeline first
    // (moving the pending position with it), so the position read gives the time shown.
    _session->history_controller().drop_unwritten_rows();
    if (!_pending_slider_pos) return;
    const int position = *_pending_slider_pos;
    _pending_slider_pos.reset();
    // Started before the render, so a slow render paces the scrub to its own cost.
    _scrub_throttle.start();
    _session->history_controller().go_to_index(position);
}

void MainWindow::_drop_unwritten_rows(const std::vector<UtcTime>& timestamps) {
    if (!time_slider || !_session) return;
    const std::vector<int> dropped = time_slider->drop_timestamps(timestamps);
    if (dropped.empty() || is_live_mode()) return;
    HistoryController& ctrl = _session->history_controller();
    ctrl.sync_snapshot_count(static_cast<std::int64_t>(time_slider->timestamps.size()));
    if (_pending_slider_pos) {
        _pending_slider_pos = position_after_drop(*_pending_slider_pos, dropped);
        return;
    }
    if (!time_slider->timestamps.empty()) ctrl.go_to_index(time_slider->slider->value());
}

void MainWindow::_on_live_mode_toggled(bool live) {
    if (!_session) return;
    Session& session = *_session;
    session.set_live_mode(live);
    _set_history_mode(!live, session.snapshot_count_in_store() > 0);
    if (!live) {
        HistoryController& ctrl = session.history_controller();
        ctrl.sync_snapshot_count(time_slider ? static_cast<std::int64_t>(time_slider->timestamps.size()) : 0);
        // The view stands where the handle is (a step sets it itself).
        if (time_slider) ctrl.stand_at(time_slider->slider->value());
        return;
    }
    session.return_to_live();
    // The badge named the file left behind; live data comes from the active feed.
    _update_source_badge();
    _show_viewed_instrument();
    session.history_controller().refresh_timestamps();
    if (session.is_connected()) {
        _update_live_status(std::nullopt, std::nullopt);
    } else if (DataPackagePtr latest = session.latest_snapshot()) {
        update_chart_display(latest);
    }
}

// The replay caches are warmed again every few minutes while live, never under a drag.
void MainWindow::_on_prewarm_tick() {
    if (!is_live_mode() || !_session) return;
    if (time_slider && time_slider->is_dragging) return;
    _session->prewarm_scrub_caches();
}

}  // namespace pelko
