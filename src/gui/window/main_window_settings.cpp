// MainWindow settings and appearance routing, the onboarding card, the demo badge and the About
// dialog.
//
// Appearance changes reach the panels' charts through BasePanel::charts() and main_chart(), and
// the charts through CrosshairHost's refresh_theme() and refresh_colors(). The label pass (every
// panel drawing its last frame again) is the expensive step of an element-colour change, so it
// runs at the first change of a burst and then at most once per cool-down of the recolour timer.

#include <cmath>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>

#include <QDialog>
#include <QEasingCurve>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVariantAnimation>

#include "config/config_manager.h"
#include "config/settings_manager.h"
#include "data/providers/factory.h"
#include "gui/charts/crosshair_host.h"
#include "gui/dialogs/about_dialog.h"
#include "gui/dialogs/empty_state_overlay.h"
#include "gui/dialogs/settings_dialog.h"
#include "gui/sliders/refresh_rate_slider.h"
#include "gui/sliders/strike_range_slider.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_manager.h"
#include "gui/window/main_window.h"
#include "gui/window/main_window_onboarding.h"
#include "gui/window/top_control_bar.h"
#include "gui/window/window_services.h"
#include "gui/workspace/workspace.h"

namespace pelko {

namespace {

// A dialog of the window, run modally; tests answer through `run`.
int exec_dialog(const std::function<int(QWidget&)>& run, QWidget& dialog) {
    if (run) return run(dialog);
    auto* d = qobject_cast<QDialog*>(&dialog);
    return d ? d->exec() : 0;
}

constexpr int PANEL_RECOLOR_COOLDOWN_MS = 100;
constexpr const char* DEMO_SOURCE = "demo";
constexpr const char* HOME_TIP_DEMO = "Try Demo";
constexpr const char* HOME_TIP_ABOUT = "About Tallmere Pelko";

// Python-style floor division: a dialog wider than the window still centres on it.
int floor_half(int v) { return static_cast<int>(std::floor(v / 2.0)); }

// The accent dot of a fly-to-home flight: a plain child of the window that paints itself, so its
// size and opacity follow the flight without a style sheet or a graphics effect.
class FlyDot final : public QWidget {
public:
    explicit FlyDot(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("fly_to_home_dot"));
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        setAttribute(Qt::WA_NoSystemBackground, true);
        _color = QColor(get_theme_qcolor_text("accent"));
        set_frame(window_services::fly_frame(0.0));
    }

    void set_frame(const window_services::FlyFrame& frame) {
        setFixedSize(frame.size, frame.size);
        _opacity = frame.opacity;
        setProperty("dot_opacity", _opacity);
        QWidget::update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setOpacity(_opacity);
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor _color;
    double _opacity = 0.0;
};

// `w`'s point `local` in the coordinates of `into`, whatever their relation.
QPoint map_into(const QWidget& into, const QWidget& w, QPoint local) {
    if (w.window() == into.window() && (&w == &into || into.isAncestorOf(&w))) return w.mapTo(&into, local);
    return into.mapFromGlobal(w.mapToGlobal(local));
}

// Every panel's charts (`main_only`: each panel's main chart alone), in panel order.
std::vector<CrosshairHost*> panel_charts(const Workspace* workspace, bool main_only) {
    std::vector<CrosshairHost*> out;
    if (!workspace) return out;
    for (BasePanel* panel : workspace->panels()) {
        if (!panel) continue;
        if (main_only) {
            if (CrosshairHost* c = panel->main_chart()) out.push_back(c);
            continue;
        }
        for (CrosshairHost* c : panel->charts())
            if (c) out.push_back(c);
    }
    return out;
}

void refresh_panel_charts(const Workspace* workspace, bool main_only, const Logger& log) {
    for (CrosshairHost* chart : panel_charts(workspace, main_only)) {
        try {
            chart->refresh_theme();
        } catch (const std::exception& e) {
            log->error("[THEME] Chart refresh failed for {}: {}", chart->class_name(), e.what());
        }
    }
}

}  // namespace

// ============================================================================================
// The settings facade's answers
// ============================================================================================

// The strike range is applied by the slider routing as it moves; the stored value only needs
// the current frame drawn again.
void MainWindow::_on_strike_range_applied(int /*visual_range*/) { update_chart_display(); }

void MainWindow::_on_bar_style_applied(bool /*rounded*/) { refresh_panel_charts(workspace.get(), true, _log); }
void MainWindow::_on_bar_fill_applied(int /*fill_pct*/) { refresh_panel_charts(workspace.get(), true, _log); }
void MainWindow::_on_line_thickness_applied(int /*thickness*/) { refresh_panel_charts(workspace.get(), false, _log); }
void MainWindow::_on_grid_applied(double /*alpha*/) { refresh_panel_charts(workspace.get(), false, _log); }

void MainWindow::_on_futures_applied(bool enabled) {
    futures_enabled = enabled;
    if (workspace) workspace->set_futures_mode(enabled);
    update_chart_display();
}

void MainWindow::_on_theme_applied(const std::string& theme_name) {
    try {
        // Staged first: theme_changed's listeners read the chart settings.
        apply_chart_defaults(theme_name, false);
        get_theme_manager().apply_theme(theme_name);
        _log->info("[THEME] Applied theme: {}", theme_name);
    } catch (const std::exception& e) {
        _log->error("[THEME] Failed to apply theme: {}", e.what());
    }
}

void MainWindow::_on_app_theme_changed(const std::string& /*theme_name*/) {
    // A new application sheet brings the toolbar layouts' default margins back.
    _zero_toolbar_margins();
    _refresh_status_bar_theme();
    if (workspace) workspace->apply_theme();
    refresh_panel_charts(workspace.get(), false, _log);
    // One render after everything has re-themed, not one per panel.
    if (last_snapshot) update_chart_display();
    else _recolor_panel_labels();
}

// ============================================================================================
// The Settings dialog
// ============================================================================================

void MainWindow::_on_settings_clicked() {
    _prebuild_settings_dialog();
    if (!_settings_dialog) return;
    SettingsDialog& dialog = *_settings_dialog;
    dialog.prepare_for_show();
    dialog.move(x() + floor_half(width() - dialog.width()), y() + floor_half(height() - dialog.height()));

    const std::string feed = get_active_feed();
    const nlohmann::ordered_json identity =
        _session ? _session->api_config() : nlohmann::ordered_json();
    exec_dialog(_run_dialog, dialog);
    // Save and Cancel alike: always-on-top is one of the dialog's controls.
    _apply_always_on_top();

    // A changed feed has already rebuilt the session on Save, with a manager of its own.
    if (get_active_feed() != feed || !_session) return;
    if (_session->api_config() == identity) return;
    _log->info("[MAIN] Connection settings changed — dropping the live connection");
    if (_session->is_connected()) disconnect();
}

void MainWindow::_on_settings_saved(const SavedSettings& settings) {
    if (!settings_ctrl) return;
    settings_ctrl->save_all_settings();
    settings_ctrl->set_snapshot_interval(settings.snapshot_interval, false);
    show_passing_status("Settings saved");
}

void MainWindow::_on_factory_reset_done() {
    _panel_strike_overrides.clear();
    _panel_time_overrides.clear();
    if (workspace) {
        workspace->reset_to_default();
        workspace->apply_theme();
    }

    const Section& ui = config::UI_SETTINGS();
    const bool ctrl_visible = ui.value<bool>("control_bar_visible", true);
    if (_control_toolbar) _control_toolbar->setVisible(ctrl_visible);
    if (_ctrl_bar_toggle) _ctrl_bar_toggle->setChecked(ctrl_visible);
    _apply_ctrl_bar_toggle_style();

    const bool history_visible = ui.value<bool>("history_bar_visible", true);
    if (_slider_toolbar) _slider_toolbar->setVisible(history_visible);
    if (_history_bar_toggle) _history_bar_toggle->setChecked(history_visible);
    _apply_history_bar_toggle_style();

    _update_window_edge_margins();

    if (top_control_bar) {
        // One slider unit is ten strikes; the label is written after the move so it always shows
        // the configured count, not the rounded position.
        const int strikes = config::APP_SETTINGS().value<int>("strike_range", 40);
        if (auto* slider = top_control_bar->strike_range_slider())
            slider->setValue(static_cast<int>(std::floor(strikes / 10.0)));
        if (auto* label = top_control_bar->strike_range_value_label())
            label->setText(QString::number(strikes) + QStringLiteral(" strikes"));
        top_control_bar->set_recording_ceiling(config::HISTORY_SETTINGS().value<int>("snapshot_interval_seconds", 10));
        if (auto* refresh = top_control_bar->refresh_slider())
            refresh->set_value_seconds(config::REFRESH_SETTINGS().value<int>("default_interval_seconds", 1));
    }

    _apply_always_on_top();
    _log->info("[SETTINGS] Factory reset applied to UI controls");
}

void MainWindow::_on_data_coloring_changed() {
    // Cheap tier, every emission: paint objects only, then a repaint.
    for (CrosshairHost* chart : panel_charts(workspace.get(), false)) {
        try {
            chart->refresh_colors();
            chart->update();
        } catch (const std::exception& e) {
            _log->error("[THEME] Colour refresh failed for {}: {}", chart->class_name(), e.what());
        }
    }
    if (top_control_bar) {
        if (InstrumentCard* card = top_control_bar->instrument_card()) {
            card->refresh_status_colors();
            card->render_label();
        }
    }

    // Expensive tier: at once for the first change of a burst, then once per cool-down.
    if (!_panel_recolor_timer) {
        _panel_recolor_timer = new QTimer(this);
        _panel_recolor_timer->setSingleShot(true);
        _panel_recolor_timer->setInterval(PANEL_RECOLOR_COOLDOWN_MS);
        QObject::connect(_panel_recolor_timer.data(), &QTimer::timeout, this, [this] { _recolor_panel_labels(); });
        _panel_recolor_pending = false;
    }
    if (_panel_recolor_timer->isActive()) {
        _panel_recolor_pending = true;
        return;
    }
    _recolor_panel_labels();
    _panel_recolor_timer->start();
}

void MainWindow::_recolor_panel_labels() {
    _panel_recolor_pending = false;
    if (workspace) {
        for (BasePanel* panel : workspace->panels()) {
            if (!panel) continue;
            try {
                panel->redraw_last_frame();
            } catch (const std::exception& e) {
                _log->error("[THEME] Label recolour failed for {}: {}", panel->PANEL_ID, e.what());
            }
        }
    }
    // A change that came in while this pass ran gets a pass of its own one cool-down later.
    if (_panel_recolor_pending && _panel_recolor_timer) _panel_recolor_timer->start();
}

QRect MainWindow::_dock_area_rect() const {
    QRect r = rect();
    // Without its toolbars (a window built without chrome) the dock area is the central widget.
    if (!_control_toolbar || !_slider_toolbar) return centralWidget() ? centralWidget()->geometry() : r;
    const int top = _control_toolbar->geometry().bottom() + 1;
    const int bottom = _slider_toolbar->geometry().top();
    // Qt's bottom edge is inclusive: the band ends on the last row above the timeline toolbar.
    r.setTop(r.top() + top);
    r.setBottom(r.bottom() - (r.bottom() - bottom + 1));
    return r;
}

// ============================================================================================
// Onboarding
// ============================================================================================

void MainWindow::Onboarding::_show_empty_state() {
    // Once the window's layout is complete.
    _w._schedule(UI_UPDATE_DELAY_MS, [self = QPointer<MainWindow>(&_w)] {
        if (self) self->_onboarding->_show_empty_state_delayed();
    });
}

void MainWindow::Onboarding::_show_empty_state_delayed() {
    if (!_w.empty_state_overlay) return;
    _w.empty_state_overlay->setGeometry(_w._dock_area_rect());
    _w.empty_state_overlay->show();
    _w.empty_state_overlay->raise();
}

void MainWindow::Onboarding::_hide_empty_state() {
    if (_w.empty_state_overlay) _w.empty_state_overlay->hide();
    _remove_demo_badge();
}

void MainWindow::Onboarding::_on_empty_state_dismissed() {
    QWidget* source = _w.empty_state_overlay && _w.empty_state_overlay->container
                          ? _w.empty_state_overlay->container
                          : static_cast<QWidget*>(_w.empty_state_overlay.data());
    _animate_fly_to_home(source, [self = QPointer<MainWindow>(&_w)] {
        if (self) self->_onboarding->_show_demo_badge();
    });
}

void MainWindow::Onboarding::_on_sample_downloaded(const std::string& path) {
    _w._log->info("[SAMPLE] Loading downloaded sample: {}", path);
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::path(path), ec)) return;
    // The card goes with the load that opens the day, as at every Load.
    _w.load_history_file(std::filesystem::path(path));
}

void MainWindow::Onboarding::_animate_fly_to_home(QWidget* source, std::function<void()> on_landed) {
    namespace ws = window_services;
    QToolButton* home = _w.top_control_bar ? _w.top_control_bar->main_button() : nullptr;
    if (!home) {
        // Nowhere to fly to: land at once.
        if (on_landed) on_landed();
        return;
    }
    const QPoint target = map_into(_w, *home, home->rect().center());
    QPoint start = target;
    if (source) {
        start = source->isWindow() ? _w.mapFromGlobal(source->geometry().center())
                                   : map_into(_w, *source, source->rect().center());
    }
    const QPoint half(ws::FLY_DOT_SIZE / 2, ws::FLY_DOT_SIZE / 2);

    auto* dot = new FlyDot(&_w);
    dot->move(start - half);
    dot->show();
    dot->raise();

    auto* anim = new QVariantAnimation(&_w);
    anim->setStartValue(dot->pos());
    anim->setEndValue(target - half);
    anim->setDuration(ws::FLY_DURATION_MS);
    anim->setEasingCurve(QEasingCurve::InCubic);
    anim->setProperty("dot", QVariant::fromValue(static_cast<QObject*>(dot)));
    QPointer<FlyDot> guarded(dot);
    QObject::connect(anim, &QVariantAnimation::valueChanged, dot, [anim, guarded](const QVariant& value) {
        if (!guarded) return;
        // Size and opacity follow the time, linearly, whatever the easing of the path; the dot
        // shrinks towards its top-left corner while that corner travels.
        const double progress = static_cast<double>(anim->currentTime()) / std::max(anim->duration(), 1);
        guarded->move(value.toPoint());
        guarded->set_frame(ws::fly_frame(progress));
    });
    QObject::connect(anim, &QVariantAnimation::finished, &_w, [guarded, on_landed = std::move(on_landed)] {
        if (guarded) guarded->deleteLater();
        if (on_landed) on_landed();
    });
    _w._dismiss_anim = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// ============================================================================================
// Demo badge, home button and About dialog
// ============================================================================================

void MainWindow::Onboarding::_show_demo_badge() {
    _w._demo_badge_active = true;
    if (!_w.top_control_bar) return;
    _w.top_control_bar->notify(DEMO_SOURCE, true);
    if (QToolButton* home = _w.top_control_bar->main_button()) home->setToolTip(QString::fromUtf8(HOME_TIP_DEMO));
}

void MainWindow::Onboarding::_remove_demo_badge() {
    _w._demo_badge_active = false;
    if (!_w.top_control_bar) return;
    // The dot stays while another source (an available update) is active: the bar decides.
    _w.top_control_bar->notify(DEMO_SOURCE, false);
    if (QToolButton* home = _w.top_control_bar->main_button()) home->setToolTip(QString::fromUtf8(HOME_TIP_ABOUT));
}

void MainWindow::Onboarding::_on_home_button_clicked() { _open_about_dialog(); }

void MainWindow::Onboarding::_prebuild_about_dialog() {
    if (_w._about_dialog) return;
    _w._about_dialog = new AboutDialog(&_w);
    QObject::connect(_w._about_dialog.data(), &AboutDialog::try_demo_requested, &_w, [this] { _on_about_try_demo(); });
}

void MainWindow::Onboarding::_open_about_dialog() {
    _prebuild_about_dialog();
    AboutDialog& dialog = *_w._about_dialog;
    dialog.prepare_for_show(AboutShowState{.update_available = _w._update_available,
                                           .latest_version = _w._latest_version,
                                           .demo_available = _w._demo_badge_active,
                                           .check_failed = _w._update_check_failed});
    dialog.move(_w.x() + floor_half(_w.width() - dialog.width()), _w.y() + floor_half(_w.height() - dialog.height()));
    exec_dialog(_w._run_dialog, dialog);
}

void MainWindow::Onboarding::_on_about_try_demo() {
    _remove_demo_badge();
    _show_empty_state();
}

}  // namespace pelko
