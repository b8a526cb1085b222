#pragma once
// Chart overlay layers: small self-contained marks (expected-move bands with their off-view edge
// markers, level lines, curves, intraday paths, level segments, scatter points) that a chart
// registers once in a LayerStack and paints by paint order, whole or in bands between which it
// does its own drawing. An overlay sees its host only through the OverlayContext of one paint.
//
// Overlays own their data, visibility flag and styles and keep them between paints; data arrays
// are shared immutable columns, held without copying. Painting sets the painter's pen and brush
// without restoring them (paint_edge_marker and the path label save and restore). Every line is
// stroked through stroke_series. Nothing here catches: a failure of a layer reaches the host's
// paint, whose backdrop guard logs it. The units: chart_overlays.cpp (stack, edge markers,
// expected move, level lines, curves), chart_overlays_paths.cpp (paths, segments, points).
//
// GUI thread only, inside the host's data intake and paint; no locking.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPen>
#include <QString>
#include <QStringView>

#include "gui/charts/affine_map.h"

class QPainter;

namespace pelko {

namespace detail {
struct CurveOverlayProbe;
struct PathOverlayProbe;
}

// Paint order: a higher value paints later, on top.
inline constexpr int Z_EXPECTED_MOVE = 40;
inline constexpr int Z_LEVEL_LINES = 45;
inline constexpr int Z_LEVEL_SEGMENTS = 46;
inline constexpr int Z_SPOT_LINE = 50;  // the host's own spot line; no overlay sits here
inline constexpr int Z_LEVEL_PATHS = 60;
inline constexpr int Z_PRICE_PATH = 70;
inline constexpr int Z_POINTS = 75;
inline constexpr int Z_CURVES = 80;

// Identity of a context's mapping: every number the two maps depend on, in the host's order; an
// absent bound is an empty element, never NaN, so equal keys compare equal.
using ViewKey = std::vector<std::optional<double>>;

// A shared immutable column of doubles.
using Column = std::shared_ptr<const std::vector<double>>;

// How an overlay sees the chart during one paint. The first eleven fields describe any
// coordinate space; the rest describe the exposure ladder and default to neutral values. The
// plot edges are screen edges in either orientation. Built per paint by the host; checks nothing.
struct OverlayContext {
    AffineMap y_of;  // price to pixel: y (prices grow upward), or x when transposed
    AffineMap x_of;  // free-axis value to pixel: x, or y when transposed
    double plot_left = 0.0;
    double plot_right = 0.0;
    double plot_top = 0.0;
    double plot_bottom = 0.0;
    double plot_w = 0.0;
    double plot_h = 0.0;
    ViewKey view_key{};
    int line_thickness = 1;
    QPen no_pen{Qt::NoPen};  // shared by fills without an outline
    double x_center = 0.0;   // ladder centre line (zero exposure) on the free axis
    double center_gap = 0.0; // half-width of the strip level lines leave open; 0 or less: none
    double strike_pixel_spacing = 0.0;
    double value_min = -1.0;
    double value_max = 1.0;
    bool transposed = false;
};

// The base of every overlay. Z_INDEX is read afresh at every query of the stack, so changing it
// moves the layer at the next paint.
class ChartOverlay {
public:
    virtual ~ChartOverlay() = default;
    ChartOverlay(const ChartOverlay&) = delete;
    ChartOverlay& operator=(const ChartOverlay&) = delete;

    int Z_INDEX = 0;

    // Whether there is something to paint this frame.
    virtual bool wants() const { return false; }
    // Called only after wants() answered true.
    virtual void paint(QPainter& painter, const OverlayContext& ctx) = 0;

protected:
    explicit ChartOverlay(int z_index = 0) : Z_INDEX(z_index) {}
};

// The named, z-ordered marks of one chart. Owns its overlays; add hands back a reference the host
// keeps. No removal: a layer hides through its overlay's wants() or its gate. Bounds of a band
// are inclusive; an absent bound is an open end.
class LayerStack final {
public:
    using Gate = std::function<bool()>;
    using Z = std::optional<int>;

    template <class T>
    T& add(std::string name, std::unique_ptr<T> overlay, Gate gate = {}) {
        T& ref = *overlay;
        _layers.push_back({std::move(name), std::move(overlay), std::move(gate)});
        return ref;
    }
    // The overlay of the first layer so named; none when there is none.
    ChartOverlay* get(std::string_view name) const;
    std::vector<std::string> names() const;
    std::size_t size() const { return _layers.size(); }
    // (name, overlay) of every layer in registration order, copied now.
    std::vector<std::pair<std::string, ChartOverlay*>> items() const;

    // Whether a layer of the band has something to draw; gates are not consulted.
    bool wants_any(Z z_from = std::nullopt, Z z_to = std::nullopt) const;
    // Paints the band in paint order: each layer that wants to and whose gate allows it.
    void paint(QPainter& painter, const OverlayContext& ctx, Z z_from = std::nullopt, Z z_to = std::nullopt) const;

private:
    struct Layer {
        std::string name;
        std::unique_ptr<ChartOverlay> overlay;
        Gate gate;
    };
    // The band's layers sorted by Z_INDEX, registration order among equals.
    std::vector<const Layer*> _in_band(Z z_from, Z z_to) const;

    std::vector<Layer> _layers;
};

// --- off-view edge markers and expected-move bands ------------------------------------------------

inline constexpr std::u16string_view EM_UPPER_LABEL = u"+1\u03C3";
inline constexpr std::u16string_view EM_LOWER_LABEL = u"\u22121\u03C3";  // U+2212 minus sign
inline QString to_qstring(std::u16string_view s) { return QStringView(s.data(), static_cast<qsizetype>(s.size())).toString(); }

inline constexpr int EDGE_MARKER_STEP_PX = 14;

// One marker of a level beyond the plot: a small filled triangle just inside the edge, pointing
// past it, with the label beside it, at the start end of the edge (left end of the top and bottom
// edges, bottom end of the left and right edges); `inset` stacks further markers on one edge.
struct EdgeMarker {
    bool beyond_max = false;  // beyond the high end: top edge (right edge when transposed)
    bool transposed = false;  // price axis horizontal: markers on the left and right edges
    double left = 0.0;
    double right = 0.0;
    double top = 0.0;
    double bottom = 0.0;
    QColor color{};
    QString label{};
    QFont font{};
    int inset = 0;
};
// Paints the marker; the painter's state is restored on return.
void paint_edge_marker(QPainter& painter, const EdgeMarker& marker);

// Two filled bands, two strike steps high, at the upper and lower expected-move prices; a level
// whose centre lies off the view is drawn as an edge marker instead.
class ExpectedMoveOverlay final : public ChartOverlay {
public:
    ExpectedMoveOverlay() : ChartOverlay(Z_EXPECTED_MOVE) {}
    void set_levels(std::optional<double> upper, std::optional<double> lower);
    void set_visible(bool visible) { _visible = visible; }
    void set_brush(const QBrush& brush) { _brush = brush; }
    // The colour is kept opaque so the label reads.
    void set_marker_style(const QColor& color, const QFont& font);
    bool wants() const override { return _visible; }
    void paint(QPainter& painter, const OverlayContext& ctx) override;

private:
    std::optional<double> _upper;
    std::optional<double> _lower;
    bool _visible = false;
    QBrush _brush;
    QColor _marker_color;
    QFont _font;
};

// --- level lines and curves -------------------------------------------------------------------

// One straight line across the plot at one price, open over the ladder's centre gap.
class LevelLineOverlay final : public ChartOverlay {
public:
    LevelLineOverlay() : ChartOverlay(Z_LEVEL_LINES) {}
    void set_value(std::optional<double> value) { _value = value; }
    void set_visible(bool visible) { _visible = visible; }
    void set_pen(const QPen& pen) { _pen = pen; }
    // The host reads it back for the colour of the level's axis tag.
    const QPen& pen() const { return _pen; }
    std::optional<double> value() const { return _value; }
    bool wants() const override { return _visible && _value.has_value(); }
    void paint(QPainter& painter, const OverlayContext& ctx) override;

private:
    std::optional<double> _value;
    bool _visible = false;
    QPen _pen;
};

// A pre-smoothed curve: free-axis values (exposure) over prices (strikes), ordered along the price
// axis. Its pixel geometry is cached and rebuilt only for other arrays or another view key.
class CurveOverlay final : public ChartOverlay {
public:
    CurveOverlay() : ChartOverlay(Z_CURVES) {}
    // The cache stays: other arrays are noticed at the next paint.
    void set_data(Column x_vals, Column y_vals);
    void set_visible(bool visible) { _visible = visible; }
    void set_pen(const QPen& pen) { _pen = pen; }
    // The host restyles the pen on a setting change and keeps its colour.
    const QPen& pen() const { return _pen; }
    bool wants() const override;
    void paint(QPainter& painter, const OverlayContext& ctx) override;

private:
    friend struct detail::CurveOverlayProbe;

    // Pixel points in stroke order along the price axis (`along` ascending, `across` the free
    // axis). The entry holds the arrays it was built from, so a new array at a freed address
    // never matches.
    struct Geometry {
        Column x_vals;
        Column y_vals;
        ViewKey view_key;
        std::vector<double> along;
        std::vector<double> across;
    };
    // The geometry for this context, or none without data; maintains the cache.
    const Geometry* _geometry(const OverlayContext& ctx);

    Column _x_vals;
    Column _y_vals;
    bool _visible = false;
    QPen _pen;
    std::optional<Geometry> _cache;
    int _builds = 0;
};

// --- intraday paths, segments and points --------------------------------------------------------

// An intraday trajectory: a polyline through the day's values, ended by a dot with a translucent
// halo and an optional label. Normalized mode spreads the values over [value_min, value_max]
// short of the halo's radius; direct mode maps them straight through x_of and pulls only the dot
// back from the right edge. Free axis along x, price along y in either orientation.
class PathOverlay final : public ChartOverlay {
public:
    struct Endpoint {
        double x = 0.0;      // free-axis value
        double price = 0.0;
    };
    // (x_min, x_span, inset_span, halo_r) of this paint.
    struct FreeAxis {
        double x_min = 0.0;
        double x_span = 0.0;
        double inset_span = 0.0;
        double halo_r = 0.0;
    };
    static constexpr int HALO_ALPHA = 50;
    static constexpr double LABEL_GAP_PX = 4.0;

    explicit PathOverlay(int z_index = Z_PRICE_PATH, bool normalize = true)
        : ChartOverlay(z_index), _normalize(normalize) {}
    // Free-axis values ascending and prices, of equal length; absent values clear the path.
    void set_data(Column x_vals, Column y_vals, std::optional<Endpoint> endpoint);
    void set_visible(bool visible) { _visible = visible; }
    void set_pen(const QPen& pen) { _pen = pen; }
    QColor color() const { return _pen.color(); }
    // An absent or empty text clears the label; absent colour: the pen's; absent font: the painter's.
    void set_label(std::optional<QString> text, std::optional<QColor> color = std::nullopt,
                   std::optional<QFont> font = std::nullopt);
    bool wants() const override;
    // Pixel x of the path's first and last moment, with paint's mapping. Direct mode reads the
    // data: ask it only of a path that wants to paint.
    std::pair<double, double> pixel_span(const OverlayContext& ctx) const;
    void paint(QPainter& painter, const OverlayContext& ctx) override;

private:
    friend struct detail::PathOverlayProbe;

    FreeAxis _free_axis(const OverlayContext& ctx) const;

    bool _normalize;
    Column _x;
    Column _y;
    std::optional<Endpoint> _endpoint;
    bool _visible = false;
    QPen _pen;
    std::optional<QString> _label;
    std::optional<QColor> _label_color;
    std::optional<QFont> _label_font;
    // The pixel points of the last paint, kept so a long day's path allocates nothing per frame.
    std::vector<double> _px;
    std::vector<double> _py;
};

// One level over a stretch of time: from t_start to t_end (free axis) at `value` (price).
struct LevelSegment {
    double t_start = 0.0;
    double t_end = 0.0;
    std::optional<double> value;
    bool operator==(const LevelSegment&) const = default;
};

// Time-bounded horizontal level segments of a session chart (free axis time along x). Off-view
// segments are dropped before drawing; all visible ones go in one batch.
class SegmentOverlay final : public ChartOverlay {
public:
    explicit SegmentOverlay(int z_index = Z_LEVEL_SEGMENTS) : ChartOverlay(z_index) {}
    void set_data(std::shared_ptr<const std::vector<LevelSegment>> segments) { _segments = std::move(segments); }
    void set_visible(bool visible) { _visible = visible; }
    void set_pen(const QPen& pen) { _pen = pen; }
    bool wants() const override { return _visible && _segments && !_segments->empty(); }
    void paint(QPainter& painter, const OverlayContext& ctx) override;

private:
    std::shared_ptr<const std::vector<LevelSegment>> _segments;
    bool _visible = false;
    QPen _pen;
};

// A scatter of dots, one per sample, no connecting line; a NaN coordinate is an absent sample.
// The dots are points of one round-capped pen as wide as a dot.
class PointsOverlay final : public ChartOverlay {
public:
    static constexpr double MIN_RADIUS = 0.5;

    explicit PointsOverlay(int z_index = Z_POINTS, double radius = 2.0);
    // Samples beyond the shorter column are ignored.
    void set_data(Column x_vals, Column y_vals);
    void set_visible(bool visible) { _visible = visible; }
    void set_color(const QColor& color);
    void set_radius(double radius);
    const QPen& pen() const { return _pen; }
    double radius() const { return _radius; }
    bool wants() const override { return _visible && _x && _y && !_x->empty(); }
    void paint(QPainter& painter, const OverlayContext& ctx) override;

private:
    void _rebuild_pen();

    double _radius;
    Column _x;
    Column _y;
    bool _visible = false;
    QColor _color{QStringLiteral("#ffffff")};
    QPen _pen;
};

}  // namespace pelko
