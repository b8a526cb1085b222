/*
 * Checks how the charm projection surface is laid out and when it is refused. The first tests
 * drive the strike grid, the time grid and the spot snapping on their own, each from a table of
 * small inputs. The fixture tests then run the whole computation on a synthetic chain and compare
 * it with the engine called directly on those same two grids, so the grid tests are the ground the
 * surface test stands on. The last test goes through the curve job and checks which switches let a
 * projection be made.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/charm_projection.h"
#include "analytics/curve_job.h"
#include "analytics/option_chain_fixture.h"
#include "support/log_capture.h"
#include "core/market_time.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
using Grid = std::vector<double>;

// An absent step and a step of 0.0 both mean the distinct known strikes, sorted. With a real step
// the rows are its multiples inside the chain's range: 101 to 111 by 5 gives 105 and 110.
TEST(CharmProjectionGrid, RowsWithAndWithoutTheChainsStep) {
    struct Case {
        Grid strikes;
        std::optional<double> step;
        Grid grid;
    };
    const Case cases[] = {
        // No detected step (too few strikes to tell): the distinct strikes, ascending.
        {{100, 105, 110, 120}, std::nullopt, {100, 105, 110, 120}},
        {{101, 106, 111}, std::nullopt, {101, 106, 111}},
        {{100, 105, 112.5}, std::nullopt, {100, 105, 112.5}},
        {{110, NaN, 100, 105, 100}, std::nullopt, {100, 105, 110}},
        // A step: multiples of it, gaps filled, off-grid strikes without a row of their own.
        {{100, 105, 110, 120}, 5.0, {100, 105, 110, 115, 120}},
        {{101, 106, 111}, 5.0, {105, 110}},
        {{100, 105, 112.5}, 5.0, {100, 105, 110}},  // 2.5 steps to the top: the even count
        {{0.3, 0.1, 0.2}, 0.1, {0.1, 0.2, 0.3}},
        {{100, 105}, 0.0, {100, 105}},
        {{NaN}, 5.0, {}},
        {{}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.strikes));
        // The comparison is exact. In doubles 3 * 0.1 is 0.30000000000000004, so the 0.1 row
        // passes only when the grid holds the value nearest 0.3.
        EXPECT_EQ(charm_projection_grid(c.strikes, c.step), c.grid);
    }
}

// Columns lie 300 seconds apart and are counted back from the close, so a left edge that is off
// the grid moves earlier. 601 seconds before the close becomes 900, which makes 900 / 300 + 1 = 4
// columns, and a full day makes 86400 / 300 + 1 = 289.
TEST(CharmProjectionGrid, ColumnsAnchoredOnTheClose) {
    const double close = 1'800'000'000.0;  // any close; the grid only counts seconds to it
    struct Case {
        double ref;
        std::optional<double> hint;
        std::size_t columns;  // 0: no projection
        double first;
    };
    const Case cases[] = {
        {close - 600, std::nullopt, 3, close - 600},
        {close - 601, std::nullopt, 4, close - 900},
        {close - 600, close - 60, 3, close - 600},           // a hint after the reference is ignored
        {close - 600, close - 1000, 5, close - 1200},        // the hint is the left edge
        {close - 3600, close - 200'000, 289, close - 86400},  // never more than a day back
        {close - 86401, std::nullopt, 0, 0},                  // reference more than a day before
        {close + 60, std::nullopt, 0, 0},                     // the close has passed
        {close + 60, close - 250, 2, close - 300},            // ... but the hint lies before it
        {close, std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref - close);
        const ProjectionTimeGrid g = projection_time_grid(c.ref, close, c.hint);
        ASSERT_EQ(g.epochs.size(), c.columns);
        ASSERT_EQ(g.ttms.size(), c.columns);
        // The checks below read front() and back(), which are undefined on an empty vector.
        if (c.columns == 0) continue;
        EXPECT_EQ(g.epochs.front(), c.first);
        EXPECT_EQ(g.epochs.back(), close);
        // No time is left in the last column, so it carries the floor instead of zero.
        EXPECT_EQ(g.ttms.back(), TTM_FLOOR_YEARS);
        EXPECT_DOUBLE_EQ(g.ttms.front(), (close - c.first) / SECONDS_PER_YEAR);
        // Whole seconds of this size are exact in a double, so the spacing can be compared without
        // a tolerance.
        for (std::size_t i = 1; i < g.epochs.size(); ++i) EXPECT_EQ(g.epochs[i] - g.epochs[i - 1], 300.0);
    }
}

// 5987.5 / 5 is 1197.5 and goes up to 1198, while 5982.5 / 5 is 1196.5 and goes down to 1196. A
// zero step leaves the spot as it is.
TEST(CharmProjectionGrid, SpotSnapsToTheStepHalvesToEven) {
    const std::pair<double, double> cases[] = {{5987.4, 5985}, {5987.6, 5990}, {5987.5, 5990}, {5982.5, 5980}};
    for (auto [spot, snapped] : cases) EXPECT_EQ(snap_projection_spot(spot, 5.0), snapped) << spot;
    EXPECT_EQ(snap_projection_spot(5987.4, 0.0), 5987.4);
    EXPECT_EQ(snap_projection_spot(0.0, 5.0), 0.0);
}

// 2026-12-28 is a Monday; the plain US session closes it at 16:00 New York (21:00 UTC).
const double CLOSE_EPOCH = static_cast<double>(days_from_civil(2026, 12, 28)) * 86400.0 + 21 * 3600.0;

struct CharmProjectionJob : ::testing::Test {
    StrikeTable chain = test::option_chain(41, 6000.0, 5.0);
    CharmProfile settings{0.04, 0.01, 0.5, 50};  // its own ttm must play no part
    // Builds a fresh set on each call, so a test can change one field without touching the others.
    CharmProjectionParams params() const {
        CharmProjectionParams p;
        p.projection_step = 5.0;
        p.data_strike_step = 5.0;
        // Floored, this is 3600 seconds before the close, hence the 3600 / 300 + 1 = 13 columns
        // expected below.
        p.base_epoch = CLOSE_EPOCH - 3600 + 37.9;  // floored to the minute
        p.expiration = "20261228";
        return p;
    }
};

TEST_F(CharmProjectionJob, SurfaceIsTheEnginesMatrixOnTheTwoGrids) {
    // 6003.1 / 5 is 1200.62, which rounds to 1201 and snaps the spot to 6005.
    const CharmProjection p = compute_charm_projection(&chain, 6003.1, settings, params());
    ASSERT_EQ(p.epochs.size(), 13u);
    EXPECT_EQ(p.epochs.back(), CLOSE_EPOCH);
    EXPECT_EQ(p.spot, 6005.0);
    EXPECT_EQ(p.grid, charm_projection_grid(chain.column("strike"), 5.0));
    const ProjectionTimeGrid times = projection_time_grid(CLOSE_EPOCH - 3600, CLOSE_EPOCH, std::nullopt);
    // The engine gets a time to expiry of 1.0 where the fixture's settings hold 0.5. Equal
    // matrices show that the times come from the grid alone.
    const auto engine = CharmProfile(0.04, 0.01, 1.0, 50).calculate_projection_matrix(chain, 6005.0, times.ttms, p.grid);
    ASSERT_TRUE(engine.has_value());
    EXPECT_EQ(p.matrix.values, engine->values);
    EXPECT_EQ(p.matrix.rows, 13u);
    EXPECT_EQ(p.matrix.cols, p.grid.size());
}

TEST_F(CharmProjectionJob, ReferenceTimeFallsBackToTheWallClock) {
    // A base epoch of 0.0 counts as absent, just like an unset one.
    for (std::optional<double> base : {std::optional<double>(), std::optional<double>(0.0)}) {
        CharmProjectionParams p = params();
        p.base_epoch = base;
        // The injected clock keeps the result independent of when the test runs. Floored to the
        // minute it reads 1200 seconds before the close, which gives 5 columns.
        p.wall_clock = [] { return UtcTime::from_seconds(CLOSE_EPOCH - 1200 + 59.5); };
        const CharmProjection s = compute_charm_projection(&chain, 6000.0, settings, p);
        ASSERT_EQ(s.epochs.size(), 5u);
        EXPECT_EQ(s.epochs.front(), CLOSE_EPOCH - 1200);
    }
}

TEST_F(CharmProjectionJob, RefusalsGiveAnEmptySurface) {
    test::LogCapture logs;
    StrikeTable no_oi = chain;
    // Zero on one side and NaN on the other leave the chain without any usable open interest.
    no_oi.set_column("call_oi", 0.0);
    no_oi.set_column("put_oi", NaN);
    EXPECT_TRUE(compute_charm_projection(&no_oi, 6000.0, settings, params()).empty());
    EXPECT_TRUE(compute_charm_projection(nullptr, 6000.0, settings, params()).empty());
    CharmProjectionParams early = params();
    early.base_epoch = CLOSE_EPOCH - 26 * 3600;  // 14:00 for an expiry closing at 16:00 the next day
    EXPECT_TRUE(compute_charm_projection(&chain, 6000.0, settings, early).empty());
    // Must be read before the malformed expiration below, which does log an error. The three
    // refusals above are ordinary conditions and stay quiet.
    EXPECT_EQ(logs.count("Charm projection error"), 0);

    CharmProjectionParams bad = params();
    bad.expiration = "2026-12-28";
    EXPECT_TRUE(compute_charm_projection(&chain, 6000.0, settings, bad).empty());
    EXPECT_TRUE(logs.contains("[DATA] Charm projection error: ", "ERROR")) << logs.dump();
}

TEST_F(CharmProjectionJob, JobComputesTheProjectionOnlyWhenAskedAndTimeIsLeft) {
    CurveJobInput input;
    input.options_data = share(chain);
    input.spot_price = 6000.0;
    input.calculators = CurveCalculators::for_multiplier(50);
    input.projection = params();
    struct Case {
        bool compute_proj, charm_open;
        double ttm;
        bool expected;
    };
    // Only the first row has both switches on and time left; each other row turns off just one of
    // the three.
    for (const Case& c : {Case{true, true, 0.001, true}, Case{true, true, 0.0, false}, Case{true, false, 0.001, false},
                          Case{false, true, 0.001, false}}) {
        input.compute_proj = c.compute_proj;
        input.charm_open = c.charm_open;
        input.ttm = c.ttm;
        const CurvePayload p = compute_curves_blocking(input);
        EXPECT_EQ(p.projection != nullptr, c.expected);
        EXPECT_EQ(p.bundle, nullptr);
        if (p.projection) {
            // A ttm of 0.001 years is nearly nine hours, yet the surface covers one hour. The
            // job's ttm decides whether to project, and the params' base epoch decides the
            // columns.
            EXPECT_EQ(p.projection->epochs.size(), 13u);
        }
    }
}

}  // namespace
}  // namespace pelko
