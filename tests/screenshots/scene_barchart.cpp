// The exposure bar chart. Vertical: three charts side by side, the strike labels left, in the
// middle and right; net bars with rounded caps off, split bars with rounded caps on, net bars
// again; level tags with band rails, expected-move bands in view (left) and off view as edge
// markers (right), the flip marker at the top (middle) and at the bottom (right), the seven
// intraday paths with the spot's label, a hovered read-out. Horizontal: one wide chart with its
// tags below the plot and the value axis in the left gutter.
#include <memory>
#include <string>
#include <vector>

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QImage>
#include <QPainter>

#include "config/config_manager.h"
#include "gui/charts/barchart_chart.h"
#include "gui/charts/chart_text_faults.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/legend/constants.h"
#include "gui/panels/chart_legend_pin.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_manager.h"
#include "screenshots/scene.h"
#include "support/barchart_frames.h"

namespace pelko::screenshots {
namespace {

using testing::BarFrameSpec;

void render(BarChart& c, double dpr) {
    QImage img(QSize(c.width(), c.height()) * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    QPainter p(&img);
    detail::CrosshairHostProbe::paint(c, p, {c.width(), c.height(), dpr});
}

// A chart built with rounded bar caps on or off (read once, by its paint cache).
BarChart* chart_with_caps(QWidget* parent, bool caps) {
    Section& cs = config_manager().CHART_SETTINGS;
    const auto previous = cs.get("bar_rounded_caps");
    cs.put("bar_rounded_caps", caps);
    auto* c = new BarChart(parent);
    if (previous.is_null())
        cs.erase("bar_rounded_caps");
    else
        cs.put("bar_rounded_caps", previous);
    return c;
}

class BarVertical final : public QWidget {
public:
    BarVertical() {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(6);
        left = chart_with_caps(this, false);
        middle = chart_with_caps(this, true);
        right = chart_with_caps(this, false);
        for (BarChart* c : {left, middle, right}) {
            c->setFixedSize(420, 640);
            c->set_traits(true, "PFlip");
            c->set_instrument_symbols("SPX", "ES");
            c->set_tabified(true);
            layout->addWidget(c);
        }
        left->set_strike_label_position("left");
        middle->set_strike_label_position("middle");
        right->set_strike_label_position("right");

        BarFrameSpec paths;
        paths.day_paths = testing::bar_path_day(paths, 390, 60, 12);
        testing::enable_bar_paths(*left);
        testing::feed_bar_frame(*left, paths);
        pin = new ChartLegendPin(
            left, [](const std::string&) {}, [c = left] { return c->px_bounds(); });
        connect(left, &BarChart::resized, pin, &ChartLegendPin::reposition);

        BarFrameSpec split{.flip = 6250.0, .split = true, .curve = false};  // flip above the window
        testing::feed_bar_frame(*middle, split);

        BarFrameSpec off{.flip = 5950.0, .em_upper = 6262.0, .em_lower = 5941.0, .oi = false};
        testing::feed_bar_frame(*right, off);
        setStyleSheet(QStringLiteral("background: %1;").arg(QString::fromStdString(get_theme_color("bg_main"))));
    }
    BarChart* left = nullptr;
    BarChart* middle = nullptr;
    BarChart* right = nullptr;
    ChartLegendPin* pin = nullptr;

    void fill_legend() {
        pin->set_items({
            {.name = "pos_bars", .label = "Positive", .color_hex = chart_color("data_positive_color")},
            {.name = "neg_bars", .label = "Negative", .color_hex = chart_color("data_negative_color")},
            {.name = "spot_price", .label = "Spot", .color_hex = chart_color("spot_line_color"),
             .value = format_spot(6101.25)},
            {.name = "flip", .label = "PFlip", .color_hex = chart_color("zero_gamma_color"), .value = "6085"},
            {.name = "call_wall", .label = "Call Wall", .color_hex = chart_color("major_positive_color"),
             .value = "6150"},
            {.name = "put_wall", .label = "Put Wall", .color_hex = chart_color("major_negative_color"),
             .value = "6050"},
        });
        pin->show();
        pin->reposition();
    }
};

class BarHorizontal final : public QWidget {
public:
    BarHorizontal() {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        chart = new BarChart(this);
        chart->setFixedSize(1100, 420);
        chart->set_orientation(false);
        chart->set_traits(true, "PFlip");
        chart->set_instrument_symbols("SPX", "ES");
        layout->addWidget(chart);
        testing::feed_bar_frame(*chart, BarFrameSpec{.strike_count = 60});
        setStyleSheet(QStringLiteral("background: %1;").arg(QString::fromStdString(get_theme_color("bg_main"))));
    }
    BarChart* chart = nullptr;
};

// Charts with exposures up to about 950M (the scale of "-900M" labels): a 906-px panel's chart, one of 420 px and one at the
// smallest panel's width (160 px), the value axis under each plot.
class BarWidths final : public QWidget {
public:
    BarWidths() {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(6);
        const QSize sizes[] = {{906, 300}, {420, 240}, {160, 140}};
        for (const QSize& size : sizes) {
            auto* c = new BarChart(this);
            c->setFixedSize(size);
            c->set_traits(true, "PFlip");
            c->set_instrument_symbols("SPX", "ES");
            layout->addWidget(c);
            testing::feed_bar_frame(*c, BarFrameSpec{.strike_count = 60, .amplitude = 0.25});
            charts.push_back(c);
        }
        setStyleSheet(QStringLiteral("background: %1;").arg(QString::fromStdString(get_theme_color("bg_main"))));
    }
    std::vector<BarChart*> charts;
};

}  // namespace

PELKO_SCREENSHOT_SCENE(barchart_value_axis_widths) {
    scene.build = [](const SceneContext& ctx) {
        auto window = std::make_unique<BarWidths>();
        window->adjustSize();
        for (BarChart* c : window->charts) render(*c, ctx.dpr);
        return window;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto& w = static_cast<BarWidths&>(window);
        for (BarChart* c : w.charts) {
            p.expect_pixel("chart ground", c, {2, 2}, ctx.token("bg_main"));
            // The value axis's own labels; the strike ladder and the tags keep their own checks.
            std::vector<TextMark> ticks;
            const double under = c->frame() ? c->frame()->plot.bottom() : c->height();
            for (const TextMark& m : detail::CrosshairHostProbe::text_marks(*c))
                if (m.kind == TextKind::Tick && m.box.top() >= under) ticks.push_back(m);
            std::vector<std::string> faults;
            test::text_faults(ticks, QRectF(c->rect()), std::to_string(c->width()) + " px", faults);
            p.expect_true("value labels whole and apart", !ticks.empty() && faults.empty(),
                          faults.empty() ? std::string() : faults[0]);
        }
    };
}

PELKO_SCREENSHOT_SCENE(barchart_vertical) {
    scene.build = [](const SceneContext& ctx) {
        auto window = std::make_unique<BarVertical>();
        window->adjustSize();
        for (BarChart* c : {window->left, window->middle, window->right}) render(*c, ctx.dpr);
        window->fill_legend();
        if (const auto& frame = window->left->frame())
            detail::CrosshairHostProbe::move(*window->left, {frame->plot.left() + 0.7 * frame->plot.width(),
                                                            frame->plot.top() + 0.45 * frame->plot.height()});
        return window;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto& w = static_cast<BarVertical&>(window);
        for (BarChart* c : {w.left, w.middle, w.right}) p.expect_pixel("chart ground", c, {2, 2}, ctx.token("bg_main"));
        p.expect_contrast("left strike labels", w.left, QRect(0, 20, 40, 560), ctx.token("bg_main"), 2.0);
    };
}

PELKO_SCREENSHOT_SCENE(barchart_horizontal) {
    scene.build = [](const SceneContext& ctx) {
        auto window = std::make_unique<BarHorizontal>();
        window->adjustSize();
        render(*window->chart, ctx.dpr);
        return window;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto& w = static_cast<BarHorizontal&>(window);
        p.expect_pixel("chart ground", w.chart, {2, 2}, ctx.token("bg_main"));
        p.expect_contrast("value axis in the left gutter", w.chart, QRect(0, 10, 46, 360), ctx.token("bg_main"), 2.0);
    };
}

}  // namespace pelko::screenshots
