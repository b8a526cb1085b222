// MainWindow settings and appearance routing, the onboarding card, the demo badge and the About
// dialog.

#include <QTimer>

#include "gui/dialogs/empty_state_overlay.h"
#include "gui/window/main_window.h"
#include "gui/workspace/workspace.h"

namespace pelko {

// ---- the settings facade's answers

void MainWindow::_on_strike_range_applied(int /*visual_range*/) { update_chart_display(); }
void MainWindow::_on_bar_style_applied(bool /*rounded*/) { update_chart_display(); }
void MainWindow::_on_line_thickness_applied(int /*thickness*/) { update_chart_display(); }
void MainWindow::_on_bar_fill_applied(int /*fill_pct*/) { update_chart_display(); }
void MainWindow::_on_grid_applied(double /*alpha*/) { update_chart_display(); }
void MainWindow::_on_theme_applied(const std::string& /*theme_name*/) { update_chart_display(); }

void MainWindow::_on_futures_applied(bool enabled) {
    futures_enabled = enabled;
    if (workspace) workspace->set_futures_mode(enabled);
    update_chart_display();
}


void MainWindow::_on_settings_clicked() {}
void MainWindow::_on_app_theme_changed(const std::string& /*theme_name*/) {}
void MainWindow::_recolor_panel_labels() {}

// ---- onboarding

void MainWindow::_show_empty_state() {
    _schedule(UI_UPDATE_DELAY_MS, [self = QPointer<MainWindow>(this)] {
        if (!self || !self->empty_state_overlay) return;
        self->empty_state_overlay->setGeometry(self->centralWidget() ? self->centralWidget()->geometry()
                                                                      : self->rect());
        self->empty_state_overlay->show();
        self->empty_state_overlay->raise();
    });
}

void MainWindow::_hide_empty_state() {
    if (empty_state_overlay) empty_state_overlay->hide();
}


QRect MainWindow::_dock_area_rect() const { return centralWidget() ? centralWidget()->geometry() : rect(); }
void MainWindow::_on_empty_state_dismissed() {}

void MainWindow::_on_sample_downloaded(const std::string& path) {
    _log->info("[SAMPLE] Loading downloaded sample: {}", path);
    const std::filesystem::path p = path;
    if (!std::filesystem::exists(p)) return;
    _hide_empty_state();
    load_history_file(p);
}

void MainWindow::_animate_fly_to_home(QWidget* /*source*/, std::function<void()> on_landed) {
    if (on_landed) on_landed();
}

void MainWindow::_on_home_button_clicked() {}
void MainWindow::_prebuild_about_dialog() {}

}  // namespace pelko
