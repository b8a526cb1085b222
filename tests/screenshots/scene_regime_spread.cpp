// The Regime panel in both Curves views over a session whose totals swing through zero (runs in
// the positive and the negative data colour, the OI line dotted in Split), and the Volatility
// Spread panel over a year of trading days whose lines cross every few days, with the crosshair
// hovered at the top of the plot so its read-out is pushed below the legend card.
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/iv_hv_chart.h"
#include "gui/charts/iv_hv_chart_probe.h"
#include "gui/charts/timeseries_family_chart.h"
#include "gui/panels/gamma_regime_panel.h"
#include "gui/panels/gamma_regime_panel_probe.h"
#include "gui/panels/panel_header.h"
#include "gui/panels/panel_view.h"
#include "gui/panels/risk_premium_panel.h"
#include "gui/panels/risk_premium_panel_probe.h"
#include "gui/panels/timeseries_panel_probe.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_manager.h"
#include "managers/chart_params.h"
#include "screenshots/scene.h"

namespace pelko::screenshots {
namespace {

// Feeds computed series to two chart panels and checks that their header values, lines and legend
// card appear. The data come from plain sine and cosine formulas, so every run draws the same
// input. Each build function fills a PanelScene, updates the panel, applies the layout and updates
// it again at its final size. The probes cast the plain widget back to the matching PanelScene
// type, so a probe must only be paired with the build function for its own panel.
constexpr double T0 = 1'767'000'600.0;

ChartParamsPtr regime_frame() {
    auto combined = std::make_shared<std::vector<NetGammaVolPoint>>();
    // The points are 10 apart in time, so the last one stands at T0 + 23,390.
    for (int i = 0; i < 2'340; ++i) {
        // The slow wave has a period of about 1,634 points, so the total turns negative near i =
        // 800 and positive again near the 1,600s; the small fast wave adds ripple.
        const double vol = 1.6e9 * std::sin(i / 260.0) + 2.0e8 * std::sin(i / 23.0);
        // Starts at 6.0e8, crosses zero near i = 505, bottoms out at -1.2e9 near i = 1,288 and is
        // positive again after about i = 2,071.
        const double oi = 9.0e8 * std::cos(i / 410.0) - 3.0e8;
        combined->emplace_back(T0 + 10.0 * i, vol, 5800.0 + 12.0 * std::sin(i / 300.0), oi);
    }
    auto p = std::make_shared<ChartParams>();
    p->series.net_gamma_vol_series = SeriesSlice<NetGammaVolPoint>(std::move(combined));
    return p;
}

// Whether some pixel of `area` is within a few levels of `c` in every channel.
bool has_near(const QImage& shot, const QRect& area, const QColor& c, int tolerance = 24) {
    // Clipping to the image keeps every pixel read in range; an area wholly outside it leaves
    // nothing to scan and gives false.
    const QRect r = area.intersected(shot.rect());
    // QRect's bottom() and right() are the last row and column inside it, hence the inclusive
    // comparisons.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor px = shot.pixelColor(x, y);
            // The channels are compared one by one: at the default tolerance a target level of 100
            // accepts 76 to 124.
            if (std::abs(px.red() - c.red()) <= tolerance && std::abs(px.green() - c.green()) <= tolerance &&
                std::abs(px.blue() - c.blue()) <= tolerance)
                return true;
        }
    return false;
}

// A panel with its header bar on the theme's ground, as a dock shows it.
template <class P>
class PanelScene final : public QWidget {
public:
    PanelScene(int width, int height) {
        setObjectName("panel_scene");
        setStyleSheet(QString::fromStdString("#panel_scene { background: " + get_theme_color("bg_main") + "; }"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(0);
        auto owned = BasePanel::create<P>();
        // The raw pointer is kept because `owned` gives the panel up to the layout below.
        panel = owned.get();
        // The size is fixed on the panel, and the window's later adjustSize() follows from it: a
        // panel 820 wide plus two margins of 10 makes 840.
        panel->setFixedSize(width, height);
        layout->addWidget(panel->create_panel_header());
        panel->set_header_docked(true);  // as the dock area does: the header is themed, icons included
        layout->addWidget(owned.release(), 1);
    }
    // Owned by this widget through the layout, so it is valid only as long as the window is.
    P* panel = nullptr;
    // Kept so that the second update_data() call gets the same frame as the first.
    ChartParamsPtr params;
};

using RegimeScene = PanelScene<GammaRegimePanel>;
using SpreadScene = PanelScene<VolatilitySpreadPanel>;

std::unique_ptr<QWidget> build_regime(const char* view) {
    auto window = std::make_unique<RegimeScene>(820, 380);
    window->params = regime_frame();
    window->panel->update_data(window->params, PanelView{});
    detail::GammaRegimePanelProbe::drawer_set(*window->panel, "regime_view", std::string(view));
    window->adjustSize();
    // Applies the new geometry at once instead of waiting for the event loop, so the update that
    // follows sees the final sizes and the chosen view.
    window->layout()->activate();
    window->panel->update_data(window->params, PanelView{});
    return window;
}

void probe_regime(QWidget& window, Probes& p, const SceneContext& ctx, const char* traits_key) {
    // Unchecked cast: the window must come from build_regime().
    auto& w = static_cast<RegimeScene&>(window);
    for (const char* key : {"gr_net_gex", "gr_regime"}) {
        QLabel* value = detail::GammaRegimePanelProbe::row(*w.panel, key).full_value;
        p.expect_true(std::string("header value shown: ") + key, value->text() != "--", value->text().toStdString());
    }
    p.expect_true("traits", detail::TimeseriesPanelBaseProbe::traits(*w.panel).key == traits_key);
    auto* chart = detail::TimeseriesPanelBaseProbe::chart(*w.panel);
    // A fixed inset that leaves out 40 px on the left, 20 at the top and right and 30 at the
    // bottom. A chart of 800 by 300 is searched from x 40 to 779 and y 20 to 269.
    const QRect plot(40, 20, chart->width() - 60, chart->height() - 50);
    p.expect_contrast("runs drawn", chart, plot, ctx.token("bg_main"), 1.5);
    // The runs are antialiased 1 px lines: a pixel near the colour, not exactly it.
    const QImage shot = chart->grab().toImage();
    // Finding both data colours depends on the series in regime_frame() taking both signs.
    p.expect_true("a positive run", has_near(shot, plot, QColor(QString::fromStdString(data_color(true)))));
    p.expect_true("a negative run", has_near(shot, plot, QColor(QString::fromStdString(data_color(false)))));
}

IvHvSeries spread_series() {
    auto out = std::make_shared<std::vector<IvHvPoint>>();
    for (int i = 0; i < 120; ++i) {
        char buf[32];
        // Blocks of 21 days per month keep each date valid and in rising order: i = 20 gives
        // 2025-01-21, i = 21 gives 2025-02-01 and the last, i = 119, gives 2025-06-15.
        std::snprintf(buf, sizeof buf, "2025-%02d-%02d", 1 + i / 21, 1 + i % 21);
        // This line stays within 0.133 to 0.207 and the other within 0.14 to 0.18, so the ranges
        // overlap and the lines can cross.
        const double iv = 0.17 + 0.025 * std::sin(i * 0.11) + 0.012 * std::sin(i * 0.9);
        const double hv = 0.16 + 0.02 * std::sin(i * 0.07 + 1.0);
        out->emplace_back(buf, iv, hv);
    }
    return out;
}

std::unique_ptr<QWidget> build_spread() {
    auto window = std::make_unique<SpreadScene>(640, 340);
    auto p = std::make_shared<ChartParams>();
    p->daily.iv_hv_daily_series = spread_series();
    p->daily.live_vol_index_decimal = 0.181;
    p->daily.live_hv20 = 0.149;
    window->params = p;
    window->panel->update_data(window->params, PanelView{});
    window->adjustSize();
    window->layout()->activate();
    window->panel->update_data(window->params, PanelView{});
    // Hover at the top of the plot under the legend card.
    IVvsHVChart& chart = *window->panel->iv_hv_chart();
    // A scratch image whose pixels are never read: the paint is run for its effect on the chart,
    // ahead of the frame lookup and the hover.
    QImage img(chart.size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&img);
        detail::CrosshairHostProbe::paint(chart, painter, {chart.width(), chart.height(), 1.0});
    }
    // Without a frame there is no plot to aim at, so the hover is skipped; probe_spread() then
    // reports the absent frame.
    if (chart.frame()) {
        const QRectF plot = chart.frame()->plot;
        detail::CrosshairHostProbe::move(chart, QPointF(plot.center().x(), plot.top() + 6.0));
    }
    return window;
}

void probe_spread(QWidget& window, Probes& p, const SceneContext& ctx) {
    auto& w = static_cast<SpreadScene&>(window);
    for (const char* key : {"live_vol_index_decimal", "live_hv20", "iv_hv_spread"}) {
        QLabel* value = detail::VolatilitySpreadPanelProbe::row(*w.panel, key).full_value;
        // A label narrower than its size hint would cut its text, so the full width it asks for
        // has to fit.
        p.expect_true(std::string("header value whole: ") + key, value->sizeHint().width() <= value->width(),
                      value->text().toStdString() + " in " + std::to_string(value->width()) + " px");
    }
    IVvsHVChart& chart = *w.panel->iv_hv_chart();
    QFrame* card = detail::IVvsHVChartProbe::legend(chart);
    p.expect_true("legend card shown", card->isVisible());
    p.expect_true("crosshair frame", chart.frame().has_value());
    // The expectation above has already recorded the absence; the return keeps the plot lookup
    // from dereferencing an empty optional.
    if (!chart.frame()) return;
    const QRect plot = chart.frame()->plot.toRect();
    // Trimming 30 px off the top keeps most of the legend's region out, so the contrast has to
    // come from the plot below.
    p.expect_contrast("band and lines drawn", &chart, plot.adjusted(4, 30, -4, -4), ctx.token("bg_main"), 1.5);
    // right() is the last column inside the card, so on a chart 600 wide the largest accepted
    // value is 599.
    p.expect_true("card inside the chart", card->geometry().left() >= 0 && card->geometry().right() < chart.width());
}

}  // namespace

// The view name and the expected traits key belong together: Split must lead to "net_gamma_vol",
// and the scene below pairs Synthetic with "net_gamma_synth".
PELKO_SCREENSHOT_SCENE(gamma_regime_split) {
    scene.build = [](const SceneContext&) { return build_regime("Split"); };
    scene.probe = [](QWidget& w, Probes& p, const SceneContext& ctx) { probe_regime(w, p, ctx, "net_gamma_vol"); };
}

PELKO_SCREENSHOT_SCENE(gamma_regime_synthetic) {
    scene.build = [](const SceneContext&) { return build_regime("Synthetic"); };
    scene.probe = [](QWidget& w, Probes& p, const SceneContext& ctx) { probe_regime(w, p, ctx, "net_gamma_synth"); };
}

PELKO_SCREENSHOT_SCENE(vol_spread_panel) {
    scene.build = [](const SceneContext&) { return build_spread(); };
    scene.probe = probe_spread;
}

}  // namespace pelko::screenshots
