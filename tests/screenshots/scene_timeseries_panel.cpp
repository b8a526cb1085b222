// The time-series family panel, built and fed as the workspace does, with its header bar above:
// options activity in split mode on a raw frame (spot shown), the delta flow on the next expiry
// in signed mode with its spot hidden (the title's NEXT segment), and the gamma flow rate in bars
// mode with the drawer open (the Source and Expiry dropdowns at one width). Every legend card is
// pinned over its plot.
#include <memory>
#include <string>
#include <vector>

#include <QBoxLayout>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "config/config_manager.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/timeseries_family_chart.h"
#include "gui/panels/chart_legend_pin.h"
#include "gui/panels/panel_header.h"
#include "gui/panels/settings_drawer.h"
#include "gui/panels/timeseries_panel.h"
#include "gui/panels/timeseries_panel_probe.h"
#include "gui/theme/theme_manager.h"
#include "screenshots/scene.h"
#include "support/timeseries_frames.h"

namespace pelko::screenshots {
namespace {

using BaseProbe = detail::TimeseriesPanelBaseProbe;
using test::TimeseriesFrame;

struct SlotSetup {
    const char* slot;
    const char* spec;
    bool spot_visible;
    bool drawer_open;
    TimeseriesFrame frame;
    QSize size;
};

// A session of 390 one-minute points.
const SlotSetup SETUPS[] = {
    {"timeseries_1", "sell_pressure/zero", true, false, TimeseriesFrame{.order_flow = 390, .step = 60.0}, {610, 320}},
    {"timeseries_2", "delta_flow/next", false, false,
     TimeseriesFrame{.precomputed = true, .delta_flow = 390, .next_delta = 390, .step = 60.0}, {610, 320}},
    {"timeseries_3", "gamma_flow_rate/zero", true, true,
     TimeseriesFrame{.precomputed = true, .gamma_flow = 390, .step = 60.0}, {1230, 360}},
};

void store_slot(const SlotSetup& s) {
    Section& ui = config::UI_SETTINGS();
    const std::string id = s.slot;
    ui.put(id + "_spec", s.spec);
    ui.put(id + "_legend_pinned", true);
    ui.put(id + "_legend_spot_visible", s.spot_visible);
    ui.put(id + "_drawer_open", s.drawer_open);
}

PanelView whole_day() {
    PanelView v;
    v.time_window_seconds = Tri<int>(0);
    return v;
}

class TimeseriesScene final : public QWidget {
public:
    TimeseriesScene() {
        setObjectName("timeseries_scene");
        setStyleSheet(QString::fromStdString("#timeseries_scene { background: " + get_theme_color("bg_main") + "; }"));
        auto* grid = new QVBoxLayout(this);
        grid->setContentsMargins(10, 10, 10, 10);
        grid->setSpacing(10);
        auto* top = new QHBoxLayout();
        top->setSpacing(10);
        grid->addLayout(top);
        for (const SlotSetup& s : SETUPS) {
            store_slot(s);
            auto panel = BasePanel::create<TimeseriesPanel>(s.slot);
            panel->setObjectName(s.slot);
            panel->setFixedSize(s.size);
            ChartParamsPtr frame = s.frame.ptr();
            panel->update_data(frame, whole_day());
            panels.push_back(panel.get());
            frames.push_back(std::move(frame));
            // A header bar stacked on its panel, as a dock area shows them.
            auto* holder = new QWidget(this);
            auto* column = new QVBoxLayout(holder);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            column->addWidget(panel->create_panel_header());
            panel->set_header_docked(true);  // as the dock area does: the header is themed, icons included
            column->addWidget(panel.release(), 1);
            if (panels.size() < 3)
                top->addWidget(holder);
            else
                grid->addWidget(holder);
        }
    }
    std::vector<TimeseriesPanel*> panels;
    std::vector<ChartParamsPtr> frames;
};

// Lays the window out, paints each chart once so it publishes its plot rectangle, then runs the
// frame again so the cards sit at their plots.
void settle(TimeseriesScene& window, double dpr) {
    window.adjustSize();
    window.layout()->activate();
    for (std::size_t i = 0; i < window.panels.size(); ++i) {
        TimeseriesFamilyChart& c = *BaseProbe::chart(*window.panels[i]);
        QImage img(QSize(c.width(), c.height()) * dpr, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        QPainter p(&img);
        detail::CrosshairHostProbe::paint(c, p, {c.width(), c.height(), dpr});
        p.end();
        window.panels[i]->update_data(window.frames[i], whole_day());
    }
}

}  // namespace

PELKO_SCREENSHOT_SCENE(timeseries_panel) {
    scene.build = [](const SceneContext& ctx) -> std::unique_ptr<QWidget> {
        auto window = std::make_unique<TimeseriesScene>();
        settle(*window, ctx.dpr);
        return window;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        for (TimeseriesPanel* panel : static_cast<TimeseriesScene&>(window).panels) {
            TimeseriesFamilyChart* chart = BaseProbe::chart(*panel);
            p.expect_pixel("chart ground", chart, {2, 2}, ctx.token("bg_main"));
            p.expect_contrast("value-axis labels", chart, QRect(0, 10, 40, chart->height() - 40), ctx.token("bg_main"),
                              2.0);
            const QRect card = BaseProbe::legend_pin(*panel)->geometry();
            p.expect_contrast("card titles", chart, QRect(card.left() + 34, card.top() + 6, 40, card.height() - 12),
                              ctx.token("bg_overlay"), 2.0);
            // The value column's right end: a clipped value would leave it blank.
            p.expect_contrast("card values", chart, QRect(card.right() - 30, card.top() + 6, 24, card.height() - 12),
                              ctx.token("bg_overlay"), 2.0);
        }
    };
}

}  // namespace pelko::screenshots
