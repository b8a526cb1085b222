// The heatmap surface as the render jobs land it, before the chart's own painting: one synthetic
// charm-like surface (a positive and a negative cluster, a sign change between them and quiet
// ground around) in eight tiles, Smooth and Grid sampling by glow 0 and 100 by Focus off and
// full, each with the zero contour the job traced.
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "config/config_manager.h"
#include "gui/charts/heatmap_chart.h"
#include "gui/charts/heatmap_chart_probe.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_manager.h"
#include "screenshots/scene.h"

namespace pelko::screenshots {
namespace {

using Probe = detail::HeatmapChartProbe;

constexpr int TILE_W = 300;
constexpr int TILE_H = 170;
constexpr double SPOT = 5850.0;
constexpr int ZERO_COLUMNS = 8;  // of 60

struct Variant {
    const char* style;  // "thermal" (Smooth) or "pixel" (Grid)
    int glow;
    int focus;
};
constexpr Variant VARIANTS[] = {
    {"thermal", 0, 0}, {"thermal", 100, 0}, {"thermal", 0, 100}, {"thermal", 100, 100},
    {"pixel", 0, 0},   {"pixel", 100, 0},   {"pixel", 0, 100},   {"pixel", 100, 100},
};

// 60 snapshots over 5790..5910, the first eight all zero: a positive lobe above spot fading in over the session, a
// negative one below, a weak ripple elsewhere.
heatmap_spec::HeatmapSeriesRef surface() {
    auto axis = std::make_shared<std::vector<double>>();
    for (double s = 5790.0; s <= 5910.0; s += 5.0) axis->push_back(s);
    std::vector<LiveHeatmapItem> items;
    for (int j = 0; j < 60; ++j) {
        auto v = std::make_shared<std::vector<double>>();
        const double t = j / 59.0;
        for (const double s : *axis) {
            const double pos = std::exp(-std::pow((s - 5875.0) / 12.0, 2.0) - std::pow((t - 0.7) / 0.35, 2.0));
            const double neg = std::exp(-std::pow((s - 5825.0) / 15.0, 2.0) - std::pow((t - 0.4) / 0.4, 2.0));
            const double ripple = 0.04 * std::sin(s / 9.0 + 6.0 * t);
            // The first snapshots predate the feed's first value: zero cells.
            v->push_back(j < ZERO_COLUMNS ? 0.0 : 1e6 * (pos - 0.8 * neg + ripple));
        }
        items.push_back(LiveHeatmapItem{1'767'015'600.0 + 300.0 * j, SPOT, axis, std::move(v), std::nullopt});
    }
    return heatmap_spec::HeatmapSeriesRef(std::make_shared<const std::vector<LiveHeatmapItem>>(std::move(items)));
}

// What one landing left: the image (copied, so it outlives the chart), its strike extent and the
// contour.
struct Landed {
    QImage image;
    double s_lo = 0.0;
    double s_hi = 1.0;
    std::vector<heatmap_render::Polyline> contours;
};

Landed render_variant(const Variant& v, int index) {
    const std::string prefix = "heatmap_scene_" + std::to_string(index);
    Section& cs = config_manager().CHART_SETTINGS;
    cs.put(prefix + "_style", v.style);
    cs.put(prefix + "_glow", v.glow);
    cs.put(prefix + "_amplitude", v.focus);
    cs.put(prefix + "_sensitivity", 50);
    HeatmapChart chart;
    chart.resize(TILE_W, TILE_H + STRIKE_PLOT_BOTTOM);
    chart.set_traits(heatmap_spec::find_traits("charm"), prefix);
    HeatmapFrame f;
    f.spot = SPOT;
    f.visual_range = 22;
    chart.set_data(surface(), f);
    Probe::rebuild_image(chart);
    auto& s = Probe::state(chart);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (s._render_job_active && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    Landed out;
    out.image = chart.surface_image().copy();
    out.s_lo = s._img_s_lo.value_or(0.0);
    out.s_hi = s._img_s_hi.value_or(1.0);
    out.contours = s._overlay_zero_contours;
    return out;
}

class SurfaceTile final : public QWidget {
public:
    SurfaceTile(Landed landed, QString caption, QWidget* parent)
        : QWidget(parent), landed(std::move(landed)), caption(std::move(caption)) {
        setFixedSize(TILE_W, TILE_H + 18);
    }
    Landed landed;
    QString caption;
    QRect plot() const { return QRect(0, 18, TILE_W, TILE_H); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(QString::fromStdString(get_theme_color("bg_main"))));
        p.setPen(QColor(QString::fromStdString(get_theme_color("text_secondary"))));
        p.drawText(QRect(0, 0, TILE_W, 16), Qt::AlignLeft | Qt::AlignVCenter, caption);
        const QRectF r = plot();
        p.drawImage(r, landed.image);
        QPen pen(QColor(QString::fromStdString(chart_color("zero_gamma_color"))), 1.5);
        p.setPen(pen);
        p.setRenderHint(QPainter::Antialiasing, true);
        for (const auto& line : landed.contours) {
            QPainterPath path;
            for (std::size_t i = 0; i < line.size(); ++i) {
                const QPointF pt(r.left() + line[i].t * r.width(),
                                 r.bottom() - (line[i].s - landed.s_lo) / (landed.s_hi - landed.s_lo) * r.height());
                if (i == 0) path.moveTo(pt);
                else path.lineTo(pt);
            }
            p.drawPath(path);
        }
    }
};

class SurfaceWindow final : public QWidget {
public:
    SurfaceWindow() {
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(8, 8, 8, 8);
        grid->setSpacing(8);
        setStyleSheet(QStringLiteral("background: %1;").arg(QString::fromStdString(get_theme_color("bg_main"))));
        int i = 0;
        for (const Variant& v : VARIANTS) {
            const QString caption = QStringLiteral("%1  glow %2  Focus %3")
                                        .arg(std::string_view(v.style) == "thermal" ? "Smooth" : "Grid")
                                        .arg(v.glow)
                                        .arg(v.focus == 0 ? QStringLiteral("off") : QString::number(v.focus));
            auto* tile = new SurfaceTile(render_variant(v, i), caption, this);
            tiles.push_back(tile);
            grid->addWidget(tile, i / 4, i % 4);
            ++i;
        }
    }
    std::vector<SurfaceTile*> tiles;
};

}  // namespace

PELKO_SCREENSHOT_SCENE(heatmap_surface) {
    scene.build = [](const SceneContext&) { return std::make_unique<SurfaceWindow>(); };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto& w = static_cast<SurfaceWindow&>(window);
        for (SurfaceTile* t : w.tiles) {
            p.expect_true("surface landed", !t->landed.image.isNull());
            p.expect_true("zero contour traced", !t->landed.contours.empty());
            p.expect_contrast("surface colours", t, t->plot(), ctx.token("bg_main"), 1.5);
        }
        // Grid sampling has no blur: the zero snapshots are the background colour itself. (Under
        // Focus they are nearly transparent, which composites to within a unit of it.)
        SurfaceTile* grid = w.tiles[4];
        p.expect_pixel("zero cells", grid, grid->plot().topLeft() + QPoint(10, TILE_H / 2), ctx.token("bg_main"));
    };
}

}  // namespace pelko::screenshots
