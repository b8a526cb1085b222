// The Daily VRP panel fed as the workspace feeds it: three months of stored days with today's
// live value as an outlined bar, the legend card over the histogram and the crosshair read-out
// on the newest bar, pushed below the card. At the dock floor (180 px) and at 600 px.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/daily_vrp_chart_probe.h"
#include "gui/panels/daily_vrp_panel.h"
#include "gui/panels/daily_vrp_panel_probe.h"
#include "gui/panels/panel_header.h"
#include "gui/panels/panel_view.h"
#include "gui/theme/theme_manager.h"
#include "managers/chart_params.h"
#include "screenshots/scene.h"

namespace pelko::screenshots {
namespace {

using Probe = detail::DailyVRPPanelProbe;
using Pairs = std::vector<std::pair<std::string, double>>;
// Falls after the last stored day, 2025-12-06, so the live reading belongs to a later session than
// the history.
constexpr double CLOSE = 1'773'691'200.0;  // the session close of 2026-03-16

// Turns an index into an ISO date using 28-day months, so every result is a real date and the text
// sorts in time order: 27 gives 2025-09-28, 28 gives 2025-10-01, 89 gives 2025-12-06. The month
// passes 12 from index 112 on, which bounds how far the series can grow.
std::string day_text(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "2025-%02d-%02d", 9 + i / 28, 1 + i % 28);
    return buf;
}

// Both series take their dates from day_text with the same index, so each VRP value has a bar of
// the same day. Everything is computed from sines, with no clock or random input, which keeps the
// shot repeatable.
ChartParamsPtr daily_frame() {
    auto vrp = std::make_shared<Pairs>();
    auto ohlc = std::make_shared<std::vector<DailyBar>>();
    for (int i = 0; i < 90; ++i) {
        // The two waves add at most 0.022 either way, so values stay between 0.006 and 0.050:
        // always positive, and below the vrp_global of 0.052 set further down.
        vrp->emplace_back(day_text(i), 0.028 + 0.018 * std::sin(i * 0.23) + 0.004 * std::sin(i * 1.9));
        const double o = 5600.0 + 60.0 * std::sin(i * 0.08) + 8.0 * std::sin(i * 1.3);
        const double c = o + 14.0 * std::sin(i * 2.1);
        // High and low are taken from the larger and smaller of open and close, so the bar stays
        // consistent on rising and falling days alike.
        ohlc->push_back({day_text(i), o, std::max(o, c) + 7.0, std::min(o, c) - 7.0, c});
    }
    auto p = std::make_shared<ChartParams>();
    p->daily.vrp_daily_series = vrp;
    p->daily.index_daily_ohlc = ohlc;
    p->daily.vrp_dist_std = 0.012;
    p->levels.vrp_global = 0.052;
    p->frame.spot_price = ohlc->back().close + 9.0;
    p->gtbr.session_close_epoch = CLOSE;
    return p;
}

class DailyScene final : public QWidget {
public:
    explicit DailyScene(int width) {
        setObjectName("daily_scene");
        // The id selector matches the object name set above, so the background applies to this
        // window and is not inherited by the panel's own widgets.
        setStyleSheet(QString::fromStdString("#daily_scene { background: " + get_theme_color("bg_main") + "; }"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(0);
        auto owned = BasePanel::create<DailyVRPPanel>();
        // Kept as a plain pointer because ownership passes to the layout's parent at release(); it
        // stays valid as long as the window lives.
        panel = owned.get();
        panel->setFixedSize(width, 420);
        layout->addWidget(panel->create_panel_header());
        panel->set_header_docked(true);  // as the dock area does: the header is themed, icons included
        layout->addWidget(owned.release(), 1);
        params = daily_frame();
        panel->update_data(params, PanelView{});
    }
    DailyVRPPanel* panel = nullptr;
    ChartParamsPtr params;
};

std::unique_ptr<QWidget> build(int width) {
    auto window = std::make_unique<DailyScene>(width);
    window->adjustSize();
    window->layout()->activate();
    // Fed again now that the layout has given the chart its final size; the constructor's feed ran
    // before that.
    window->panel->update_data(window->params, PanelView{});
    // Hover the newest bar near the top, where the value box meets the legend card.
    DailyVRPChart& chart = *Probe::chart(*window->panel);
    QImage img(chart.size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&img);
        // An off-screen paint at scale 1.0 comes before the hover, because the pointer position
        // below is worked out from the chart's frame.
        detail::CrosshairHostProbe::paint(chart, p, {chart.width(), chart.height(), 1.0});
    }
    if (chart.frame()) {
        const QRectF plot = chart.frame()->plot;
        detail::CrosshairHostProbe::move(chart, QPointF(plot.right() - 2.0, plot.top() + 10.0));
    }
    return window;
}

void probe(QWidget& window, Probes& p, const SceneContext& ctx) {
    auto& w = static_cast<DailyScene&>(window);
    for (const char* key : {"dvp_vrp_daily", "dvp_percentile", "dvp_regime", "dvp_mean"}) {
        QLabel* value = Probe::row(*w.panel, key).full_value;
        // A label cuts off text wider than itself, so the wanted width is compared with the
        // granted one; this matters most at 180 px.
        p.expect_true(std::string("header value whole: ") + key, value->sizeHint().width() <= value->width(),
                      value->text().toStdString() + " in " + std::to_string(value->width()) + " px");
    }
    DailyVRPChart& chart = *Probe::chart(*w.panel);
    QFrame* card = detail::DailyVRPChartProbe::legend(chart);
    // isVisible() is true only when every ancestor is shown too, so the window must be on screen
    // before this probe runs.
    p.expect_true("legend card shown", card->isVisible());
    p.expect_true("crosshair frame", chart.frame().has_value());
    p.expect_contrast("bars drawn", &chart, QRect(30, 30, chart.width() - 40, chart.height() - 60),
                      ctx.token("bg_main"), 1.5);
}

}  // namespace

PELKO_SCREENSHOT_SCENE(daily_vrp_panel_floor) {
    scene.build = [](const SceneContext&) { return build(180); };
    scene.probe = probe;
}

PELKO_SCREENSHOT_SCENE(daily_vrp_panel_wide) {
    scene.build = [](const SceneContext&) { return build(600); };
    scene.probe = probe;
}

}  // namespace pelko::screenshots
