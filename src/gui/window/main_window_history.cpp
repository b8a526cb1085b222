// MainWindow: the history view: the start-up load, replay scrubbing at a bounded pace, the
// live/history toggle, and the warm of the replay caches.

#include "gui/window/main_window.h"

#include <algorithm>
#include <exception>

#include "controllers/history_controller.h"
#include "data/history_manager.h"
#include "gui/sliders/time_slider.h"
#include "gui/window/top_control_bar.h"
#include "managers/data_coordinator.h"

namespace pelko {

namespace {

// Gap between two warmed snapshots, so the GUI thread handles its events in between.
constexpr int PREWARM_STEP_MS = 30;

}  // namespace

void MainWindow::_on_timestamps_changed(const std::vector<UtcTime>& timestamps) {
    if (!time_slider) return;  // before the chrome exists there is no timeline to fill
    std::vector<SliderTimestamp> stamps;
    stamps.reserve(timestamps.size());
    for (UtcTime t : timestamps) stamps.push_back(SliderTimestamp{t});
    time_slider->update_timestamps(std::move(stamps));
}

void MainWindow::_load_initial_history() {
    const bool first_load = !_empty_state_offered;
    _empty_state_offered = true;
    try {
        const bool has_history = history_ctrl->load_initial_history();
        if (has_history) {
            const auto count = history_ctrl->snapshot_count();
            update_status("History loaded", std::to_string(count) + " snapshots available");
            _log->info("[STARTUP] Started in History mode with {} snapshots", count);
            _hide_empty_state();
            _schedule(SCRUB_PREWARM_DELAY_MS, [self = QPointer<MainWindow>(this)] {
                if (self) self->_prewarm_scrub_caches();
            });
            _apply_history_strike_ceiling();
            return;
        }
        is_live_mode = false;
        if (time_slider) time_slider->set_live_mode(false);
        _set_history_mode(false, false);
        if (history->has_any_history_files()) {
            _hide_empty_state();
            update_status("No data", "No history for " + _instrument.id());
            _log->info("[STARTUP] No history for {}, but other files exist", _instrument.id());
            return;
        }
        if (first_load) {
            _show_empty_state();
            _log->info("[STARTUP] No historical data at all - showing empty state");
        }
        update_status("No data", "Connect an IBKR or GexBot feed, or try the demo");
    } catch (const std::exception& e) {
        _log->error("Error loading data: {}", e.what());
        update_status("Error loading data", e.what());
    }
}

void MainWindow::_on_history_snapshot_loaded(const DataPackagePtr& snapshot) {
    if (snapshot) update_chart_display(snapshot);
}

void MainWindow::_on_history_mode_changed(bool is_live) {
    is_live_mode = is_live;
    if (time_slider) time_slider->set_live_mode(is_live);
    _set_history_mode(!is_live, true);
    if (is_live) {
        _update_source_badge(true);
        return;
    }
    const std::optional<std::string> feed = history->get_session_feed();
    _update_source_badge(false, "Recorded " + _day_text(history->current_trading_day()), feed);
}

void MainWindow::_apply_history_strike_ceiling() {
    if (!top_control_bar) return;
    std::int64_t widest = 0;
    try {
        widest = history->get_max_strike_count();
    } catch (const std::exception&) {
        widest = 0;
    }
    if (widest <= 0) return;
    const std::optional<int> previous = _last_available_strikes;
    _last_available_strikes = static_cast<int>(widest);
    top_control_bar->set_available_strikes(static_cast<int>(widest));
    if (previous != _last_available_strikes) history_ctrl->go_to_index(history_ctrl->current_index());
}

void MainWindow::_on_slider_moved(int position) {
    if (is_live_mode) return;
    _pending_slider_pos = position;
    if (!_scrub_throttle.isActive()) _apply_slider_position();
}

void MainWindow::_apply_slider_position() {
    if (!_pending_slider_pos) return;
    const int position = *_pending_slider_pos;
    _pending_slider_pos.reset();
    // Started before the render, so a slow render paces the scrub to its own cost.
    _scrub_throttle.start();
    history_ctrl->go_to_index(position);
}

// The pacing timer already renders the last pending position; nothing is owed on release.
void MainWindow::_on_slider_released() {}

void MainWindow::_on_live_mode_toggled(bool live) {
    is_live_mode = live;
    const bool has_data = history->get_count() > 0;
    _set_history_mode(!live, has_data);
    if (!live) {
        history_ctrl->sync_snapshot_count(time_slider ? static_cast<std::int64_t>(time_slider->timestamps.size()) : 0);
        return;
    }
    const bool was_external = history->viewing_external_file();
    const std::filesystem::path viewed_file = history->current_file();
    history->return_to_live();
    if (was_external) data_coordinator->bump_data_session();
    if (history->current_file() != viewed_file) data_coordinator->reload_history_series();
    if (_day_open_pending) _finish_day_open();
    data_coordinator->restore_instrument_info();
    _show_viewed_instrument();
    history_ctrl->refresh_timestamps();
    if (connection_mgr->is_connected()) {
        _update_live_status(std::nullopt, std::nullopt);
    } else if (DataPackagePtr latest = history->get_latest_snapshot()) {
        update_chart_display(latest);
    }
}

// ---- the replay cache warm

void MainWindow::_on_prewarm_tick() {
    if (!is_live_mode) return;
    if (time_slider && time_slider->is_dragging) return;
    _prewarm_scrub_caches();
}

void MainWindow::_prewarm_scrub_caches() {
    if (!_prewarm_indices.empty()) return;
    std::int64_t count = 0;
    try {
        count = history->get_count();
        if (count <= 0) return;
        history->get_full_day_level_data();
        history->get_full_day_spot_data();
    } catch (const std::exception& e) {
        _log->debug("[PREWARM] Scrub-cache warm skipped: {}", e.what());
        return;
    }
    for (std::int64_t i = std::max<std::int64_t>(0, count - SCRUB_PREWARM_SNAPSHOTS); i < count; ++i)
        _prewarm_indices.push_back(i);
    _prewarm_next_snapshot();
}

void MainWindow::_prewarm_next_snapshot() {
    if (_prewarm_indices.empty()) return;
    const std::int64_t index = _prewarm_indices.back();
    _prewarm_indices.pop_back();
    try {
        history->get_snapshot_at_index(index);
    } catch (const std::exception& e) {
        _log->debug("[PREWARM] Snapshot warm stopped: {}", e.what());
        _prewarm_indices.clear();
        return;
    }
    if (!_prewarm_indices.empty())
        _schedule(PREWARM_STEP_MS, [self = QPointer<MainWindow>(this)] {
            if (self) self->_prewarm_next_snapshot();
        });
}

}  // namespace pelko
