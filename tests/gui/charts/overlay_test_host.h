#pragma once
// A small host of a layer stack for the overlay tests: a fixed plot, prices 0..100 up the plot
// and a free axis of -1..1 across it, the stack painted in the bar chart's three bands.
#include <optional>

#include <QPainter>

#include "gui/charts/chart_overlays.h"
#include "gui/charts/crosshair_host.h"

namespace pelko::test {

class OverlayHost : public CrosshairHost {
    Q_OBJECT

public:
    explicit OverlayHost(QWidget* parent = nullptr) : CrosshairHost(parent) {
        _crosshair_init();
        resize(240, 160);
    }

    LayerStack layers;
    QRectF plot{20.0, 10.0, 200.0, 140.0};
    int renders = 0;

    OverlayContext context() const {
        return {.y_of = AffineMap::between(0.0, 100.0, plot.bottom(), plot.top()),
                .x_of = AffineMap::between(-1.0, 1.0, plot.left(), plot.right()),
                .plot_left = plot.left(),
                .plot_right = plot.right(),
                .plot_top = plot.top(),
                .plot_bottom = plot.bottom(),
                .plot_w = plot.width(),
                .plot_h = plot.height(),
                .view_key = {plot.left(), plot.right(), plot.top(), plot.bottom(), 0.0, 100.0},
                .line_thickness = 1,
                .x_center = plot.center().x()};
    }

protected:
    std::optional<CrosshairFrame> _paint_backdrop(QPainter& painter) override {
        ++renders;
        if (!layers.wants_any()) return CrosshairFrame{plot, {}, {}};
        const OverlayContext ctx = context();
        layers.paint(painter, ctx, std::nullopt, Z_SPOT_LINE);
        layers.paint(painter, ctx, Z_LEVEL_PATHS, Z_PRICE_PATH);
        layers.paint(painter, ctx, Z_CURVES, std::nullopt);
        return CrosshairFrame{plot, {}, {}};
    }
};

}  // namespace pelko::test
