// The whole main window live on a raw feed of fakes, just after the connection's first frame:
// the user had the sample day open, pressed Connect, the feed came up and its first frame (the
// recorded day's last snapshot, so the charts carry a real chain) switched the view to live.
// A reader must see the LIVE badge, the "Connected" button and the charts of that frame.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QLabel>
#include <QPushButton>

#include "controllers/session_probe.h"
#include "controllers/live_mode_controller.h"
#include "data/history_manager.h"
#include "gui/sliders/time_slider.h"
#include "gui/window/fake_raw_feed.h"
#include "scene.h"
#include "window_scene_host.h"

namespace pelko::screenshots {
namespace {

std::unique_ptr<QWidget> build_live(const SceneContext&) {
    // The window's single shots wait here; the loading bar's hide runs once the frame is in.
    using Shot = std::pair<int, std::function<void()>>;
    auto shots = std::make_shared<std::vector<Shot>>();
    WindowSceneOptions o;
    o.register_feeds = test::register_fake_raw_feed;
    o.schedule = [shots](int ms, std::function<void()> fn) { shots->emplace_back(ms, std::move(fn)); };
    auto host = std::make_unique<WindowSceneHost>(o);
    MainWindow& w = *host->window;
    const DataPackagePtr first = SessionProbe::history(*w.session())->get_latest_snapshot();
    w.connect();
    static_cast<test::FakeConnectionManager&>(*SessionProbe::connection_mgr(*w.session())).succeed();
    // The fake feed delivers nothing by itself: the scene hands over its first frame and keeps
    // the refresh loop from asking the fake for more.
    SessionProbe::live_ctrl(*w.session())->stop();
    SessionProbe::first_live_data(*w.session());
    SessionProbe::live_snapshot(*w.session(), first);
    for (auto& [ms, fn] : *shots)
        if (ms == LOADING_BAR_HIDE_DELAY_MS) fn();
    return host;
}

void probe_live(QWidget& host, Probes& p, const SceneContext&) {
    auto& w = *static_cast<WindowSceneHost&>(host).window;
    p.expect_true("live view", SessionProbe::is_live_mode(*w.session()));
    p.expect_true("the timeline is live", MainWindowProbe::time_slider(w)->is_live);
    p.expect_true("a live frame shown", MainWindowProbe::last_snapshot(w) != nullptr);
    const QString button = MainWindowProbe::connect_button(w)->text();
    p.expect_true("the Connect button reads Connected", button == QStringLiteral("Connected"), button.toStdString());
    const QString status = MainWindowProbe::status_label(w)->text();
    p.expect_true("the live status line", status.startsWith(QStringLiteral("[LIVE]")), status.toStdString());
}

}  // namespace

PELKO_SCREENSHOT_SCENE(session_live) {
    scene.build = build_live;
    scene.probe = probe_live;
}

}  // namespace pelko::screenshots
