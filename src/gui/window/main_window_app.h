#pragma once
// The main window as the start-up sequence sees it: shown, handed the splash, asked for its
// usage state and worker threads at exit.

#include <memory>

#include "gui/window/app_entry.h"
#include "gui/window/main_window.h"

namespace pelko {

class MainWindowApp final : public AppWindow {
public:
    MainWindowApp();
    ~MainWindowApp() override;

    QWidget* widget() override;
    bool pending_maximize() const override;
    void clear_pending_maximize() override;
    void hide_layout_until_first_show() override;
    bool first_show_completed() const override;
    nlohmann::ordered_json usage_snapshot() override;
    std::vector<QThread*> running_threads() override;
    void set_update_notice(const std::optional<std::string>& latest_version) override;
    void note_update_check(const std::optional<UpdateInfo>& info) override;
    void start_update_pulse() override;

private:
    std::unique_ptr<MainWindow> _window;
};

}  // namespace pelko
