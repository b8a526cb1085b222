// The whole main window on the shipped sample day, as a user sees it after choosing the demo: the
// recorded day in the history view at 10 %, 50 % and 90 % of its timeline.
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QLabel>

#include "contract/feed_contract.h"
#include "data/providers/gexbot/connection_manager.h"
#include "data/providers/ibkr/connection_manager.h"
#include "data/providers/ibkr/contract_spec.h"
#include "gui/dialogs/sample_download.h"
#include "gui/sliders/time_slider.h"
#include "gui/sliders/wheel_slider.h"
#include "gui/window/main_window.h"
#include "gui/window/main_window_probe.h"
#include "scene.h"
#include "support/temp_dir.h"

namespace pelko::screenshots {
namespace {

namespace fs = std::filesystem;

// The window with its own copy of the sample day, kept for as long as the window is shown.
class ReplayHost final : public QWidget {
    test::TempDir _tmp;  // first in, last out: the window closes its day file before the folder goes

public:
    explicit ReplayHost(double fraction) {
        // The feeds the program ships, registered once as its start-up does.
        static const bool feeds = [] {
            register_contract_registry_with_factory();
            register_gexbot_feed();
            register_ibkr_feed();
            return true;
        }();
        (void)feeds;
        const fs::path data = _tmp.path() / "historical_data";
        fs::create_directories(data);
        const fs::path download = data / "Pelko_GEX_Historical_Data_Sample.db";
        fs::copy_file(fs::path(PELKO_SAMPLE_DAY), download, fs::copy_options::overwrite_existing);
        rename_sample_file(download);
        MainWindow::Options options;
        options.data_dir = data;
        window = std::make_unique<MainWindow>(options);
        window->setParent(this);
        window->setWindowFlags(Qt::Widget);
        setFixedSize(1600, 900);
        window->setGeometry(0, 0, 1600, 900);
        window->show();
        auto& slider = *MainWindowProbe::time_slider(*window);
        const int last = slider.slider ? slider.slider->maximum() : 0;
        if (last > 0) {
            const int at = static_cast<int>(fraction * last);
            slider.slider->setValue(at);
            QApplication::processEvents();
        }
    }
    std::unique_ptr<MainWindow> window;
};

void probe_replay(QWidget& host, Probes& p, const SceneContext&) {
    auto& w = *static_cast<ReplayHost&>(host).window;
    auto& slider = *MainWindowProbe::time_slider(w);
    p.expect_true("history view on the recorded day", !MainWindowProbe::is_live_mode(w));
    p.expect_true("the day's snapshots on the timeline", slider.slider && slider.slider->maximum() > 1000,
                  slider.slider ? std::to_string(slider.slider->maximum()) : "no slider");
    p.expect_true("a snapshot shown", MainWindowProbe::last_snapshot(w) != nullptr);
}

}  // namespace

PELKO_SCREENSHOT_SCENE(session_replay_open) {
    scene.build = [](const SceneContext&) { return std::make_unique<ReplayHost>(0.1); };
    scene.probe = probe_replay;
}

PELKO_SCREENSHOT_SCENE(session_replay_midday) {
    scene.build = [](const SceneContext&) { return std::make_unique<ReplayHost>(0.5); };
    scene.probe = probe_replay;
}

PELKO_SCREENSHOT_SCENE(session_replay_close) {
    scene.build = [](const SceneContext&) { return std::make_unique<ReplayHost>(0.9); };
    scene.probe = probe_replay;
}

}  // namespace pelko::screenshots
