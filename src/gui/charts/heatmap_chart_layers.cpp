// The backdrop layers of the heatmap: pieces of the paint kept as device pixels while their key
// holds. A tile is drawn with the painter's own transform shifted by whole device pixels, so the
// rasteriser sees the same coordinates; compositing the premultiplied tile source-over gives the
// pixels the direct drawing gives.

#include <QPaintDevice>

#include "gui/charts/heatmap_chart.h"
#include "gui/charts/painter_state.h"

namespace pelko {

HeatmapLayer::Key HeatmapLayer::key_of(const QPainter& painter, std::vector<double> inputs, qint64 image) {
    const QPaintDevice* device = painter.device();
    return Key{.inputs = std::move(inputs),
               .image = image,
               .world = painter.worldTransform(),
               .hints = painter.renderHints(),
               .opacity = painter.opacity(),
               .mode = painter.compositionMode(),
               .dpr = device ? device->devicePixelRatioF() : 1.0};
}

HeatmapLayer::Use HeatmapLayer::use(Key k) {
    // Only source-over composites to the same pixels.
    if (k.mode != QPainter::CompositionMode_SourceOver) {
        clear();
        return Use::direct;
    }
    if (key && *key == k) {
        if (built) return Use::blit;
        built = true;
        tiles.clear();
        return Use::build;
    }
    key = std::move(k);
    built = false;
    tiles.clear();
    return Use::direct;
}

void HeatmapLayer::build_tile(QPainter& painter, const QRectF& area, const std::function<void(QPainter&)>& draw) {
    const double dpr = key ? key->dpr : 1.0;
    const QRectF mapped = painter.worldTransform().mapRect(area);
    const QRect px =
        QRectF(mapped.left() * dpr, mapped.top() * dpr, mapped.width() * dpr, mapped.height() * dpr)
            .toAlignedRect()
            .adjusted(-1, -1, 1, 1);
    if (px.isEmpty()) {
        tiles.emplace_back(px.topLeft(), QImage());
        return;
    }
    QImage img(px.size(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    {
        QPainter lp(&img);
        const WholeDeviceClip fast_strokes(lp);
        lp.setRenderHints(lp.renderHints(), false);
        lp.setRenderHints(painter.renderHints(), true);
        lp.setWorldTransform(painter.worldTransform() * QTransform::fromTranslate(-px.left() / dpr, -px.top() / dpr));
        lp.setOpacity(painter.opacity());
        draw(lp);
    }
    tiles.emplace_back(px.topLeft(), std::move(img));
    blit(painter, tiles.size() - 1);
}

void HeatmapLayer::blit(QPainter& painter, std::size_t i) const {
    if (i >= tiles.size() || tiles[i].second.isNull()) return;
    const double dpr = key ? key->dpr : 1.0;
    const auto& [origin, img] = tiles[i];
    painter.save();
    painter.resetTransform();
    painter.setOpacity(1.0);  // the tile holds the opacity it was drawn at
    painter.drawImage(QPointF(origin.x() / dpr, origin.y() / dpr), img);
    painter.restore();
}

}  // namespace pelko
