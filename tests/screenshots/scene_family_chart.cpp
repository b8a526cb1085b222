// The time-series family chart in its three render modes, stacked and time-synced: the split
// sell-pressure view with spot and a dashed IV line, a signed flow crossing zero with its call
// and put lines, and a bars flow standing on the zero line. The top chart is hovered; the two
// below follow its moment, so every dot sits on the same vertical line.
#include <cmath>
#include <memory>
#include <vector>

#include <QVBoxLayout>

#include "config/config_manager.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/timeseries_family_chart.h"
#include "gui/theme/theme_manager.h"
#include "screenshots/scene.h"

namespace pelko::screenshots {
namespace {

constexpr double T0 = 1'767'000'600.0;  // a session morning
constexpr int ROWS = 90;

TimeseriesRowsPtr split_day() {
    auto r = std::make_shared<TimeseriesRows>();
    for (int i = 0; i < ROWS; ++i) {
        const double s = i / 9.0;
        r->push_back({T0 + 120.0 * i,
                      {0.52 + 0.06 * std::sin(s), 0.47 - 0.05 * std::sin(s * 0.8 + 1.0),
                       6000.0 + 12.0 * std::sin(s * 0.6) + 0.2 * i, 0.14 + 0.012 * std::cos(s * 0.5)}});
    }
    return r;
}

TimeseriesRowsPtr signed_day(bool bars) {
    auto r = std::make_shared<TimeseriesRows>();
    for (int i = 0; i < ROWS; ++i) {
        const double s = i / 7.0;
        const double v = 1.2e6 * std::sin(s) + (bars ? 2.0e5 * std::cos(s * 3.0) : 0.0);
        std::vector<std::optional<double>> values = {v, 6000.0 + 12.0 * std::sin(i / 9.0 * 0.6) + 0.2 * i};
        if (!bars) {
            values.push_back(0.6 * v + 4.0e5);
            values.push_back(0.4 * v - 4.0e5);
        }
        r->push_back({T0 + 120.0 * i, std::move(values)});
    }
    return r;
}

class FamilyModes final : public QWidget {
public:
    FamilyModes() {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(6);
        Section& cs = config_manager().CHART_SETTINGS;
        // The IV line dashed for this chart only, to show its pattern running on unbroken.
        const auto previous = cs.get("ivhv_iv_style");
        cs.put("ivhv_iv_style", "dash");
        split = new TimeseriesFamilyChart(this);
        if (previous.is_null())
            cs.erase("ivhv_iv_style");
        else
            cs.put("ivhv_iv_style", previous);
        split->set_traits(*find_traits("sell_pressure"));
        split->set_data(split_day());
        signed_ = new TimeseriesFamilyChart(this);
        signed_->set_traits(*find_traits("delta_flow"));
        signed_->set_data(signed_day(false));
        bars = new TimeseriesFamilyChart(this);
        bars->set_traits(*find_traits("gamma_flow_rate"));
        bars->set_data(signed_day(true));
        for (TimeseriesFamilyChart* c : {split, signed_, bars}) {
            c->setFixedSize(760, 210);
            layout->addWidget(c);
        }
        setStyleSheet(QStringLiteral("background: %1;").arg(QString::fromStdString(get_theme_color("bg_main"))));
    }
    TimeseriesFamilyChart* split = nullptr;
    TimeseriesFamilyChart* signed_ = nullptr;
    TimeseriesFamilyChart* bars = nullptr;
};

void render(TimeseriesFamilyChart& c, double dpr) {
    QImage img(QSize(c.width(), c.height()) * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    QPainter p(&img);
    detail::CrosshairHostProbe::paint(c, p, {c.width(), c.height(), dpr});
}

}  // namespace

PELKO_SCREENSHOT_SCENE(family_chart_modes) {
    scene.build = [](const SceneContext& ctx) {
        auto window = std::make_unique<FamilyModes>();
        window->adjustSize();
        for (TimeseriesFamilyChart* c : {window->split, window->signed_, window->bars}) render(*c, ctx.dpr);
        const auto& plot = window->split->frame()->plot;
        detail::CrosshairHostProbe::move(*window->split, {plot.left() + 0.58 * plot.width(), 80.0});
        const std::optional<double> t = window->split->published_time();
        window->signed_->set_linked_time(t);
        window->bars->set_linked_time(t);
        return window;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto& w = static_cast<FamilyModes&>(window);
        for (TimeseriesFamilyChart* c : {w.split, w.signed_, w.bars}) {
            p.expect_pixel("chart ground", c, {2, 2}, ctx.token("bg_main"));
            p.expect_contrast("value-axis labels", c, QRect(0, 10, 40, 180), ctx.token("bg_main"), 2.0);
        }
        p.expect_contrast("spot-axis labels", w.split, QRect(760 - 52, 10, 50, 170), ctx.token("bg_main"), 2.0);
    };
}

}  // namespace pelko::screenshots
