// The heatmap panel, built and fed as the workspace does, with its header bar above: the gamma
// surface by volume at 0DTE with its drawer open (Source, Expiry, Weight and the adjustments at
// one width) and the legend pinned over the chart, and the same source on a weekly expiry that
// only has an open-interest surface: the Weight row greyed with its caption, the title's WEEKLY
// segment, and the far expiry's own walls on the pinned card.
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QBoxLayout>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "config/config_manager.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/heatmap_chart.h"
#include "gui/charts/heatmap_chart_probe.h"
#include "gui/panels/chart_legend_pin.h"
#include "gui/panels/heatmap_panel.h"
#include "gui/panels/heatmap_panel_probe.h"
#include "gui/panels/panel_header.h"
#include "gui/theme/theme_manager.h"
#include "managers/chart_params.h"
#include "screenshots/scene.h"

namespace pelko::screenshots {
namespace {

using Probe = detail::HeatmapPanelProbe;
using ChartProbe = detail::HeatmapChartProbe;

constexpr double SPOT = 5852.5;

// 90 five-minute snapshots over 5790..5910: a positive lobe above spot growing through the
// session, a negative one below, a weak ripple elsewhere.
std::vector<LiveHeatmapItem> surface_items(double shift, std::optional<LiveHeatmapLevels> levels) {
    auto axis = std::make_shared<std::vector<double>>();
    for (double s = 5790.0; s <= 5910.0; s += 5.0) axis->push_back(s);
    std::vector<LiveHeatmapItem> items;
    for (int j = 0; j < 90; ++j) {
        auto v = std::make_shared<std::vector<double>>();
        const double t = j / 89.0;
        for (const double s : *axis) {
            const double pos = std::exp(-std::pow((s - 5875.0 - shift) / 12.0, 2.0) - std::pow((t - 0.7) / 0.35, 2.0));
            const double neg = std::exp(-std::pow((s - 5825.0 + shift) / 15.0, 2.0) - std::pow((t - 0.4) / 0.4, 2.0));
            v->push_back(1e6 * (pos - 0.8 * neg + 0.04 * std::sin(s / 9.0 + 6.0 * t)));
        }
        items.push_back(LiveHeatmapItem{1'767'015'600.0 + 300.0 * j, SPOT, axis, std::move(v), levels});
    }
    return items;
}

HeatmapSeriesChoice same_day() {
    LiveHeatmapLog log;
    for (LiveHeatmapItem& item : surface_items(0.0, std::nullopt)) log.append(std::move(item));
    return HeatmapSeriesChoice{log.view(), nullptr};
}

LiveHeatmapLog::ViewPtr weekly_oi() {
    LiveHeatmapLog log;
    for (LiveHeatmapItem& item : surface_items(8.0, LiveHeatmapLevels{5846.0, 5890.0, 5815.0})) log.append(std::move(item));
    return log.view();
}

ChartParamsPtr frame() {
    ChartParams p;
    p.feed.precomputed_feed = FeedFamily::Raw;
    p.feed.feed_precomputed = FeedFamily::Raw;
    p.heatmaps.gex_heatmap_series = same_day();
    p.heatmaps.gex_heatmap_series_oi = same_day();
    p.heatmaps.expiry_heatmap_series[{"gex_heatmap_series_oi", "weekly"}] = weekly_oi();
    p.frame.spot_price = SPOT;
    p.frame.is_live_mode = true;
    p.instrument.index_symbol = "IDX";
    p.instrument.strike_step = 5.0;
    p.instrument.strike_decimals = 0;
    p.levels.zero_gamma = 5840.0;
    p.levels.call_wall = 5880.0;
    p.levels.put_wall = 5820.0;
    p.levels.max_pain = 5850.0;
    p.levels.expected_move_upper = 5895.0;
    p.levels.expected_move_lower = 5810.0;
    p.gtbr.upper = 5885.0;
    p.gtbr.lower = 5818.0;
    return std::make_shared<const ChartParams>(std::move(p));
}

PanelView view() {
    PanelView v;
    v.panel_strike_count = Tri<int>(22);
    v.time_window_seconds = Tri<int>(0);
    return v;
}

struct SlotSetup {
    const char* slot;
    const char* spec;
};
const SlotSetup SETUPS[] = {{"heatmap_1", "gamma/vol/zero"}, {"heatmap_3", "gamma/vol/weekly"}};

class HeatmapScene final : public QWidget {
public:
    HeatmapScene() {
        setObjectName("heatmap_scene");
        setStyleSheet(QString::fromStdString("#heatmap_scene { background: " + get_theme_color("bg_main") + "; }"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(10);
        shared_frame = frame();
        Section& ui = config::UI_SETTINGS();
        for (const SlotSetup& s : SETUPS) {
            const std::string id = s.slot;
            ui.put(id + "_spec", s.spec);
            ui.put(id + "_legend_pinned", true);
            ui.put(id + "_drawer_open", true);
            auto panel = BasePanel::create<HeatmapPanel>(s.slot);
            panel->setObjectName(s.slot);
            panel->setFixedSize(900, 340);
            panel->update_data(shared_frame, view());
            panels.push_back(panel.get());
            auto* holder = new QWidget(this);
            auto* stack = new QVBoxLayout(holder);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(0);
            stack->addWidget(panel->create_panel_header());
            panel->set_header_docked(true);  // as the dock area does: the header is themed, icons included
            stack->addWidget(panel.release(), 1);
            column->addWidget(holder);
        }
    }
    std::vector<HeatmapPanel*> panels;
    ChartParamsPtr shared_frame;
};

// Lays the window out, paints each chart until its render job has landed (it publishes its plot
// rectangle), then runs the frame again so the cards sit at their plots.
void settle(HeatmapScene& window, double dpr) {
    window.adjustSize();
    window.layout()->activate();
    for (HeatmapPanel* panel : window.panels) {
        HeatmapChart& c = *Probe::chart(*panel);
        const auto paint = [&] {
            QImage img(QSize(c.width(), c.height()) * dpr, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(dpr);
            QPainter p(&img);
            detail::CrosshairHostProbe::paint(c, p, {c.width(), c.height(), dpr});
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        paint();
        while ((ChartProbe::state(c)._render_job_active || c.surface_image().isNull()) &&
               std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (!ChartProbe::state(c)._render_job_active) paint();
        }
        paint();
        panel->update_data(window.shared_frame, view());
    }
}

}  // namespace

PELKO_SCREENSHOT_SCENE(heatmap_panel) {
    scene.build = [](const SceneContext& ctx) -> std::unique_ptr<QWidget> {
        auto window = std::make_unique<HeatmapScene>();
        settle(*window, ctx.dpr);
        return window;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        for (HeatmapPanel* panel : static_cast<HeatmapScene&>(window).panels) {
            HeatmapChart* chart = Probe::chart(*panel);
            p.expect_true("surface landed", !chart->surface_image().isNull());
            const QRect card = Probe::legend_pin(*panel)->geometry();
            p.expect_true("card shown", Probe::legend_pin(*panel)->isVisible());
            p.expect_contrast("card titles", chart, QRect(card.left() + 34, card.top() + 6, 40, card.height() - 12),
                              ctx.token("bg_overlay"), 2.0);
            // The value column's right end: a clipped value would leave it blank.
            p.expect_contrast("card values", chart, QRect(card.right() - 30, card.top() + 6, 24, card.height() - 12),
                              ctx.token("bg_overlay"), 2.0);
        }
        HeatmapPanel& far = *static_cast<HeatmapScene&>(window).panels[1];
        p.expect_true("far expiry shown", far.PANEL_TITLE == "Gamma Heatmap | Open Interest | WEEKLY", far.PANEL_TITLE);
    };
}

}  // namespace pelko::screenshots
