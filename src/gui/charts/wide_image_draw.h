#pragma once

// Draws a scaled image the way `QPainter::drawImage(target, image, source)` draws it with
// nearest sampling, but fast. The raster engine's scaled draw fetches and blends pixel by pixel;
// for a day of columns squeezed into a plot that is most of a heatmap frame. Here Qt first draws
// two small index strips through the same target, source, clip and transform: a row of column
// numbers and a column of row numbers, so the picks it lands are the picks it would make. Those
// pixels are gathered into a target-sized image (rows repeated as the engine repeats them) and Qt
// composites it 1:1 in device pixels with its vectorised blend, at the painter's opacity. Same
// pixels, a fraction of the time.
//
// Anything the trick cannot vouch for (a device other than an image or raster pixmap, smooth sampling, a
// composition other than source-over, a rotation, a system clip, a source no wider than twice the
// target) goes straight to `drawImage`. Not thread-safe: one instance per painting widget.

#include <cstdint>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QRectF>

namespace pelko {

namespace detail {
struct WideImageDrawProbe;
}

class WideImageDraw {
public:
    // Sets `clip` (logical coordinates, replacing the painter's clip) and draws `source` of
    // `image` into `target`, as `painter.setClipRect(clip); painter.drawImage(target, image,
    // source)` would. `onto_clear`: the caller vouches that the device pixels under the target are
    // all transparent (a freshly cleared backdrop), so at full opacity they are copied in rather
    // than blended (source-over onto nothing is the source).
    void draw(QPainter& painter, const QRectF& clip, const QRectF& target, const QImage& image,
              const QRectF& source, bool onto_clear = false);

private:
    friend struct detail::WideImageDrawProbe;
    bool _draw_picked(QPainter& painter, const QRectF& clip, const QRectF& target, const QImage& image,
                      const QRectF& source, bool onto_clear);

    QImage _index_x, _index_y;  // a row of column numbers, a column of row numbers, opaque
    QImage _probe_x, _probe_y;  // the device strips the indexes are drawn into
    std::vector<std::uint32_t> _cols, _rows;  // the picks of the target's device columns and rows
    QImage _picked;  // the target's pixels as fetched, composited 1:1
    enum class Path { none, picked, direct };
    Path _last_path = Path::none;  // how the last draw went
    bool _detour = true;  // off: always the direct draw (a reference for comparisons)
};

}  // namespace pelko
