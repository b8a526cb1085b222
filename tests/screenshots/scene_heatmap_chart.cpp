// The heatmap chart as it paints itself. Recorded: gamma over a synthetic session with the strike
// axis on the left, Smooth, level lines and paths with their tags, both expected-move edges above
// the window (stacked markers), the Latest Tick band, a recording gap and the crosshair shown.
// Projection: the charm projection with the axis on the right, Grid, labels off, the zero
// contour and the colour bar, and beside it one copy painted at device pixel ratio 2. Narrow: the
// recorded chart as narrow as a docked panel at 1366, where the end time labels move in to the
// plot's edges next to their neighbours. Gap: the recorded chart with the pointer inside the gap.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "config/config_manager.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/recorded_day.h"
#include "gui/charts/heatmap_chart.h"
#include "gui/charts/heatmap_chart_probe.h"
#include "gui/charts/text_marks.h"
#include "gui/theme/theme_manager.h"
#include "screenshots/scene.h"

namespace pelko::screenshots {
namespace {

using Probe = detail::HeatmapChartProbe;
using HostProbe = detail::CrosshairHostProbe;

constexpr int W = 720;
constexpr int NARROW_W = 480;
constexpr int H = 420;
constexpr double T0 = 1'767'015'600.0;
constexpr double SPOT = 5850.0;
constexpr int COLS = 120;
constexpr double STEP_S = 120.0;
constexpr int GAP_AT = 70;  // a 20-minute hole in the recording after this column

double epoch_of(int j) { return T0 + STEP_S * j + (j > GAP_AT ? 1200.0 : 0.0); }
double spot_at(int j) { return SPOT - 12.0 + 18.0 * std::sin(j / 17.0) + 0.15 * j; }

heatmap_spec::HeatmapSeriesRef surface(bool projection) {
    auto axis = std::make_shared<std::vector<double>>();
    for (double s = 5750.0; s <= 5950.0; s += 5.0) axis->push_back(s);
    std::vector<LiveHeatmapItem> items;
    for (int j = 0; j < COLS; ++j) {
        auto v = std::make_shared<std::vector<double>>();
        const double t = j / double(COLS - 1);
        for (const double s : *axis) {
            const double pos = std::exp(-std::pow((s - 5880.0) / 18.0, 2.0) - std::pow((t - 0.7) / 0.4, 2.0));
            const double neg = std::exp(-std::pow((s - 5815.0) / 20.0, 2.0) - std::pow((t - 0.35) / 0.45, 2.0));
            const double sign = projection ? (s - (5850.0 + 30.0 * (t - 0.5))) / 40.0 : 1.0;
            v->push_back(2.5e6 * (projection ? std::tanh(sign) * (0.3 + pos + neg) : pos - 0.8 * neg));
        }
        items.push_back(LiveHeatmapItem{projection ? T0 + 300.0 * j : epoch_of(j), spot_at(j), axis, std::move(v),
                                        std::nullopt});
    }
    return heatmap_spec::HeatmapSeriesRef(std::make_shared<const std::vector<LiveHeatmapItem>>(std::move(items)));
}

// The recorded day the paths come from: one row per column, levels that move a little.
SeriesSlice<LevelPathPoint> recorded_day() {
    auto t = testing::RecordedDay::table(static_cast<std::int64_t>(T0), static_cast<std::int64_t>(STEP_S), COLS,
                                         {"price", "zero_gamma", "call_wall", "put_wall", "gtbr_upper", "gtbr_lower"});
    for (int j = 0; j < COLS; ++j) {
        t->index[j] = UtcTime::from_unix(static_cast<std::int64_t>(epoch_of(j)));
        t->values[0][j] = spot_at(j);
        t->values[1][j] = 5832.0 + 6.0 * std::sin(j / 23.0);
        t->values[2][j] = j < 10 ? testing::RecordedDay::NaN : 5900.0 + 5.0 * std::round(std::sin(j / 30.0));
        t->values[3][j] = 5800.0;
        t->values[4][j] = spot_at(j) + 28.0 - 0.08 * j;
        t->values[5][j] = spot_at(j) - 28.0 + 0.08 * j;
    }
    return testing::RecordedDay(*t).slice();
}

// Renders the surface and waits for it to land.
void land(HeatmapChart& chart) {
    QImage scratch(chart.size(), QImage::Format_ARGB32_Premultiplied);
    for (int pass = 0; pass < 3; ++pass) {
        scratch.fill(Qt::transparent);
        QPainter p(&scratch);
        HostProbe::paint(chart, p, {chart.width(), chart.height(), 1.0});
        p.end();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Probe::state(chart)._render_job_active && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

class ChartWindow final : public QWidget {
public:
    // `pointer_f`: where the pointer stands across the plot (the recorded chart).
    explicit ChartWindow(bool projection, int width = W, double pointer_f = 0.62) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        setStyleSheet(QStringLiteral("background: %1;").arg(QString::fromStdString(get_theme_color("bg_main"))));
        const std::string prefix = projection ? "hm_scene_projection" : "hm_scene_recorded";
        Section& cs = config_manager().CHART_SETTINGS;
        cs.put(prefix + "_style", projection ? "pixel" : "thermal");
        chart = new HeatmapChart(this);
        chart->setFixedSize(width, H);
        row->addWidget(chart);
        chart->set_traits(heatmap_spec::find_traits(projection ? "charm" : "gamma"), prefix);
        chart->set_tabified(true);
        HeatmapFrame f;
        f.visual_range = 30;
        f.strike_decimals = 0;
        if (projection) {
            f.spot = spot_at(40);
            for (int j = 0; j <= 40; ++j) f.spot_path.emplace_back(T0 + 300.0 * j, spot_at(j));
            f.expected_move_upper = 5905.0;
            f.expected_move_lower = 5795.0;
            chart->set_strike_label_position("right");
            chart->set_level_tags_shown(false);
            chart->set_value_unit(1.0, "/hr");
            chart->set_element_visible("charm_flip", true);
            chart->set_level_display_mode("spot_price", "both");
        } else {
            f.day_paths = recorded_day();
            f.spot = spot_at(COLS - 1);
            f.levels = {{"zero_gamma", 5834.0}, {"call_wall", 5900.0}, {"put_wall", 5800.0},
                        {"gtbr_upper", spot_at(COLS - 1) + 19.0}, {"gtbr_lower", spot_at(COLS - 1) - 19.0}};
            f.expected_move_upper = 6010.0;  // both above the window: stacked markers
            f.expected_move_lower = 5990.0;
            chart->set_level_labels({{"zero_gamma", "PFlip"}, {"call_wall", "Call Wall"}, {"put_wall", "Put Wall"}});
            chart->set_level_display_mode("zero_gamma", "both");
            chart->set_level_display_mode("call_wall", "path");
            chart->set_level_display_mode("spot_price", "path");
            chart->set_level_display_mode("gtbr", "path");
        }
        chart->set_data(surface(projection), f);
        land(*chart);
        if (projection) {
            // one copy at device pixel ratio 2, as a high-density screen shows it
            QImage hi(W * 2, H * 2, QImage::Format_ARGB32_Premultiplied);
            hi.setDevicePixelRatio(2.0);
            hi.fill(QColor(QString::fromStdString(get_theme_color("bg_main"))));
            QPainter p(&hi);
            HostProbe::paint(*chart, p, {W, H, 2.0});
            p.end();
            auto* copy = new QLabel(this);
            copy->setPixmap(QPixmap::fromImage(hi));  // drawn back at W x H logical pixels
            copy->setFixedSize(W, H);
            row->addWidget(copy);
        } else {
            const auto bounds = chart->px_bounds();
            if (bounds) HostProbe::move(*chart, QPointF(bounds->left + pointer_f * (bounds->right - bounds->left),
                                                        bounds->top + 0.45 * (bounds->bottom - bounds->top)));
        }
    }
    HeatmapChart* chart = nullptr;
};

void probe_chart(ChartWindow& w, Probes& p, const SceneContext& ctx) {
    p.expect_true("surface landed", !w.chart->surface_image().isNull());
    const auto b = w.chart->px_bounds();
    p.expect_true("plot laid out", b.has_value());
    if (!b) return;
    const QRect plot(QPointF(b->left + 2, b->top + 2).toPoint(), QPointF(b->right - 2, b->bottom - 2).toPoint());
    p.expect_contrast("surface colours", w.chart, plot, ctx.token("bg_main"), 1.5);
    // nothing of the surface below the plot: the time-label strip keeps the background
    // the Latest Tick band right of the surface shows the last column's colours
    const int band_x = int(b->right + HeatmapChart::TICK_BAND_GAP);
    p.expect_contrast("latest tick band", w.chart, QRect(band_x + 2, int(b->top + 4), HeatmapChart::TICK_BAND_W - 4,
                                                         int(b->bottom - b->top - 8)),
                      ctx.token("bg_main"), 1.5);
    p.expect_pixel("strip under the plot", w.chart, QPoint(int(b->left + 30), int(b->bottom + 19)), ctx.token("bg_main"));
}

}  // namespace

PELKO_SCREENSHOT_SCENE(heatmap_chart_recorded) {
    scene.build = [](const SceneContext&) { return std::make_unique<ChartWindow>(false); };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto& w = static_cast<ChartWindow&>(window);
        probe_chart(w, p, ctx);
        p.expect_true("crosshair shown", w.chart->pointer().has_value());
        p.expect_true("recorded paths drawn", Probe::state(*w.chart)._overlay_spot.has_value() &&
                                                  !Probe::state(*w.chart)._overlay_levels.empty());
    };
}

// The pointer inside the recording gap: the read-out gives the time under it and no value.
PELKO_SCREENSHOT_SCENE(heatmap_chart_recorded_gap) {
    scene.build = [](const SceneContext&) { return std::make_unique<ChartWindow>(false, W, 0.575); };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto& w = static_cast<ChartWindow&>(window);
        probe_chart(w, p, ctx);
        const auto at = w.chart->pointer();
        const auto& frame = w.chart->frame();
        p.expect_true("crosshair shown", at.has_value() && frame.has_value());
        if (!at || !frame) return;
        const auto s = frame->sample({.x = at->x(), .y = at->y()});
        p.expect_true("read-out over the gap", s.has_value());
        if (!s) return;
        std::string text;
        for (const QString& f : s->readout) text += f.toStdString() + " | ";
        p.expect_true("no value over the gap", s->readout.size() == 3 && s->readout.back() == "No data", text);
        p.expect_true("the time under the pointer", s->readout.front() != "16:00" && s->readout.front() != "16:22", text);
    };
}

PELKO_SCREENSHOT_SCENE(heatmap_chart_recorded_narrow) {
    scene.build = [](const SceneContext&) { return std::make_unique<ChartWindow>(false, NARROW_W); };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto& w = static_cast<ChartWindow&>(window);
        probe_chart(w, p, ctx);
        // The time labels as painted last: no two boxes touch.
        std::vector<QRectF> boxes;
        for (const TextMark& m : HostProbe::text_marks(*w.chart))
            if (m.kind == TextKind::Date) boxes.push_back(m.box);
        std::sort(boxes.begin(), boxes.end(), [](const QRectF& a, const QRectF& b) { return a.left() < b.left(); });
        p.expect_true("time labels drawn", boxes.size() >= 2);
        for (std::size_t i = 1; i < boxes.size(); ++i)
            p.expect_true("time labels apart", boxes[i - 1].right() < boxes[i].left(),
                          std::to_string(boxes[i - 1].right()) + " >= " + std::to_string(boxes[i].left()));
    };
}

PELKO_SCREENSHOT_SCENE(heatmap_chart_projection) {
    scene.build = [](const SceneContext&) { return std::make_unique<ChartWindow>(true); };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto& w = static_cast<ChartWindow&>(window);
        probe_chart(w, p, ctx);
        p.expect_true("zero contour traced", !Probe::state(*w.chart)._overlay_zero_contours.empty());
    };
}

}  // namespace pelko::screenshots
