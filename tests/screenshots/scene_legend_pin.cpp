// The pinned legend card over a delta-flow chart of a five-digit index: the spot row holds
// "29309.56" whole, the put row is switched off (greyed on the card, gone from the chart), and
// the crosshair is hovered near the card, so its value box stands below the card, not under it.
#include <cmath>
#include <memory>
#include <vector>

#include <QVBoxLayout>

#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/timeseries_family_chart.h"
#include "gui/legend/constants.h"
#include "gui/panels/chart_legend_pin.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_manager.h"
#include "screenshots/scene.h"

namespace pelko::screenshots {
namespace {

constexpr double T0 = 1'767'000'600.0;  // a session morning
constexpr int ROWS = 90;
constexpr double LAST_SPOT = 29309.56;

TimeseriesRowsPtr flow_day() {
    auto r = std::make_shared<TimeseriesRows>();
    for (int i = 0; i < ROWS; ++i) {
        const double s = i / 7.0;
        const double v = 1.2e6 * std::sin(s) + 3.0e5;
        const double spot = i + 1 == ROWS ? LAST_SPOT : 29260.0 + 40.0 * std::sin(i / 9.0 * 0.6) + 0.5 * i;
        r->push_back({T0 + 120.0 * i, {v, spot, 0.6 * v + 4.0e5, 0.4 * v - 4.0e5}});
    }
    return r;
}

class PinnedChart final : public QWidget {
public:
    PinnedChart() {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        chart = new TimeseriesFamilyChart(this);
        chart->set_traits(*find_traits("delta_flow"));
        chart->set_data(flow_day());
        chart->set_element_visible("put", false);
        chart->setFixedSize(760, 260);
        layout->addWidget(chart);
        pin = new ChartLegendPin(
            chart, [](const std::string&) {}, [c = chart] { return c->px_bounds(); });
        connect(chart, &TimeseriesFamilyChart::resized, pin, &ChartLegendPin::reposition);
        setStyleSheet(QStringLiteral("background: %1;").arg(QString::fromStdString(get_theme_color("bg_main"))));
    }

    void fill_legend() {
        const std::string dotted = line_style_symbol("dot");
        pin->set_items({
            {.name = "value", .label = "Net Flow", .color_hex = chart_color("data_positive_color"), .value = "+1.18M"},
            {.name = "call", .label = "Call Flow", .color_hex = chart_color("data_positive_color"), .symbol = dotted,
             .value = "+1.11M"},
            {.name = "put", .label = "Put Flow", .color_hex = chart_color("data_negative_color"), .symbol = dotted,
             .visible = false, .value = "+71.2K"},
            {.name = "spot", .label = "Spot", .color_hex = chart_color("spot_line_color"),
             .value = format_spot(LAST_SPOT)},
        });
        pin->show();
        pin->reposition();
    }

    TimeseriesFamilyChart* chart = nullptr;
    ChartLegendPin* pin = nullptr;
};

}  // namespace

PELKO_SCREENSHOT_SCENE(legend_pin) {
    scene.build = [](const SceneContext& ctx) {
        auto window = std::make_unique<PinnedChart>();
        window->adjustSize();
        TimeseriesFamilyChart& c = *window->chart;
        QImage img(QSize(c.width(), c.height()) * ctx.dpr, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(ctx.dpr);
        {
            QPainter p(&img);
            detail::CrosshairHostProbe::paint(c, p, {c.width(), c.height(), ctx.dpr});
        }
        window->fill_legend();
        // Hovered over the card's column: the value box would land on the card.
        const auto& plot = c.frame()->plot;
        detail::CrosshairHostProbe::move(c, {plot.left() + 60.0, plot.top() + 150.0});
        return window;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto& w = static_cast<PinnedChart&>(window);
        const QRect card = w.pin->geometry();
        p.expect_contrast("card titles", w.chart, QRect(card.left() + 34, card.top() + 8, 40, card.height() - 16),
                          ctx.token("bg_overlay"), 2.0);
        // The value column's left end: a clipped spot would leave it blank.
        p.expect_contrast("spot value, leading digits", w.chart,
                          QRect(card.right() - 10 - 44, card.bottom() - 20, 12, 14), ctx.token("bg_overlay"), 2.0);
        p.expect_contrast("value box below the card", w.chart,
                          QRect(card.left(), card.bottom() + 4, 120, 22), ctx.token("bg_main"), 2.0);
    };
}

}  // namespace pelko::screenshots
