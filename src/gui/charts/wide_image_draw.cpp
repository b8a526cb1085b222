#include "gui/charts/wide_image_draw.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <QPaintEngine>
#include <QPixmap>
#include <QRegion>
#include <QTransform>

namespace pelko {

namespace {

constexpr int PROBE_BAND = 3;  // device pixels across an index strip
constexpr int MAX_INDEX = 1 << 24;  // a column or row number must fit a pixel's colour bits

}  // namespace

void WideImageDraw::draw(QPainter& painter, const QRectF& clip, const QRectF& target, const QImage& image,
                         const QRectF& source, bool onto_clear) {
    if (_detour && _draw_picked(painter, clip, target, image, source, onto_clear)) {
        _last_path = Path::picked;
        return;
    }
    _last_path = Path::direct;
    painter.setClipRect(clip);
    painter.drawImage(target, image, source);
}

bool WideImageDraw::_draw_picked(QPainter& painter, const QRectF& clip, const QRectF& target, const QImage& image,
                                 const QRectF& source, bool onto_clear) {
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = painter.device();
    // Images and raster pixmaps: their device rect is their pixels, with no window system clip.
    if (!engine || engine->type() != QPaintEngine::Raster || !device ||
        (device->devType() != QInternal::Image && device->devType() != QInternal::Pixmap))
        return false;
    if (!engine->systemClip().isEmpty()) return false;
    if (painter.testRenderHint(QPainter::SmoothPixmapTransform)) return false;
    if (painter.compositionMode() != QPainter::CompositionMode_SourceOver) return false;
    if (image.isNull() || image.format() != QImage::Format_ARGB32_Premultiplied || image.width() >= MAX_INDEX ||
        image.height() >= MAX_INDEX)
        return false;
    const QTransform m = painter.deviceTransform();
    if (painter.viewTransformEnabled() || m.type() > QTransform::TxScale || m.m11() <= 0.0 || m.m22() <= 0.0)
        return false;
    // A source much wider than the device pixels it lands on (a day of columns); that also keeps
    // clear of the engine's shortcut for a source of exactly twice the target at ratio 2.
    if (source.width() < 2.0 * target.width() * m.m11()) return false;
    const int device_w = device->width();
    const int device_h = device->height();
    if (device_w <= 0 || device_h <= 0) return false;
    const double dpr = device->devicePixelRatio();

    // Where the engine's picks land: an index strip drawn through the same x geometry (a row of
    // column numbers) and the same y geometry (a column of row numbers), with the same hints.
    const auto probe = [&](QImage& strip, QImage& index, int index_len, bool columns) {
        if (index.isNull() || std::max(index.width(), index.height()) != index_len) {
            index = columns ? QImage(index_len, 1, QImage::Format_ARGB32_Premultiplied)
                            : QImage(1, index_len, QImage::Format_ARGB32_Premultiplied);
            auto* px = reinterpret_cast<std::uint32_t*>(index.bits());
            for (int i = 0; i < index_len; ++i) px[i] = 0xFF000000u | static_cast<std::uint32_t>(i);
        }
        const QSize size = columns ? QSize(device_w, PROBE_BAND) : QSize(PROBE_BAND, device_h);
        if (strip.size() != size) strip = QImage(size, QImage::Format_ARGB32_Premultiplied);
        strip.fill(Qt::transparent);
        QPainter q(&strip);
        q.setRenderHints(q.renderHints(), false);
        q.setRenderHints(painter.renderHints(), true);
        if (columns) {
            q.setWorldTransform(QTransform(m.m11(), 0.0, 0.0, m.m22(), m.dx(), 0.0));
            const double band = PROBE_BAND / m.m22();
            q.setClipRect(QRectF(clip.x(), 0.0, clip.width(), band));
            q.drawImage(QRectF(target.x(), 0.0, target.width(), band), index,
                        QRectF(source.x(), 0.0, source.width(), 1.0));
        } else {
            q.setWorldTransform(QTransform(m.m11(), 0.0, 0.0, m.m22(), 0.0, m.dy()));
            const double band = PROBE_BAND / m.m11();
            q.setClipRect(QRectF(0.0, clip.y(), band, clip.height()));
            q.drawImage(QRectF(0.0, target.y(), band, target.height()), index,
                        QRectF(0.0, source.y(), 1.0, source.height()));
        }
    };
    // The one run of fully covered pixels along the strip's first row or column, as index numbers.
    const auto read_run = [](const QImage& strip, bool columns, int& first, std::vector<std::uint32_t>& picks) {
        const int n = columns ? strip.width() : strip.height();
        const auto at = [&](int i) {
            return columns ? reinterpret_cast<const std::uint32_t*>(strip.constScanLine(0))[i]
                           : reinterpret_cast<const std::uint32_t*>(strip.constScanLine(i))[0];
        };
        first = 0;
        while (first < n && at(first) == 0) ++first;
        if (first == n) return false;  // nothing landed: let the engine decide
        picks.clear();
        int i = first;
        for (; i < n && at(i) != 0; ++i) {
            if ((at(i) >> 24) != 0xFFu) return false;  // a partly covered pixel has no single pick
            picks.push_back(at(i) & 0x00FFFFFFu);
        }
        for (; i < n; ++i)
            if (at(i) != 0) return false;  // not one run
        return true;
    };
    probe(_probe_x, _index_x, image.width(), true);
    probe(_probe_y, _index_y, image.height(), false);
    int x0 = 0;
    int y0 = 0;
    if (!read_run(_probe_x, true, x0, _cols) || !read_run(_probe_y, false, y0, _rows)) return false;

    // The target's pixels as the engine would fetch them, rows repeated as it repeats them.
    const int w = static_cast<int>(_cols.size());
    const int h = static_cast<int>(_rows.size());
    if (_picked.width() != w || _picked.height() != h)
        _picked = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* dst = reinterpret_cast<std::uint32_t*>(_picked.scanLine(y));
        if (y > 0 && _rows[y] == _rows[y - 1]) {
            std::memcpy(dst, _picked.constScanLine(y - 1), static_cast<std::size_t>(w) * 4);
            continue;
        }
        const auto* src = reinterpret_cast<const std::uint32_t*>(image.constScanLine(static_cast<int>(_rows[y])));
        for (int k = 0; k < w; ++k) dst[k] = src[_cols[k]];
    }
    // Composited 1:1 in device pixels: the engine blends each pixel as its scaled draw would, or
    // copies it onto pixels known clear (a premultiplied device, so clear is all zero).
    const bool premultiplied = device->devType() == QInternal::Image
                                   ? static_cast<const QImage*>(device)->format() == QImage::Format_ARGB32_Premultiplied
                                   : static_cast<const QPixmap*>(device)->hasAlphaChannel();
    painter.setClipRect(clip);
    painter.save();
    if (onto_clear && premultiplied && painter.opacity() == 1.0)
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setWorldTransform(QTransform::fromScale(1.0 / dpr, 1.0 / dpr));
    painter.drawImage(QPointF(x0, y0), _picked);
    painter.restore();
    return true;
}

}  // namespace pelko
