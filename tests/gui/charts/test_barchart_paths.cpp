// Exposure bar chart: the intraday paths read from the day table, their row cache and window.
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
#include "gui/charts/fake_path_store.h"
#include "gui/charts/overlay_test_support.h"
#include "gui/charts/recording_painter.h"
#include "gui/legend/constants.h"
#include "gui/theme/theme_test_support.h"
#include "support/log_capture.h"

namespace pelko::test {
namespace {

using Probe = detail::BarChartProbe;
using testing::FakePathStore;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t OPEN = 1'772'461'800;  // 9:30 in New York, 2 March 2026
constexpr std::int64_t MINUTE = 60;
constexpr double MAX_ABS = 100.0;
constexpr double MA = MAX_ABS * 1.2;

const std::vector<std::string> COLUMNS = {"price", "zero_gamma", "call_wall", "put_wall"};

// A day of one-minute rows from 9:30: price 5000 + i, walls at 5100 and 4900, flip at 5010.
std::shared_ptr<DayFrame> day(std::size_t rows) {
    auto f = FakePathStore::table(OPEN, MINUTE, rows, COLUMNS);
    for (std::size_t i = 0; i < rows; ++i) {
        f->values[0][i] = 5000.0 + static_cast<double>(i);
        f->values[1][i] = 5010.0;
        f->values[2][i] = 5100.0;
        f->values[3][i] = 4900.0;
    }
    return f;
}

// One row more than `f`, a minute after its last, with the given price and no level values.
std::shared_ptr<DayFrame> with_row(const DayFrame& f, double price) {
    auto g = std::make_shared<DayFrame>(f);
    g->index.push_back(UtcTime::from_unix(f.index.back().unix_seconds() + MINUTE));
    for (auto& col : g->values) col.push_back(NaN);
    g->values[0].back() = price;
    return g;
}

class BarChartPaths : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_shared<FakePathStore>();
        store->count = 10;
        store->frame = day(12);
        chart.set_history_manager(store);
        chart.set_path_columns({{"spot_price", "price"}, {"flip", "zero_gamma"}, {"call_wall", "call_wall"},
                                {"put_wall", "put_wall"}});
        for (const char* name : {"spot_price", "flip", "call_wall", "put_wall"}) chart.set_level_display_mode(name, "path");
        Probe::max_abs(chart) = MAX_ABS;
        Probe::spot_price(chart) = 5011.5;
    }

    PathOverlay& overlay(std::string_view name) {
        for (auto& [n, o] : Probe::path_overlays(chart))
            if (n == name) return *o;
        throw std::logic_error("no overlay");
    }
    const PathPointsMap& points() { return *Probe::path_points(chart); }
    std::vector<std::string> drawn() {
        std::vector<std::string> names;
        for (const auto& [name, p] : points()) names.push_back(name);
        return names;
    }
    // The vertical context over a 400 x 400 plot, strikes 4800..5200.
    OverlayContext context() {
        return Probe::overlay_ctx(chart, 0.0, 400.0, 0.0, 400.0, 200.0, 0.0, AffineMap::between(4800.0, 5200.0, 400.0, 0.0),
                                  MAX_ABS);
    }

    ThemeSandbox sandbox;
    BarChart chart;
    std::shared_ptr<FakePathStore> store;
};

TEST_F(BarChartPaths, BackFillHeadStartsAtFirstKnownLevelAndBridgesGaps) {
    auto f = day(12);
    for (std::size_t i = 0; i < 3; ++i)  // price back-fill rows: no level values
        for (std::size_t c = 1; c < 4; ++c) f->values[c][i] = NaN;
    f->values[0][0] = NaN;  // and the first price unknown too
    f->values[2][5] = NaN;
    f->values[2][6] = 5105.0;
    store->frame = f;
    chart.update_paths(std::nullopt, std::nullopt);

    const auto& cached = Probe::path_cache_levels(chart).at("call_wall");
    ASSERT_EQ(cached.size(), 12u);
    EXPECT_TRUE(std::isnan(cached[0]) && std::isnan(cached[2]));
    EXPECT_EQ(cached[4], 5100.0);
    EXPECT_EQ(cached[5], 5100.0);  // bridged
    EXPECT_EQ(cached[6], 5105.0);

    const PathPoints& cw = points().at("call_wall");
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
    EXPECT_EQ(segments.size(), 10u);
    for (const QLineF& s : segments)
        EXPECT_TRUE(std::isfinite(s.x1()) && std::isfinite(s.y1()) && std::isfinite(s.x2()) && std::isfinite(s.y2()));
    EXPECT_EQ(dev.engine.ellipses.size(), 2u);  // halo and dot
}

TEST_F(BarChartPaths, NanSpotEndpointDrawsTheLineWithoutDot) {
    Probe::spot_price(chart) = NaN;
    chart.update_paths(std::nullopt, std::nullopt);
    ASSERT_TRUE(overlay("spot_price").wants());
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
    store->frame = day(331);  // 9:30 .. 15:00
    const std::int64_t at_1430 = OPEN + 300 * MINUTE;
    const std::int64_t at_1500 = OPEN + 330 * MINUTE;
    chart.update_paths(UtcTime::from_unix(at_1500), 1800);
    const auto time = Probe::path_time(chart);
    ASSERT_TRUE(time);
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
    const std::vector<Case> cases = {
        {at_1500, 0, 301 + 30, static_cast<double>(OPEN), 330.0 * MINUTE},      // no window: the whole day's axis
        {at_1430, 0, 301, static_cast<double>(OPEN), 330.0 * MINUTE},           // replay ends short of the right edge
        {at_1500 + 30, 1800, 31, static_cast<double>(at_1430), 1800.0},          // between samples: ties to the one before
        {std::nullopt, 86400, 331, static_cast<double>(OPEN), 330.0 * MINUTE},  // a window longer than the day
    };
    for (const Case& c : cases) {
        chart.update_paths(c.snap ? std::optional(UtcTime::from_unix(*c.snap)) : std::nullopt, c.window);
        const auto t = Probe::path_time(chart);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->epochs.size(), c.shown) << c.window;
        EXPECT_EQ(t->t_min, c.t_min) << c.window;
        EXPECT_EQ(t->t_range, c.t_range) << c.window;
    }
    EXPECT_EQ(store->table_reads, 1);  // every position served by the cache
}

TEST_F(BarChartPaths, SnapshotBeforeTheSecondSampleHidesEverything) {
    chart.update_paths(UtcTime::from_unix(OPEN + MINUTE - 1), std::nullopt);
    EXPECT_FALSE(Probe::path_time(chart));
    EXPECT_TRUE(points().empty());
    for (auto& [name, o] : Probe::path_overlays(chart)) EXPECT_FALSE(o->wants()) << name;
    chart.update_paths(UtcTime::from_unix(OPEN + MINUTE), std::nullopt);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"call_wall", "flip", "put_wall", "spot_price"}));
}

TEST_F(BarChartPaths, AppendedRowIsTheOnlyOneConverted) {
    chart.update_paths(std::nullopt, std::nullopt);
    ASSERT_EQ(Probe::path_cache_ts(chart)->size(), 12u);
    const auto old_points = Probe::path_points(chart);
    const auto old_time = Probe::path_time(chart);
    // Marks in the cached rows show whether they are converted again.
    (*Probe::path_cache_prices(chart))[0] = -1.0;
    Probe::path_cache_levels(chart).at("put_wall")[0] = -2.0;

    store->frame = with_row(*store->frame, 5042.0);
    store->count = 11;
    chart.update_paths(std::nullopt, std::nullopt);
    EXPECT_EQ(Probe::path_cache_count(chart), 11);
    const auto& prices = *Probe::path_cache_prices(chart);
    ASSERT_EQ(prices.size(), 13u);
    EXPECT_EQ(prices[0], -1.0);
    EXPECT_EQ(prices[12], 5042.0);
    const auto& put = Probe::path_cache_levels(chart).at("put_wall");
    EXPECT_EQ(put[0], -2.0);
    EXPECT_EQ(put[12], 4900.0);  // the forward fill goes on from the last known value
    EXPECT_EQ(Probe::path_cache_ts(chart)->back(), OPEN + 12 * MINUTE);

    // What the previous frame published is left as it was.
    EXPECT_EQ(old_time->epochs.size(), 12u);
    EXPECT_EQ(old_points->at("spot_price").values.size(), 12u);
    EXPECT_EQ(points().at("spot_price").values.size(), 13u);

    // The same count reads nothing.
    const int reads = store->table_reads;
    chart.update_paths(UtcTime::from_unix(OPEN + 5 * MINUTE), std::nullopt);
    EXPECT_EQ(store->table_reads, reads);
}

TEST_F(BarChartPaths, ChangedEarlierRowsRebuildTheCache) {
    struct Case {
        const char* what;
        std::function<std::shared_ptr<DayFrame>()> table;
        std::size_t rows;
    };
    const std::vector<Case> cases = {
        {"a back-fill row before the first",
         [] {
             auto f = FakePathStore::table(OPEN - MINUTE, MINUTE, 13, COLUMNS);
             for (std::size_t i = 0; i < 13; ++i) f->values[0][i] = 4990.0 + static_cast<double>(i);
             return f;
         },
         13},
        {"a back-fill row inside the day",
         [] {
             auto f = day(13);
             f->index.erase(f->index.begin() + 12);
             f->index.insert(f->index.begin() + 4, UtcTime::from_unix(OPEN + 3 * MINUTE + 30));
             return f;
         },
         13},
        {"fewer rows", [] { return day(11); }, 11},
    };
    for (const Case& c : cases) {
        store->frame = day(12);
        ++store->count;
        chart.update_paths(std::nullopt, std::nullopt);
        (*Probe::path_cache_prices(chart))[0] = -1.0;
        store->frame = c.table();
        ++store->count;
        chart.update_paths(std::nullopt, std::nullopt);
        const auto& prices = *Probe::path_cache_prices(chart);
        ASSERT_EQ(prices.size(), c.rows) << c.what;
        EXPECT_NE(prices[0], -1.0) << c.what;
        EXPECT_EQ(prices, store->frame->values[0]) << c.what;
        std::vector<std::int64_t> times;
        for (const UtcTime& t : store->frame->index) times.push_back(t.unix_seconds());
        EXPECT_EQ(*Probe::path_cache_ts(chart), times) << c.what;
    }
}

TEST_F(BarChartPaths, CacheInvalidation) {
    chart.update_paths(std::nullopt, std::nullopt);
    chart.update_paths(std::nullopt, std::nullopt);
    EXPECT_EQ(store->table_reads, 1);
    chart.set_session_token(7);
    EXPECT_EQ(Probe::path_cache_count(chart), -1);
    EXPECT_FALSE(Probe::path_cache_ts(chart));
    chart.update_paths(std::nullopt, std::nullopt);
    EXPECT_EQ(store->table_reads, 2);
    chart.set_session_token(7);  // the same token keeps the cache
    chart.set_path_columns(Probe::path_columns(chart));
    chart.update_paths(std::nullopt, std::nullopt);
    EXPECT_EQ(store->table_reads, 2);
    chart.set_path_columns({{"spot_price", "price"}, {"call_wall", "call_wall"}});
    chart.update_paths(std::nullopt, std::nullopt);
    EXPECT_EQ(store->table_reads, 3);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"call_wall", "spot_price"}));
    chart.set_history_manager(store);
    chart.update_paths(std::nullopt, std::nullopt);
    EXPECT_EQ(store->table_reads, 4);

    // A table too short to use leaves the count, so the next frame reads again.
    store->frame = day(1);
    ++store->count;
    chart.update_paths(std::nullopt, std::nullopt);
    EXPECT_TRUE(points().empty());
    EXPECT_NE(Probe::path_cache_count(chart), store->count);
    EXPECT_TRUE(Probe::show_line(chart, "call_wall"));  // mode "path" but nothing drawn: the line shows
    chart.update_paths(std::nullopt, std::nullopt);
    EXPECT_EQ(store->table_reads, 6);
}

TEST_F(BarChartPaths, ThrownErrorIsLoggedOnceAtDebug) {
    LogCapture log;
    for (int i = 0; i < 3; ++i) {
        store->throw_next = true;
        ++store->count;
        EXPECT_NO_THROW(chart.update_paths(std::nullopt, std::nullopt));
        EXPECT_TRUE(points().empty());
        for (auto& [name, o] : Probe::path_overlays(chart)) EXPECT_FALSE(o->wants()) << name;
    }
    EXPECT_EQ(log.count("[EXPOSURE] path compute error: table read failed"), 1) << log.dump();
    EXPECT_TRUE(log.contains("[EXPOSURE] path compute error: table read failed", "DEBUG"));
    chart.update_paths(std::nullopt, std::nullopt);
    EXPECT_EQ(points().size(), 4u);
}

TEST_F(BarChartPaths, NothingToDrawReadsNothing) {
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
        {"no store", [&] { chart.set_history_manager(nullptr); }},
    };
    for (const Case& c : cases) {
        chart.set_orientation(true);
        chart.set_history_manager(store);
        chart.set_path_columns({{"spot_price", "price"}, {"call_wall", "call_wall"}});
        Probe::max_abs(chart) = MAX_ABS;
        for (const char* n : {"spot_price", "call_wall"}) chart.set_level_display_mode(n, "both");
        chart.update_paths(std::nullopt, std::nullopt);
        ASSERT_EQ(points().size(), 2u) << c.what;
        c.setup();
        store->count_reads = 0;
        ++store->count;
        chart.update_paths(std::nullopt, std::nullopt);
        EXPECT_EQ(store->count_reads, 0) << c.what;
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
    const std::vector<Case> cases = {
        {std::nullopt, 5100.0},
        {std::optional<double>(std::nullopt), 5100.0},
        {0.0, 5100.0},
        {5125.0, 5125.0},
    };
    for (const Case& c : cases) {
        Probe::level_values(chart).clear();
        if (c.call_wall) Probe::level_values(chart)["call_wall"] = *c.call_wall;
        chart.update_paths(std::nullopt, std::nullopt);
        EXPECT_EQ(points().at("call_wall").values.back(), c.last);
        EXPECT_EQ(Probe::path_cache_levels(chart).at("call_wall").back(), 5100.0);  // the cache keeps the record
    }
    Probe::flip_level(chart) = 5020.0;
    chart.update_paths(std::nullopt, std::nullopt);
    EXPECT_EQ(points().at("flip").values.back(), 5020.0);
    Probe::flip_level(chart) = 0.0;
    chart.update_paths(std::nullopt, std::nullopt);
    EXPECT_EQ(points().at("flip").values.back(), 5010.0);
}

TEST_F(BarChartPaths, SpotEndpointIsTheIndexSpotLabelledOnTheFuturesScale) {
    Probe::futures_xf(chart) = FuturesTransform(1.0, 22.25);
    Probe::futures_price(chart) = 5033.75;
    Probe::index_symbol(chart) = "SPX";
    Probe::futures_symbol(chart) = "ES";
    chart.update_paths(std::nullopt, std::nullopt);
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
    EXPECT_NEAR(dev.engine.ellipses[1].bounds.center().y(), context().y_of(5011.5), 1e-9);
}

}  // namespace
}  // namespace pelko::test
