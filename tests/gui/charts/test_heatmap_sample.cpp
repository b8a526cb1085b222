/*
 * Pins down what HeatmapReadout::sample returns for a pointer position (x and y) or for a moment
 * (t) handed over by another chart. Two builders make a small plot with round geometry, so
 * expected columns, strikes and texts can be worked out by hand, and a case overrides the fields
 * it is about before sampling. Series, epochs, time range and column lookup describe the same
 * columns, so a case that moves the columns replaces them together. A pointer's read-out starts
 * with time, strike and value, and that order is relied on throughout.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "gui/charts/heatmap_readout.h"

namespace pelko {
namespace {

using Series = heatmap_spec::HeatmapSeriesRef;
constexpr double T0 = 36'000.0;  // 10:00 UTC (the tests run with TZ=UTC)

// n columns 60 s apart; column j holds `cells` (strike, value) unless it is in `empty`.
Series series(int n, std::vector<std::pair<double, double>> cells, std::vector<int> empty = {}) {
    std::vector<double> strikes, values;
    for (const auto& [k, v] : cells) {
        strikes.push_back(k);
        values.push_back(v);
    }
    // Filled columns point at one shared axis and one shared values vector, so they differ just in
    // epoch and spot. Strikes and values are paired by index.
    auto axis = std::make_shared<const std::vector<double>>(strikes);
    auto vals = std::make_shared<const std::vector<double>>(values);
    auto none = std::make_shared<const std::vector<double>>();
    std::vector<HeatmapItem> items;
    for (int j = 0; j < n; ++j) {
        HeatmapItem it;
        it.epoch = T0 + 60.0 * j;
        // Spot climbs by 1 per column, so a spot read-out reveals its column: 5001 can come from
        // column 1 alone.
        it.spot = 5000 + j;
        const bool is_empty = std::find(empty.begin(), empty.end(), j) != empty.end();
        it.axis = is_empty ? none : axis;
        it.values = is_empty ? none : vals;
        items.push_back(std::move(it));
    }
    return Series(std::make_shared<const std::vector<HeatmapItem>>(std::move(items)));
}

// A plot from x 0 to 200 (time axis 200 px) and y 0 to 100 over strikes 4950..5050.
HeatmapReadout readout(int n, bool timed, std::vector<std::pair<double, double>> cells = {{5000, 1234.6}}) {
    HeatmapReadout r;
    r.g.plot_left = 0;
    r.g.plot_right = 200;
    r.g.plot_top = 0;
    r.g.plot_bottom = 100;
    r.g.plot_w = 200;
    r.g.plot_h = 100;
    r.g.time_w = 200;
    r.n_cols = static_cast<std::size_t>(n);
    r.series = series(n, cells);
    // With 4950 at the bottom and 100 strikes over 100 px, strike = 5050 - y: y 50 is 5000 and y
    // 40 is 5010.
    r.s_min = 4950;
    r.s_span = 100;
    // The grid the pointer snaps to when a cell is read, kept apart from the strikes the columns
    // hold.
    r.strikes = {4990, 5000, 5010};
    r.decimals = 0;
    r.vlabel = "GEX";
    r.labels = {{"spot_price", "Spot"}, {"zero_gamma", "PFlip"}};
    // Timed plots place columns by epoch and need n of at least 1, because front() and back() are
    // taken of the epochs. With n = 3 the range is 120 s, so 1 px is 0.6 s.
    if (timed) {
        std::vector<double> e;
        for (int j = 0; j < n; ++j) e.push_back(T0 + 60.0 * j);
        r.col_epochs = std::make_shared<const std::vector<double>>(e);
        r.timed = true;
        r.t_min = e.front();
        r.t_max = e.back();
        r.cols = TimeLookup(r.col_epochs);
    }
    return r;
}

// Turns the returned x back into a column index by taking it as a cell's centre: with 10 columns,
// x 50 gives 50 / 200 * 10 - 0.5 = 2. This suits untimed plots, where columns are equally wide.
std::size_t column_of(const HeatmapReadout& r, double x) {
    const auto s = r.sample({.x = x, .y = 50});
    EXPECT_TRUE(s.has_value());
    return static_cast<std::size_t>(std::lround((s->x / r.g.time_w) * static_cast<double>(r.n_cols) - 0.5));
}

// Ten columns are 20 px wide each, and the index is x / 20 - 0.5 with halves rounded to even. So
// 60 gives 2.5 and column 2, 80 gives 3.5 and column 4, and 260 gives 12 but is held to the last
// index, 9.
TEST(HeatmapSample, UntimedPointerPicksTheCellTiesToEven) {
    const HeatmapReadout r = readout(10, false);
    struct Row {
        double x;
        std::size_t col;
    };
    // 50 px: 2.5 - 0.5 = 2.0; 30: 1.0; 25: 0.75; 10: 0.0; 50 + 10 = 2.5 -> 2; 70: 3.5 -> 4; past the axis: last
    for (const Row& row : {Row{50, 2}, Row{30, 1}, Row{25, 1}, Row{10, 0}, Row{60, 2}, Row{80, 4}, Row{260, 9}})
        EXPECT_EQ(column_of(r, row.x), row.col) << row.x;
    EXPECT_FALSE(r.sample({.t = T0}).has_value());  // a column axis cannot follow a moment
}

// x 50 stands for T0 + 30, equally far from the first two columns. The crosshair snaps, so x and t
// are the chosen column's and not the pointer's.
TEST(HeatmapSample, TimedPointerMidwayReadsTheEarlierColumn) {
    const HeatmapReadout r = readout(3, true);  // columns at x 0, 100, 200
    auto s = r.sample({.x = 50, .y = 50});
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->x, 0);
    EXPECT_EQ(s->t, T0);
    // 51 px is 30.6 s past T0, just over halfway, so the column at T0 + 60 wins.
    s = r.sample({.x = 51, .y = 50});
    EXPECT_DOUBLE_EQ(s->x, 100);
    EXPECT_EQ(s->readout.front(), "10:01");
}

// A moment need not match a column: T0 + 70 is 10 s from the nearest one and is accepted.
TEST(HeatmapSample, TimedFollowFindsNothingFarFromTheColumns) {
    const HeatmapReadout r = readout(3, true);
    EXPECT_TRUE(r.sample({.t = T0 + 70}).has_value());
    EXPECT_FALSE(r.sample({.t = T0 + 120 + 500}).has_value());  // past the last column beyond the threshold
}

TEST(HeatmapSample, FieldsAndCellRounding) {
    struct Row {
        double cell;
        const char* text;
    };
    // The sign follows the rounded number: 0.4 and 0.5 become a plain 0, while 2.5 becomes +2 and
    // 3.5 becomes +4.
    for (const Row& row : {Row{0.4, "GEX: 0"}, Row{-0.6, "GEX: -1"}, Row{0.5, "GEX: 0"}, Row{2.5, "GEX: +2"},
                           Row{3.5, "GEX: +4"}, Row{-2.5, "GEX: -2"}, Row{1234.6, "GEX: +1,235"}}) {
        // The neighbouring strikes hold 0, so reading the wrong one shows in the rows whose text
        // is not a plain 0.
        const HeatmapReadout r = readout(3, true, {{4990, 0}, {5000, row.cell}, {5010, 0}});
        const auto s = r.sample({.x = 100, .y = 50});  // strike 5000
        ASSERT_TRUE(s);
        ASSERT_GE(s->readout.size(), 3u);
        EXPECT_EQ(s->readout[0], "10:01");
        EXPECT_EQ(s->readout[1], "5000");
        EXPECT_EQ(s->readout[2], row.text);
    }
}

TEST(HeatmapSample, HoveredStrikeTextRoundsHalvesToEven) {
    struct Row {
        int decimals;
        double strike;
        const char* text;
    };
    // The pointer's own strike: y 0..100 spans 5050 down to 4950.
    for (const Row& row : {Row{0, 5000.5, "5000"}, Row{0, 5001.5, "5002"}, Row{1, 5000.25, "5000.2"}}) {
        HeatmapReadout r = readout(3, true);
        r.decimals = row.decimals;
        const auto s = r.sample({.x = 100, .y = 5050 - row.strike});
        ASSERT_TRUE(s);
        ASSERT_GE(s->readout.size(), 2u);
        EXPECT_EQ(s->readout[1], row.text) << row.strike;
    }
}

TEST(HeatmapSample, HoveredStrikeMidwayReadsTheUpperAndMissingCellsTheNearestHeld) {
    // grid 4990/5000/5010; y 45 is strike 5005, midway: the upper grid strike 5010
    HeatmapReadout r = readout(3, true, {{4990, 1}, {5000, 2}, {5010, 3}});
    EXPECT_EQ(r.sample({.x = 100, .y = 45})->readout[2], "GEX: +3");
    // the column holds no 5010: the nearest of its own strikes, ties to the upper
    r = readout(3, true, {{4990, 1}, {5000, 2}, {5020, 4}});
    // readout() has just reset the grid to three strikes. Keeping 5010 in it while the column
    // lacks that strike is what brings the second lookup into play.
    r.strikes = {4990, 5000, 5010, 5020};
    EXPECT_EQ(r.sample({.x = 100, .y = 40})->readout[2], "GEX: +4");  // 5010: 5000 and 5020 tie
}

TEST(HeatmapSample, EmptyColumnReadsNoData) {
    HeatmapReadout r = readout(3, true);
    // Just the series changes. The epochs still list column 1, so x 100 finds it and its lack of
    // cells decides the text.
    r.series = series(3, {{5000, 1}}, {1});
    const auto s = r.sample({.x = 100, .y = 50});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->readout[2], "No data");
}

// Over a recording gap no column is under the pointer: the read-out gives the time under the
// pointer and no value. A column drawn empty because some of its tick's strike rows did not read
// gives no value either, not the value of a strike nearby.
TEST(HeatmapSample, AGapAndAColumnShortOfRowsReadNoValue) {
    // Columns at 10:00, 10:01, 10:02 and 10:20: x 0, 10, 20 and 200; the paint left x 20..200 empty.
    const std::vector<double> epochs{T0, T0 + 60, T0 + 120, T0 + 1200};
    // Takes a regular four-column readout, moves its columns to `epochs` and marks the given ones.
    // 1200 s now fill 200 px, so 1 px is 6 s.
    const auto with_columns = [&](std::vector<int> short_of_rows) {
        HeatmapReadout r = readout(4, true, {{4990, 7}, {5000, 1234.6}, {5010, 9}});
        std::vector<HeatmapItem> items;
        r.series.visit([&](const auto& held) {
            if constexpr (std::is_same_v<std::decay_t<decltype(held)>, HeatmapSeries>)
                for (std::size_t j = 0; j < held.size(); ++j) {
                    // The held items are const and shared, so each is copied before it is changed.
                    HeatmapItem it = held[j];
                    it.epoch = epochs[j];
                    // A marked column keeps its axis and values. Its 1234.6 is still there to be
                    // read, so the flag alone has to suppress it.
                    it.rows_left_out = std::find(short_of_rows.begin(), short_of_rows.end(), static_cast<int>(j)) !=
                                       short_of_rows.end();
                    items.push_back(std::move(it));
                }
        });
        r.series = Series(std::make_shared<const std::vector<HeatmapItem>>(std::move(items)));
        r.col_epochs = std::make_shared<const std::vector<double>>(epochs);
        r.t_min = epochs.front();
        r.t_max = epochs.back();
        r.cols = TimeLookup(r.col_epochs);
        r.gap_xs = {{20.0, 200.0}};
        return r;
    };
    // Inside the gap x and t stay with the pointer: x 110 is 660 s, hence 10:11. At x 190 the last
    // column is 10 px away and still lends no value. The last case points at 5045, above the
    // highest held strike 5010, and the flag still beats the nearest-strike rule.
    const struct Case {
        const char* what;
        std::vector<int> short_of_rows;
        double x, y;
        std::vector<std::string> readout;
        // Where the crosshair stands, and the moment it hands the charts that follow.
        double at_x, t;
    } cases[] = {
        {"a column", {}, 10, 50, {"10:01", "5000", "GEX: +1,235"}, 10, T0 + 60},
        {"inside the gap", {}, 110, 50, {"10:11", "5000", "No data"}, 110, T0 + 660},
        {"inside the gap, nearer its end", {}, 190, 40, {"10:19", "5010", "No data"}, 190, T0 + 1140},
        {"a column short of rows", {1}, 10, 50, {"10:01", "5000", "No data"}, 10, T0 + 60},
        {"a column short of rows, off its strikes", {1}, 10, 5, {"10:01", "5045", "No data"}, 10, T0 + 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HeatmapReadout r = with_columns(c.short_of_rows);
        const auto s = r.sample({.x = c.x, .y = c.y});
        ASSERT_TRUE(s);
        std::vector<std::string> cell;
        for (std::size_t i = 0; i < std::min<std::size_t>(3, s->readout.size()); ++i)
            cell.push_back(s->readout[i].toStdString());
        EXPECT_EQ(cell, c.readout);
        EXPECT_DOUBLE_EQ(s->x, c.at_x);
        EXPECT_EQ(s->t, c.t);
    }
}

TEST(HeatmapSample, SyncedSpotFallsBackToTheColumnSpot) {
    HeatmapReadout r = readout(3, true);
    r.drawn_paths = {{"spot_price", QColor(Qt::white)}, {"gtbr_upper", QColor(Qt::green)}};
    r.order_paths();
    // the spot path has one point far from column 1; the upper bound one right at it
    r.path_times.emplace("spot_price", TimeLookup(std::make_shared<const std::vector<double>>(std::vector<double>{T0 - 3000})));
    // This lone point lies 3060 s before T0 + 60, too far to use, so the spot comes from column 1
    // itself: 5000 + 1. A 4999 in the read-out would mean the far point was taken.
    r.path_vals["spot_price"] = std::make_shared<const std::vector<double>>(std::vector<double>{4999});
    r.path_times.emplace("gtbr_upper", TimeLookup(std::make_shared<const std::vector<double>>(std::vector<double>{T0 + 60, T0 + 120})));
    r.path_vals["gtbr_upper"] = std::make_shared<const std::vector<double>>(std::vector<double>{5040, 5041});

    const auto synced = r.sample({.t = T0 + 60});
    ASSERT_TRUE(synced);
    EXPECT_EQ(synced->readout, (std::vector<QString>{"10:01", "Spot 5001.00"}));  // no GTBR field: one bound only
    ASSERT_EQ(synced->dots.size(), 2u);  // the spot and the one bound
    // 5040 is 90 above the bottom strike, and y grows downwards, so the dot sits at y 10.
    EXPECT_DOUBLE_EQ(synced->dots[1].y, 100 - 90);

    const auto pointer = r.sample({.x = 100, .y = 50});
    for (const QString& f : pointer->readout) EXPECT_FALSE(f.startsWith("Spot")) << f.toStdString();
}

TEST(HeatmapSample, BothBoundsGiveOneGtbrField) {
    HeatmapReadout r = readout(3, true);
    r.drawn_paths = {{"gtbr_upper", QColor(Qt::green)}, {"gtbr_lower", QColor(Qt::green)}};
    r.order_paths();
    EXPECT_EQ(r.path_order, (std::vector<std::string>{"gtbr_upper", "gtbr_lower"}));
    const auto e = std::make_shared<const std::vector<double>>(std::vector<double>{T0, T0 + 60, T0 + 120});
    r.path_times.emplace("gtbr_upper", TimeLookup(e));
    r.path_times.emplace("gtbr_lower", TimeLookup(e));
    r.path_vals["gtbr_upper"] = std::make_shared<const std::vector<double>>(std::vector<double>{5040.75, 5040.75, 5040.75});
    r.path_vals["gtbr_lower"] = std::make_shared<const std::vector<double>>(std::vector<double>{4980.5, 4980.5, 4980.5});
    const auto s = r.sample({.x = 100, .y = 50});
    // The bounds are joined lower first although path_order lists the upper first, and with two
    // decimals although `decimals` is 0.
    EXPECT_EQ(s->readout.back(), "GTBR 4980.50-5040.75");
}

}  // namespace
}  // namespace pelko
