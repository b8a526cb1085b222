#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "analytics/charm_curve.h"
#include "analytics/charm_profile.h"
#include "analytics/option_chain_fixture.h"
#include "analytics/profile_window_case.h"

namespace pelko {
namespace {

using test::oi_ladder;

double mixed(double k) { return std::fmod(k, 100.0) == 0.0 ? 800.0 : -350.0; }

TEST(CharmProfile, WindowCases) {
    const test::ProfileWindowCase cases[] = {
        {5000, 4000, 6000, 50, {}, PriceRange{4500, 5500}},
        {400, 300, 700, 10, {}, PriceRange{360, 440}},  // 10 %, no floor in points
        {6000, 5000, 5400, 50, {}, {}},                  // the window misses the chain
        // An explicit range is used as given, even beyond the chain; one of no width gives nothing.
        {5500, 5000, 6000, 50, PriceRange{4000, 7000}, PriceRange{4000, 7000}},
        {5500, 5000, 6000, 50, PriceRange{5000, 5000}, {}},
    };
    for (const auto& c : cases) {
        const StrikeTable chain = oi_ladder(c.lo, c.hi, c.step, mixed);
        test::expect_window(CharmProfile().calculate_curve(chain, c.spot, c.range), c);
    }
}

TEST(CharmProfile, EmptyRecordCases) {
    CharmProfile cp;
    const StrikeTable t = oi_ladder(4000, 6000, 50, mixed);
    EXPECT_TRUE(cp.calculate_curve(t, 0.0).empty());
    EXPECT_EQ(cp.calculate_curve(t, 0.0).spot_price, 0.0);
    EXPECT_TRUE(cp.calculate_curve_at(&t, 5000, 0.0).empty());
    StrikeTable no_call = StrikeTable::from_strikes({4900, 5100});
    no_call.set_column("put_oi", 1.0);
    EXPECT_TRUE(cp.calculate_curve(no_call, 5000).empty());
    EXPECT_FALSE(cp.calculate_projection_matrix(no_call, 5000, std::vector<double>{0.001}, std::vector<double>{5000})
                     .has_value());
}

TEST(CharmProfile, ProfileMatchesTheStrikeCurveSummed) {
    const StrikeTable t = oi_ladder(4800, 5200, 10, mixed);
    CharmProfile cp;
    cp.ttm = 3.0 / 365.0;
    const ExposureCurve d = cp.calculate_curve(t, 5000);
    ASSERT_EQ(d.strikes.size(), 200u);
    for (std::size_t j : {0u, 99u, 150u, 199u}) {
        const ExposureCurve bars = CharmCurve(0.05, 0.0, 3.0 / 365.0).calculate_curve(t, d.strikes[j]);
        double sum = 0.0;
        for (double v : bars.values) sum += v;
        EXPECT_NEAR(d.values[j], sum, 1e-7 * std::max(1.0, std::fabs(sum))) << j;
    }
    EXPECT_NEAR(*d.net_at_spot, d.values[99] + (d.values[100] - d.values[99]) *
                                                            (5000 - d.strikes[99]) / (d.strikes[100] - d.strikes[99]),
                1e-6 * std::fabs(*d.net_at_spot) + 1e-9);
}

TEST(CharmProfile, ProjectionWindowIsWidenedByTheGrid) {
    // Profile of spot 6000 on 5000..5400 has no window; the projection's grid widens it.
    const StrikeTable t = oi_ladder(5000, 5400, 50, mixed);
    const std::vector<double> grid = {5000, 5200, 5400};
    const auto m = CharmProfile().calculate_projection_matrix(t, 6000, std::vector<double>{0.01}, grid);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->rows, 1u);
    EXPECT_EQ(m->cols, 3u);
    // The scan covers 5000..5400, so each grid level matches the profile over that range.
    const ExposureCurve p = CharmProfile(0.05, 0.0, 0.01).calculate_curve(t, 6000, PriceRange{5000, 5400});
    EXPECT_NEAR(m->at(0, 0), p.values.front(), 1e-4 * std::fabs(p.values.front()) + 1e-3);
    EXPECT_NEAR(m->at(0, 2), p.values.back(), 1e-4 * std::fabs(p.values.back()) + 1e-3);
}

TEST(CharmProfile, ProjectionAgreesWithTheProfileInSinglePrecision) {
    // The grid is the scan itself (the window is widened to the grid's 4000..6000), so every
    // column must equal the double-precision profile over the same prices.
    const StrikeTable t = oi_ladder(4000, 6000, 5, mixed);
    std::vector<double> grid;
    for (int j = 0; j < 200; ++j) grid.push_back(4000.0 + j * (2000.0 / 199.0));
    grid.back() = 6000.0;
    // Unsorted times, one of exactly 0, one at the 8.64 s floor where the lobes are narrowest.
    const std::vector<double> times = {2.0 / 365.0, 0.0, 0.1 / 365.0, 2.73972602739726e-07, 1.0 / 365.0 / 24.0};
    const auto m = CharmProfile().calculate_projection_matrix(t, 5000, times, grid);
    ASSERT_TRUE(m.has_value());
    ASSERT_EQ(m->rows, times.size());
    ASSERT_EQ(m->cols, grid.size());
    for (double v : m->row(1)) EXPECT_EQ(v, 0.0);
    for (std::size_t r : {0u, 2u, 3u, 4u}) {
        const ExposureCurve p = CharmProfile(0.05, 0.0, times[r]).calculate_curve(t, 5000, PriceRange{4000, 6000});
        double scale = 0.0;
        for (double v : p.values) scale = std::max(scale, std::fabs(v));
        ASSERT_GT(scale, 0.0);
        for (std::size_t g = 0; g < grid.size(); ++g) {
            ASSERT_NEAR(m->at(r, g), p.values[g], 1e-4 * scale) << "row " << r << " level " << grid[g];
        }
    }
}

TEST(CharmProfile, ProjectionEdgeCases) {
    CharmProfile cp;
    const StrikeTable t = oi_ladder(4000, 6000, 50, mixed);
    EXPECT_FALSE(cp.calculate_projection_matrix(t, 5000, std::vector<double>{}, std::vector<double>{5000}).has_value());
    EXPECT_FALSE(cp.calculate_projection_matrix(t, 0.0, std::vector<double>{0.01}, std::vector<double>{5000}).has_value());
    // No grid: the spot's own window, m rows of nothing.
    const auto no_grid = cp.calculate_projection_matrix(t, 5000, std::vector<double>{0.01, 0.02}, std::vector<double>{});
    ASSERT_TRUE(no_grid.has_value());
    EXPECT_EQ(no_grid->rows, 2u);
    EXPECT_EQ(no_grid->cols, 0u);
    EXPECT_FALSE(cp.calculate_projection_matrix(oi_ladder(5000, 5400, 50, mixed), 6000, std::vector<double>{0.01},
                                                std::vector<double>{})
                     .has_value());
    // A grid level outside the chain (so outside the window) is 0.0; columns keep the grid's order.
    const std::vector<double> grid = {5010, 3900, 4990};
    const auto m = cp.calculate_projection_matrix(t, 5000, std::vector<double>{0.5 / 365.0}, grid);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->at(0, 1), 0.0);
    EXPECT_NE(m->at(0, 0), 0.0);
    EXPECT_NE(m->at(0, 0), m->at(0, 2));
    // No net open interest anywhere: zeros.
    const auto flat = cp.calculate_projection_matrix(oi_ladder(4000, 6000, 50, [](double) { return 0.0; }), 5000,
                                                     std::vector<double>{0.01}, std::vector<double>{4500, 5000});
    ASSERT_TRUE(flat.has_value());
    for (double v : flat->values) EXPECT_EQ(v, 0.0);
}

TEST(CharmProfile, ScanBounds) {
    const std::vector<double> strikes = {4000, 6000};
    EXPECT_EQ(_scan_bounds(5000, strikes), (PriceRange{4500, 5500}));
    EXPECT_EQ(_scan_bounds(5000, strikes, PriceRange{4000, 6000}), (PriceRange{4000, 6000}));
    EXPECT_EQ(_scan_bounds(5000, strikes, PriceRange{4800, 5200}), (PriceRange{4500, 5500}));  // never narrowed
    EXPECT_FALSE(_scan_bounds(5000, std::vector<double>{}).has_value());
    EXPECT_FALSE(_scan_bounds(5000, std::vector<double>{5000}).has_value());
}

}  // namespace
}  // namespace pelko
