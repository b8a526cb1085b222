#pragma once
// The window's welcome path: the empty-state card over the dock area, the fly-to-home after it
// is dismissed, the demo badge on the home button and the About dialog it opens. It reads and
// writes the window's chrome; it lives exactly as long as the window.

#include <functional>
#include <string>

#include "gui/window/main_window.h"

namespace pelko {

class MainWindow::Onboarding {
public:
    explicit Onboarding(MainWindow& w) : _w(w) {}

    void _show_empty_state();
    void _show_empty_state_delayed();
    void _hide_empty_state();
    void _on_empty_state_dismissed();
    void _on_sample_downloaded(const std::string& path);
    void _animate_fly_to_home(QWidget* source, std::function<void()> on_landed = {});
    void _on_home_button_clicked();
    void _prebuild_about_dialog();
    void _show_demo_badge();
    void _remove_demo_badge();
    void _open_about_dialog();
    void _on_about_try_demo();

private:
    MainWindow& _w;
};

}  // namespace pelko
