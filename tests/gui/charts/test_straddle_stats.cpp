// The past-only IV readings and the prepared day behind the straddle chart.
#include "gui/charts/straddle_stats.h"

#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace pelko {
namespace {

using Points = std::vector<std::pair<double, double>>;
using Series = std::vector<StraddleSeriesPoint>;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------- TrailingMean

TEST(TrailingMean, FirstPushIsTheValueItself) {
    detail::TrailingMean m(60.0, 300.0);
    EXPECT_DOUBLE_EQ(m.push(100.0, 7.25), 7.25);
}

TEST(TrailingMean, WindowAndHoleBoundaries) {
    struct Case {
        double window, gap, t_old, t_new;
        double expected;  // mean after pushing 1.0 at t_old and 3.0 at t_new
    };
    const Case cases[] = {
        {60.0, 300.0, 0.0, 60.0, 2.0},     // exactly one window old: still in
        {60.0, 300.0, 0.0, 60.5, 3.0},     // 60.5 s old: out
        {1800.0, 300.0, 0.0, 300.0, 2.0},  // a hole of exactly the gap keeps the run
        {1800.0, 300.0, 0.0, 300.5, 3.0},  // a longer hole starts over
    };
    for (const Case& c : cases) {
        detail::TrailingMean m(c.window, c.gap);
        m.push(c.t_old, 1.0);
        EXPECT_DOUBLE_EQ(m.push(c.t_new, 3.0), c.expected) << c.window << " " << c.t_new;
    }
}

TEST(TrailingMean, WholeSeriesFormWithoutGapNeverRestarts) {
    const Points pts{{0.0, 2.0}, {10.0, 4.0}, {5000.0, 6.0}};
    const auto out = trailing_mean(pts, 1e9);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_DOUBLE_EQ(out[2].second, 4.0);
    EXPECT_DOUBLE_EQ(trailing_mean(pts, 1e9, 300.0)[2].second, 6.0);
}

// ---------------------------------------------------------------- RollingZ

TEST(RollingZ, WarmupSettlingAndHole) {
    detail::RollingZ z(1800.0, 300.0, 300.0, 0.1);
    // A wobbling series, one point every 10 s.
    auto value = [](double t) { return 20.0 + std::sin(t / 40.0); };
    for (double t = 0.0; t < 300.0; t += 10.0) {
        const auto [score, settling] = z.push(t, value(t));
        EXPECT_FALSE(score) << t;
        EXPECT_TRUE(settling) << t;
    }
    const auto at300 = z.push(300.0, value(300.0));
    EXPECT_TRUE(at300.first);
    EXPECT_TRUE(at300.second);
    for (double t = 310.0; t < 1800.0; t += 10.0) EXPECT_TRUE(z.push(t, value(t)).second) << t;
    const auto at1800 = z.push(1800.0, value(1800.0));
    EXPECT_TRUE(at1800.first);
    EXPECT_FALSE(at1800.second);
    const auto after_hole = z.push(2100.5, value(2100.5));
    EXPECT_FALSE(after_hole.first);
    EXPECT_TRUE(after_hole.second);
}

TEST(RollingZ, FlatWindowsAndTheDeviationFloor) {
    detail::RollingZ flat(1800.0, 0.0, 300.0, 0.1);
    for (double t = 0.0; t < 600.0; t += 10.0) EXPECT_FALSE(flat.push(t, 15.0).first);

    // Deviation 0.01 lies below the floor: the score divides by 0.1.
    detail::RollingZ floored(1800.0, 0.0, 300.0, 0.1);
    floored.push(0.0, 10.0);
    const auto z = floored.push(10.0, 10.02);  // mean 10.01, population deviation 0.01
    ASSERT_TRUE(z.first);
    EXPECT_NEAR(*z.first, 0.01 / 0.1, 1e-9);
}

TEST(RollingZ, ThePointIsInItsOwnWindow) {
    detail::RollingZ z(1800.0, 0.0, 300.0, 0.0);
    const auto first = z.push(0.0, 1.0);
    EXPECT_FALSE(first.first);
    EXPECT_TRUE(first.second);
    const auto second = z.push(10.0, 3.0);
    ASSERT_TRUE(second.first);
    EXPECT_DOUBLE_EQ(*second.first, 1.0);
    EXPECT_TRUE(second.second);
}

TEST(RollingZ, WholeSeriesFormWithDefaultGapNeverRestarts) {
    const Points pts{{0.0, 1.0}, {100000.0, 3.0}};
    const auto [zs, settling] = rolling_zscores(pts, 1e9, 0.0);
    ASSERT_TRUE(zs[1]);
    EXPECT_DOUBLE_EQ(*zs[1], 1.0);
    const auto [zs_gap, settling_gap] = rolling_zscores(pts, 1e9, 0.0, 300.0);
    EXPECT_FALSE(zs_gap[1]);
}

// ---------------------------------------------------------------- SpeedScore

TEST(SpeedScore, NothingUntilTheWarmupEnds) {
    detail::SpeedScore s(StraddleParams{});
    for (int t = 0; t < 1800; t += 5) EXPECT_FALSE(s.push(t, 20.0 + 0.01 * (t % 7))) << t;
    EXPECT_TRUE(s.push(1800.0, 20.0));
}

TEST(SpeedScore, AnchorAndMaturingAreInclusive) {
    StraddleParams c;
    c.SPEED_WARMUP_S = 0.0;
    detail::SpeedScore s(c);
    EXPECT_FALSE(s.push(0.0, 10.0));
    // Exactly one lookback later: the first point is the anchor; no typical move exists yet.
    EXPECT_FALSE(s.push(300.0, 11.0));
    // The move that ended at 300 matures exactly 300 s later and counts uncapped: typical is
    // sqrt(1 + 0.01).
    const auto score = s.push(600.0, 13.0);
    ASSERT_TRUE(score);
    EXPECT_DOUBLE_EQ(*score, 2.0 / std::sqrt(1.0 + 0.010000000000000002));
}

TEST(SpeedScore, AJumpCountsAtMostFourTypicalMoves) {
    StraddleParams c;
    c.SPEED_WARMUP_S = 0.0;
    c.SPEED_FLOOR = 0.0;
    detail::SpeedScore s(c);
    s.push(0.0, 0.0);
    s.push(300.0, 1.0);    // move 1, judged without a typical: counts uncapped
    s.push(600.0, 2.0);    // typical 1 (the first move matured): move 1
    s.push(900.0, 12.0);   // move 10 judged against typical 1, counts as 4
    // At 1200 the moves ending at 600 and 900 have matured; the latest counted is the one at 900.
    const double d = std::exp(-300.0 / 3600.0);
    const double ss = (1.0 * d + 1.0) * d + 16.0;
    const double ww = (1.0 * d + 1.0) * d + 1.0;
    const auto score = s.push(1200.0, 13.0);  // move 1
    ASSERT_TRUE(score);
    EXPECT_NEAR(*score, 1.0 / std::sqrt(ss / ww), 1e-12);
}

TEST(SpeedScore, NoMoveAcrossAHoleAndTheWarmupStartsAgain) {
    detail::SpeedScore s(StraddleParams{});
    for (int t = 0; t <= 2400; t += 10) s.push(t, 20.0 + 0.05 * std::sin(t / 30.0));
    EXPECT_TRUE(s.push(2410.0, 20.0));
    // 300.5 s hole: new run; nothing for the first lookback nor until 1800 s into the run.
    for (double t = 2710.5; t < 2710.5 + 1800.0; t += 10.0) EXPECT_FALSE(s.push(t, 30.0 + 0.05 * std::sin(t))) << t;
    EXPECT_TRUE(s.push(2710.5 + 1800.0, 30.0));
}

TEST(SpeedScore, WholeSeriesFormKeepsTheLaterScoreOfAnEpoch) {
    StraddleParams c;
    c.SPEED_WARMUP_S = 0.0;
    const Points pts{{0.0, 10.0}, {300.0, 11.0}, {600.0, 12.0}, {600.0, 14.0}};
    const auto out = speed_scores(pts, c);
    ASSERT_EQ(out.size(), 3u);
    ASSERT_TRUE(out.at(600.0));
    detail::SpeedScore s(c);
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) s.push(pts[i].first, pts[i].second);
    EXPECT_EQ(out.at(600.0), s.push(600.0, 14.0));
}

// ---------------------------------------------------------------- resuming

// A wobbling IV day on a 1 s grid with holes, some unpriced frames and repeated epochs.
Series random_day(std::mt19937& rng, int n) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Series out;
    double t = 1'767'000'000.0;
    double iv = 0.15;
    for (int i = 0; i < n; ++i) {
        const double r = u(rng);
        if (r < 0.01) t += 301.0 + 400.0 * u(rng);  // a hole
        else if (r > 0.02) t += 1.0 + (u(rng) < 0.2 ? 1.0 : 0.0);
        iv = std::max(0.03, iv + (u(rng) - 0.5) * 0.002);
        std::optional<double> atm = iv;
        if (u(rng) < 0.05) atm.reset();
        else if (u(rng) < 0.01) atm = 0.01;
        out.emplace_back(t, 12.0 - 0.0001 * i + u(rng), atm);
    }
    return out;
}

// Every array and map of two prepared days agrees, NaN equal to NaN.
void expect_same_readings(const detail::Readings& a, const detail::Readings& b) {
    auto same = [](std::span<const double> x, std::span<const double> y, const char* what) {
        ASSERT_EQ(x.size(), y.size()) << what;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (std::isnan(x[i]) && std::isnan(y[i])) continue;
            ASSERT_EQ(x[i], y[i]) << what << " at " << i;
        }
    };
    same(a.price_t(), b.price_t(), "price_t");
    same(a.price_v(), b.price_v(), "price_v");
    same(a.z_p(), b.z_p(), "z_p");
    same(a.iv_t(), b.iv_t(), "iv_t");
    same(a.iv_v(), b.iv_v(), "iv_v");
    same(a.zs(), b.zs(), "zs");
    same(a.speed_of_point(), b.speed_of_point(), "speed of point");
    same(a.speed(), b.speed(), "speed");
    ASSERT_TRUE(std::equal(a.settling().begin(), a.settling().end(), b.settling().begin(), b.settling().end()));
    EXPECT_EQ(a.fed(), b.fed());
}

detail::Readings rebuilt(const Series& s) {
    detail::Readings r;
    r.feed(s);
    return r;
}

TEST(StraddleStats, FeedingInTwoPiecesEqualsFeedingWhole) {
    std::mt19937 rng(7);
    const Series day = random_day(rng, 6000);
    for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{1777}, std::size_t{5999}}) {
        detail::Readings r;
        r.feed(Series(day.begin(), day.begin() + static_cast<std::ptrdiff_t>(cut)));
        ASSERT_TRUE(r.extends_to(day));
        r.feed(day);
        expect_same_readings(r, rebuilt(day));
    }
}

TEST(StraddleStats, AReplacedLastPointEqualsARebuild) {
    // Property: grow a day point by point; between commits the last point is replaced several
    // times (possibly by a point at the same epoch, a later one, one without IV, or one with an
    // appended point after it). The record taken in through the checkpoint equals a fresh
    // preparation of the same series at every step.
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        const Series base = random_day(rng, 2500);
        Series live;
        std::shared_ptr<detail::Readings> r;
        int replaced = 0;
        for (std::size_t i = 0; i < base.size(); ++i) {
            StraddleSeriesPoint next = base[i];
            if (!live.empty()) std::get<0>(next) = std::max(std::get<0>(next), std::get<0>(live.back()));
            live.push_back(next);
            detail::prepare_readings(r, live, StraddleParams{});
            const int replacements = live.size() < 2 ? 0 : static_cast<int>(u(rng) * 3.0);
            for (int k = 0; k < replacements; ++k) {
                auto& [t, straddle, iv] = live.back();
                if (u(rng) < 0.3) t += 1.0;
                straddle += u(rng) - 0.5;
                if (u(rng) < 0.2) iv.reset();
                else iv = 0.03 + 0.3 * u(rng);
                if (u(rng) < 0.1) live.emplace_back(t + 1.0, straddle, iv);
                const auto how = detail::prepare_readings(r, live, StraddleParams{});
                if (how == detail::Preparation::Replaced) ++replaced;
                ASSERT_NE(how, detail::Preparation::Rebuilt) << "seed " << seed << " at " << i;
            }
            if (i % 97 == 0 || i + 1 == base.size()) {
                expect_same_readings(*r, rebuilt(live));
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
        EXPECT_GT(replaced, 500);
    }
}

TEST(StraddleStats, ExtensionReplacementAndRebuildAreTold) {
    const Series s{{100.0, 10.0, 0.2}, {101.0, 10.1, 0.21}, {102.0, 10.2, 0.22}};
    std::shared_ptr<detail::Readings> r;
    EXPECT_EQ(detail::prepare_readings(r, Series(s.begin(), s.begin() + 2), {}), detail::Preparation::Rebuilt);
    const auto* first = r.get();
    EXPECT_EQ(detail::prepare_readings(r, s, {}), detail::Preparation::Extended);
    EXPECT_EQ(r.get(), first);
    EXPECT_EQ(r->fed(), 3u);

    Series same_epoch = s;
    same_epoch.emplace_back(102.0, 10.3, 0.23);  // a new point at the last epoch extends
    EXPECT_EQ(detail::prepare_readings(r, same_epoch, {}), detail::Preparation::Extended);

    Series earlier = same_epoch;
    earlier.emplace_back(101.5, 10.4, 0.24);  // a point earlier than the last: prepared again, sorted
    EXPECT_EQ(detail::prepare_readings(r, earlier, {}), detail::Preparation::Rebuilt);
    EXPECT_NE(r.get(), first);
    const std::vector<double> want{100.0, 101.0, 101.5, 102.0, 102.0};
    EXPECT_TRUE(std::equal(r->price_t().begin(), r->price_t().end(), want.begin(), want.end()));
    EXPECT_EQ(std::get<0>(earlier.back()), 101.5);  // the series keeps its own order

    // A shorter series or another first point: prepared again.
    EXPECT_EQ(detail::prepare_readings(r, Series(s.begin(), s.begin() + 2), {}), detail::Preparation::Rebuilt);
    Series other = s;
    std::get<1>(other[0]) = 9.0;
    EXPECT_EQ(detail::prepare_readings(r, other, {}), detail::Preparation::Rebuilt);
}

TEST(StraddleStats, OutOfOrderSeriesIsFedInStableEpochOrder) {
    const Series s{{103.0, 1.0, 0.2}, {101.0, 2.0, 0.2}, {103.0, 3.0, 0.2}, {102.0, 4.0, std::nullopt}};
    std::shared_ptr<detail::Readings> r;
    detail::prepare_readings(r, s, {});
    const std::vector<double> vs{2.0, 4.0, 1.0, 3.0};
    EXPECT_TRUE(std::equal(r->price_v().begin(), r->price_v().end(), vs.begin(), vs.end()));
    EXPECT_EQ(r->price_at(103.0), 3.0);
}

TEST(StraddleStats, UnpricedIvGivesAStraddleReadingAlone) {
    const std::optional<double> unpriced[] = {std::nullopt, NaN, Inf, 0.0, 0.0199};
    for (const auto& iv : unpriced) {
        detail::Readings r;
        r.feed(Series{{100.0, 5.0, iv}});
        EXPECT_EQ(r.price_t().size(), 1u);
        EXPECT_TRUE(std::isnan(r.z_p()[0]));
        EXPECT_TRUE(r.iv_t().empty());
        EXPECT_TRUE(r.speed().empty());
        EXPECT_FALSE(r.iv_at(100.0));
        EXPECT_FALSE(r.has_iv_z(100.0));
    }
    detail::Readings priced;
    priced.feed(Series{{100.0, 5.0, 0.02}});
    ASSERT_EQ(priced.iv_v().size(), 1u);
    EXPECT_DOUBLE_EQ(priced.iv_v()[0], 2.0);
}

TEST(StraddleStats, OnlyAnIvPointAtTheSameEpochGivesAStraddlePointItsZ) {
    StraddleParams c;
    c.Z_WARMUP_S = 0.0;
    c.SMOOTH_S = 0.0;
    detail::Readings r(c);
    r.feed(Series{{100.0, 5.0, 0.20}, {110.0, 5.0, 0.30}, {111.0, 5.0, std::nullopt}, {112.0, 5.0, 0.25}});
    ASSERT_EQ(r.z_p().size(), 4u);
    EXPECT_FALSE(std::isnan(r.z_p()[1]));
    EXPECT_TRUE(std::isnan(r.z_p()[2]));  // the IV a second later does not count
    EXPECT_EQ(r.iv_t().size(), 3u);
}

TEST(StraddleStats, ASeriesWithoutIvHasEmptyIvArrays) {
    detail::Readings r;
    r.feed(Series{{1.0, 5.0, std::nullopt}, {2.0, 5.1, std::nullopt}, {3.0, 5.2, std::nullopt}});
    EXPECT_TRUE(r.iv_t().empty() && r.iv_v().empty() && r.speed().empty());
    ASSERT_EQ(r.z_p().size(), 3u);
    for (double z : r.z_p()) EXPECT_TRUE(std::isnan(z));
}

TEST(StraddleStats, TwoPricedPointsAtOneEpoch) {
    StraddleParams c;
    c.Z_WARMUP_S = 0.0;
    c.SMOOTH_S = 0.0;
    c.SPEED_WARMUP_S = 0.0;
    detail::Readings r(c);
    Series s;
    for (int i = 0; i <= 60; ++i) s.emplace_back(100.0 * i, 5.0 + i, 0.2 + 0.001 * (i % 5));
    s.emplace_back(6000.0, 99.0, 0.35);  // a second point at the last epoch
    r.feed(s);
    const std::size_t n = r.iv_t().size();
    ASSERT_EQ(n, 62u);
    // Lists hold both; maps answer the second; z_p gives both straddle points the first IV's z;
    // "speed" gives both IV points the second's speed.
    EXPECT_EQ(r.price_at(6000.0), 99.0);
    EXPECT_DOUBLE_EQ(*r.iv_at(6000.0), 35.0);
    EXPECT_EQ(r.iv_z(6000.0), r.zs()[n - 1]);
    EXPECT_EQ(r.z_p()[n - 2], r.zs()[n - 2]);
    EXPECT_EQ(r.z_p()[n - 1], r.zs()[n - 2]);
    EXPECT_NE(r.zs()[n - 1], r.zs()[n - 2]);
    EXPECT_EQ(r.speed()[n - 2], r.speed_of_point()[n - 1]);
    EXPECT_EQ(r.speed()[n - 1], r.speed_of_point()[n - 1]);
    EXPECT_EQ(r.iv_speed(6000.0), r.speed_of_point()[n - 1]);
}

TEST(StraddleStats, WarmingReadingsAreNoneInMapsAndNanInArrays) {
    detail::Readings r;
    r.feed(Series{{0.0, 5.0, 0.2}, {10.0, 5.0, 0.21}});
    EXPECT_TRUE(r.has_iv_z(10.0));
    EXPECT_FALSE(r.iv_z(10.0));
    EXPECT_FALSE(r.iv_speed(10.0));
    EXPECT_TRUE(std::isnan(r.z_p()[1]));
    EXPECT_TRUE(std::isnan(r.speed()[1]));
    EXPECT_TRUE(r.z_settling(10.0));
    EXPECT_FALSE(r.z_settling(5.0));
}

TEST(StraddleStats, PointEqualityTreatsMissingAndNanAsEqual) {
    EXPECT_TRUE(same_straddle_point({1.0, 2.0, std::nullopt}, {1.0, 2.0, std::nullopt}));
    EXPECT_TRUE(same_straddle_point({1.0, 2.0, NaN}, {1.0, 2.0, NaN}));
    EXPECT_TRUE(same_straddle_point({NaN, NaN, 0.2}, {NaN, NaN, 0.2}));
    EXPECT_FALSE(same_straddle_point({1.0, 2.0, NaN}, {1.0, 2.0, std::nullopt}));
    EXPECT_FALSE(same_straddle_point({1.0, 2.0, 0.2}, {1.0, 2.0, 0.21}));
}

}  // namespace
}  // namespace pelko
