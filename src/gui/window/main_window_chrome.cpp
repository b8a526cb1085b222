// MainWindow chrome: construction (toolbars, rows, edge margins), the bar toggles, where the window
// opens, its first show restoring the saved layout at the final geometry, the stored geometry at
// close, always on top; for now also sidebar pins, the usage state and the update notice flags.
#include <optional>

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QIcon>
#include <QToolBar>

#include "gui/dialogs/empty_state_overlay.h"

#include "config/config_manager.h"
#include "data/providers/factory.h"
#include "gui/panels/metrics_sidebar.h"
#include "gui/window/main_window.h"
#include "gui/sliders/time_slider.h"
#include "gui/window/restore_geometry.h"
#include "gui/window/top_control_bar.h"

namespace pelko {

namespace {

std::optional<int> stored_int(const Section& state, std::string_view key) {
    const auto v = state.get(key);
    if (v.is_number_integer()) return v.get<int>();
    if (v.is_number_float()) return static_cast<int>(v.get<double>());
    return std::nullopt;
}

// The workspace's launcher chips on the top bar.
class TopBarLaunchers final : public LauncherBar {
public:
    explicit TopBarLaunchers(TopControlBar& bar) : _bar(&bar) {}
    void register_launcher(const std::string& launcher_id, const QIcon& icon, const std::string& title,
                           const std::string& category) override {
        if (_bar) _bar->register_launcher(launcher_id, icon, title, category);
    }
    void flash_launcher(const std::string& launcher_id) override {
        if (_bar) _bar->flash_launcher(launcher_id);
    }
    void set_button_icon(const std::string& launcher_id, const QIcon& icon) override {
        if (_bar) _bar->set_button_icon(launcher_id, icon);
    }
    int toolbar_button_size() const override {
        return _bar ? _bar->toolbar_button_size() : TopControlBar::TOOLBAR_BTN_FALLBACK;
    }
    void on_launcher_clicked(std::function<void(const std::string& launcher_id)> handler) override {
        if (!_bar) return;
        QObject::connect(_bar.data(), &TopControlBar::launcher_clicked, _bar.data(),
                         [handler = std::move(handler)](const QString& id) { handler(id.toStdString()); });
    }
    void reload_pinned_from_config() override {
        if (_bar) _bar->reload_pinned_from_config();
    }
    void update_pinned_metrics(const PinnedPills& pills) override {
        if (_bar) _bar->update_all_pinned_metrics(pills);
    }

private:
    QPointer<TopControlBar> _bar;
};

}  // namespace

// ============================================================================================
// Construction
// ============================================================================================

void MainWindow::init_ui() {
    setWindowTitle(QStringLiteral("Tallmere Pelko"));

    top_control_bar = new TopControlBar(this, _instrument.index().symbol(),
                                        _instrument.has_futures() ? _instrument.futures()->symbol() : std::string());
    auto* top = new QToolBar(this);
    top->setObjectName(QStringLiteral("top_control_toolbar"));
    top->setMovable(false);
    top->addWidget(top_control_bar);
    addToolBar(Qt::TopToolBarArea, top);
    QObject::connect(top_control_bar.data(), &TopControlBar::refresh_rate_changed, this,
                     [this](int s) { _on_refresh_rate_slider_changed(s); });
    QObject::connect(top_control_bar->instrument_card(), &InstrumentCard::resync_requested, this,
                     [this] { _on_resync_offset(); });

    _create_workspace();
    _launcher_bar = std::make_unique<TopBarLaunchers>(*top_control_bar);
    if (_options.build_panels) workspace->create_panels(_launcher_bar.get());

    empty_state_overlay = new EmptyStateOverlay(this);
    QObject::connect(empty_state_overlay.data(), &EmptyStateOverlay::sample_downloaded, this,
                     [this](const QString& path) { _on_sample_downloaded(path.toStdString()); });
    empty_state_overlay->hide();

    time_slider = new TimeSlider();
    auto* bottom = new QToolBar(this);
    bottom->setObjectName(QStringLiteral("bottom_slider_toolbar"));
    bottom->setMovable(false);
    bottom->addWidget(time_slider);
    addToolBar(Qt::BottomToolBarArea, bottom);
    QObject::connect(time_slider.data(), &TimeSlider::position_changed, this, [this](int p) { _on_slider_moved(p); });
    QObject::connect(time_slider.data(), &TimeSlider::live_mode_toggled, this,
                     [this](bool live) { _on_live_mode_toggled(live); });
    QObject::connect(time_slider.data(), &TimeSlider::slider_released, this, [this] { _on_slider_released(); });
    is_live_mode = time_slider->is_live;

    _create_status_bar();
    setMinimumHeight(MIN_WINDOW_HEIGHT);
    _restore_window_geometry(1920, 1080);
}

QWidget* MainWindow::_create_control_panel() { return nullptr; }
QWidget* MainWindow::_create_slider_panel() { return nullptr; }
QIcon MainWindow::_create_colored_icon(const QString& icon_path, const QString& /*color*/) { return QIcon(icon_path); }
void MainWindow::_update_window_edge_margins() {}
void MainWindow::_zero_toolbar_margins() {}

// ============================================================================================
// Bar toggles
// ============================================================================================

void MainWindow::_on_ctrl_bar_toggle_clicked() {}
void MainWindow::_on_history_bar_toggle_clicked() {}
void MainWindow::_apply_ctrl_bar_toggle_style() {}
void MainWindow::_apply_history_bar_toggle_style() {}

void MainWindow::_set_history_mode(bool h, bool has_data) {
    _history_mode_look = h;
    if (top_control_bar) top_control_bar->set_history_mode(h, has_data);
}


// ============================================================================================
// Geometry, first show, always on top
// ============================================================================================

void MainWindow::_apply_always_on_top() {}

void MainWindow::_restore_window_geometry(int default_width, int default_height) {
    const Section& state = config::UI_STATE();
    _pending_maximize = state.get("window_maximized").is_boolean() && state.get("window_maximized").get<bool>();
    const StoredWindowGeometry stored{stored_int(state, "window_x"), stored_int(state, "window_y"),
                                      stored_int(state, "window_width"), stored_int(state, "window_height")};
    std::vector<QRect> screens;
    if (QScreen* primary = QGuiApplication::primaryScreen()) screens.push_back(primary->availableGeometry());
    for (QScreen* s : QGuiApplication::screens())
        if (s != QGuiApplication::primaryScreen()) screens.push_back(s->availableGeometry());
    const WindowPlacement placed = restore_window_placement(stored, screens, QSize(default_width, default_height),
                                                            minimumSize());
    if (placed.saved_position_offscreen) _log->info("[MAIN] Saved position off-screen, using default placement");
    resize(placed.size);
    if (placed.move_to) move(*placed.move_to);
    _log->debug("[MAIN] Window geometry restored");
}

void MainWindow::_save_window_geometry() {
    Section& state = config::UI_STATE();
    const bool maximized = isMaximized();
    state.put("window_maximized", maximized);
    const QRect g = maximized ? normalGeometry() : QRect(pos(), size());
    state.put("window_x", g.x());
    state.put("window_y", g.y());
    state.put("window_width", g.width());
    state.put("window_height", g.height());
    _log->debug("[MAIN] Window geometry saved");
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (_first_show_done) return;
    _first_show_done = true;
    // The saved layout holds absolute sizes: it is applied once the window has its final size.
    if (_pending_maximize) QTimer::singleShot(400, this, [this] { _complete_first_show(); });
    else _complete_first_show();
}

void MainWindow::_complete_first_show() {
    if (_first_show_completed) return;
    _first_show_completed = true;
    try {
        if (workspace) workspace->restore_state();
    } catch (const std::exception& e) {
        _log->error("[MAIN] Restoring the layout failed: {}", e.what());
    }
    setWindowOpacity(1.0);
}

void MainWindow::_on_metric_pinned(const std::string& key, const std::string& label, const std::string& section,
                                   bool is_pinned) {
    if (!top_control_bar) return;
    if (!is_pinned) {
        top_control_bar->remove_pinned_metric(key);
        return;
    }
    if (top_control_bar->add_pinned_metric(key, label, section)) return;
    if (!workspace) return;
    if (auto* sidebar = qobject_cast<MetricsSidebar*>(workspace->panel("metrics"))) sidebar->revert_pin(key);
}

nlohmann::ordered_json MainWindow::usage_snapshot() const {
    std::string mode = "idle";
    if (is_live_mode && _has_received_live_data) mode = "live";
    else if (!is_live_mode && time_slider && time_slider->has_history_data()) mode = "replay";
    return nlohmann::ordered_json{{"feed", get_active_feed()}, {"instrument", _instrument.id()}, {"mode", mode}};
}

TopControlBar* MainWindow::control_bar() const { return top_control_bar.data(); }

void MainWindow::set_update_notice(const std::optional<std::string>& latest_version) {
    _update_available = true;
    _latest_version = latest_version;
    _update_dialog_shown_this_session = true;
}

}  // namespace pelko
