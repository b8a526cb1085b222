#pragma once
// A whole main window for a scene: its own data folder, with a copy of the shipped sample day or
// empty, embedded as a plain widget of a fixed size, optionally scrubbed to a fraction of the day,
// on the shipped feeds or on fakes the scene registers.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include "contract/feed_contract.h"
#include "data/providers/gexbot/connection_manager.h"
#include "data/providers/ibkr/connection_manager.h"
#include "data/providers/ibkr/contract_spec.h"
#include "gui/dialogs/sample_download.h"
#include "gui/sliders/time_slider.h"
#include "gui/sliders/wheel_slider.h"
#include "gui/window/main_window.h"
#include "gui/window/main_window_probe.h"
#include "support/temp_dir.h"

namespace pelko::screenshots {

struct WindowSceneOptions {
    QSize size = QSize(1600, 900);
    // The data folder holds the sample day (else it starts empty, as a fresh install).
    bool with_sample = true;
    // Where to put the timeline once the day is open.
    std::optional<double> fraction;
    // Runs after the shipped feeds are registered and before the window is built: a scene
    // registers its fakes here.
    std::function<void()> register_feeds;
    // The window's single shots; empty: real timers.
    MainWindow::Schedule schedule;
};

class WindowSceneHost final : public QWidget {
    test::TempDir _tmp;  // first in, last out: the window closes its day file before the folder goes

public:
    explicit WindowSceneHost(QSize size = QSize(1600, 900), bool with_sample = true,
                             std::optional<double> fraction = std::nullopt)
        : WindowSceneHost(WindowSceneOptions{size, with_sample, fraction, {}, {}}) {}

    explicit WindowSceneHost(const WindowSceneOptions& o) {
        // The feeds the program ships, registered as its start-up does (again for every scene,
        // so a scene's fakes never reach the next one).
        register_contract_registry_with_factory();
        register_gexbot_feed();
        register_ibkr_feed();
        if (o.register_feeds) o.register_feeds();
        namespace fs = std::filesystem;
        const fs::path data = _tmp.path() / "historical_data";
        fs::create_directories(data);
        if (o.with_sample) {
            const fs::path download = data / "Pelko_GEX_Historical_Data_Sample.db";
            fs::copy_file(fs::path(PELKO_SAMPLE_DAY), download, fs::copy_options::overwrite_existing);
            rename_sample_file(download);
        }
        MainWindow::Options options;
        options.data_dir = data;
        options.schedule = o.schedule;
        window = std::make_unique<MainWindow>(options);
        window->setParent(this);
        window->setWindowFlags(Qt::Widget);
        setFixedSize(o.size);
        window->setGeometry(0, 0, o.size.width(), o.size.height());
        window->show();
        auto& slider = *MainWindowProbe::time_slider(*window);
        const int last = slider.slider ? slider.slider->maximum() : 0;
        if (o.fraction && last > 0) {
            slider.slider->setValue(static_cast<int>(*o.fraction * last));
            QApplication::processEvents();
        }
    }
    // Sizes the scene to the window's own minimum, but at least `floor`, asked again until it
    // holds: the minimum grows as the bars and the day's panels are laid out.
    void fit_to_minimum(QSize floor = {}) {
        QSize at;
        for (int pass = 0, still = 0; pass < 40 && still < 4; ++pass) {
            const QSize now = minimum_of(*window).expandedTo(floor).expandedTo(window->size());
            still = now == at ? still + 1 : 0;
            if (now != at) {
                at = now;
                setFixedSize(at);
                window->setGeometry(0, 0, at.width(), at.height());
            }
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 25) QApplication::processEvents(QEventLoop::AllEvents, 25);
        }
    }
    // Shows the window no smaller than it lets itself be made, as a window of its own would be,
    // and sizes the scene once to the minimum it has from its first show on (kept in
    // shown_minimum, so a probe can tell whether it grew afterwards).
    void show_at_minimum() {
        const QSize before = minimum_of(*window);
        setFixedSize(before);
        window->setGeometry(0, 0, before.width(), before.height());
        show();
        QElapsedTimer waited;
        waited.start();
        while (!window->first_show_completed() && waited.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 25);
        shown_minimum = minimum_of(*window);
        setFixedSize(shown_minimum);
        window->setGeometry(0, 0, shown_minimum.width(), shown_minimum.height());
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 100) QApplication::processEvents(QEventLoop::AllEvents, 25);
    }
    // What the window asks for and what its layout needs.
    static QSize minimum_of(const MainWindow& w) { return w.minimumSize().expandedTo(w.minimumSizeHint()); }

    // The window's minimum at its first show, as show_at_minimum read it.
    QSize shown_minimum;
    std::unique_ptr<MainWindow> window;
};

}  // namespace pelko::screenshots
