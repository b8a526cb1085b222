// MainWindow routing: the instrument menu and selector, the top bar's sliders (update rate,
// strike range, time window) and the panels' wheel zoom steps.

#include <QAction>
#include <QLabel>
#include <QMenu>

#include "config/settings_manager.h"
#include "controllers/live_mode_controller.h"
#include "data/providers/factory.h"
#include "gui/window/main_window.h"
#include "gui/window/top_control_bar.h"
#include "managers/data_coordinator.h"

namespace pelko {

void MainWindow::_build_instrument_menu() {}
void MainWindow::_on_instrument_menu_selected(const std::string& /*instrument_id*/) {}
void MainWindow::_update_instrument_selector(const std::string& display_symbol) {
    if (_inst_label) _inst_label->setText(QString::fromStdString(display_symbol));
}

void MainWindow::_show_viewed_instrument() {
    if (!top_control_bar) return;
    const auto& facts = data_coordinator->instrument_info();
    const std::string symbol = facts.index_symbol.value_or(_instrument.index().symbol());
    top_control_bar->set_active_symbol(symbol);
}


void MainWindow::_on_refresh_rate_slider_changed(int value_seconds) {
    pending_refresh_rate = value_seconds;
    slider_debounce_timer.start(DEBOUNCE_DELAY_MS);
}

void MainWindow::_apply_refresh_rate_change() {
    if (!pending_refresh_rate) return;
    const int value = *pending_refresh_rate;
    pending_refresh_rate.reset();
    settings_ctrl->set_refresh_rate(value, true);
}

// ---- the settings facade's answers

void MainWindow::_on_refresh_rate_applied(int value_seconds) {
    if (ibkr && ibkr->get_capabilities().has(Capability::PrecomputedGex)) {
        if (connection_mgr->supports_refresh_rate())
            connection_mgr->set_refresh_rate(std::max(1.0, static_cast<double>(value_seconds)));
    } else if (live_ctrl) {
        live_ctrl->set_refresh_rate(value_seconds);
    }
}


void MainWindow::_on_snapshot_interval_applied(int seconds) {
    data_coordinator->set_snapshot_interval(static_cast<double>(seconds));
}


void MainWindow::_on_strike_range_slider_changed(int /*value*/) {}
void MainWindow::_on_strike_range_slider_released() {}
void MainWindow::_on_time_window_changed(int /*seconds*/) {}
void MainWindow::_on_time_window_released() {}
void MainWindow::_on_chart_strike_range_step(int /*step*/) {}
void MainWindow::_on_panel_strike_range_step(const std::string& /*panel_id*/, int /*step*/) {}
void MainWindow::_on_chart_time_window_step(int /*step*/) {}
void MainWindow::_on_panel_time_window_step(const std::string& /*panel_id*/, int /*step*/) {}

}  // namespace pelko
