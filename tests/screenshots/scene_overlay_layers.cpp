// The chart overlay layers on a small strike ladder painting its stack in three bands: an
// expected-move band in view and three off-view expected-move levels as edge markers stacked on
// the top and bottom edges (with a flip marker joining the bottom stack), level lines open over
// the centre strike column, a cumulative curve, and labelled intraday paths ending in dots.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <QPainter>
#include <QRegion>

#include "gui/charts/chart_overlays.h"
#include "gui/charts/crosshair_host.h"
#include "gui/fonts.h"
#include "gui/number_format.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_manager.h"
#include "screenshots/scene.h"

namespace pelko::screenshots {
namespace {

QColor token(const char* name) { return QColor(QString::fromStdString(get_theme_color(name))); }
QColor chart(const char* key) { return QColor(QString::fromStdString(chart_color(key))); }
Column column(std::vector<double> v) { return std::make_shared<const std::vector<double>>(std::move(v)); }

QFont ui_font(int pt) {
    QFont f(QString::fromUtf8(FONT_FAMILY.data(), static_cast<qsizetype>(FONT_FAMILY.size())));
    f.setPointSize(pt);
    return f;
}

class OverlayLadder final : public CrosshairHost {
public:
    static constexpr double LO = 5900, HI = 6100, STEP = 5, SPOT = 6001.25;
    static constexpr QRectF PLOT{60, 14, 560, 380};

    OverlayLadder() {
        _crosshair_init();
        setFixedSize(640, 420);
        const QFont marker_font = ui_font(8);
        em = &layers.add("expected_move", std::make_unique<ExpectedMoveOverlay>());
        em->set_levels(6060.0, 5870.0);  // upper in view, lower below
        em_next = &layers.add("expected_move_next", std::make_unique<ExpectedMoveOverlay>());
        em_next->set_levels(6135.0, 6120.0);  // the next expiry's move: both above
        QColor band = chart("expected_move_color");
        band.setAlpha(40);
        for (ExpectedMoveOverlay* o : {em, em_next}) {
            o->set_visible(true);
            o->set_brush(band);
            o->set_marker_style(chart("expected_move_color"), marker_font);
        }
        struct Level {
            const char* name;
            double value;
            const char* color;
            Qt::PenStyle style;
        };
        for (const Level& l : {Level{"call_wall", 6040.0, "data_positive_color", Qt::SolidLine},
                               Level{"put_wall", 5945.0, "data_negative_color", Qt::SolidLine},
                               Level{"zero_gamma", 5985.0, "zero_gamma_color", Qt::DashLine}}) {
            auto& line = layers.add(l.name, std::make_unique<LevelLineOverlay>());
            line.set_value(l.value);
            line.set_visible(true);
            line.set_pen(QPen(chart(l.color), 1.0, l.style));
        }
        // The cumulative curve: 800 points rising through zero exposure near the spot, clear of
        // the markers in the left corners and the path labels on the right.
        std::vector<double> cx, cy;
        for (int i = 0; i < 800; ++i) {
            const double k = LO + (HI - LO) * i / 799.0;
            cy.push_back(k);
            cx.push_back(0.55 * std::tanh((k - 5995.0) / 45.0) + 0.03 * std::sin(k / 7.0));
        }
        auto& curve = layers.add("cum_gamma", std::make_unique<CurveOverlay>());
        curve.set_data(column(std::move(cx)), column(std::move(cy)));
        curve.set_visible(true);
        QColor curve_color = chart("cumulative_gamma_curve_color");
        curve_color.setAlpha(200);
        curve.set_pen(QPen(curve_color, 2.0));
        // Intraday paths over the day: the spot and the call wall, each labelled at its dot.
        const auto day = [](double start, double end, double wiggle, double phase) {
            std::vector<double> xs, ys;
            for (int i = 0; i < 390; ++i) {
                xs.push_back(-1.0 + 2.0 * i / 389.0);
                ys.push_back(start + (end - start) * i / 389.0 + wiggle * std::sin(i / 23.0 + phase));
            }
            return std::pair{column(std::move(xs)), column(std::move(ys))};
        };
        const auto add_path = [&](const char* name, int z, std::pair<Column, Column> data, const QColor& color,
                                  const QString& label) {
            auto& path = layers.add(name, std::make_unique<PathOverlay>(z));
            const double end_price = data.second->back();
            path.set_data(data.first, data.second, PathOverlay::Endpoint{1.0, end_price});
            path.set_visible(true);
            path.set_pen(QPen(color, 1.5));
            path.set_label(label, std::nullopt, marker_font);
            return &path;
        };
        spot_path = add_path("spot_path", Z_PRICE_PATH, day(5982.0, SPOT, 6.0, 0.0), chart("spot_line_color"),
                             QStringLiteral("SPX ") + format_fixed_q(SPOT, 2));
        wall_path = add_path("call_wall_path", Z_LEVEL_PATHS, day(6025.0, 6040.0, 3.0, 1.0),
                             chart("data_positive_color"), QStringLiteral("CW 6040"));
    }

    LayerStack layers;
    ExpectedMoveOverlay* em = nullptr;
    ExpectedMoveOverlay* em_next = nullptr;
    PathOverlay* spot_path = nullptr;
    PathOverlay* wall_path = nullptr;

    AffineMap y_of() const { return AffineMap::between(LO, HI, PLOT.bottom(), PLOT.top()); }
    double center_gap() const {
        return QFontMetricsF(ui_font(8)).horizontalAdvance(format_fixed_q(HI, 0)) / 2.0 + 4.0;
    }
    EdgeMarker flip_marker() const {
        return {.beyond_max = false, .transposed = false, .left = PLOT.left(), .right = PLOT.right(),
                .top = PLOT.top(), .bottom = PLOT.bottom(), .color = chart("zero_gamma_color"),
                .label = QStringLiteral("PFlip 5860"), .font = ui_font(8), .inset = 1};
    }

protected:
    std::optional<CrosshairFrame> _paint_backdrop(QPainter& p) override {
        p.fillRect(rect(), token("bg_main"));
        p.setRenderHint(QPainter::Antialiasing, true);
        const AffineMap y = y_of();
        const double x_center = PLOT.center().x();
        const double gap = center_gap();
        QColor grid = token("chart_grid");
        grid.setAlpha(90);
        p.setPen(QPen(grid, 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(PLOT);
        if (!layers.wants_any()) return CrosshairFrame{PLOT, {}, {}};
        const OverlayContext ctx{.y_of = y,
                                 .x_of = AffineMap::between(-1.0, 1.0, PLOT.left(), PLOT.right()),
                                 .plot_left = PLOT.left(),
                                 .plot_right = PLOT.right(),
                                 .plot_top = PLOT.top(),
                                 .plot_bottom = PLOT.bottom(),
                                 .plot_w = PLOT.width(),
                                 .plot_h = PLOT.height(),
                                 .view_key = {PLOT.left(), PLOT.right(), PLOT.top(), PLOT.bottom(), LO, HI},
                                 .line_thickness = 1,
                                 .x_center = x_center,
                                 .center_gap = gap,
                                 .strike_pixel_spacing = STEP * PLOT.height() / (HI - LO),
                                 .value_min = -1.0,
                                 .value_max = 1.0};
        {
            // The first band and the spot line leave the centre strike column open.
            p.save();
            const QRect plot_px = PLOT.toAlignedRect();
            const QRect column_px(static_cast<int>(x_center - gap), plot_px.top(), static_cast<int>(2 * gap),
                                  plot_px.height());
            p.setClipRegion(QRegion(plot_px).subtracted(QRegion(column_px)));
            layers.paint(p, ctx, std::nullopt, Z_SPOT_LINE);
            const QPen spot(chart("spot_line_color"), 1.0);
            p.setPen(spot);
            p.drawLine(QPointF(PLOT.left(), y(SPOT)), QPointF(PLOT.right(), y(SPOT)));
            p.restore();
        }
        // The strike ladder in the centre column.
        p.setFont(ui_font(8));
        p.setPen(token("text_secondary"));
        for (double k = LO + 25; k < HI; k += 25)
            p.drawText(QRectF(x_center - gap, y(k) - 8, 2 * gap, 16), Qt::AlignCenter, format_fixed_q(k, 0));
        {
            p.save();
            p.setClipRect(PLOT);
            layers.paint(p, ctx, Z_LEVEL_PATHS, Z_PRICE_PATH);
            p.restore();
        }
        layers.paint(p, ctx, Z_CURVES, std::nullopt);
        // A level of the host's own below the view joins the bottom stack above the "-1σ" marker.
        paint_edge_marker(p, flip_marker());
        return CrosshairFrame{PLOT, {}, {}};
    }
};

}  // namespace
}  // namespace pelko::screenshots

PELKO_SCREENSHOT_SCENE(overlay_layers) {
    using namespace pelko;
    using screenshots::OverlayLadder;
    scene.build = [](const screenshots::SceneContext&) -> std::unique_ptr<QWidget> {
        auto chart = std::make_unique<OverlayLadder>();
        chart->setObjectName("overlay_ladder");
        return chart;
    };
    scene.probe = [](QWidget& window, screenshots::Probes& p, const screenshots::SceneContext& ctx) {
        auto* chart = dynamic_cast<OverlayLadder*>(&window);
        if (!chart) return;
        const QRectF plot = OverlayLadder::PLOT;
        const std::string marker = QColor(QString::fromStdString(chart_color("expected_move_color"))).name().toStdString();
        // A solid pixel inside each triangle of the two stacks: 3 px in from the tip.
        const int x = static_cast<int>(plot.left()) + 10;
        p.expect_pixel("top marker, inset 0", &window, {x, static_cast<int>(plot.top()) + 5}, marker);
        p.expect_pixel("top marker, inset 1", &window, {x, static_cast<int>(plot.top()) + 19}, marker);
        p.expect_pixel("bottom marker, inset 0", &window, {x, static_cast<int>(plot.bottom()) - 6}, marker);
        const std::string flip = QColor(QString::fromStdString(chart_color("zero_gamma_color"))).name().toStdString();
        p.expect_pixel("flip marker, inset 1", &window, {x, static_cast<int>(plot.bottom()) - 20}, flip);
        const std::string ground = ctx.token("bg_main");
        for (const int top : {static_cast<int>(plot.top()) + 1, static_cast<int>(plot.top()) + 15})
            p.expect_contrast("top marker label", &window, QRect(x + 8, top, 24, 12), ground, 2.5);
        // The level lines stay open over the centre column: its ground shows on the put wall's row
        // beside the strike label column's middle.
        const double y_put = chart->y_of()(5945.0);
        const int cx = static_cast<int>(plot.center().x());
        p.expect_pixel("centre gap on the put wall", &window, {cx, static_cast<int>(std::round(y_put))}, ground);
        // The band in view: the expected-move colour at alpha 40 over the ground, clear of the
        // other marks at a quarter of the plot.
        QImage blend(1, 1, QImage::Format_ARGB32_Premultiplied);
        blend.fill(QColor(QString::fromStdString(ground)));
        {
            QPainter bp(&blend);
            QColor band = QColor(QString::fromStdString(chart_color("expected_move_color")));
            band.setAlpha(40);
            bp.fillRect(QRect(0, 0, 1, 1), band);
        }
        const int y_band = static_cast<int>(std::round(chart->y_of()(6060.0))) + 3;
        p.expect_pixel("expected-move band", &window, {static_cast<int>(plot.left()) + 20, y_band},
                       blend.pixelColor(0, 0).name().toStdString());
    };
}
