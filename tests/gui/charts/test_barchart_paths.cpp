// Exposure bar chart: the intraday paths drawn from the recorded day of the chart record, cut to
// the shown moment and the time window.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <QPainter>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_chart_probe.h"
#include "gui/charts/overlay_test_support.h"
#include "gui/charts/recorded_day.h"
#include "gui/charts/recording_painter.h"
#include "gui/legend/constants.h"
#include "gui/theme/theme_test_support.h"

namespace pelko::test {
namespace {

using Probe = detail::BarChartProbe;
using testing::RecordedDay;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t OPEN = 1'772'461'800;  // 9:30 in New York, 2 March 2026
constexpr std::int64_t MINUTE = 60;
constexpr double MAX_ABS = 100.0;
constexpr double MA = MAX_ABS * 1.2;

// The order here fixes the positions in DayFrame::values that the tests write to: 0 is the price,
// 1 the zero gamma, 2 the call wall and 3 the put wall.
const std::vector<std::string> COLUMNS = {"price", "zero_gamma", "call_wall", "put_wall"};

// A day of one-minute rows from 9:30: price 5000 + i, walls at 5100 and 4900, flip at 5010.
std::shared_ptr<DayFrame> day(std::size_t rows) {
    auto f = RecordedDay::table(OPEN, MINUTE, rows, COLUMNS);
    for (std::size_t i = 0; i < rows; ++i) {
        f->values[0][i] = 5000.0 + static_cast<double>(i);
        f->values[1][i] = 5010.0;
        f->values[2][i] = 5100.0;
        f->values[3][i] = 4900.0;
    }
    return f;
}

// A recorded row a minute after `last` with the given price and no level values.
LevelPathPoint row_after(const LevelPathPoint& last, double price) {
    LevelPathPoint p;
    p.time = UtcTime::from_unix(last.time.unix_seconds() + MINUTE);
    p.epoch = static_cast<double>(p.time.unix_seconds());
    p.price = price;
    return p;
}

// Each test starts from a recorded day of twelve rows with four paths switched on. A test changes
// the record or the chart's current values, calls update() for one frame and reads what the chart
// published or painted.
class BarChartPaths : public ::testing::Test {
protected:
    void SetUp() override {
        recorded.set(*day(12));
        chart.set_path_columns({{"spot_price", "price"}, {"flip", "zero_gamma"}, {"call_wall", "call_wall"},
                                {"put_wall", "put_wall"}});
        for (const char* name : {"spot_price", "flip", "call_wall", "put_wall"}) chart.set_level_display_mode(name, "path");
        Probe::max_abs(chart) = MAX_ABS;
        // The current spot differs from the last recorded price, 5000 + 11 = 5011, so a path end
        // snapped to the current value can be told from one read from the record.
        Probe::spot_price(chart) = 5011.5;
    }

    PathOverlay& overlay(std::string_view name) {
        for (auto& [n, o] : Probe::path_overlays(chart))
            if (n == name) return *o;
        throw std::logic_error("no overlay");
    }
    // The reference points into the map of the latest frame. update() publishes a new map, so
    // fetch it again after each update instead of holding on to it.
    const PathPointsMap& points() { return *Probe::path_points(chart); }
    std::vector<std::string> drawn() {
        std::vector<std::string> names;
        for (const auto& [name, p] : points()) names.push_back(name);
        return names;
    }
    // The vertical context over a 400 x 400 plot, strikes 4800..5200.
    OverlayContext context() {
        // Strike 4800 lies at y = 400 and 5200 at y = 0, one pixel per point, so 5011.5 falls at y
        // = 188.5.
        return Probe::overlay_ctx(chart, 0.0, 400.0, 0.0, 400.0, 200.0, 0.0, AffineMap::between(4800.0, 5200.0, 400.0, 0.0),
                                  MAX_ABS);
    }

    // One frame of the paths over the whole recorded day.
    void update(std::optional<UtcTime> snap = std::nullopt, std::optional<int> window = std::nullopt) {
        chart.update_paths(recorded.slice(), snap, window);
    }

    // Members are built in this order and destroyed in reverse, so the sandbox is in place before
    // the chart reads any setting and outlives it.
    ThemeSandbox sandbox;
    BarChart chart;
    RecordedDay recorded;
};

TEST_F(BarChartPaths, BackFillHeadStartsAtFirstKnownLevelAndBridgesGaps) {
    auto f = day(12);
    for (std::size_t i = 0; i < 3; ++i)  // price back-fill rows: no level values
        for (std::size_t c = 1; c < 4; ++c) f->values[c][i] = NaN;
    f->values[0][0] = NaN;  // and the first price unknown too
    f->values[2][5] = NaN;
    f->values[2][6] = 5105.0;
    recorded.set(*f);
    update();

    const auto day = recorded.slice();
    const std::size_t call_wall = *day_path_level_index("call_wall");
    ASSERT_EQ(day.size(), 12u);
    EXPECT_TRUE(std::isnan(day[0].filled_level(call_wall)) && std::isnan(day[2].filled_level(call_wall)));
    EXPECT_EQ(day[4].filled_level(call_wall), 5100.0);
    // level() returns the row as recorded, gap included, while filled_level() carries the last
    // known value forward, here 5100 from row 4.
    EXPECT_TRUE(std::isnan(day[5].level(call_wall)));
    EXPECT_EQ(day[5].filled_level(call_wall), 5100.0);  // bridged
    EXPECT_EQ(day[6].filled_level(call_wall), 5105.0);

    const PathPoints& cw = points().at("call_wall");
    // The three unknown rows at the head are dropped, which leaves rows 3 to 11, nine points.
    // Index 2 of the path is therefore row 5 of the day, the bridged gap.
    ASSERT_EQ(cw.times.size(), 9u);
    EXPECT_EQ(cw.times.front(), OPEN + 3 * MINUTE);
    EXPECT_EQ(cw.values[2], 5100.0);

    // The spot path keeps its unknown head; the line breaks there and nothing non-finite is drawn.
    const PathPoints& spot = points().at("spot_price");
    ASSERT_EQ(spot.values.size(), 12u);
    EXPECT_TRUE(std::isnan(spot.values.front()));
    EXPECT_EQ(spot.values.back(), 5011.5);
    RecordingDevice dev;
    {
        QPainter p(&dev);
        overlay("spot_price").paint(p, context());
    }
    const auto segments = drawn_segments(dev.engine);
    // Twelve points with the first unknown leave eleven known ones, hence ten segments.
    EXPECT_EQ(segments.size(), 10u);
    for (const QLineF& s : segments)
        EXPECT_TRUE(std::isfinite(s.x1()) && std::isfinite(s.y1()) && std::isfinite(s.x2()) && std::isfinite(s.y2()));
    EXPECT_EQ(dev.engine.ellipses.size(), 2u);  // halo and dot
}

TEST_F(BarChartPaths, NanSpotEndpointDrawsTheLineWithoutDot) {
    Probe::spot_price(chart) = NaN;
    update();
    ASSERT_TRUE(overlay("spot_price").wants());
    // The current spot replaces the last recorded price even when it is NaN, so the line loses its
    // last point: eleven known points give ten segments. With no finite endpoint there is no place
    // for the dot or its label.
    EXPECT_TRUE(std::isnan(points().at("spot_price").values.back()));
    RecordingDevice dev;
    {
        QPainter p(&dev);
        overlay("spot_price").paint(p, context());
    }
    EXPECT_EQ(drawn_segments(dev.engine).size(), 10u);
    EXPECT_TRUE(dev.engine.ellipses.empty());
    EXPECT_TRUE(dev.engine.texts.empty());
}

TEST_F(BarChartPaths, WindowCutsToTheLastHalfHourAtTheRightEdge) {
    recorded.set(*day(331));  // 9:30 .. 15:00
    const std::int64_t at_1430 = OPEN + 300 * MINUTE;
    const std::int64_t at_1500 = OPEN + 330 * MINUTE;
    update(UtcTime::from_unix(at_1500), 1800);
    const auto time = Probe::path_time(chart);
    ASSERT_TRUE(time);
    // Both ends of the window count, so the 1800 seconds from 14:30 to 15:00 hold 31 one-minute
    // samples.
    ASSERT_EQ(time->epochs.size(), 31u);
    EXPECT_EQ(time->epochs.front(), at_1430);
    EXPECT_EQ(time->epochs.back(), at_1500);
    EXPECT_EQ(time->t_min, static_cast<double>(at_1430));
    EXPECT_EQ(time->t_range, 1800.0);
    EXPECT_EQ(points().at("spot_price").times.front(), at_1430);

    // The free-axis positions run from the left edge to the right one.
    RecordingDevice dev;
    {
        QPainter p(&dev);
        overlay("call_wall").paint(p, context());
    }
    const auto segments = drawn_segments(dev.engine);
    ASSERT_FALSE(segments.empty());
    EXPECT_NEAR(segments.front().x1(), 0.0, 1e-9);

    struct Case {
        std::optional<std::int64_t> snap;
        int window;
        std::size_t shown;
        double t_min;
        double t_range;
    };
    // Without a window the axis spans the whole day of 330 minutes, even when a replay at 14:30
    // shows just rows 0 to 300, which are 301. Thirty seconds past 15:00 gives the same 31 rows
    // and axis as 15:00 itself, and a window of 86400 seconds is cut back to the first sample.
    const std::vector<Case> cases = {
        {at_1500, 0, 301 + 30, static_cast<double>(OPEN), 330.0 * MINUTE},      // no window: the whole day's axis
        {at_1430, 0, 301, static_cast<double>(OPEN), 330.0 * MINUTE},           // replay ends short of the right edge
        {at_1500 + 30, 1800, 31, static_cast<double>(at_1430), 1800.0},          // between samples: ties to the one before
        {std::nullopt, 86400, 331, static_cast<double>(OPEN), 330.0 * MINUTE},  // a window longer than the day
    };
    for (const Case& c : cases) {
        const std::optional<UtcTime> snap = c.snap ? std::optional(UtcTime::from_unix(*c.snap)) : std::nullopt;
        // The whole day, and the day cut at the frame's moment as the record hands it: the same paths.
        for (const auto& slice : {recorded.slice(), snap ? recorded.up_to(*snap) : recorded.slice()}) {
            chart.update_paths(slice, snap, c.window);
            const auto t = Probe::path_time(chart);
            ASSERT_TRUE(t);
            EXPECT_EQ(t->epochs.size(), c.shown) << c.window;
            EXPECT_EQ(t->t_min, c.t_min) << c.window;
            EXPECT_EQ(t->t_range, c.t_range) << c.window;
        }
    }
}

TEST_F(BarChartPaths, SnapshotBeforeTheSecondSampleHidesEverything) {
    // One second before 9:31 a single row lies at or before the moment, and one point makes no
    // line. At 9:31 sharp the second row counts as well, so all four paths appear.
    update(UtcTime::from_unix(OPEN + MINUTE - 1));
    EXPECT_FALSE(Probe::path_time(chart));
    EXPECT_TRUE(points().empty());
    for (auto& [name, o] : Probe::path_overlays(chart)) EXPECT_FALSE(o->wants()) << name;
    update(UtcTime::from_unix(OPEN + MINUTE));
    EXPECT_EQ(drawn(), (std::vector<std::string>{"call_wall", "flip", "put_wall", "spot_price"}));
}

TEST_F(BarChartPaths, AppendedRowExtendsThePathsAndLeavesThePreviousFrame) {
    update();
    // Holding the previous frame's pointers across the next update shows that update() builds new
    // containers and does not edit those it has already published.
    const auto old_points = Probe::path_points(chart);
    const auto old_time = Probe::path_time(chart);

    recorded.paths.append_recorded(row_after(recorded.slice().back(), 5042.0));
    Probe::spot_price(chart) = 5042.0;
    update();
    const auto& spot = points().at("spot_price");
    ASSERT_EQ(spot.values.size(), 13u);
    EXPECT_EQ(spot.values.back(), 5042.0);
    EXPECT_EQ(spot.times.back(), OPEN + 12 * MINUTE);
    const auto& put = points().at("put_wall");
    ASSERT_EQ(put.values.size(), 13u);
    EXPECT_EQ(put.values.back(), 4900.0);  // carried forward from the last known value

    // What the previous frame published is left as it was.
    EXPECT_EQ(old_time->epochs.size(), 12u);
    EXPECT_EQ(old_points->at("spot_price").values.size(), 12u);
}

TEST_F(BarChartPaths, ARebuiltDayIsDrawnAsItNowStands) {
    struct Case {
        const char* what;
        std::function<std::shared_ptr<DayFrame>()> table;
    };
    const std::vector<Case> cases = {
        {"a back-fill row before the first",
         [] {
             auto f = RecordedDay::table(OPEN - MINUTE, MINUTE, 13, COLUMNS);
             for (std::size_t i = 0; i < 13; ++i) f->values[0][i] = 4990.0 + static_cast<double>(i);
             return f;
         }},
        {"a back-fill row inside the day",
         [] {
             auto f = day(13);
             // Dropping the last time before inserting one at 9:33:30 keeps the index at thirteen
             // entries, one for each price, and in ascending order. The prices stay where they
             // are, so 5004 now belongs to the inserted time.
             f->index.erase(f->index.begin() + 12);
             f->index.insert(f->index.begin() + 4, UtcTime::from_unix(OPEN + 3 * MINUTE + 30));
             return f;
         }},
        {"fewer rows", [] { return day(11); }},
    };
    for (const Case& c : cases) {
        // The twelve-row day is drawn first in every case, so the chart holds its paths when the
        // table is replaced and anything reused from them would show in the comparison.
        recorded.set(*day(12));
        update();
        const auto f = c.table();
        recorded.set(*f);
        // The current spot is set to the new day's last price because the path's end snaps to it;
        // otherwise the last value would differ from the table.
        Probe::spot_price(chart) = f->values[0].back();
        update();
        const PathPoints& spot = points().at("spot_price");
        EXPECT_EQ(spot.values, f->values[0]) << c.what;
        std::vector<std::int64_t> times;
        for (const UtcTime& t : f->index) times.push_back(t.unix_seconds());
        EXPECT_EQ(spot.times, times) << c.what;
    }
}

TEST_F(BarChartPaths, ColumnsChooseThePathsAndAShortDayDrawsNone) {
    update();
    EXPECT_EQ(drawn(), (std::vector<std::string>{"call_wall", "flip", "put_wall", "spot_price"}));
    chart.set_path_columns({{"spot_price", "price"}, {"call_wall", "call_wall"}});
    update();
    EXPECT_EQ(drawn(), (std::vector<std::string>{"call_wall", "spot_price"}));

    recorded.set(*day(1));
    update();
    EXPECT_TRUE(points().empty());
    EXPECT_TRUE(Probe::show_line(chart, "call_wall"));  // mode "path" but nothing drawn: the line shows
}

TEST_F(BarChartPaths, NothingToDrawDrawsNothing) {
    struct Case {
        const char* what;
        std::function<void()> setup;
    };
    const std::vector<Case> cases = {
        {"horizontal", [&] { chart.set_orientation(false); }},
        {"no scale", [&] { Probe::max_abs(chart) = std::nullopt; }},
        {"no path mode",
         [&] {
             for (const char* n : {"spot_price", "flip", "call_wall", "put_wall"}) chart.set_level_display_mode(n, "line");
         }},
        {"no columns", [&] { chart.set_path_columns({}); }},
        {"no recorded day", [&] { recorded.paths.clear(); }},
    };
    for (const Case& c : cases) {
        // The setups leave lasting changes on the chart and the record, so each round first
        // restores what an earlier case may have taken away.
        chart.set_orientation(true);
        recorded.set(*day(12));
        chart.set_path_columns({{"spot_price", "price"}, {"call_wall", "call_wall"}});
        Probe::max_abs(chart) = MAX_ABS;
        for (const char* n : {"spot_price", "call_wall"}) chart.set_level_display_mode(n, "both");
        update();
        // Two paths must be up before the setup runs, so that the empty result afterwards can be
        // put down to that one change.
        ASSERT_EQ(points().size(), 2u) << c.what;
        c.setup();
        update();
        EXPECT_TRUE(points().empty()) << c.what;
        EXPECT_FALSE(Probe::path_time(chart)) << c.what;
        for (auto& [name, o] : Probe::path_overlays(chart)) EXPECT_FALSE(o->wants()) << c.what << " " << name;
    }
}

TEST_F(BarChartPaths, EndpointsSnapToCurrentValues) {
    struct Case {
        std::optional<std::optional<double>> call_wall;  // outer none: no entry
        double last;
    };
    // A missing entry, an entry without a value and 0.0 all count as unknown and leave the
    // recorded 5100 at the end of the path; 5125 replaces it.
    const std::vector<Case> cases = {
        {std::nullopt, 5100.0},
        {std::optional<double>(std::nullopt), 5100.0},
        {0.0, 5100.0},
        {5125.0, 5125.0},
    };
    for (const Case& c : cases) {
        Probe::level_values(chart).clear();
        if (c.call_wall) Probe::level_values(chart)["call_wall"] = *c.call_wall;
        update();
        EXPECT_EQ(points().at("call_wall").values.back(), c.last);
        EXPECT_EQ(recorded.slice().back().level(*day_path_level_index("call_wall")), 5100.0);  // the record stays
    }
    // The flip has its own field instead of an entry in level_values, but zero means unknown there
    // too: 5020 is taken, 0.0 falls back to the recorded 5010.
    Probe::flip_level(chart) = 5020.0;
    update();
    EXPECT_EQ(points().at("flip").values.back(), 5020.0);
    Probe::flip_level(chart) = 0.0;
    update();
    EXPECT_EQ(points().at("flip").values.back(), 5010.0);
}

TEST_F(BarChartPaths, SpotEndpointIsTheIndexSpotLabelledOnTheFuturesScale) {
    // The transform shifts the index by 22.25 points for the label alone: the path still ends at
    // 5011.5, and the text reads 5011.5 + 22.25 = 5033.75.
    Probe::futures_xf(chart) = FuturesTransform(1.0, 22.25);
    Probe::futures_price(chart) = 5033.75;
    Probe::index_symbol(chart) = "SPX";
    Probe::futures_symbol(chart) = "ES";
    update();
    EXPECT_EQ(Probe::path_endpoint_spot(chart), 5011.5);
    EXPECT_EQ(points().at("spot_price").values.back(), 5011.5);

    RecordingDevice dev;
    {
        QPainter p(&dev);
        overlay("spot_price").paint(p, context());
    }
    ASSERT_EQ(dev.engine.texts.size(), 1u);
    const std::string value = format_spot(5011.5 + 22.25);
    const auto sym = Probe::spot_symbol(chart);
    const std::string expected = sym && !sym->empty() ? *sym + ": " + value : value;
    EXPECT_EQ(dev.engine.texts[0].text.toStdString(), expected);
    EXPECT_EQ(dev.engine.texts[0].pen, Probe::spot_label_color(chart));
    // The dot sits on the index spot's row.
    ASSERT_EQ(dev.engine.ellipses.size(), 2u);
    // 5011.5 lies at y = 188.5, whereas the shifted 5033.75 would lie at 166.25, so the two scales
    // cannot be confused here.
    EXPECT_NEAR(dev.engine.ellipses[1].bounds.center().y(), context().y_of(5011.5), 1e-9);
}

}  // namespace
}  // namespace pelko::test
