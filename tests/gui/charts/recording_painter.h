#pragma once
// A paint device that records what a QPainter draws on it: texts with their baseline points and
// the pen they were drawn with, lines, rectangles, paths, polygons, points and ellipses with the
// brush and pen in effect, and how often the painter's state was saved and restored (read
// through the painter itself).
// Geometry tests read the records instead of pixels.
#include <string>
#include <vector>

#include <QBrush>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPolygonF>
#include <QPen>
#include <QTextItem>

namespace pelko::test {

struct DrawnText {
    QPointF baseline;
    QString text;
    QColor pen;
    QFont font;
};
struct DrawnLine {
    QLineF line;
    QPen pen;
    bool antialiased = false;
};
struct DrawnRect {
    QRectF rect;
    QBrush brush;
};
struct DrawnPath {
    QRectF bounds;
    QBrush brush;
    QPen pen;
    QPainterPath path{};  // the path itself (a polygon as one closed or open subpath)
    QPolygonF polygon{};  // the points of a polygon or polyline; empty for a path
};

class RecordingEngine final : public QPaintEngine {
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& s) override {
        if (s.state() & DirtyPen) pen = s.pen();
        if (s.state() & DirtyBrush) brush = s.brush();
        if (s.state() & DirtyFont) font = s.font();
        if (s.state() & DirtyHints) antialiased = s.renderHints() & QPainter::Antialiasing;
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    // A blitted line (a one-pixel row or column) also counts as a line of its ink, in call order.
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override {
        images.push_back(r);
        order.push_back('I');
        if (r.width() == 1.0 || r.height() == 1.0) {
            const QLineF along = r.width() == 1.0 ? QLineF(r.left(), r.top(), r.left(), r.bottom())
                                                  : QLineF(r.left(), r.top(), r.right(), r.top());
            const QRgb ink = image.pixel(sr.topLeft().toPoint());
            lines.push_back({along, QPen(QColor::fromRgba(qUnpremultiply(ink))), false});
        }
    }
    Type type() const override { return QPaintEngine::User; }
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        texts.push_back({p, item.text(), pen.color(), item.font()});
        order.push_back('T');
    }
    void drawLines(const QLineF* lines, int count) override {
        for (int i = 0; i < count; ++i) this->lines.push_back({lines[i], pen, antialiased});
        order.push_back('L');
    }
    void drawLines(const QLine* lines, int count) override {
        for (int i = 0; i < count; ++i) this->lines.push_back({QLineF(lines[i]), pen, antialiased});
        order.push_back('L');
    }
    void drawRects(const QRectF* r, int count) override {
        for (int i = 0; i < count; ++i) rects.push_back({r[i], brush});
        order.push_back('R');
    }
    void drawRects(const QRect* r, int count) override {
        for (int i = 0; i < count; ++i) rects.push_back({QRectF(r[i]), brush});
        order.push_back('R');
    }
    void drawPath(const QPainterPath& path) override {
        paths.push_back({path.boundingRect(), brush, pen, path});
        order.push_back('P');
    }
    void drawEllipse(const QRectF& r) override {
        ellipses.push_back({r, brush, pen});
        order.push_back('E');
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override {
        QPolygonF polygon;
        for (int i = 0; i < count; ++i) polygon << points[i];
        QPainterPath as_path;
        as_path.addPolygon(polygon);
        paths.push_back({polygon.boundingRect(), brush, pen, as_path, polygon});
        order.push_back('P');
    }

    void drawPoints(const QPointF* p, int count) override {
        for (int i = 0; i < count; ++i) points.push_back(p[i]);
        order.push_back('D');
    }

    QPen pen;
    QBrush brush;
    QFont font;
    bool antialiased = false;
    std::vector<QPointF> points;
    std::vector<DrawnText> texts;
    std::vector<DrawnLine> lines;
    std::vector<DrawnRect> rects;
    std::vector<DrawnPath> paths;
    std::vector<DrawnPath> ellipses;
    std::vector<QRectF> images;  // target rectangles
    std::string order;  // one letter per call: T text, L lines, R rects, P path, E ellipse, D points, I image
};

class RecordingDevice final : public QPaintDevice {
public:
    explicit RecordingDevice(int w = 800, int h = 800) : _w(w), _h(h) {}
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable RecordingEngine engine;

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth: return _w;
            case PdmHeight: return _h;
            case PdmWidthMM: return _w * 254 / 960;
            case PdmHeightMM: return _h * 254 / 960;
            case PdmNumColors: return 1 << 24;
            case PdmDepth: return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY: return 96;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
            default: return 0;
        }
    }

private:
    int _w, _h;
};

}  // namespace pelko::test
