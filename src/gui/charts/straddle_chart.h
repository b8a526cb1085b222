#pragma once
// The ATM straddle chart: today's ATM straddle and the ATM implied volatility over the session on
// one time axis. The straddle is coloured by IV's z-score against its trailing half hour (a
// same-day straddle shrinks all day, so a statistic of its own would read the clock as
// cheapening); the IV ribbon by IV's speed. Each reading is a pane (its own line and value axis)
// or a ribbon (a colour strip); the shown ones stack top to bottom in SERIES order along
// draggable dividers, and every layout keeps its own proportions. The last hour before the close
// is hatched, and one crosshair reads every shown reading.
//
// The series is the frame's shared slice, never copied. Storing it only marks the chart changed;
// the readings are prepared lazily by the first read-out or paint, extended point by point while
// the series grows, and a live series' replaced last point is taken back through a checkpoint.
//
// Fills are painted through a 1 x N device-pixel strip image in which every pixel column shows
// its strongest point: Qt samples gradients through a table of 1,024 entries, so a one-pixel
// spike in a wide gradient would come and go with the plot's width.
//
// Two-step build: the constructor sets its fields, then makes the base's finishing call. GUI
// thread only.

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QString>

#include <nlohmann/json.hpp>

#include "analytics/gtbr.h"
#include "gui/charts/straddle_readings.h"
#include "gui/charts/straddle_stats.h"
#include "gui/charts/time_axis.h"
#include "gui/charts/time_lookup.h"
#include "gui/charts/timeseries_chart.h"
#include "managers/history_series.h"
#include "managers/series_slice.h"

namespace pelko {

namespace detail {
struct StraddleChartProbe;
}

// Default proportions of a layout ("pane-ribbon" and the like): the first pane 1.5, every other
// pane 1.0, a ribbon beside a pane 0.13, ribbons alone 1.0 each; normalised to sum 1.
std::vector<double> default_shares(std::string_view layout);
// Stored proportions fit a layout: two regions up to one per reading, each "pane" or "ribbon",
// one finite number above 0 per region.
bool valid_shares(std::string_view layout, const nlohmann::ordered_json& shares);

struct StraddlePane {
    std::string series;
    double top = 0.0;
    double bottom = 0.0;
};
struct StraddleRibbon {
    std::string series;
    double top = 0.0;
    double h = 0.0;
    bool tall = false;  // tall enough for its colour key
};
// The regions of one render and their heights, which the dividers work on.
struct StraddleSplit {
    std::string layout;
    double top = 0.0;
    std::vector<double> heights;
    std::vector<double> mins;
};
struct StraddleLayout {
    std::vector<StraddlePane> panes;
    std::vector<StraddleRibbon> ribbons;
    std::optional<StraddleSplit> split;
};

// The last point's readings, for the panel's header and legend.
struct StraddleLatest {
    std::optional<double> straddle;
    std::optional<double> iv;  // percent; none when the last frame had no priced IV
    bool operator==(const StraddleLatest&) const = default;
};

// One colour row per point: red, green, blue, alpha, whole numbers 0..255.
using RgbaRow = std::array<double, 4>;
using RgbaRows = std::vector<RgbaRow>;

class StraddleChart final : public TimeSeriesChart {
    Q_OBJECT

public:
    static constexpr StraddleParams P{};

    explicit StraddleChart(QWidget* parent = nullptr);

    // The axis column: P.PAD_LEFT, or wider while the widest value label needs more.
    int PAD_LEFT() const override { return _pad_left; }
    int PAD_RIGHT() const override { return P.PAD_RIGHT; }
    int PAD_TOP() const override { return P.PAD_TOP; }
    int PAD_BOTTOM() const override { return P.PAD_BOTTOM; }

    // ---- inputs (each compares before it stores; a change repaints unless noted)
    // Stores the series when its length or last point differs (NaN and missing fields equal
    // themselves); readings are prepared later, on demand.
    void set_data(SeriesSlice<StraddlePoint> series);
    void clear_data();
    void set_currency(const QString& symbol);
    // Whole seconds shown back from the last point (a fraction cut toward zero); none or 0: all.
    void set_time_window(std::optional<double> seconds);
    // The session close; none or 0: none.
    void set_close_epoch(std::optional<double> epoch);
    void set_close_epoch(std::string_view numeric_text);
    // The day's spot path for the pace line; read again only when its length or last print
    // changes; never repaints.
    void set_spot_path(const SeriesSlice<SpotPrint>& path);
    void set_series_state(const straddle::ReadingFlags& visible, const straddle::ReadingStyles& styles);
    // Layout name to proportions; malformed entries are dropped.
    void set_splits(const std::map<std::string, nlohmann::ordered_json, std::less<>>& splits);

    void refresh_theme() override;

    // ---- read-outs of the last point
    StraddleLatest latest();
    std::optional<double> latest_z();
    bool z_settling(double t) const;
    bool z_settling_now();

    // ---- texts
    // The one format of a reading's value: IV "15.2%", the straddle "$24.95".
    QString fmt(std::string_view series, double v) const;
    // "+1.2σ"
    static QString fmt_z(double z);
    // The colour of the header's z-score text.
    QColor level_text_color(std::optional<double> z, bool settling = false) const;
    // The crosshair's pace line at IV epoch t, or none.
    std::optional<QString> pace_text(double t) const;

signals:
    // A divider that moved was released: the layout it was grabbed on and its new proportions.
    void split_changed(QString layout, QList<double> shares);

protected:
    void _refresh_colors() override;
    void _build_legend() override {}
    void _style_legend() override {}
    void _position_legend() override {}
    bool _handle_hit(const QPointF& pos) override;
    void _handle_press(const QPointF& pos) override;
    void _handle_drag(const QPointF& pos) override;
    void _handle_release() override;
    std::optional<CrosshairFrame> _paint_backdrop(QPainter& painter) override;

private:
    friend struct detail::StraddleChartProbe;

    static std::optional<std::pair<double, double>> _value_back(std::span<const double> ts,
                                                                std::span<const double> vs, double t, double back);
    static int _step_decimals(double step);
    // Heights at the shares of `avail`, regions below their minimum raised to it while the
    // minimums fit at all.
    static std::vector<double> _fit(std::span<const double> shares, double avail, std::span<const double> mins);

    // ---- colours
    static QLinearGradient _gradient(std::span<const double> xs, std::span<const double> strength,
                                     std::span<const RgbaRow> rgba);
    static QColor _qcolor(const RgbaRow& rgba);
    // The strip image of a fill from x_left to x_right at `dpr`: every device pixel column takes
    // the strongest point in it, columns between points blend their neighbours, the ends pad.
    static QImage _strip_image(std::span<const double> xs, std::span<const double> strength,
                               std::span<const RgbaRow> rgba, double x_left, double x_right, double dpr);
    RgbaRows _level_rgba(std::span<const double> z, int alpha = 255) const;
    RgbaRows _ramp_rgba(std::span<const double> z, double calm, double full, const QColor& up,
                         const QColor& down) const;
    QColor _level_point_color(std::optional<double> z) const;

    // ---- drawing pieces
    static QPainterPath _area_path(std::span<const double> xs, std::span<const double> ys, double bottom);

    // The arrays of the prepared day, all views into the one record.
    struct Arrays {
        std::span<const double> price_t, price_v, iv_t, iv_v, z_p, speed;
    };
    struct Prepared {
        std::span<const double> price_t, price_v;
        std::span<const double> iv_t, iv_v;
    };
    using PrepKey = std::pair<std::size_t, StraddlePoint>;

    // What one backdrop leaves for the next while the prepared day, the window's first points
    // and the plot's edges stay: a repaint for a divider drag, a layout or a style change then
    // maps, scans and rasterises nothing of the day again. Dropped with the prepared day and the
    // colours.
    struct PaneShape {
        AffineMap y_of;
        double bottom = 0.0;
        std::vector<double> ys;
        QPainterPath area;
    };
    struct BackdropCache {
        // Declared, so the optional holding it sees a constructible type inside this class.
        BackdropCache() {}
        std::size_t p0 = 0, i0 = 0;
        double left = 0.0, right = 0.0;
        std::vector<double> xs_straddle, xs_iv;
        std::shared_ptr<const std::vector<double>> epochs;
        std::shared_ptr<TimeLookup> lookup;
        std::map<std::string, std::pair<double, double>, std::less<>> ranges;  // finite lo, hi per series
        std::map<std::string, PaneShape, std::less<>> shapes;                  // per series
        std::map<std::pair<std::string, double>, QImage, std::less<>> strips;   // per fill kind and ratio
    };

    // Brings the readings up to the series; cheap when nothing changed.
    Prepared _prepared();
    // The colours of a fill kind per point, kept until the readings or the theme change; after
    // the readings grew only the new points are coloured.
    const RgbaRows& _colors(std::string_view kind);
    // The strengths of a kind from point `from` on.
    std::vector<double> _strength(std::string_view kind, std::size_t from = 0) const;
    // _strength, kept with the colours.
    const std::vector<double>& _strengths(std::string_view kind);
    // Cuts the kept colours and strengths to the points stamped before `epoch`, the ones that
    // readings extended from that epoch on leave as they were.
    void _keep_cached_before(double epoch);
    // The cache for this window and plot, emptied when either differs from the last backdrop's.
    BackdropCache& _backdrop_cache(std::size_t p0, std::size_t i0, double left, double right);
    std::pair<std::span<const double>, std::span<const double>> _series_arrays(std::string_view series,
                                                                              std::size_t start) const;
    QColor _point_color(std::string_view series, double t) const;
    ValueBounds _pane_bounds(std::string_view series, std::span<const double> values);
    // The finest tick step of a reading's axis: a tenth of an IV point (the IV reads with one
    // decimal), a cent of the straddle. A narrower range is shown this wide, and no tick label
    // carries a digit the reading's own text does not.
    static double _tick_floor(std::string_view series);
    struct PaneTick {
        double value = 0.0;
        QString label;
    };
    // The value ticks of a pane `height` px tall over `b`, with their labels.
    std::vector<PaneTick> _pane_ticks(std::string_view series, const ValueBounds& b, double height) const;
    // Sizes the axis column to the widest tick label and value tag of the panes; true when the
    // width changed, so the plot moved.
    bool _fit_gutter(const StraddleLayout& lay, std::size_t p0, std::size_t i0);

    StraddleLayout _layout(double top, double bottom, const straddle::ReadingFlags& has);
    std::vector<double> _divider_ys() const;
    std::optional<std::size_t> _divider_at(const QPointF& pos) const;
    std::optional<std::size_t> _held_divider() const;

    void _stroke(QPainter& painter, const QPen& pen, std::span<const double> xs, std::span<const double> ys) const;
    // The pane's name read upward in the left strip, moved clear of the `column` labels beside it.
    void _paint_pane_label(QPainter& painter, std::string_view series, double top, double bottom,
                           std::span<const QRectF> column = {}) const;
    void _paint_ribbon(QPainter& painter, std::string_view series, std::size_t start, double top, double h, bool tall,
                       std::span<const double> xs, double plot_left, double plot_right);
    // A pane's value to pixel-row mapping, and the row its value tag centres on (NaN: no reading).
    AffineMap _pane_map(std::string_view series, std::size_t start, double top, double bottom);
    double _pane_tag_y(std::string_view series, std::size_t start, double top, double bottom);
    // Returns the pane's value to pixel-row mapping. Its tick labels keep clear of every pane's
    // value tag at `tag_ys`.
    AffineMap _paint_pane(QPainter& painter, std::string_view series, std::size_t start, double top, double bottom,
                          std::span<const double> xs, double plot_left, double plot_right,
                          std::span<const double> tag_ys, std::vector<std::pair<double, QPainterPath>>& coloured);
    void _paint_close_hatch(QPainter& painter, const std::vector<std::pair<double, QPainterPath>>& regions,
                            const AffineMap& x_of, double t_first, double t_last, double plot_left,
                            double plot_right) const;
    // Fills `clip` with the strip image of a coloured reading over [x_left, x_right].
    void _fill_strip(QPainter& painter, const QPainterPath& clip, const QRectF& band, std::string_view kind,
                     std::span<const double> xs, std::span<const double> strength, std::span<const RgbaRow> rgba);
    double _paint_dpr(const QPainter& painter) const;

    bool _shown(std::string_view series) const;

    // Fields in build order.
    SeriesSlice<StraddlePoint> _series;
    QString _currency = QStringLiteral("$");
    std::optional<PrepKey> _prep_key;
    std::shared_ptr<detail::Readings> _readings;
    std::optional<Arrays> _arr;
    std::map<std::string, RgbaRows, std::less<>> _color_cache;
    std::map<std::string, std::vector<double>, std::less<>> _strength_cache;
    std::optional<BackdropCache> _backdrop;
    std::optional<double> _close_epoch;
    std::vector<double> _spot_t;
    std::vector<double> _spot_v;
    std::optional<std::pair<std::size_t, std::pair<double, double>>> _spot_key;
    straddle::ReadingFlags _visible = straddle::DEFAULT_VISIBLE();
    straddle::ReadingStyles _styles = straddle::DEFAULT_STYLES();
    std::map<std::string, std::vector<double>, std::less<>> _splits;
    std::optional<StraddleSplit> _split;
    std::optional<std::pair<std::string, std::size_t>> _drag;
    bool _dragged = false;
    int _time_window = 0;
    int _pad_left = P.PAD_LEFT;
    TimeAxis _taxis{36.0};

    // Built by _refresh_colors.
    QColor _line_color;
    QPen _pen_line;
    QColor _iv_color;
    QPen _pen_iv;
    QColor _calm_color;
    QColor _iv_rise_color;
    QColor _iv_fall_color;
    QPen _pen_divider;
    QColor _chip_bg;
    QColor _hatch_color;
    QColor _low_color;
    QColor _high_color;
    QFont _font_label;
    int _preparations = 0;  // preparations that fed points, for tests and benchmarks
};

}  // namespace pelko
