/*
 * Turns SVG files into single-colour pixmaps and paints them. Requests from the label's paint, the
 * painter helper and the QIcon maker all pass through mono_pixmap, which looks in one shared cache
 * and rasterises on a miss. The cache pairs a list ordered by use with a map whose entries point
 * into that list, so the two must change together.
 */
#include "gui/widgets/icon_label.h"

#include <algorithm>
#include <exception>
#include <list>
#include <map>
#include <tuple>

#include <QColor>
#include <QPainter>
#include <QSvgRenderer>

#include "gui/number_format.h"
#include "core/logger.h"
#include "core/resource_path.h"

namespace pelko {
namespace {

using IconKey = std::tuple<std::string, std::string, int, double, int>;

// Least recently used at the back of `order`.
struct IconCache {
    // List iterators stay valid while nodes are spliced or others are removed, so a hit can move
    // its key to the front without touching the iterator stored in the map.
    std::list<IconKey> order;
    std::map<IconKey, std::pair<std::optional<QPixmap>, std::list<IconKey>::iterator>> entries;
};

IconCache& icon_cache() {
    static IconCache cache;
    return cache;
}

Logger icon_log() { return get_logger("gui.icon_label"); }

std::optional<QPixmap> render(const std::string& svg_path, const std::string& color, int px, double dpr, int canvas) {
    try {
        QSvgRenderer renderer(QString::fromStdString(svg_path));
        if (!renderer.isValid()) {
            icon_log()->warn("[ICON] Invalid SVG: {}", svg_path);
            return std::nullopt;
        }
        // Sizes here are device pixels: px 12 on canvas 20 at dpr 1.25 gives side 25, art 15 and
        // an offset of 5. The floor of 1 avoids a null pixmap.
        const int side = std::max(1, nearest(std::max(canvas, px) * dpr));
        const double art = px * dpr;
        QPixmap pm(side, side);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const double offset = (side - art) / 2.0;
        renderer.render(&p, QRectF(offset, offset, art, art));
        // SourceIn keeps the alpha already drawn and replaces the colour, so smooth edges survive.
        // It relies on the transparent fill above.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pm.rect(), QColor(QString::fromStdString(color)));
        p.end();
        // Set after painting; set earlier, the painter would scale the device-pixel coordinates
        // above by dpr again.
        pm.setDevicePixelRatio(dpr);
        return pm;
    } catch (const std::exception& e) {
        icon_log()->warn("[ICON] Render failed for {}: {}", svg_path, e.what());
        return std::nullopt;
    }
}

}  // namespace

std::optional<QPixmap> mono_pixmap(const std::string& svg_path, const std::string& color, int px, double dpr,
                                   int canvas) {
    IconCache& cache = icon_cache();
    IconKey key{svg_path, color, px, dpr, canvas};
    if (auto it = cache.entries.find(key); it != cache.entries.end()) {
        cache.order.splice(cache.order.begin(), cache.order, it->second.second);
        return it->second.first;
    }
    std::optional<QPixmap> pm = render(svg_path, color, px, dpr, canvas);
    if (cache.entries.size() >= MONO_ICON_CACHE_MAX) {
        // The map entry goes first, because its key is read from the list node that the next line
        // destroys.
        cache.entries.erase(cache.order.back());
        cache.order.pop_back();
    }
    cache.order.push_front(key);
    cache.entries.emplace(std::move(key), std::make_pair(pm, cache.order.begin()));
    return pm;
}

std::optional<QIcon> render_mono_icon(const std::string& svg_path, const std::string& color, int px, double dpr,
                                      int canvas) {
    std::optional<QPixmap> pm = mono_pixmap(svg_path, color, px, dpr, canvas);
    if (!pm) return std::nullopt;
    return QIcon(*pm);
}

void draw_mono_icon(QPainter& painter, std::string_view asset, const std::string& color, int px, QPointF centre,
                    double dpr) {
    std::optional<QPixmap> pm = mono_pixmap(get_resource_path(std::string(asset)).string(), color, px, dpr);
    if (!pm) return;
    const double half = px / 2.0;
    // With centre 10.5, px 12 and dpr 1.5, the edge 4.5 is device pixel 6.75, which snaps to 7, or
    // about 4.67 logical.
    const double x = nearest((centre.x() - half) * dpr) / dpr;
    const double y = nearest((centre.y() - half) * dpr) / dpr;
    painter.drawPixmap(QPointF(x, y), *pm);
}

IconLabel::IconLabel(std::string_view asset, int px, QWidget* parent) : QLabel(parent), _asset(asset), _px(px) {}

QSize IconLabel::sizeHint() const { return QSize(_px, _px); }

void IconLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const std::string color = palette().color(foregroundRole()).name().toStdString();
    // The QRectF centre keeps halves: a width of 15 gives 7.5, where QRect would give 7.
    draw_mono_icon(p, _asset, color, _px, QRectF(contentsRect()).center(), devicePixelRatioF());
    p.end();
}

}  // namespace pelko
