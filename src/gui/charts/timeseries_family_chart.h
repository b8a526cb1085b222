#pragma once
// The chart of the time-series panel family: one net quantity over the session in the render mode
// the plotted source's traits choose. "split" draws the call and put sell percentages with spot
// and IV overlays; "signed" a sign-coloured value line around zero; "bars" sign-coloured columns
// standing on the zero line. Both painters keep the committed history in a cached scene pixmap
// and draw only the live point (the last row, rewritten while its bucket is open) on every paint.
//
// Two-step build: the constructor ends with the base's _finish_construction(). GUI thread only.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <QColor>
#include <QPen>
#include <QImage>
#include <QPointF>
#include <QString>

#include "contract/futures_transform.h"
#include "gui/charts/affine_map.h"
#include "gui/charts/strike_axis.h"
#include "gui/charts/text_marks.h"
#include "gui/charts/time_axis.h"
#include "gui/charts/time_lookup.h"
#include "gui/charts/timeseries_chart.h"

namespace pelko {

namespace detail {
struct TimeseriesFamilyChartProbe;
}

// Compact money text: one decimal and T, B, M or K at and above a thousand, else no decimals.
std::string _fmt_money(double v);

// One sign run of a polyline split at its zero crossings; neighbouring runs share the crossing.
struct SignedRun {
    bool positive = true;
    std::vector<double> xs;
    std::vector<double> ys;
    bool operator==(const SignedRun&) const = default;
};

// What the cached scene was rendered for; any difference rebuilds it.
struct FamilySceneKey {
    std::string mode;
    std::size_t n = 0;
    TimeseriesRow last_committed;
    int width = 0;
    int height = 0;
    double dpr = 1.0;
    int pad_left = 0;
    std::vector<bool> shown;
    std::vector<std::string> extras;
    ValueBounds y;
    std::optional<ValueBounds> spot;
    std::optional<ValueBounds> iv;
    bool operator==(const FamilySceneKey&) const = default;
};

class TimeseriesFamilyChart : public TimeSeriesChart, public PlotRectBroadcaster<TimeseriesFamilyChart> {
    Q_OBJECT

public:
    static constexpr int PAD_RIGHT_WITH_SPOT = 56;
    // Split mode over rows without a call or put share: the spot and IV are drawn under this note.
    static constexpr const char* NO_SELL_PRESSURE = "No sell-pressure data in this feed";
    static constexpr int PAD_RIGHT_BARE = 8;
    // The value-axis gutter: never narrower than this, wide enough for the widest tick label plus
    // GUTTER_MARGIN, and given back only when the labels need GUTTER_SHRINK_SLACK less, so a
    // label that changes by a digit does not shift the plot frame to frame.
    static constexpr int PAD_LEFT_MIN = 42;
    static constexpr int GUTTER_MARGIN = 8;
    static constexpr int GUTTER_SHRINK_SLACK = 8;

    explicit TimeseriesFamilyChart(QWidget* parent = nullptr);

    void set_traits(std::optional<TimeseriesTraits> traits);
    void set_futures_transform(std::optional<FuturesTransform> xf);
    void set_element_visible(const std::string& name, bool visible);
    void refresh_theme() override;

    int PAD_LEFT() const override { return _pad_left; }
    int PAD_RIGHT() const override { return _element_shown("spot") ? PAD_RIGHT_WITH_SPOT : PAD_RIGHT_BARE; }
    int MIN_POINTS() const override { return 3; }

    const std::string& render_mode() const { return _render_mode; }
    const std::optional<PlotEdges>& px_bounds() const { return _px_bounds; }

signals:
    void resized();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void _refresh_colors() override;
    void _build_legend() override {}
    void _style_legend() override {}
    void _position_legend() override {}
    std::optional<CrosshairFrame> _paint_backdrop(QPainter& p) override;

private:
    friend struct detail::TimeseriesFamilyChartProbe;

    static std::vector<SignedRun> _signed_runs(std::span<const double> xs, std::span<const double> ys,
                                               std::span<const double> vs, double zero_y);
    friend class PlotRectBroadcaster<TimeseriesFamilyChart>;

    // The mappings of one paint.
    struct SplitView;
    struct SignedView;

    bool _element_shown(const std::string& name) const;
    std::string _spot_text(double v) const;
    std::string _axis_tick_text(double v) const;
    std::vector<ExtraLine> _signed_extras() const;
    const QPen& _fixed_pen(const std::string& color_key, bool solid) const;
    const QColor& _fixed_color(const std::string& color_key) const;
    void _invalidate_scene();
    // One value-axis tick: its value, its label and the whole multiple of the axis step it is.
    struct ValueTick {
        double value;
        QString text;
        double index = 0.0;
    };

    // The start of both mode painters: false (and the placeholder) below MIN_POINTS rows.
    bool _begin_paint(QPainter& p);
    // The plot rectangle once the gutter fits `ticks`, published in _px_bounds; none when the
    // plot has no room.
    std::optional<PlotRect> _fit_plot(const std::vector<ValueTick>& ticks);
    // Widens the gutter at once for a wider label, narrows it only past the slack; true when it
    // changed.
    bool _fit_gutter(const std::vector<ValueTick>& ticks);
    // The ticks of the value axis over `b`: whole multiples of a nice step inside the bounds.
    std::vector<ValueTick> _value_ticks(ValueBounds b, int target, bool money, bool pct) const;
    // Rebuilds the cached scene when `key` differs from the one it was drawn for, then blits it.
    void _blit_scene(QPainter& p, FamilySceneKey key, const std::function<void(QPainter&)>& draw);
    // The row a crosshair query points at: the followed moment, else the one nearest the pointer.
    static std::optional<std::size_t> _sample_row(const TimeLookup& lookup, const TimeAxis& axis,
                                                  const CrosshairQuery& q);
    // The device pixel ratio of what `p` paints on (the host's backdrop at the screen's ratio).
    double _paint_dpr(const QPainter& p) const;

    std::optional<CrosshairFrame> _paint_split(QPainter& p);
    void _paint_scene(QPainter& sp, const SplitView& v);
    std::optional<CrosshairFrame> _paint_signed(QPainter& p);
    void _paint_scene_signed(QPainter& sp, const SignedView& v);
    void _sign_draw(QPainter& sp, const AffineMap& vy_val, const std::string& name, bool solid,
                    std::span<const double> xs, std::span<const double> vs);
    double _bar_width(std::span<const double> xs) const;
    void _draw_bars(QPainter& painter, std::span<const double> xs, std::span<const double> vs,
                    const AffineMap& vy_val, double bar_w) const;
    void _series_draw(QPainter& sp, const std::string& name, const QPen& pen, std::span<const double> xs,
                      std::span<const double> ys);
    void _fill_under(QPainter& sp, std::span<const double> xs, std::span<const double> ys, double base_y,
                     double pt, double pb) const;
    // Every tick's grid line; on a plot too short for a label at each, every k-th one labelled.
    void _value_grid(QPainter& sp, const PlotRect& r, const AffineMap& vy, const std::vector<ValueTick>& ticks) const;
    void _spot_labels(QPainter& sp, const PlotRect& r, const AffineMap& vy_spot, ValueBounds s) const;
    void _live_segment(QPainter& p, const std::string& name, const QPen& pen, double lx, double y_live) const;
    void _endpoint_dot(QPainter& p, double x, double y, const QColor& color, double dot_r) const;

    // Fields in build order.
    std::optional<TimeseriesTraits> _traits;
    std::string _render_mode = "split";
    std::map<std::string, bool, std::less<>> _element_visible{{"call", true}, {"put", true}, {"spot", true}, {"iv", true}};
    std::optional<std::set<std::string, std::less<>>> _declared;
    std::optional<PlotEdges> _px_bounds;
    int _pad_left = PAD_LEFT_MIN;
    TimeAxis _taxis{40.0};
    FuturesTransform _futures_xf = IDENTITY_TRANSFORM;

    std::optional<QImage> _scene_pix;
    std::optional<FamilySceneKey> _scene_key;
    TextMarks _scene_marks;  // the texts of the cached scene
    std::map<std::string, QPointF, std::less<>> _scene_tails;
    int _scene_renders = 0;

    QColor _pos_color, _neg_color;
    QPen _pen_call, _pen_put, _pen_call_dot, _pen_put_dot;
    QColor _spot_color;
    QPen _pen_spot;
    QColor _iv_color;
    QPen _pen_iv;
    QPen _pen_ref;
    QColor _fill_color;
    int _fill_alpha = 0;
    bool _round_caps = false;
    double _bar_fill = 0.6;
};

}  // namespace pelko
