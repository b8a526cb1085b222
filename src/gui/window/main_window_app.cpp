/*
 * Passes the start-up sequence's calls on to the one MainWindow it owns, keeping no other state.
 */
#include "gui/window/main_window_app.h"

#include "gui/window/top_control_bar.h"

namespace pelko {

MainWindowApp::MainWindowApp() : _window(std::make_unique<MainWindow>()) {}
MainWindowApp::~MainWindowApp() = default;

// Ownership stays here: the pointer dies with this object.
QWidget* MainWindowApp::widget() { return _window.get(); }
bool MainWindowApp::pending_maximize() const { return _window->pending_maximize(); }
// Clear only after the show: showEvent reads the flag to decide whether the layout waits for the
// maximized size.
void MainWindowApp::clear_pending_maximize() { _window->clear_pending_maximize(); }
// The first show makes it opaque again once the layout is restored.
void MainWindowApp::hide_layout_until_first_show() { _window->setWindowOpacity(0.0); }
// Set before the layout is restored, so true even if that throws.
bool MainWindowApp::first_show_completed() const { return _window->first_show_completed(); }
nlohmann::ordered_json MainWindowApp::usage_snapshot() { return _window->usage_snapshot(); }
std::vector<QThread*> MainWindowApp::running_threads() { return _window->running_threads(); }
// Without a version this still marks an update as available.
void MainWindowApp::set_update_notice(const std::optional<std::string>& latest_version) {
    _window->set_update_notice(latest_version);
}
void MainWindowApp::note_update_check(const std::optional<UpdateInfo>& info) { _window->note_update_check(info); }
void MainWindowApp::start_update_pulse() {
    // Null once the bar is destroyed.
    if (TopControlBar* bar = _window->control_bar()) bar->start_update_pulse();
}

}  // namespace pelko
