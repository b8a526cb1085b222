/*
 * Checks what the heatmap chart draws over its surface: recorded spot and level paths, their split
 * into pixel runs, axis tags and line modes, the latest-tick strip, and the painted result. Most
 * tests feed a frame through set_data or write the chart's state, then read results back through
 * the probe. The painted tests let the surface render finish first, then compare a picture drawn
 * from kept strokes or tiles with one drawn after those were cleared; both must match pixel for
 * pixel.
 */
#include <algorithm>
#include <tuple>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "gui/charts/crosshair_host_probe.h"

#include "gui/charts/heatmap_chart.h"
#include "gui/charts/heatmap_chart_probe.h"
#include "gui/charts/recorded_day.h"
#include "gui/charts/wide_image_draw_probe.h"

namespace pelko {
namespace {

using Probe = detail::HeatmapChartProbe;
using Series = heatmap_spec::HeatmapSeriesRef;
using testing::RecordedDay;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double T0 = 34'200.0;  // 09:30 UTC

// Builds a series with one item per epoch. The items share one axis of three strikes, and each
// column holds -1, 0 and 1, so columns differ in time only.
Series series_at(const std::vector<double>& epochs) {
    auto axis = std::make_shared<const std::vector<double>>(std::vector<double>{4990, 5000, 5010});
    std::vector<HeatmapItem> items;
    for (double e : epochs) {
        HeatmapItem it;
        it.epoch = e;
        it.spot = 5000;
        it.axis = axis;
        it.values = std::make_shared<const std::vector<double>>(std::vector<double>{-1, 0, 1});
        items.push_back(std::move(it));
    }
    return Series(std::make_shared<const std::vector<HeatmapItem>>(std::move(items)));
}

std::vector<double> evenly(double t0, double step, int n) {
    std::vector<double> out;
    for (int i = 0; i < n; ++i) out.push_back(t0 + step * i);
    return out;
}

// A recorded-source chart whose frames carry a recorded day with the table's rows.
struct OverlayFixture : ::testing::Test {
    // The chart's clock reads this through the captured fixture pointer. It stays 0, so time does
    // not run during a test.
    double now = 0.0;
    heatmap_spec::HeatmapTraits traits{};
    RecordedDay recorded;
    // Declared last so that it is destroyed first, while the traits, the recorded day and the
    // clock value are still there.
    std::unique_ptr<HeatmapChart> chart;

    void SetUp() override {
        chart = std::make_unique<HeatmapChart>(nullptr, HeatmapChartDeps{.clock = [this] { return now; }});
        chart->set_traits(&traits, "hm");
    }
    // Rows `step` s apart with a price column and both GTBR bounds.
    std::shared_ptr<DayFrame> table(int rows, double step = 10) {
        // The value columns follow the name order: 0 is price, 1 the upper bound, 2 the lower.
        // Only price is filled here, with 5000, 5001 and so on; tests that need the bounds write
        // them by index before the table goes to the recorded day.
        auto t = RecordedDay::table(static_cast<std::int64_t>(T0), static_cast<std::int64_t>(step),
                                    static_cast<std::size_t>(rows), {"price", "gtbr_upper", "gtbr_lower"});
        for (int i = 0; i < rows; ++i) t->values[0][i] = 5000 + i;
        return t;
    }
    // Sends one frame with a slice of the recorded day as it stands now. Calling it again is how a
    // test makes the chart take a changed day.
    void feed(const std::vector<double>& epochs, double spot, std::map<std::string, double, std::less<>> levels = {}) {
        HeatmapFrame f;
        f.spot = spot;
        f.levels = std::move(levels);
        f.day_paths = recorded.slice();
        chart->set_data(series_at(epochs), f);
    }
    const HeatmapPath& spot_path() { return *Probe::state(*chart)._overlay_spot; }
};

TEST_F(OverlayFixture, HeatmapOverlaySpotPathEndsAtTheFrameSpot) {
    recorded.set(*table(3));
    feed(evenly(T0, 10, 3), 5001.5);
    const HeatmapPath& p = spot_path();
    // Times are normalised over the chart's epochs: 0, 10 and 20 s become 0, 0.5 and 1. The stored
    // last price is 5002, so 5001.5 shows that the frame spot replaced it.
    EXPECT_EQ(*p.t_norm, (std::vector<double>{0.0, 0.5, 1.0}));
    EXPECT_EQ(p.values->back(), 5001.5);
    EXPECT_TRUE(p.gaps.empty());
    EXPECT_EQ(Probe::state(*chart)._overlay_spot_endpoint, (std::pair{1.0, 5001.5}));

    feed(evenly(T0, 10, 3), 0.0);  // no frame spot: the last stored price stays
    EXPECT_EQ(spot_path().values->back(), 5002);
}

TEST_F(OverlayFixture, HeatmapOverlayRecordingGapBreaksThePath) {
    auto t = table(6);
    // Rows 3 to 5 move to 330, 340 and 350 s, which leaves a hole after the row at 20 s. The gap
    // list names the last point before the hole, index 2.
    for (int i = 3; i < 6; ++i) t->index[i] = UtcTime::from_unix(static_cast<std::int64_t>(T0) + 300 + 10 * i);
    recorded.set(*t);
    std::vector<double> epochs;
    for (const UtcTime& u : t->index) epochs.push_back(static_cast<double>(u.unix_seconds()));
    feed(epochs, 5001);
    EXPECT_EQ(spot_path().gaps, (std::vector<std::size_t>{2}));
}

TEST_F(OverlayFixture, HeatmapOverlayLevelPathsDropMissingValues) {
    auto t = table(5);
    t->values[1] = {NaN, NaN, 5050, NaN, 5060};   // upper: starts late, filled forward
    t->values[2] = {NaN, NaN, NaN, 4950, NaN};    // lower: one value, filled to two rows
    recorded.set(*t);
    feed(evenly(T0, 10, 5), 5001, {{"gtbr_upper", 5070.0}});
    // Leading missing rows are dropped, so the path starts at row 2, which is 20 of 40 s or 0.5.
    // Row 3 repeats 5050, and the live 5070 replaces the stored 5060.
    const HeatmapPath* up = Probe::overlay_level(*chart, "gtbr_upper");
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(*up->values, (std::vector<double>{5050, 5050, 5070}));  // last point: the live level
    EXPECT_EQ(*up->t_norm, (std::vector<double>{0.5, 0.75, 1.0}));
    EXPECT_EQ(up->endpoint, (std::pair{1.0, 5070.0}));
    const HeatmapPath* lo = Probe::overlay_level(*chart, "gtbr_lower");
    ASSERT_NE(lo, nullptr);  // forward fill gives it rows 3 and 4
    EXPECT_EQ(*lo->values, (std::vector<double>{4950, 4950}));
    EXPECT_EQ(Probe::state(*chart)._overlay_epochs.at("gtbr_upper")->front(), T0 + 20);

    t->values[2] = {NaN, NaN, NaN, NaN, 4950};  // a single value: no path
    recorded.set(*t);
    feed(evenly(T0, 10, 5), 5002);
    // There is no later row to fill, so only one point remains, too few for a line.
    EXPECT_EQ(Probe::overlay_level(*chart, "gtbr_lower"), nullptr);
}

TEST_F(OverlayFixture, HeatmapOverlaySuppressedLevelsKeepTheSpot) {
    auto t = table(3);
    t->values[1] = {5050, 5050, 5050};
    recorded.set(*t);
    HeatmapFrame f;
    f.spot = 5001;
    f.suppress_level_paths = true;
    f.day_paths = recorded.slice();
    chart->set_data(series_at(evenly(T0, 10, 3)), f);
    EXPECT_TRUE(Probe::state(*chart)._overlay_levels.empty());
    EXPECT_TRUE(Probe::state(*chart)._overlay_spot.has_value());
}

TEST_F(OverlayFixture, HeatmapOverlayGrownOrReplacedDayIsDrawnAsItNowStands) {
    recorded.set(*table(3));
    feed(evenly(T0, 10, 3), 0.0);
    EXPECT_EQ(spot_path().values->size(), 3u);

    // A row the writer committed: the next frame's paths take it.
    LevelPathPoint row;
    row.time = UtcTime::from_unix(static_cast<std::int64_t>(T0) + 30);
    row.epoch = T0 + 30;
    row.price = 5003;
    recorded.paths.append_recorded(row);
    feed(evenly(T0, 10, 4), 0.0);
    EXPECT_EQ(*spot_path().values, (std::vector<double>{5000, 5001, 5002, 5003}));

    // Another day of as many rows (a back-fill rebuilt it): its own prices.
    auto t = table(4);
    t->values[0] = {6000, 6001, 6002, 6003};
    recorded.set(*t);
    // Row count and epochs equal those of the frame before, so a check on size alone would leave
    // the old prices on screen.
    feed(evenly(T0, 10, 4), 0.0);
    EXPECT_EQ(spot_path().values->front(), 6000);
}

TEST_F(OverlayFixture, HeatmapOverlayNoRecordedDayNoPaths) {
    feed(evenly(T0, 10, 3), 5001);
    EXPECT_FALSE(Probe::state(*chart)._overlay_spot.has_value());
    EXPECT_TRUE(Probe::state(*chart)._overlay_levels.empty());
}

TEST_F(OverlayFixture, HeatmapOverlayProjectionTakesTheParametricSpotPath) {
    traits.spot_path_source = "param";
    traits.has_gtbr = false;  // the recorded day is then not drawn at all
    chart->set_traits(&traits, "hm");
    recorded.set(*table(3));
    HeatmapFrame f;
    f.spot = 5001;
    f.spot_path = {{T0 - 100, 4990}, {T0, 5000}, {T0 + 10, 5005}};  // the first lies before the axis
    f.day_paths = recorded.slice();
    chart->set_data(series_at(evenly(T0, 10, 3)), f);
    // The last point lies at 10 of 20 s, hence 0.5, and it keeps its own 5005: unlike a recorded
    // path, this one does not end at the frame spot.
    EXPECT_EQ(*spot_path().values, (std::vector<double>{5000, 5005}));
    EXPECT_EQ(Probe::state(*chart)._overlay_spot_endpoint, (std::pair{0.5, 5005.0}));
    EXPECT_TRUE(Probe::state(*chart)._overlay_levels.empty());
}

// ---- pixel runs

TEST(HeatmapOverlay, PathRunsTable) {
    // Times are 0.1 apart and the width is 100, so point i lies at x = 10 * i. A value of 0 means
    // missing and ends a run; a gap index ends it after that point. A run needs two points: in 5,
    // 0, 6, 7 the first point stands alone and is dropped, which leaves x 20 and 30.
    struct Case {
        const char* name;
        std::vector<double> v;
        std::vector<std::size_t> gaps;
        std::vector<std::vector<double>> want_xs;  // per run
    };
    const std::vector<Case> cases = {
        {"a lone kept point drops", {5, 0, 6, 7}, {}, {{20, 30}}},
        {"a gap splits", {5, 6, 7, 8}, {1}, {{0, 10}, {20, 30}}},
        {"a gap at the last point adds nothing", {5, 6, 7, 8}, {3}, {{0, 10, 20, 30}}},
        {"a gap before a missing point adds nothing", {5, 6, 0, 8, 9}, {1}, {{0, 10}, {30, 40}}},
        {"all zero: no line", {0, 0, 0}, {}, {}},
        {"one point", {5}, {}, {}},
    };
    const heatmap_layout::StrikeY y{1000.0, 0.0, 1.0, 1.0};  // 1000 - v
    // The storage-reusing form, carried from case to case with left-over runs in it, gives the same.
    std::vector<HeatmapRun> reused{HeatmapRun{{1, 2, 3}, {4, 5, 6}, std::nullopt}, HeatmapRun{{7}, {8}, std::nullopt},
                                   HeatmapRun{}};
    for (const Case& k : cases) {
        std::vector<double> t;
        for (std::size_t i = 0; i < k.v.size(); ++i) t.push_back(0.1 * static_cast<double>(i));
        const auto runs = Probe::path_runs(std::span<const double>(t), std::span<const double>(k.v), 0.0, 100.0,
                                           y, std::span<const std::size_t>(k.gaps));
        ASSERT_EQ(runs.size(), k.want_xs.size()) << k.name;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            ASSERT_EQ(runs[r].xs.size(), k.want_xs[r].size()) << k.name;
            for (std::size_t i = 0; i < runs[r].xs.size(); ++i) EXPECT_NEAR(runs[r].xs[i], k.want_xs[r][i], 1e-9) << k.name;
        }
        Probe::path_runs_into(reused, std::span<const double>(t), std::span<const double>(k.v), 0.0, 100.0, y,
                              std::span<const std::size_t>(k.gaps));
        // The count must match too: left-over runs beyond the new ones have to be gone, as when a
        // case with two runs is followed by one with a single run.
        ASSERT_EQ(reused.size(), runs.size()) << k.name;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            EXPECT_EQ(reused[r].xs, runs[r].xs) << k.name;
            EXPECT_EQ(reused[r].ys, runs[r].ys) << k.name;
        }
    }
    // NaN stays inside its run, with a NaN y
    const std::vector<double> t{0, 0.5, 1}, v{5, NaN, 6};
    const auto runs = Probe::path_runs(std::span<const double>(t), std::span<const double>(v), 0.0, 100.0,
                                       y, std::span<const std::size_t>());
    // A zero in the same place would have left two lone points and no run at all.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(std::isnan(runs[0].ys[1]));
}

// A dense run handed to the stroke thinned (only the points its column reduction reads) must
// stroke to exactly what the whole run strokes to, for every pen kind and ratio: a table of the
// shapes that could trip it, then random days.
TEST(HeatmapOverlay, ThinnedRunsStrokeAsTheWholeRuns) {
    const heatmap_layout::StrikeY y{700.0, 4900.0, 200.0, 690.0};
    const QPen pens[] = {QPen(QColor(255, 0, 0), 1), QPen(QColor(0, 255, 0), 2),
                         QPen(QColor(0, 0, 255), 2, Qt::DashLine), QPen(QColor(9, 9, 9), 2, Qt::DotLine),
                         QPen(QColor(9, 9, 9), 1.5, Qt::DashDotLine)};
    // Compares coordinates exactly. The == of QPointF is fuzzy, so comparing the polygons directly
    // would let tiny differences pass. A NaN coordinate counts as different, even from itself.
    const auto same_points = [](const QPolygonF& a, const QPolygonF& b) {
        if (a.size() != b.size()) return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!(a[i].x() == b[i].x() && a[i].y() == b[i].y())) return false;
        return true;
    };
    // Builds the runs twice from the same data, whole and thinned, strokes both with each pen at
    // ratios 1 and 2, and expects equal results. It returns whether any run was thinned, so a
    // caller can tell a real comparison from one where both sides were the same.
    const auto check = [&](const std::string& name, const std::vector<double>& t, const std::vector<double>& v,
                           const std::vector<std::size_t>& gaps, double width) {
        std::vector<HeatmapRun> whole, thinned;
        Probe::path_runs_into(whole, std::span<const double>(t), std::span<const double>(v), 40.0, width, y,
                              std::span<const std::size_t>(gaps), false);
        Probe::path_runs_into(thinned, std::span<const double>(t), std::span<const double>(v), 40.0, width, y,
                              std::span<const std::size_t>(gaps), true);
        if (whole.size() != thinned.size()) {
            ADD_FAILURE() << name << ": " << whole.size() << " runs whole, " << thinned.size() << " thinned";
            return false;
        }
        bool any_thinned = false;
        for (std::size_t r = 0; r < whole.size(); ++r) {
            any_thinned |= thinned[r].whole.has_value();
            // A thinned run carries the counts of the whole run it came from, and they must go to
            // prepare_stroke: from the shortened lists alone it would see a smaller run. A run
            // left whole has no counts and passes null.
            const SeriesCounts* counts = thinned[r].whole ? &*thinned[r].whole : nullptr;
            for (const QPen& pen : pens)
                for (const double dpr : {1.0, 2.0}) {
                    const PreparedStroke a = prepare_stroke(pen, whole[r].xs, whole[r].ys, dpr);
                    const PreparedStroke b = prepare_stroke(pen, thinned[r].xs, thinned[r].ys, dpr, counts);
                    EXPECT_EQ(a.kind, b.kind) << name << " run " << r;
                    EXPECT_TRUE(same_points(a.points, b.points)) << name << " run " << r << " pen " << pen.style();
                    EXPECT_TRUE(a.path == b.path) << name << " run " << r;
                    EXPECT_EQ(a.pen, b.pen) << name << " run " << r;
                }
        }
        return any_thinned;
    };
    // Makes n points evenly spread over 0 to 1. It divides by n - 1, so n must be at least 2. f is
    // called once per index in rising order, which the random walk below relies on.
    const auto day = [](std::size_t n, const std::function<double(std::size_t)>& f) {
        std::vector<double> t(n), v(n);
        for (std::size_t i = 0; i < n; ++i) {
            t[i] = static_cast<double>(i) / static_cast<double>(n - 1);
            v[i] = f(i);
        }
        return std::pair{t, v};
    };
    struct Case {
        const char* name;
        std::size_t n;
        std::function<double(std::size_t)> v;
        std::vector<std::size_t> gaps;
        double width;
        bool thins;
    };
    // Thinning applies where many points share a pixel column: 9000 points on 700 px are about 13
    // per column, while the sparse case has 300 points on 900 px and must stay whole. The other
    // shapes aim at places where dropping a point could change the stroke: equal values, NaN
    // inside a column or at the ends, run breaks, huge values and zigzags within one pixel.
    const Case cases[] = {
        {"a wavy day", 9000, [](std::size_t i) { return 5000 + 40 * std::sin(i / 300.0) + 3 * std::sin(i * 1.7); }, {},
         700, true},
        {"flat stretches (ties)", 6000, [](std::size_t i) { return 5000.0 + static_cast<double>((i / 500) % 3); }, {},
         500, true},
        {"NaN inside columns and between", 5000,
         [](std::size_t i) { return i % 97 == 0 || (i > 2000 && i < 2040) ? NaN : 5000 + 0.01 * i; }, {}, 600, true},
        {"NaN at both ends", 4000, [](std::size_t i) { return i < 5 || i > 3990 ? NaN : 4990 + (i % 13); }, {}, 300,
         true},
        {"missing values and gaps split it", 8000,
         [](std::size_t i) { return i % 1000 < 30 ? 0.0 : 5000 + 20 * std::cos(i / 50.0); }, {1500, 4200, 4201}, 800,
         true},
        {"values near an overflowing row", 3000,
         [](std::size_t i) { return i % 200 == 7 ? 1e306 : (i % 200 == 9 ? 1e250 : 5000.0 + i % 7); }, {}, 400, true},
        {"steps up and down in one column", 3000,
         [](std::size_t i) { return 5000 + ((i % 7) < 3 ? 30.0 : -30.0) * static_cast<double>(i % 5); }, {}, 100, true},
        {"sparse: left whole", 300, [](std::size_t i) { return 5000 + 10 * std::sin(i / 9.0); }, {}, 900, false},
    };
    for (const Case& c : cases) {
        const auto [t, v] = day(c.n, c.v);
        // The result is compared with thins, so a case meant to be thinned cannot pass with
        // thinning off.
        EXPECT_EQ(check(c.name, t, v, c.gaps, c.width), c.thins) << c.name;
    }
    // A linear congruential generator with a fixed seed gives the same days on each run. The
    // unsigned arithmetic wraps at 2^32; the low 8 bits are dropped and the other 24 are divided
    // by 2^24, which gives a value from 0 up to but not including 1.
    std::uint32_t seed = 12345;
    const auto rnd = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
    };
    for (int trial = 0; trial < 40; ++trial) {
        // Sizes run from 200 to 6199 points and widths from 50 to just under 950 px, so both dense
        // and sparse runs can come up. That is why the result of check is not compared here.
        const std::size_t n = 200 + static_cast<std::size_t>(rnd() * 6000);
        const double width = 50 + rnd() * 900;
        double level = 5000;
        const auto [t, v] = day(n, [&](std::size_t) {
            // The walk moves before the point is chosen, so it goes on under missing points. About
            // one point in a hundred is NaN, which stays in its run, and another one in a hundred
            // is 0, which breaks it.
            level += (rnd() - 0.5) * 8;
            const double r = rnd();
            return r < 0.01 ? NaN : (r < 0.02 ? 0.0 : level);
        });
        check("random day " + std::to_string(trial), t, v, {}, width);
    }
}

TEST(HeatmapOverlay, EndpointRadiiFollowTheLineThickness) {
    HeatmapChart chart;
    for (const auto& [px, dot, halo] : {std::tuple{1, 3.0, 7.5}, std::tuple{2, 4.0, 10.0}, std::tuple{3, 6.0, 15.0}}) {
        Probe::set_line_thickness(chart, px);
        EXPECT_EQ(Probe::endpoint_radii(chart), (std::pair{dot, halo}));
    }
}

TEST(HeatmapOverlay, LatestTickImageHeightAndColumn) {
    HeatmapChart chart;
    auto& s = Probe::state(chart);
    // The grid is set by hand with one epoch per column; 200 strikes at 3 px each give the height
    // of 600.
    Grid2D<double> g(3, 200, 0.5);  // three columns of 200 strikes, no surface yet
    s._normalized_grid = g;
    s._grid_epochs = std::make_shared<const std::vector<double>>(std::vector<double>{10, 20, 30});
    s._grid_s_lo = 4000.0;
    const QImage img = Probe::latest_tick_image(chart, std::nullopt);
    EXPECT_EQ(img.width(), 1);
    EXPECT_EQ(img.height(), 600);
    EXPECT_FALSE(Probe::latest_tick_image(chart, 5.0).isNull());  // before every epoch: the first column
    s._grid_epochs = std::make_shared<const std::vector<double>>(std::vector<double>{10, 20});
    EXPECT_TRUE(Probe::latest_tick_image(chart, std::nullopt).isNull());  // epochs do not match
}

// ---- tags and modes

struct TagFixture : ::testing::Test {
    // The chart keeps reading this object through the pointer it was given, so it is declared
    // before the chart and outlives it.
    heatmap_spec::HeatmapTraits traits{};
    HeatmapChart chart;
    void SetUp() override {
        traits.has_expected_move = true;
        chart.set_traits(&traits, "hm");
        auto& s = Probe::state(chart);
        s._spot_price = 5000;
        s._levels = {{"gtbr_upper", 5040.0}, {"zero_gamma", 4990.0}, {"gtbr_lower", 4960.0}, {"no_pen", 5010.0}};
        s._em_upper = 5030;
        s._em_lower = 4970;
        Probe::pens(chart)["zero_gamma"] = QPen(Qt::red);
        Probe::pens(chart)["gtbr_upper"] = QPen(Qt::green);
        Probe::pens(chart)["gtbr_lower"] = QPen(Qt::green);
        // Makes sure no pen exists under this name, so that the level at 5010 must stay without a
        // tag.
        Probe::pens(chart).erase("no_pen");
    }
    // Returns tag labels in the order the chart lists them. The default window holds every level
    // set up above, so a label missing there is not due to the range.
    std::vector<QString> labels(double lo = 4900, double hi = 5100) {
        std::vector<QString> out;
        for (const LevelTag& t : Probe::axis_tags(chart, lo, hi, true)) out.push_back(t.label);
        return out;
    }
};

TEST_F(TagFixture, HeatmapOverlayTagsInPriorityOrder) {
    chart.set_level_labels({{"zero_gamma", "Long Gamma"}});
    // spot, levels (no pen: none), expected move, then the GTBR band tags in the levels' order
    EXPECT_EQ(labels(), (std::vector<QString>{"Spot", "Long Γ", "EM H", "EM L", "GTBR L", "GTBR H"}));
    const auto tags = Probe::axis_tags(chart, 4900, 5100, true);
    EXPECT_TRUE(tags.front().solid);
    EXPECT_EQ(tags.back().band, "gtbr");
    EXPECT_EQ(tags[2].band, "expected_move");
    EXPECT_EQ(labels(5000, 5000), (std::vector<QString>{"Spot"}));  // a spot on the window's edge is tagged
}

TEST_F(TagFixture, HeatmapOverlayLabelsOffLeaveTheSpotValueAlone) {
    chart.set_level_tags_shown(false);
    const auto tags = Probe::axis_tags(chart, 4900, 5100, true);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].label, "");
    EXPECT_EQ(tags[0].value, "5000.00");
}

TEST_F(TagFixture, HeatmapOverlayHiddenGtbrRowHidesBothBounds) {
    chart.set_element_visible("gtbr", false);
    // before the first legend build the flip level is named by the borrowed market levels
    EXPECT_EQ(labels(), (std::vector<QString>{"Spot", "PFlip", "EM H", "EM L"}));
    // The field changes without a new set_traits call: the chart has to see it through its
    // pointer.
    traits.has_expected_move = false;
    EXPECT_EQ(labels(), (std::vector<QString>{"Spot", "PFlip"}));
}

TEST_F(TagFixture, HeatmapOverlaySettersIgnoreBadAndRepeatedValues) {
    chart.set_strike_label_position("middle");
    EXPECT_EQ(Probe::axis_side(chart), "left");
    chart.set_strike_label_position("right");
    EXPECT_EQ(Probe::axis_side(chart), "right");
}

TEST_F(TagFixture, HeatmapOverlayModesDecideLineAndPath) {
    struct Row {
        const char* mode;
        bool drawn;
        bool line;
    };
    // The second field says whether a path is drawn for the level. In path mode the line steps in
    // when there is none, so the level does not vanish. An unknown mode must still leave a line.
    for (const Row& r : {Row{"line", false, true}, Row{"path", false, true}, Row{"path", true, false},
                         Row{"both", true, true}, Row{"bogus", false, true}}) {
        chart.set_level_display_mode("zero_gamma", r.mode);
        EXPECT_EQ(Probe::shows_line(chart, "zero_gamma", r.drawn), r.line) << r.mode << r.drawn;
    }
    chart.set_level_display_mode("gtbr", "both");
    EXPECT_EQ(Probe::mode(chart, "gtbr_upper"), "both");  // the bounds follow their one legend row
}

TEST_F(TagFixture, HeatmapOverlayDrawableLevelsAppendPathOnlyLevels) {
    auto& s = Probe::state(chart);
    // max_pain has a path but no level value, so it is added after the levels. zero_gamma has both
    // and must be listed once, not twice.
    s._overlay_levels.emplace_back("max_pain", HeatmapPath{});
    s._overlay_levels.emplace_back("zero_gamma", HeatmapPath{});
    const auto names = Probe::drawable_levels(chart);
    EXPECT_EQ(names.back(), "max_pain");
    EXPECT_EQ(std::count(names.begin(), names.end(), "zero_gamma"), 1);
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

TEST(HeatmapOverlay, LatestTickImageColoursTheLastColumn) {
    for (const char* style : {"thermal", "pixel"}) {
        HeatmapChart chart;
        chart.set_traits(heatmap_spec::find_traits("gamma"), std::string("hm_tick_") + style);
        HeatmapFrame f;
        f.spot = 5000;
        f.visual_range = 3;
        chart.set_data(series_at(evenly(T0, 10, 3)), f);
        // Nothing is painted here, so the grid that the strip is read from is built by an explicit
        // call.
        Probe::rebuild_normalized_grid(chart);
        const QImage img = Probe::latest_tick_image(chart, std::nullopt);
        ASSERT_FALSE(img.isNull()) << style;
        // nine rows (gutters included) of 3 px: +1 on rows 1-3, -1 on rows 6-7, quiet at both ends
        ASSERT_EQ(img.height(), 27) << style;
        // At 3 px a row, pixel 6 is in row 2, pixel 20 in row 6 and pixel 0 in row 0, so the
        // checks compare +1 with -1 and +1 with the quiet edge.
        EXPECT_NE(img.pixel(0, 6), img.pixel(0, 20)) << style;
        EXPECT_NE(img.pixel(0, 6), img.pixel(0, 0)) << style;
    }
}

// ---- painted overlays

// A recorded-source chart 800 px tall over strikes near 5000 (so no strike is a pixel row of its
// plot), with the spot and GTBR paths drawn, painted through the crosshair host with its surface
// landed.
struct PaintedFixture : ::testing::Test {
    heatmap_spec::HeatmapTraits traits{};
    RecordedDay recorded;
    std::unique_ptr<HeatmapChart> chart;
    static constexpr int ROWS = 400;
    // Virtual so that a derived fixture can ask for a longer day. SetUp and feed go through it,
    // and gtest calls SetUp after construction, when the override is in effect.
    virtual int rows() const { return ROWS; }

    void SetUp() override {
        traits.has_gtbr = true;
        chart = std::make_unique<HeatmapChart>();
        chart->resize(500, 800);
        chart->set_traits(&traits, "hm");
        for (const char* n : {"spot_price", "gtbr"}) chart->set_level_display_mode(n, "both");
        auto t = RecordedDay::table(static_cast<std::int64_t>(T0), 10, rows(), {"price", "gtbr_upper", "gtbr_lower"});
        for (int i = 0; i < rows(); ++i) {
            // A slow wave of 8 points up and down, with the bounds 6 above and below it. One turn
            // takes about 94 rows, so the paths are curves, not level lines.
            const double wobble = 8.0 * std::sin(i / 15.0);
            t->values[0][i] = 5000 + wobble;
            t->values[1][i] = 5006 + wobble;
            t->values[2][i] = 4994 + wobble;
        }
        recorded.set(*t);
        feed(5001);
    }
    void feed(double spot) {
        HeatmapFrame f;
        f.spot = spot;
        f.levels = {{"gtbr_upper", spot + 6}, {"gtbr_lower", spot - 6}};
        f.day_paths = recorded.slice();
        chart->set_data(series_at(evenly(T0, 10, rows())), f);
    }
    // Paints the chart at ratio 1 into a fresh image. The image is cleared first because QImage
    // memory starts uninitialised, and stray pixels would upset the comparisons.
    QImage paint() {
        QImage img(chart->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        chart->update();
        detail::CrosshairHostProbe::paint(*chart, p, {chart->width(), chart->height(), 1.0});
        return img;
    }
    // Paints until the surface render the paint started has landed.
    QImage land() {
        // A paint can start a render job, and a later paint can start another, hence the repeated
        // rounds. Events are processed while waiting so that work queued for this thread can run.
        // The 30 s limit ends the wait without failing the test.
        for (int pass = 0; pass < 3; ++pass) {
            paint();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (Probe::state(*chart)._render_job_active && std::chrono::steady_clock::now() < deadline)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return paint();
    }
};

TEST_F(PaintedFixture, HeatmapOverlayStrokesAreKeptUntilTheirPathWidthOrPenChanges) {
    const QImage first = land();
    ASSERT_FALSE(Probe::state(*chart)._image.isNull());
    const auto& strokes = Probe::state(*chart)._path_strokes;
    ASSERT_TRUE(strokes.count("spot_price"));
    ASSERT_FALSE(strokes.at("spot_price").runs.empty());
    // The address of the point buffer tells kept from rebuilt: equal pixels alone could come from
    // strokes prepared anew. constData does not detach, so looking at it leaves the buffer where
    // it is.
    const QPointF* kept = strokes.at("spot_price").runs.front().points.constData();
    EXPECT_EQ(paint(), first);  // an unchanged repaint draws the kept strokes, the same pixels
    EXPECT_EQ(strokes.at("spot_price").runs.front().points.constData(), kept);

    // Each change must show, and the strokes drawn after it must be those a chart without any
    // kept strokes draws.
    const struct {
        const char* what;
        std::function<void(PaintedFixture&)> change;
    } cases[] = {
        {"a new frame moves the path's last point", [](PaintedFixture& f) { f.feed(5006); }},
        {"a narrower chart", [](PaintedFixture& f) { f.chart->resize(420, 800); }},
        {"a wider pen in another colour",
         [](PaintedFixture& f) { Probe::pens(*f.chart)["spot_price"] = QPen(QColor(255, 0, 0), 3); }},
        {"a dotted pen", [](PaintedFixture& f) { Probe::pens(*f.chart)["gtbr_upper"] = QPen(Qt::cyan, 1, Qt::DotLine); }},
        {"a translucent dotted pen (pieces through a layer)",
         [](PaintedFixture& f) { Probe::pens(*f.chart)["gtbr_lower"] = QPen(QColor(0, 255, 0, 120), 2, Qt::DotLine); }},
        {"a taller chart", [](PaintedFixture& f) { f.chart->resize(420, 700); }},
    };
    // The changes add up: the chart stays 420 px wide and the pens stay changed in later cases.
    // The last case alters the height alone, 800 to 700.
    QImage before = first;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(*this);
        const QImage cached = land();
        // With the strokes cleared, the next paint has to prepare them anew, which gives the
        // reference. Comparing it with the cached picture finds strokes that outlived their
        // inputs, and comparing it with the picture before shows that the change was visible at
        // all.
        Probe::state(*chart)._path_strokes.clear();
        const QImage fresh = paint();
        EXPECT_TRUE(fresh.size() != before.size() || fresh != before);
        EXPECT_EQ(cached, fresh);
        before = fresh;
    }
}

// The surface and the dotted grid are kept as device-pixel tiles from the second unchanged paint
// on. A kept tile must composite to exactly the pixels the direct drawing gives, and any change of
// what they depend on must reach the picture.
TEST_F(PaintedFixture, HeatmapOverlayBackdropLayersMatchTheDirectPaintAndFollowEveryChange) {
    double dpr = 1.0;
    const auto paint_at = [&] {
        QImage img(static_cast<int>(chart->width() * dpr), static_cast<int>(chart->height() * dpr),
                   QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::transparent);
        QPainter p(&img);
        chart->update();
        detail::CrosshairHostProbe::paint(*chart, p, {chart->width(), chart->height(), dpr});
        return img;
    };
    const auto drop_layers = [&] {
        Probe::state(*chart)._surface_layer.clear();
        Probe::state(*chart)._grid_layer.clear();
        Probe::state(*chart)._colorbar_layer.clear();
    };
    const QImage first = land();
    ASSERT_FALSE(Probe::state(*chart)._image.isNull());
    EXPECT_EQ(paint(), first);  // builds the tiles
    const auto& st = Probe::state(*chart);
    EXPECT_TRUE(st._surface_layer.built);
    EXPECT_EQ(st._surface_layer.tiles.size(), 1u);
    EXPECT_TRUE(st._grid_layer.built);
    EXPECT_FALSE(st._grid_layer.tiles.empty());
    EXPECT_TRUE(st._colorbar_layer.built);
    EXPECT_EQ(paint(), first);  // composites them

    const struct {
        const char* what;
        std::function<void(PaintedFixture&)> change;
    } cases[] = {
        {"a new frame moves the strike window", [](PaintedFixture& f) { f.feed(5013); }},
        {"a narrower chart", [](PaintedFixture& f) { f.chart->resize(420, 800); }},
        {"a shorter chart", [](PaintedFixture& f) { f.chart->resize(420, 610); }},
        {"another grid colour",
         [](PaintedFixture& f) { Probe::pen_grid(*f.chart) = QPen(QColor(255, 0, 0, 200), 1, Qt::DotLine); }},
        {"a dimmer surface", [](PaintedFixture& f) { Probe::set_luminosity(*f.chart, 0.6); }},
        {"a replay cursor ends the span earlier",
         [](PaintedFixture& f) {
             HeatmapFrame fr;
             fr.spot = 5013;
             fr.levels = {{"gtbr_upper", 5019}, {"gtbr_lower", 5007}};
             // This is column 300 of 400. The day's paths are cut at the same moment, so that they
             // do not run past the cursor.
             fr.snapshot_timestamp = UtcTime::from_seconds(T0 + 10.0 * 300);
             fr.day_paths = f.recorded.up_to(*fr.snapshot_timestamp);
             f.chart->set_data(series_at(evenly(T0, 10, ROWS)), fr);
             Probe::state(*f.chart)._scrub_hot_until = 0.0;  // settled: the smooth draw
         }},
        {"device pixel ratio 2", [](PaintedFixture&) {}},
    };
    QImage before = first;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(*this);
        // The ratio is a local of this test, which the change functions cannot reach, so this case
        // is picked out by its name and its own function does nothing.
        if (std::string_view(c.what) == "device pixel ratio 2") dpr = 2.0;
        // First the render is left to finish, at ratio 1. Then come three paints at the ratio in
        // use: layers are kept from the second unchanged paint on, so the third one composites
        // them.
        land();
        paint_at();
        paint_at();
        const QImage cached = paint_at();
        drop_layers();
        const QImage fresh = paint_at();
        EXPECT_TRUE(fresh.size() != before.size() || fresh != before);
        EXPECT_EQ(cached, fresh);
        before = fresh;
    }
}

TEST_F(PaintedFixture, HeatmapOverlayTagPainterReceivesPixelRowsNeverStrikes) {
    land();
    const auto bounds = chart->px_bounds();
    ASSERT_TRUE(bounds);
    const double top = bounds->top;
    const double bottom = bounds->bottom;
    const auto window = chart->strike_view()->window(Probe::state(*chart)._visual_range);
    ASSERT_TRUE(window);
    const double lo = window->first;
    const double span = std::max(1.0, window->second - window->first);
    SCOPED_TRACE(::testing::Message() << "window " << lo << ".." << window->second);
    // The expected mapping puts the window's low strike on the bottom row and the high one on the
    // top row. For example, with a window from 4980 to 5020 over rows 8 to 728, strike 5000 comes
    // out at 728 - 20 / 40 * 720 = 368. The span of at least 1 keeps an empty window from dividing
    // by zero.
    const auto row_of = [&](double strike) { return bottom - (strike - lo) / span * (bottom - top); };
    const auto in_plot = [&](double y) { return top <= y && y <= bottom; };

    // The chart's own tags keep their strikes (spot, the two GTBR bounds, all near 5000).
    constexpr double inf = std::numeric_limits<double>::infinity();
    // An infinite window returns the tags whether in view or not. Their positions are strikes near
    // 5000, while the chart is 800 px tall, so a strike passed on as a pixel row could not go
    // unnoticed.
    const std::vector<LevelTag> strikes = Probe::axis_tags(*chart, -inf, inf, true);
    ASSERT_EQ(strikes.size(), 3u);
    for (const LevelTag& t : strikes) EXPECT_GT(t.pos, 4900.0);

    const HeatmapTagRows& got = Probe::tag_rows(*chart);
    // place: the tags in view, each at its strike's pixel row
    ASSERT_EQ(got.rows.size(), strikes.size());
    for (std::size_t i = 0; i < got.rows.size(); ++i) {
        EXPECT_EQ(got.rows[i].label, strikes[i].label);
        EXPECT_NEAR(got.rows[i].pos, row_of(strikes[i].pos), 1e-9);
        EXPECT_TRUE(in_plot(got.rows[i].pos)) << got.rows[i].pos;
    }
    // paint_side and covers: what placement kept, in pixel rows
    ASSERT_EQ(got.placed.kept.size(), strikes.size());
    ASSERT_EQ(got.placed.centers.size(), strikes.size());
    for (std::size_t i = 0; i < got.placed.kept.size(); ++i) {
        EXPECT_TRUE(in_plot(got.placed.kept[i].pos)) << got.placed.kept[i].pos;
        EXPECT_TRUE(in_plot(got.placed.centers[i])) << got.placed.centers[i];
    }
    // paint_ranges: the GTBR band between its two tags' rows
    ASSERT_EQ(got.spans.size(), 1u);
    // Pixel rows grow downwards, so the smaller row belongs to the upper bound.
    const std::pair<double, double> band = std::minmax(got.spans[0].y_a, got.spans[0].y_b);
    EXPECT_NEAR(band.first, row_of(Probe::state(*chart)._levels.at("gtbr_upper")), 1e-9);
    EXPECT_NEAR(band.second, row_of(Probe::state(*chart)._levels.at("gtbr_lower")), 1e-9);
}

// A day of many more columns than the plot is wide, scrubbed: the cursor drag samples the
// surface nearest-neighbour, drawn from the columns the engine picks, pixel for pixel its own.
struct WideDayFixture : PaintedFixture {
    // A chart 500 px wide gets 2400 columns, nearly five for each pixel.
    int rows() const override { return 2400; }
};

TEST_F(WideDayFixture, HeatmapOverlayScrubbedSurfaceDrawnFromPicksEqualsTheDirectDraw) {
    land();
    HeatmapFrame fr;
    fr.spot = 5001;
    // The cursor is at column 1500, which still leaves more than three columns per pixel, so
    // columns have to be picked.
    fr.snapshot_timestamp = UtcTime::from_seconds(T0 + 10.0 * 1500);
    fr.day_paths = recorded.up_to(*fr.snapshot_timestamp);
    chart->set_data(series_at(evenly(T0, 10, rows())), fr);
    auto& st = Probe::state(*chart);
    const auto scrub_paint = [&](bool detour) {
        // An endless hot period keeps the chart in its drag drawing for both paints. The kept
        // surface layer is cleared so that the paint really draws the surface, and detour selects
        // the picked columns or the direct draw.
        st._scrub_hot_until = std::numeric_limits<double>::infinity();  // the drag holds on
        st._surface_layer.clear();
        detail::WideImageDrawProbe::set_detour(st._surface_draw, detour);
        return paint();
    };
    const QImage picked = scrub_paint(true);
    // Without the two last_picked checks the pictures could be equal simply because both paints
    // went the same way.
    EXPECT_TRUE(detail::WideImageDrawProbe::last_picked(st._surface_draw));
    const QImage direct = scrub_paint(false);
    EXPECT_FALSE(detail::WideImageDrawProbe::last_picked(st._surface_draw));
    EXPECT_EQ(picked, direct);
}

}  // namespace
}  // namespace pelko
