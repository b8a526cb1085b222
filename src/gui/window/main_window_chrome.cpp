// The window's own memory and services: where it opens, its first show restoring the saved layout
// at the final geometry, the stored geometry at close, sidebar pins on the top bar, the usage
// state and the update notice flags.
#include <optional>

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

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

}  // namespace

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
