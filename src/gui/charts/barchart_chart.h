#pragma once
// The exposure bar chart: one signed bar per strike (or call and put bars either side of a zero
// line), open-interest bars nested inside them, level lines, the expected-move band, the
// cumulative curve and the intraday paths through its overlay layers, the flip and spot lines,
// the strike ladder with level tags and the value axis, in a vertical orientation (strikes up the
// side, horizontal bars) or a horizontal one. Its panel drives it through the set_* operations
// only; every setter stores, derives what it must and requests a repaint, and all drawing happens
// in the crosshair host's backdrop hook. The chart writes no file and no setting; it reads the
// chart settings, the theme and, for the paths, the recorded day paths of the chart record.
//
// Pens, brushes, colours and fonts are built only by _refresh_colors (a theme or setting change);
// nothing on the paint path reads the configuration. Prices stay in index units; the futures view
// changes label text only.
//
// The units, by concern: barchart_chart.cpp (construction, view settings, style resolution),
// _data.cpp (intake and strike window), _levels.cpp (level lines, expected move, symbols),
// _tags.cpp (flip and strike-axis tags), _curve.cpp (cumulative curve), _paths.cpp (intraday
// paths), _geometry.cpp (overlay contexts and display modes), and the painting:
// _paint_cache.cpp, _oi.cpp, _vertical.cpp, _horizontal.cpp, _strike_axis.cpp, _value_axis.cpp,
// _backdrop.cpp.
//
// Two-step build: the constructor builds the members, then its finishing call registers the
// layers, runs the theme pass and initialises the crosshair. GUI thread only; no locks.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QMetaObject>
#include <QPen>
#include <QPointer>
#include <QRectF>
#include <QString>

#include "contract/futures_transform.h"
#include "core/utc_time.h"
#include "gui/charts/barchart_style.h"
#include "gui/charts/chart_geometry.h"
#include "gui/charts/chart_overlays.h"
#include "gui/charts/crosshair_host.h"
#include "gui/charts/dotted_grid.h"
#include "gui/charts/level_tags.h"
#include "gui/charts/strike_axis.h"
#include "gui/charts/strike_view.h"
#include "managers/day_level_paths.h"
#include "managers/series_slice.h"

class QPainter;
class QResizeEvent;
class QWheelEvent;

namespace pelko {

namespace detail {
struct BarChartProbe;
}
struct ValueAxisMarks;  // barchart_value_axis.h

// --- module constants (style resolution: barchart_style.h) --------------------------------------

// The cumulative curve's full range spans this share of the exposure scale, its lowest value
// sitting at -CUM_OFFSET_RATIO of it (so it runs from -0.15 to +0.45 of max_abs).
inline constexpr double CUM_SCALE_RATIO = 0.6;
inline constexpr double CUM_OFFSET_RATIO = 0.15;
// The session's largest open interest fills this share of the span an open-interest bar may take.
inline constexpr double OI_SCALE_RATIO = 0.8;

// --- records the panel hands in -----------------------------------------------------------------

// One frame's intake. The first four fields are what every call names; the rest default to
// "absent". Series are shared immutable columns, held without copying.
struct BarChartData {
    Column strikes{};                           // the full ladder
    Column values{};                            // signed exposure per strike
    double spot_price = 0.0;                    // index units
    double flip_level = 0.0;
    std::optional<FuturesTransform> futures_xf{};    // none: the identity
    std::optional<double> strike_step_hint{};        // none keeps the previous hint
    int strike_decimals = 0;
    std::optional<double> futures_price{};           // chooses the spot path label's symbol only
    Column call_values{};                            // split series; null: absent
    Column put_values{};
    std::optional<double> max_abs_override{};        // a fixed bar scale from the full data
    std::optional<int> strike_count{};               // none or 0: the ladder's length, at least 2
    bool history = false;                            // private view only: recentres snap
    std::optional<StrikeSession> session{};          // private view only: a new one resets it
};

// One level line: its key (the layer, the legend row, the path that takes the same pen), its
// price in index units (drawn while present and above 0), colour, appearance colour key (its
// style identity) and legend label.
struct LevelSpec {
    std::string name;
    std::optional<double> value;
    std::string color_hex;
    std::string color_key;
    std::string label;
};

// The cumulative curve as the frame carries it: ascending strikes and the curve value at each.
struct SourceCurve {
    std::vector<double> strikes;
    std::vector<double> values;
};

// The time base of the paths drawn this frame: the shown rows' epoch seconds, the moment at the
// left end of the free axis and the span to the right end (never 0).
struct PathTime {
    std::vector<std::int64_t> epochs;
    double t_min = 0.0;
    double t_range = 1.0;
};

// One drawn path: the epoch seconds at which it has a value and its values there (index units),
// the last one snapped to the element's current value.
struct PathPoints {
    std::vector<std::int64_t> times;
    std::vector<double> values;
};
using PathPointsMap = std::map<std::string, PathPoints, std::less<>>;

// The full ladder as last handed in; the window selects from it.
struct BarSeries {
    Column strikes{};
    Column values{};
    Column call_values{};
    Column put_values{};
};

// Ordered (name -> value) pairs: the element order the legend and the read-out walk.
template <class V>
using OrderedPairs = std::vector<std::pair<std::string, V>>;

class BarChart final : public CrosshairHost, public PlotRectBroadcaster<BarChart> {
    Q_OBJECT

public:
    static constexpr int PAD_LEFT = 48;   // horizontal orientation: the plot's left edge
    static constexpr int PAD_RIGHT = 8;
    static constexpr int PAD_TOP = STRIKE_AXIS_PAD_TOP;
    static constexpr int PAD_BOTTOM = STRIKE_AXIS_PAD_BOTTOM;  // horizontal orientation: strike labels
    static constexpr bool SYNCS_TIME = true;
    static constexpr int MAX_TICKS = 20;  // most passes of the value-axis tick loop per paint
    static constexpr int MIN_HEIGHT = 80;

    // The path elements in computation order (also the map order of the read-out's dots).
    static constexpr std::array<std::string_view, 7> PATH_ELEMENTS = {
        "spot_price", "flip", "call_wall", "put_wall", "zero_gamma", "gtbr_upper", "gtbr_lower"};
    // The path layers in registration order, which breaks ties within one z: the level paths at
    // Z_LEVEL_PATHS in this order, then the spot's at Z_PRICE_PATH above them.
    static constexpr std::array<std::string_view, 7> PATH_LAYER_ORDER = {
        "flip", "zero_gamma", "call_wall", "put_wall", "gtbr_upper", "gtbr_lower", "spot_price"};

    explicit BarChart(QWidget* parent = nullptr);
    ~BarChart() override;

    // --- data and window ---
    void set_data(const BarChartData& data);
    void clear_data();
    void set_oi_bars(Column oi_strikes, Column call_oi, Column put_oi);
    void reset_oi_scale();
    // None: the chart's private view. The view in use is never null after construction.
    void set_strike_view(StrikeView* view);
    void set_tabified(bool tabified);

    // --- levels, expected move, labels ---
    void set_levels(const std::vector<LevelSpec>& specs);
    void set_expected_move(std::optional<double> upper, std::optional<double> lower);
    void set_instrument_symbols(std::optional<std::string> index_symbol, std::optional<std::string> futures_symbol,
                                std::string currency = "$");
    void set_value_unit(std::optional<double> scale, std::string per = "");
    void set_tag_vocabulary(const std::vector<QString>& names);
    void set_level_tags_shown(bool shown);
    void set_source_curve(const std::optional<SourceCurve>& curve, const std::string& color_hex);

    // --- intraday paths ---
    void set_path_columns(const std::map<std::string, std::string, std::less<>>& columns);
    void set_path_labels(const OrderedPairs<std::string>& labels);
    // The recorded day (cut at the shown moment; its whole source sets the time axis), the shown
    // moment and the time window.
    void update_paths(const SeriesSlice<LevelPathPoint>& day_paths, std::optional<UtcTime> snapshot_ts,
                      std::optional<int> time_window_seconds);
    void set_level_display_mode(const std::string& name, const std::string& mode);

    // --- view settings ---
    void set_traits(bool draw_flip, std::optional<std::string> flip_label,
                    const std::string& flip_color_key = "zero_gamma_color");
    void set_bar_mode(const std::string& mode);
    void set_orientation(bool vertical);
    void set_strike_label_position(const std::string& pos);
    void set_profile(const std::string& profile);
    void set_element_visible(const std::string& name, bool visible);
    void set_empty_message(const QString& text);

    // --- narrow accessors for the panel and the pinned legend ---
    const std::optional<PlotEdges>& px_bounds() const { return _px_bounds; }
    StrikeView* strike_view() const { return _view.data(); }

    void refresh_theme() override;

signals:
    void strike_range_step(int steps);
    void time_window_step(int steps);
    void resized();

protected:
    bool _syncs_time() const override;
    std::optional<CrosshairFrame> _paint_backdrop(QPainter& painter) override;
    void _refresh_colors() override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    friend struct detail::BarChartProbe;
    friend class PlotRectBroadcaster<BarChart>;

    void _finish_construction();

    // --- state side ---
    std::string _mode(std::string_view name) const;
    bool _show_line(std::string_view name) const;
    bool _show_path(std::string_view name) const;
    bool _level_line_visible(std::string_view name) const;
    std::optional<std::string> _spot_symbol() const;
    // "line" (inside [lo, hi]), "edge" (outside it) or none (no flip to draw).
    std::optional<std::string> _flip_draw_mode(bool shown, double lo, double hi) const;
    // Fresh tags in priority order with `pos` holding each level's price; a layout painter
    // rewrites `pos` to a pixel before any LevelTags call.
    std::vector<LevelTag> _axis_tags(double spot, double lo, double hi) const;
    void _draw_flip_edge_marker(QPainter& painter, bool at_max, bool vertical, double plot_left, double plot_right,
                                double plot_top, double plot_bottom) const;
    TagColumns _tag_columns(const std::vector<LevelTag>& sized, double spot, double s_min, double s_max, double w);
    double _path_endpoint_spot() const;
    void _compute_paths();
    OverlayContext _overlay_ctx(double plot_left, double plot_right, double plot_top, double plot_bottom,
                                double x_center, double cgap, AffineMap y_of, double max_abs) const;
    OverlayContext _overlay_ctx_h(double plot_left, double plot_right, double plot_top, double plot_bottom,
                                  AffineMap x_of, double max_abs) const;
    bool _element_shown(std::string_view name) const;
    void _on_view_changed();
    void _apply_window();

    // --- painting, axes and events ---
    double _bar_span(double available_px, int n_bars) const;
    // Outlier-resistant scale: 1.5 x the 95th-percentile magnitude of the finite values.
    static double _robust_max_abs(const std::vector<double>& values);
    const QBrush& _brush_for_value(double value) const;
    void _draw_bar(QPainter& painter, const QRectF& rect) const;
    void _paint_oi_bars(QPainter& painter, double x_center, double cgap, double gamma_bar_h, double half_w,
                        double plot_top, double plot_bottom, const AffineMap& y_of, std::string_view profile = "middle",
                        double plot_left = 0.0, double plot_right = 0.0);
    void _paint_oi_bars_h(QPainter& painter, double y_center, double gamma_bar_w, double half_h, double plot_left,
                          double plot_right, const AffineMap& x_of, std::string_view profile = "middle",
                          double plot_top = 0.0, double plot_bottom = 0.0);
    std::optional<OverlayContext> _paint_vertical(QPainter& painter, const std::vector<double>& strikes,
                                                  const std::vector<double>& values, double spot, double w, double h,
                                                  double max_abs);
    void _paint_horizontal(QPainter& painter, const std::vector<double>& strikes, const std::vector<double>& values,
                           double spot, double w, double h, double max_abs);
    static double _choose_strike_step(double s_min, double s_max, double plot_size, double min_label_gap = 14,
                                      const std::vector<double>* strikes = nullptr,
                                      std::optional<double> strike_step_hint = std::nullopt);
    void _draw_strike_grid_y(QPainter& painter, double s_min, double s_max, const AffineMap& y_of, double plot_left,
                             double plot_right, double plot_top, double plot_bottom);
    void _draw_strike_ladder_y(QPainter& painter, double s_min, double s_max, const AffineMap& y_of, std::string_view pos,
                               double plot_left, double plot_right, double plot_top, double plot_bottom,
                               double x_center, const std::function<bool(double)>& covered);
    void _draw_strike_ticks_x(QPainter& painter, const std::vector<double>& strikes, double s_min, double s_max,
                              const AffineMap& x_of, double plot_top, double plot_bottom,
                              const std::function<bool(double)>& covered);
    // (tick step, unit suffix, unit factor) for a scale and the pixels of half the value axis.
    struct ValueTick {
        double step = 0.0;
        std::string suffix;
        double factor = 1.0;
    };
    // `px_per_tick`: the pixels each step gets along one side at the least (40 unless the labels
    // need more).
    static ValueTick _choose_value_tick(double max_abs, double half_pixels = 150.0, double px_per_tick = 40.0);
    static std::string _fmt_value_tick(double value, const std::string& suffix, double factor);
    std::string _negative_tick_label(double val, const std::string& suffix, double factor) const;
    // The ticks of one paint along the axis from `edge_lo` to `edge_hi` (left to right when
    // `vertical`, top to bottom otherwise), `extent` long; none when nothing is drawn.
    std::optional<ValueAxisMarks> _value_axis_marks(double max_abs, std::string_view anchor, double edge_lo,
                                                    double edge_hi, double extent, bool vertical) const;
    // The ticks of one step, before neighbours too close for their labels are left out.
    ValueAxisMarks _value_axis_ticks(const ValueTick& tick, double max_abs, std::string_view anchor, double edge_lo,
                                     double edge_hi, double extent, bool vertical) const;
    void _draw_value_ticks_x(QPainter& painter, double max_abs, std::string_view anchor, double plot_left,
                             double plot_right, double plot_top, double plot_bottom, double plot_w);
    void _draw_value_ticks_y(QPainter& painter, double max_abs, std::string_view anchor, double plot_left,
                             double plot_right, double plot_top, double plot_bottom, double plot_h);
    std::optional<CrosshairFrame> _crosshair_frame(const std::optional<OverlayContext>& path_ctx = std::nullopt);

    // --- view and layout ---
    bool _vertical_orientation = true;
    StrikeAxis _axis;
    LevelTags _tags;
    bool _level_tags_shown = true;
    std::string _strike_label_pos = "left";  // "left", "middle" or "right"

    // --- exposure series (windowed) ---
    std::vector<double> _strikes;
    std::vector<double> _values;
    std::optional<std::vector<double>> _call_values;
    std::optional<std::vector<double>> _put_values;
    std::string _bar_mode = "net";  // "net" or "split"

    // --- open interest (whole, not windowed; null: no bars) ---
    Column _oi_strikes;
    Column _call_oi;
    Column _put_oi;
    double _session_max_oi = 0.0;

    // --- frame scalars ---
    double _spot_price = 0.0;
    double _flip_level = 0.0;
    FuturesTransform _futures_xf = IDENTITY_TRANSFORM;
    std::optional<double> _futures_price;

    // --- labels ---
    std::optional<std::string> _index_symbol;
    std::optional<std::string> _futures_symbol;
    std::string _currency = "$";
    double _value_scale = 1.0;
    std::string _value_per;

    // --- bar anchoring and strike facts ---
    std::string _profile = "middle";  // "low", "middle" or "high"
    std::optional<double> _strike_step_hint;
    int _strike_decimals = 0;

    // --- flip traits ---
    bool _draw_flip = false;
    std::optional<std::string> _flip_label;
    std::string _flip_color_key = "zero_gamma_color";

    // --- legend visibility (absent: shown) ---
    std::map<std::string, bool, std::less<>> _element_visible;

    // --- layers and levels (the stack owns the overlays) ---
    LayerStack _layers;
    ExpectedMoveOverlay* _em_overlay = nullptr;
    OrderedPairs<LevelLineOverlay*> _level_overlays;  // first-appearance order, never shrinks
    std::map<std::string, std::string, std::less<>> _level_color_keys;
    std::map<std::string, std::string, std::less<>> _level_labels;
    std::pair<std::optional<double>, std::optional<double>> _em_levels;
    CurveOverlay* _curve_overlay = nullptr;
    QPen _no_pen{Qt::NoPen};
    QString _empty_message;

    // --- scale and window ---
    std::optional<double> _max_abs;
    std::optional<double> _s_min;
    std::optional<double> _s_max;

    // --- painting and input ---
    std::optional<PlotEdges> _px_bounds;
    int _scroll_delta_accum = 0;

    // --- intraday paths ---
    SeriesSlice<LevelPathPoint> _day_paths;
    std::array<std::pair<std::string_view, PathOverlay*>, 7> _path_overlays{};  // PATH_ELEMENTS order
    std::map<std::string, std::string, std::less<>> _path_columns;
    std::map<std::string, std::optional<double>, std::less<>> _level_values;
    std::map<std::string, std::string, std::less<>> _display_mode;
    std::optional<UtcTime> _snapshot_ts;
    int _time_window_seconds = 0;
    std::shared_ptr<const PathTime> _path_time;           // null: no time base this frame
    std::shared_ptr<const PathPointsMap> _path_points;    // never null; empty: no path drawn
    OrderedPairs<std::string> _path_labels;
    bool _has_time_axis = false;
    bool _path_error_logged = false;

    // --- full ladder and window ---
    BarSeries _all_series;
    int _strike_count = 40;
    bool _tabified = false;
    StrikeView* _private_view = nullptr;  // a child of the chart
    QPointer<StrikeView> _view;
    std::array<QMetaObject::Connection, 2> _view_connections{};  // moved, retargeted
    bool _length_mismatch_logged = false;
    bool _curve_error_logged = false;
    bool _oi_length_logged = false;

    // --- paint cache (built by _refresh_colors only) ---
    bool _round_caps = false;
    double _bar_fill = 0.6;
    QColor _color_positive;
    QColor _color_negative;
    QBrush _brush_positive;
    QBrush _brush_negative;
    QPen _pen_spot;
    QColor _spot_label_color;
    QPen _pen_zero;
    QPen _pen_flip;
    QColor _flip_label_color;
    QColor _grid_color;
    QPen _pen_grid;
    DottedGrid _grid_lines;  // the grid lines of _pen_grid, blitted
    DottedGrid _zero_column;  // the vertical zero line of _pen_zero, blitted
    QColor _axis_color;
    QColor _em_tag_color;
    QBrush _brush_call_oi;
    QBrush _brush_put_oi;
    QFont _font_axis;
    QFont _font_placeholder;
};

}  // namespace pelko
