// The ATM straddle chart. Layouts: a pane over a pane, a pane over a tall IV ribbon (its colour
// key showing, one frame's IV spike as a one-column stripe) and a tall straddle ribbon over the
// IV pane, each with the last hour before the close hatched over the coloured fills. Read-out: a
// divider held mid-drag, and the hovered crosshair with its value box and pace line.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QPainter>
#include <QVBoxLayout>

#include "gui/charts/chart_text_faults.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/straddle_chart.h"
#include "gui/charts/straddle_chart_probe.h"
#include "gui/theme/theme_manager.h"
#include "screenshots/scene.h"

namespace pelko::screenshots {
namespace {

constexpr double T0 = 1'767'015'600.0;  // a session morning
constexpr int POINTS = 2'340;           // 6.5 hours on a 10 s grid
constexpr int SPIKE = 1'400;            // one frame with IV two points up
constexpr double STEP = 10.0;

double last_epoch() { return T0 + STEP * (POINTS - 1); }

SeriesSlice<StraddlePoint> session() {
    auto p = std::make_shared<std::vector<StraddlePoint>>();
    for (int i = 0; i < POINTS; ++i) {
        const double s = i / 60.0;
        double iv = 0.16 + 0.006 * std::sin(s * 0.7) + 0.002 * std::sin(s * 3.1);
        if (i > 1900) iv += 0.00004 * (i - 1900);  // the close rises by nature
        if (i == SPIKE) iv += 0.02;
        p->emplace_back(T0 + STEP * i, 24.0 - 16.0 * i / POINTS + 0.5 * std::sin(s * 1.3), iv);
    }
    return SeriesSlice<StraddlePoint>(std::shared_ptr<const std::vector<StraddlePoint>>(std::move(p)));
}

SeriesSlice<SpotPrint> spot_path() {
    auto p = std::make_shared<std::vector<SpotPrint>>();
    for (int i = 0; i < POINTS; ++i) p->push_back({T0 + STEP * i, 6000.0 + 8.0 * std::sin(i / 90.0) + 0.01 * i});
    return SeriesSlice<SpotPrint>(std::shared_ptr<const std::vector<SpotPrint>>(std::move(p)));
}

StraddleChart* make_chart(QWidget* parent, const straddle::ReadingStyles& styles,
                          const std::map<std::string, nlohmann::ordered_json, std::less<>>& splits) {
    auto* c = new StraddleChart(parent);
    c->setFixedSize(760, 220);
    c->set_series_state({}, styles);
    c->set_splits(splits);
    c->set_spot_path(spot_path());
    c->set_close_epoch(last_epoch() + 1200.0);
    c->set_data(session());
    return c;
}

class StraddleWindow final : public QWidget {
public:
    StraddleWindow() {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(6);
        setStyleSheet(QStringLiteral("background: %1;").arg(QString::fromStdString(get_theme_color("bg_main"))));
    }
    void add(StraddleChart* c) {
        static_cast<QVBoxLayout*>(this->layout())->addWidget(c);
        charts.push_back(c);
    }
    // Laid out, then every chart painted once.
    void render_all(double dpr);
    std::vector<StraddleChart*> charts;
};

void render(StraddleChart& c, double dpr) {
    QImage img(QSize(c.width(), c.height()) * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    QPainter p(&img);
    detail::CrosshairHostProbe::paint(c, p, {c.width(), c.height(), dpr});
}

// A live-like morning whose IV wanders a few thousandths of a point around `iv` and whose
// straddle moves a few tenths of a cent around `price`.
SeriesSlice<StraddlePoint> narrow_session(double iv, double price) {
    auto p = std::make_shared<std::vector<StraddlePoint>>();
    for (int i = 0; i < 720; ++i)
        p->emplace_back(T0 + 5.0 * i, price + 0.004 * std::sin(i / 23.0), iv + 0.00004 * std::sin(i / 17.0));
    return SeriesSlice<StraddlePoint>(std::shared_ptr<const std::vector<StraddlePoint>>(std::move(p)));
}

void StraddleWindow::render_all(double dpr) {
    adjustSize();
    for (StraddleChart* c : charts) screenshots::render(*c, dpr);
}

// The x of a moment in the chart's last frame.
double x_at(StraddleChart& c, double t) { return c.frame()->sample({.t = t})->x; }

}  // namespace

PELKO_SCREENSHOT_SCENE(straddle_chart_layouts) {
    scene.build = [](const SceneContext& ctx) {
        auto window = std::make_unique<StraddleWindow>();
        window->add(make_chart(window.get(), {}, {}));
        window->add(make_chart(window.get(), {{"iv", "ribbon"}}, {{"pane-ribbon", nlohmann::ordered_json::array({0.72, 0.28})}}));
        window->add(make_chart(window.get(), {{"straddle", "ribbon"}}, {{"ribbon-pane", nlohmann::ordered_json::array({0.3, 0.7})}}));
        window->render_all(ctx.dpr);
        return window;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto& w = static_cast<StraddleWindow&>(window);
        for (StraddleChart* c : w.charts) {
            p.expect_pixel("chart ground", c, {2, 2}, ctx.token("bg_main"));
            p.expect_contrast("axis column", c, QRect(0, 10, 46, 180), ctx.token("bg_main"), 2.0);
        }
        // The spike's stripe in the IV ribbon is the full rising colour, its neighbours are not.
        StraddleChart* ribbon = w.charts[1];
        const double xs = x_at(*ribbon, T0 + STEP * SPIKE);
        const auto& split = *detail::StraddleChartProbe::split(*ribbon);
        const int ry = static_cast<int>(split.top + split.heights[0] + 8.0 + split.heights[1] / 2.0);
        p.expect_pixel("IV spike stripe", ribbon, {static_cast<int>(std::floor(xs)), ry},
                       detail::StraddleChartProbe::rise(*ribbon).name().toStdString());
    };
}

// A narrow live range (IV 13.064-13.072 %, the header's 13.1 %) at a common size, at the smallest
// panel (160 x 60) and a little taller, and a four-digit straddle whose labels widen the column.
PELKO_SCREENSHOT_SCENE(straddle_chart_narrow_range) {
    scene.build = [](const SceneContext& ctx) {
        auto window = std::make_unique<StraddleWindow>();
        const QSize sizes[] = {{760, 220}, {160, 60}, {160, 130}, {760, 160}};
        for (int k = 0; k < 4; ++k) {
            auto* c = new StraddleChart(window.get());
            c->setFixedSize(sizes[k]);
            c->set_data(k < 3 ? narrow_session(0.13068, 24.94) : narrow_session(1.0468, 1152.37));
            window->add(c);
        }
        window->render_all(ctx.dpr);
        return window;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto& w = static_cast<StraddleWindow&>(window);
        for (StraddleChart* c : w.charts) {
            p.expect_pixel("chart ground", c, {2, 2}, ctx.token("bg_main"));
            std::vector<std::string> faults;
            test::chart_text_faults(*c, std::to_string(c->width()) + "x" + std::to_string(c->height()), faults);
            p.expect_true("axis labels whole and apart", faults.empty(), faults.empty() ? std::string() : faults[0]);
        }
    };
}

PELKO_SCREENSHOT_SCENE(straddle_chart_readout) {
    scene.build = [](const SceneContext& ctx) {
        auto window = std::make_unique<StraddleWindow>();
        StraddleChart* drag = make_chart(window.get(), {{"iv", "ribbon"}}, {});
        StraddleChart* hover = make_chart(window.get(), {}, {});
        window->add(drag);
        window->add(hover);
        window->adjustSize();
        render(*drag, ctx.dpr);
        render(*hover, ctx.dpr);
        // A divider held and dragged up, not yet released.
        using Probe = detail::StraddleChartProbe;
        const double y = Probe::divider_ys(*drag).front();
        Probe::press(*drag, {400.0, y});
        Probe::drag(*drag, {400.0, y - 60.0});
        render(*drag, ctx.dpr);
        // The crosshair late in the day, on the straddle pane.
        const double x = x_at(*hover, T0 + STEP * 2100);
        detail::CrosshairHostProbe::move(*hover, {x, 60.0});
        return window;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto& w = static_cast<StraddleWindow&>(window);
        for (StraddleChart* c : w.charts) p.expect_pixel("chart ground", c, {2, 2}, ctx.token("bg_main"));
        p.expect_contrast("value box", w.charts[1], QRect(60, 10, 680, 40), ctx.token("bg_main"), 2.0);
    };
}

}  // namespace pelko::screenshots
