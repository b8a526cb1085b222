#pragma once
// The shared base of the intraday time-series charts: change-detecting series storage with
// per-field columns built once per data change, value-axis bounds with hysteresis (an axis
// rescales in rare steps and never breathes from frame to frame), the plot rectangle, the
// empty-chart text, a legend card over the top of the plot, the theme objects and Ctrl + wheel
// as a request to step the chart's time window. It draws nothing itself: a subclass paints the
// whole chart in the crosshair host's backdrop hook with these operations.
//
// Two-step build: the constructor runs nothing virtual; a concrete chart ends its own constructor
// with _finish_construction(), which runs the theme pass (base, then the chart's _refresh_colors),
// builds the legend (asking _legend_text), sets the size rules and initialises the crosshair.
//
// Paddings and the fewest points are virtual accessors, read at every use, so a subclass may
// compute its own. GUI thread only.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QColor>
#include <QFont>
#include <QPen>
#include <QString>

#include "gui/charts/crosshair_host.h"
#include "gui/charts/series_stroke.h"
#include "gui/charts/time_axis.h"
#include "gui/charts/timeseries_spec.h"

class QFrame;
class QLabel;

namespace pelko {

namespace detail {
struct TimeSeriesChartProbe;
}

// The plot area in widget pixels.
struct PlotRect {
    double pl = 0.0, pr = 0.0, pt = 0.0, pb = 0.0, pw = 0.0, ph = 0.0;
    bool operator==(const PlotRect&) const = default;
};

// Axis bounds.
struct ValueBounds {
    double lo = 0.0, hi = 0.0;
    bool operator==(const ValueBounds&) const = default;
};

// The paint objects of the base's theme pass.
struct TimeSeriesTheme {
    QColor grid_color;  // chart_grid at the grid opacity
    QPen pen_grid;      // grid_color, 1 px, dotted
    QColor axis_color;  // axis and placeholder text
    QColor label_color; // labels
    QPen no_pen;        // outline-free fills
    QFont font_ph;      // placeholder, 9 pt
    QFont font_ax;      // axis text, 8 pt
    QFont font_val;     // value text, 8 pt bold
};

class TimeSeriesChart : public CrosshairHost {
    Q_OBJECT

public:
    explicit TimeSeriesChart(QWidget* parent = nullptr);

    // Replaces the series and repaints, unless it has the length and the last row of the current
    // one (the data layer never changes an interior point). A null series counts as empty.
    void set_data(TimeseriesRowsPtr series);
    // Empties the chart (placeholder) and forgets every axis.
    void clear_data();

    // Base theme pass, the host's (crosshair and _refresh_colors), the legend text, fresh axes.
    void refresh_theme() override;

    static ColumnSeries build_column_series(std::span<const double> xs, std::span<const double> ys,
                                            bool force_path = false) {
        return pelko::build_column_series(xs, ys, force_path);
    }

    virtual int PAD_LEFT() const { return 42; }
    virtual int PAD_RIGHT() const { return 8; }
    virtual int PAD_TOP() const { return 8; }
    virtual int PAD_BOTTOM() const { return 20; }
    // The fewest points in view to draw a series; below it the chart shows the placeholder.
    virtual int MIN_POINTS() const { return 2; }

signals:
    // Ctrl + wheel: the signed count of notches (positive: turned away from the user).
    void time_window_step(int steps);

protected:
    static double _nice_tick(double data_range, int target = 5) { return nice_step(data_range, target); }

    // The colours, the legend, the size policy and the crosshair, once: they call the concrete
    // chart's overrides, so its constructor ends with this.
    void _finish_construction();

    // The chart's own pens and brushes; runs after the base's theme pass.
    void _refresh_colors() override = 0;
    // The legend card's rich text; empty by default.
    virtual QString _legend_text() const;
    virtual void _build_legend();
    virtual void _style_legend();
    virtual void _position_legend();

    // Field `index` of every row (0: the epoch), NaN where a row lacks it; cached per data change.
    std::shared_ptr<const std::vector<double>> _column(std::size_t index);
    // The plot area, or none when it is under 20 px either way.
    std::optional<PlotRect> _plot_rect() const;
    // Axis bounds with hysteresis under `key`: kept while the data fits and fills at least half.
    ValueBounds _stable_bounds(const std::string& key, double dmin, double dmax, double pad_frac = 0.1,
                               int target = 5, std::optional<double> hard_min = std::nullopt,
                               std::optional<double> hard_max = std::nullopt);
    // The shared empty-chart text, centred in the whole widget.
    void _paint_placeholder(QPainter& painter) const;

    const TimeseriesRows& series() const { return *_series; }
    const TimeseriesRowsPtr& series_ptr() const { return _series; }
    int line_thickness() const { return _line_thickness; }
    const TimeSeriesTheme& base_theme() const { return _theme; }
    QFrame* legend_card() const { return _legend; }

    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    friend struct detail::TimeSeriesChartProbe;

    void _refresh_base_colors();

    TimeseriesRowsPtr _series;
    std::map<std::size_t, std::shared_ptr<const std::vector<double>>> _cols;
    std::map<std::string, ValueBounds, std::less<>> _bounds_cache;
    int _line_thickness = 1;
    int _scroll_delta_accum = 0;
    TimeSeriesTheme _theme;
    QFrame* _legend = nullptr;
    QLabel* _legend_label = nullptr;
    bool _finished = false;
};

}  // namespace pelko
