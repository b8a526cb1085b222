// The ATM straddle panel as the workspace builds and feeds it: header bar, the full header line
// (straddle, move, IV, z-score still settling), the chart and the drawer open with its legend.
#include <cmath>
#include <memory>
#include <vector>

#include <QLabel>
#include <QVBoxLayout>

#include "config/config_manager.h"
#include "gui/charts/straddle_chart.h"
#include "gui/panels/atm_straddle_panel.h"
#include "gui/panels/atm_straddle_panel_probe.h"
#include "gui/panels/panel_header.h"
#include "gui/panels/panel_view.h"
#include "gui/theme/theme_manager.h"
#include "managers/chart_params.h"
#include "screenshots/scene.h"

namespace pelko::screenshots {
namespace {

using Probe = detail::ATMStraddlePanelProbe;
constexpr double T0 = 1'767'015'600.0;
constexpr int POINTS = 1'500;  // 25 minutes a second apart: the z-score is still settling

// Builds a frame whose parts agree with each other. The straddle series drifts from 27.0 down by
// 2.06 with a small wave on top; at the last point (i = 1499) that is 27.0 - 2.059 - 0.044, about
// 24.90, which matches the atm_straddle level set below.
ChartParamsPtr session_frame() {
    auto day = std::make_shared<std::vector<StraddlePoint>>();
    for (int i = 0; i < POINTS; ++i) {
        // A wave of 0.003 on a drift of 0.006 keeps IV between 0.172 and 0.184, so it varies
        // without leaving a narrow range.
        const double iv = 0.175 + 0.003 * std::sin(i / 90.0) + 0.006 * i / POINTS;
        day->emplace_back(T0 + i, 27.0 - 2.06 * i / POINTS + 0.2 * std::sin(i / 40.0), iv);
    }
    auto p = std::make_shared<ChartParams>();
    p->series.straddle_chart_series = SeriesSlice<StraddlePoint>(std::shared_ptr<const std::vector<StraddlePoint>>(day));
    p->frame.spot_price = 5900.0;
    p->levels.atm_straddle = 24.9;
    // The close lies 1801 s after the last point, so the session is still running in the shot.
    p->gtbr.session_close_epoch = T0 + POINTS + 1800.0;
    return p;
}

// Keeps the frame and the view as members so that the build step can feed the panel the same data
// again once the layout is done.
class StraddleScene final : public QWidget {
public:
    StraddleScene() {
        setObjectName("straddle_scene");
        // The id selector confines the ground to this window; a bare background rule would be
        // inherited by the child widgets and override their own.
        setStyleSheet(QString::fromStdString("#straddle_scene { background: " + get_theme_color("bg_main") + "; }"));
        // Stored before the panel is created, so the panel finds the drawer open from the start.
        config::UI_SETTINGS().put("atm_straddle_drawer_open", true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(0);
        auto owned = BasePanel::create<ATMStraddlePanel>();
        panel = owned.get();
        panel->setFixedSize(820, 380);
        layout->addWidget(panel->create_panel_header());
        panel->set_header_docked(true);  // as the dock area does: the header is themed, icons included
        // The layout gives the panel this window as its parent, which then deletes it; release()
        // hands it over, and the raw pointer stays valid as long as the window lives.
        layout->addWidget(owned.release(), 1);
        view.time_window_seconds = Tri<int>(0);
        params = session_frame();
        panel->update_data(params, view);
    }
    ATMStraddlePanel* panel = nullptr;
    ChartParamsPtr params;
    PanelView view;
};

}  // namespace

PELKO_SCREENSHOT_SCENE(atm_straddle_panel) {
    scene.build = [](const SceneContext&) -> std::unique_ptr<QWidget> {
        auto window = std::make_unique<StraddleScene>();
        window->adjustSize();
        // Applies the layout at once instead of on a later event, so the second feed meets the
        // widgets at their final widths.
        window->layout()->activate();
        window->panel->update_data(window->params, window->view);
        return window;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto& w = static_cast<StraddleScene&>(window);
        MetricRow& row = Probe::row(*w.panel);
        const QString text = row.full_value->text();
        // The label holds rich text, so the last test includes the closing tag: the settling note
        // must be the very end of the markup.
        p.expect_true("header carries move, IV, Z and settling",
                      text.contains(QStringLiteral("\u00b1")) && text.contains(QStringLiteral("IV ")) &&
                          text.contains(QStringLiteral("Z ")) && text.endsWith(QStringLiteral(" settling</span>")),
                      text.toStdString());
        // A label doesn't shrink its text, so a hint wider than the label means the end of the
        // line is cut off.
        p.expect_true("header fits its line", row.full_value->sizeHint().width() <= row.full_value->width(),
                      std::to_string(row.full_value->width()));
        p.expect_true("drawer open", Probe::drawer(*w.panel)->isVisible());
        StraddleChart* chart = Probe::chart(*w.panel);
        // Leaves out 60 px at the left, 20 at the top and right and 40 at the bottom, so that text
        // along the edges can't pass for the curve.
        p.expect_contrast("straddle drawn", chart, QRect(60, 20, chart->width() - 80, chart->height() - 60),
                          ctx.token("bg_main"), 2.0);
        p.expect_contrast("header text", row.full_value, QRect(0, 0, row.full_value->width(), row.full_value->height()),
                          ctx.token("bg_main"), 3.0);
    };
}

}  // namespace pelko::screenshots
