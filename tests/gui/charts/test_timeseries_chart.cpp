// Time-series chart base: the build order of the hooks, change-detecting data, columns, the
// hysteresis bounds, the plot rectangle, the legend card, the theme pass and Ctrl + wheel.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include <QApplication>
#include <QFontMetricsF>
#include <QFrame>
#include <QPainter>
#include <QWheelEvent>

#include "gui/charts/timeseries_chart.h"
#include "gui/charts/timeseries_chart_probe.h"
#include "gui/charts/recording_painter.h"
#include "gui/theme/theme_test_support.h"

namespace pelko::test {
namespace {

using Probe = detail::TimeSeriesChartProbe;

class SeriesTestChart final : public TimeSeriesChart {
public:
    explicit SeriesTestChart(QWidget* parent = nullptr, int pad_right = 8) : TimeSeriesChart(parent), pad_right(pad_right) {
        constructed = true;
        _finish_construction();
    }

    int PAD_RIGHT() const override { return pad_right; }

    using TimeSeriesChart::_column;
    using TimeSeriesChart::_paint_placeholder;
    using TimeSeriesChart::_plot_rect;
    using TimeSeriesChart::_stable_bounds;
    using TimeSeriesChart::legend_card;

    int pad_right = 8;
    bool constructed = false;
    // What the hooks saw of the subclass when they ran.
    std::vector<bool> colors_saw_constructed;
    mutable std::vector<bool> legend_saw_constructed;
    QString legend = QStringLiteral("Spot");
    int renders = 0;

protected:
    void _refresh_colors() override { colors_saw_constructed.push_back(constructed); }
    QString _legend_text() const override {
        legend_saw_constructed.push_back(constructed);
        return legend;
    }
    std::optional<CrosshairFrame> _paint_backdrop(QPainter&) override {
        ++renders;
        return std::nullopt;
    }
};

TimeseriesRowsPtr rows(std::vector<TimeseriesRow> r) { return std::make_shared<const TimeseriesRows>(std::move(r)); }

TEST(TimeSeriesChart, HooksRunOnceTheChartExistsAndOnEveryThemePass) {
    ThemeSandbox sandbox;
    SeriesTestChart chart;
    EXPECT_EQ(chart.colors_saw_constructed, std::vector<bool>{true});
    ASSERT_FALSE(chart.legend_saw_constructed.empty());
    for (const bool seen : chart.legend_saw_constructed) EXPECT_TRUE(seen);
    EXPECT_TRUE(chart.crosshair_class().SYNCS_TIME);
    EXPECT_EQ(chart.minimumHeight(), 60);
    EXPECT_EQ(chart.legend_card()->objectName(), QStringLiteral("ts_legend"));
    EXPECT_EQ(chart.legend_card()->property("role").toString(), QStringLiteral("legend-card"));

    // An explicit refresh and the host's own theme subscription run the same pass; both forget
    // the axes and re-read the settings.
    sandbox.chart().put("line_thickness", 2.7);
    chart._stable_bounds("v", 0, 10);
    chart.refresh_theme();
    EXPECT_EQ(chart.colors_saw_constructed.size(), 2u);
    EXPECT_EQ(Probe::cached_bounds(chart), 0u);
    EXPECT_EQ(Probe::line_thickness(chart), 2);
    sandbox.chart().put("line_thickness", 7);
    sandbox.chart().put("grid_alpha", 0.3);
    get_theme_manager().apply_theme("tallmere");
    EXPECT_EQ(chart.colors_saw_constructed.size(), 3u);
    EXPECT_EQ(Probe::line_thickness(chart), 3);
    EXPECT_NEAR(Probe::theme(chart).grid_color.alphaF(), 0.3, 0.01);
    EXPECT_EQ(Probe::theme(chart).pen_grid.style(), Qt::DotLine);
    sandbox.chart().erase("line_thickness");
    sandbox.chart().erase("grid_alpha");
    chart.refresh_theme();
    EXPECT_EQ(Probe::line_thickness(chart), 1);
    EXPECT_NEAR(Probe::theme(chart).grid_color.alphaF(), 0.1, 0.01);
}

TEST(TimeSeriesChart, SetDataComparesLengthAndLastRowOnly) {
    ThemeSandbox sandbox;
    SeriesTestChart chart;
    const auto first = rows({{100, {1.0, 600.0}}, {110, {2.0, 601.0}}, {120, {3.0, 602.0}}});
    chart.set_data(first);
    chart._column(1);
    chart._stable_bounds("v", 1, 3);
    ASSERT_EQ(Probe::cached_columns(chart), 1u);

    // Same length, equal last row, another interior point: nothing happens.
    chart.set_data(rows({{100, {1.0, 600.0}}, {110, {9.0, 601.0}}, {120, {3.0, 602.0}}}));
    EXPECT_EQ(Probe::cached_columns(chart), 1u);
    EXPECT_EQ((*chart._column(1))[1], 2.0);

    // A last row that differs in any field, a missing field included, or another length:
    // replaced, columns dropped, bounds kept.
    const std::vector<TimeseriesRowsPtr> changes = {
        rows({{100, {1.0, 600.0}}, {110, {2.0, 601.0}}, {120, {3.0, 603.0}}}),
        rows({{100, {1.0, 600.0}}, {110, {2.0, 601.0}}, {120, {3.0, std::nullopt}}}),
        rows({{100, {1.0, 600.0}}, {110, {2.0, 601.0}}, {120, {3.0}}}),
        rows({{100, {1.0, 600.0}}, {110, {2.0, 601.0}}}),
    };
    for (const auto& change : changes) {
        chart._column(1);
        chart.set_data(change);
        EXPECT_EQ(Probe::cached_columns(chart), 0u);
        EXPECT_EQ(Probe::cached_bounds(chart), 1u);
    }

    chart.clear_data();
    EXPECT_EQ(Probe::cached_bounds(chart), 0u);
    EXPECT_TRUE(chart._column(1)->empty());
    chart.set_data(nullptr);  // empty onto empty: unchanged
    chart.set_data(rows({}));
    EXPECT_TRUE(chart._column(0)->empty());
}

TEST(TimeSeriesChart, ColumnsReadMissingFieldsAsNaN) {
    ThemeSandbox sandbox;
    SeriesTestChart chart;
    chart.set_data(rows({{100, {5.0}}, {110, {std::nullopt}}, {120, {}}}));
    EXPECT_EQ(*chart._column(0), (std::vector<double>{100, 110, 120}));
    const auto values = chart._column(1);
    EXPECT_EQ((*values)[0], 5.0);
    EXPECT_TRUE(std::isnan((*values)[1]));
    EXPECT_TRUE(std::isnan((*values)[2]));
    for (const double v : *chart._column(2)) EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(chart._column(1), values);  // built once per data change
}

TEST(TimeSeriesChart, StableBoundsHoldUntilTheDataLeavesOrShrinks) {
    ThemeSandbox sandbox;
    SeriesTestChart chart;
    struct Step {
        double dmin, dmax;
        ValueBounds expected;
    };
    // One axis key over a sequence of calls: each row continues from the one before.
    const Step steps[] = {
        {0, 10, {-2, 12}},     // pad 1, step nice_step(12) = 2, outward to whole steps
        {-1, 11, {-2, 12}},    // inside and filling at least half: the very same bounds
        {1, 9, {-2, 12}},      // span 8 is not below half of 14
        {3, 8, {2, 9}},        // span 5 is: recomputed tighter (2.5..8.5 outward to steps of 1)
        {2, 9.5, {0, 12}},     // beyond the top: recomputed wider (1.25..10.25 to steps of 2)
    };
    for (const Step& s : steps) EXPECT_EQ(chart._stable_bounds("v", s.dmin, s.dmax), s.expected) << s.dmin << " " << s.dmax;

    // A flat series gets a band of height 1.0 that starts just below the value, recomputed
    // (equal) on every call because it is looser than twice its range.
    const ValueBounds flat = chart._stable_bounds("flat", 5, 5);
    EXPECT_NEAR(flat.hi - flat.lo, 1.0, 1e-12);
    EXPECT_LT(flat.lo, 5.0);
    EXPECT_GT(flat.lo, 5.0 - 1e-6);
    EXPECT_EQ(chart._stable_bounds("flat", 5, 5), flat);

    // Hard limits clamp; when they leave no room the band is one unit, past hard_max if need be.
    EXPECT_EQ(chart._stable_bounds("pct", 10, 90, 0.1, 5, 0.0, 100.0), (ValueBounds{0, 100}));
    EXPECT_EQ(chart._stable_bounds("pinned", 0, 10, 0.1, 5, 5.0, 5.0), (ValueBounds{5, 6}));
    // Keys are independent.
    EXPECT_EQ(chart._stable_bounds("v", 2, 9.5), (ValueBounds{0, 12}));
}

TEST(TimeSeriesChart, PlotRectNeedsTwentyPixelsEachWayAndReadsThePaddings) {
    ThemeSandbox sandbox;
    struct Case {
        int w, h, pad_right;
        std::optional<PlotRect> expected;
    };
    const Case cases[] = {
        {69, 48, 8, std::nullopt},
        {70, 47, 8, std::nullopt},
        {70, 48, 8, PlotRect{42, 62, 8, 28, 20, 20}},
        {400, 200, 8, PlotRect{42, 392, 8, 180, 350, 172}},
        {400, 200, 56, PlotRect{42, 344, 8, 180, 302, 172}},
        {117, 48, 56, std::nullopt},  // 19 px left for the plot
    };
    for (const Case& c : cases) {
        SeriesTestChart chart(nullptr, c.pad_right);
        chart.setMinimumHeight(0);  // the chart's own floor is 60 px
        chart.resize(c.w, c.h);
        EXPECT_EQ(chart._plot_rect(), c.expected) << c.w << "x" << c.h << " pad " << c.pad_right;
    }
    // Read at each call: a padding that changes moves the next rectangle.
    SeriesTestChart chart;
    chart.resize(400, 200);
    chart.pad_right = 56;
    EXPECT_EQ(chart._plot_rect()->pr, 344);
}

TEST(TimeSeriesChart, LegendCardIsCentredOverThePlotAndNeverStartsLeftOfIt) {
    ThemeSandbox sandbox;
    SeriesTestChart chart;
    chart.show();  // a hidden widget gets its resize events only when shown
    chart.resize(600, 200);
    QFrame* card = chart.legend_card();
    const int pw = 600 - 42 - 8;
    EXPECT_EQ(card->x(), 42 + (pw - card->width()) / 2);
    EXPECT_EQ(card->y(), 8);

    chart.legend = QString(200, QChar('W'));
    chart.refresh_theme();
    chart.resize(300, 200);
    ASSERT_GT(card->width(), 300 - 50);
    EXPECT_EQ(card->x(), 42);
}

TEST(TimeSeriesChart, PlaceholderIsCentredInTheWholeWidget) {
    ThemeSandbox sandbox;
    SeriesTestChart chart;
    chart.setMinimumHeight(0);
    chart.resize(300, 100);
    RecordingDevice dev(300, 100);
    QPainter p(&dev);
    chart._paint_placeholder(p);
    p.end();
    ASSERT_EQ(dev.engine.texts.size(), 1u);
    const DrawnText& t = dev.engine.texts[0];
    EXPECT_EQ(t.text, QStringLiteral("Waiting for data..."));
    EXPECT_EQ(t.pen, Probe::theme(chart).axis_color);
    EXPECT_TRUE(dev.engine.antialiased);
    const QFontMetricsF fm(Probe::theme(chart).font_ph, &dev);
    EXPECT_NEAR(t.baseline.x() + fm.horizontalAdvance(t.text) / 2.0, 150.0, 1.0);  // the widget's centre, not the plot's
}

bool send_wheel(QWidget& target, int delta, Qt::KeyboardModifiers mods) {
    QWheelEvent event(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&target, &event);
    return event.isAccepted();
}

TEST(TimeSeriesChart, CtrlWheelStepsTheTimeWindowInWholeNotches) {
    ThemeSandbox sandbox;
    QWidget parent;
    auto* chart = new SeriesTestChart(&parent);
    std::vector<int> steps;
    QObject::connect(chart, &TimeSeriesChart::time_window_step, [&](int s) { steps.push_back(s); });

    EXPECT_TRUE(send_wheel(*chart, 60, Qt::ControlModifier));  // half a notch: accepted, silent
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(Probe::scroll_accum(*chart), 60);
    EXPECT_TRUE(send_wheel(*chart, 60, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(steps, std::vector<int>{1});
    EXPECT_TRUE(send_wheel(*chart, -360, Qt::ControlModifier));  // coalesced notches
    EXPECT_EQ(steps, (std::vector<int>{1, -3}));
    EXPECT_EQ(Probe::scroll_accum(*chart), 0);

    // Without Ctrl the chart ignores it, so that it passes on to the parent.
    EXPECT_FALSE(send_wheel(*chart, 120, Qt::NoModifier));
    EXPECT_EQ(steps.size(), 2u);
    EXPECT_EQ(Probe::scroll_accum(*chart), 0);
}

}  // namespace
}  // namespace pelko::test
