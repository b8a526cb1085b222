#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/volatility.h"
#include "support/log_capture.h"
#include "core/market_time.h"

namespace pelko {
namespace {

UtcTime at(int y, unsigned m, unsigned d, int hh, int mm, int ss = 0) {
    return UtcTime::from_unix(days_from_civil(y, m, d) * 86400 + hh * 3600 + mm * 60 + ss);
}

std::string iso(std::int64_t day_number) {
    int y;
    unsigned m, d;
    civil_from_days(day_number, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, m, d);
    return buf;
}

// Closes whose log returns alternate +a, -a: HV20 = a * sqrt(20 / 19) * sqrt(252).
std::vector<double> zigzag(std::size_t n, double a, double base = 100.0) {
    std::vector<double> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(base * std::exp(i % 2 ? a : 0.0));
    return out;
}
double zigzag_hv(double a) { return a * std::sqrt(20.0 / 19.0) * std::sqrt(252.0); }

TEST(Volatility, RealisedVolatilityOverGapsAndWindows) {
    const VolatilityAnalytics va;
    // Three rows: too short. Four rows inside one minute: one bar.
    const std::vector<SpotPoint> three = {{at(2026, 3, 2, 15, 0), 100}, {at(2026, 3, 2, 15, 1), 101}, {at(2026, 3, 2, 15, 2), 102}};
    EXPECT_FALSE(va.calculate_realized_volatility(three).has_value());
    const std::vector<SpotPoint> one_minute = {{at(2026, 3, 2, 15, 0, 1), 100}, {at(2026, 3, 2, 15, 0, 9), 101},
                                               {at(2026, 3, 2, 15, 0, 30), 99}, {at(2026, 3, 2, 15, 0, 59), 100}};
    EXPECT_FALSE(va.calculate_realized_volatility(one_minute).has_value());

    // Two minutes ten apart: one return over ten minutes; each bar's price is its last.
    const std::vector<SpotPoint> gap = {{at(2026, 3, 2, 15, 0, 5), 99}, {at(2026, 3, 2, 15, 0, 50), 100},
                                        {at(2026, 3, 2, 15, 10, 0), 104}, {at(2026, 3, 2, 15, 10, 59), 101}};
    const auto rv = va.calculate_realized_volatility(gap);
    ASSERT_TRUE(rv.has_value());
    EXPECT_NEAR(*rv, std::fabs(std::log(101.0 / 100.0)) * std::sqrt(525600.0 / 10.0), 1e-12);

    // 90 minutes: wild for the first 29, then a steady drift of r per minute. A 60-minute window
    // keeps 61 bars, all of them in the steady part (a steady move still counts).
    std::vector<SpotPoint> path;
    double p = 100.0;
    const double r = 0.0002;
    for (int i = 0; i <= 90; ++i) {
        if (i > 0) p *= i < 30 ? (i % 2 ? 1.01 : 0.99) : std::exp(r);
        path.push_back({at(2026, 3, 2, 14, 0) + 60.0 * i, p});
    }
    const auto windowed = va.calculate_realized_volatility(path, 60);
    ASSERT_TRUE(windowed.has_value());
    EXPECT_NEAR(*windowed, r * std::sqrt(525600.0), 1e-9);
    const auto whole = va.calculate_realized_volatility(path, 0);
    ASSERT_TRUE(whole.has_value());
    EXPECT_GT(*whole, 10.0 * *windowed);
    // A 62-minute window keeps the bar labelled exactly 62 minutes before the last, and with it
    // one wild return: the boundary bar is included.
    EXPECT_GT(*va.calculate_realized_volatility(path, 62), 2.0 * *windowed);
}

TEST(Volatility, RealisedVolatilityOfAPathWithABadPriceIsNone) {
    const VolatilityAnalytics va;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double bad;
    };
    const Case cases[] = {{"zero", 0.0}, {"negative", -5.0}, {"infinite", inf}};
    for (const Case& c : cases) {
        for (std::size_t where : {std::size_t{0}, std::size_t{2}, std::size_t{4}}) {
            std::vector<SpotPoint> path;
            for (int i = 0; i < 5; ++i) path.push_back({at(2026, 3, 2, 15, i), 100.0 + i});
            path[where].price = c.bad;
            test::LogCapture logs;
            EXPECT_EQ(va.calculate_realized_volatility(path), std::nullopt) << c.what << " at " << where;
            EXPECT_TRUE(logs.contains("[VOL] RV Calculation error: ", "ERROR")) << c.what << logs.dump();
        }
    }
    // Outside the window, or overwritten by a later print of its minute, it does no harm.
    std::vector<SpotPoint> path;
    for (int i = 0; i < 90; ++i) path.push_back({at(2026, 3, 2, 14, 0) + 60.0 * i, 100.0 * std::exp(0.0001 * i)});
    path[3].price = 0.0;
    path.insert(path.begin() + 50, SpotPoint{at(2026, 3, 2, 14, 50), -1.0});
    const auto rv = va.calculate_realized_volatility(path, 60);
    ASSERT_TRUE(rv.has_value());
    EXPECT_NEAR(*rv, 0.0001 * std::sqrt(525600.0), 1e-9);
}

TEST(Volatility, ClockFactorAndVrp) {
    EXPECT_NEAR(VolatilityAnalytics::session_clock_factor(6.5), 2.3126, 5e-5);
    EXPECT_FALSE(VolatilityAnalytics::calculate_vrp(0.20, 0.0).has_value());
    EXPECT_FALSE(VolatilityAnalytics::calculate_vrp(0.20, std::nullopt).has_value());
    EXPECT_FALSE(VolatilityAnalytics::calculate_vrp(std::nullopt, 0.15).has_value());
    EXPECT_NEAR(*VolatilityAnalytics::calculate_vrp(0.20, 0.15), 0.05, 1e-15);
}

TEST(Volatility, Hv20) {
    test::LogCapture logs;
    const VolatilityAnalytics va;
    EXPECT_EQ(va.calculate_hv20(zigzag(20, 0.01)), 0.0);
    EXPECT_TRUE(logs.contains("[HV20] Insufficient data: 20 closes (need >= 21)", "WARNING")) << logs.dump();
    const double hv = va.calculate_hv20(zigzag(21, 0.01));
    EXPECT_NEAR(hv, zigzag_hv(0.01), 1e-12);
    EXPECT_TRUE(logs.contains("[HV20] Calculated: 0.1629 (16.29%) from 21 closes", "INFO")) << logs.dump();
    // 100 closes: only the last 21 count.
    std::vector<double> long_series = zigzag(79, 0.05);
    for (double c : zigzag(21, 0.01, long_series.back())) long_series.push_back(c);
    EXPECT_NEAR(va.calculate_hv20(long_series), zigzag_hv(0.01), 1e-12);
    EXPECT_EQ(va.calculate_hv20(std::vector<double>(21, 5000.0)), 0.0);
}

struct DistFixture {
    std::vector<double> index_closes, iv_closes;
    std::vector<std::string> index_dates, iv_dates;
};

// n consecutive days ending on 2026-03-10 (a Tuesday), IV at 0.18.
DistFixture fixture(std::size_t n, double a = 0.01) {
    DistFixture f;
    f.index_closes = zigzag(n, a);
    const std::int64_t last = days_from_civil(2026, 3, 10);
    for (std::size_t i = 0; i < n; ++i) {
        f.index_dates.push_back(iso(last - static_cast<std::int64_t>(n - 1 - i)));
        f.iv_closes.push_back(0.18);
    }
    f.iv_dates = f.index_dates;
    return f;
}

// The clock on a day well after the fixture, so no row is today's.
WallClock fixed(UtcTime t) {
    return [t] { return t; };
}

TEST(Volatility, DistributionPairedByDate) {
    test::LogCapture logs;
    const VolatilityAnalytics va(fixed(at(2026, 6, 1, 15, 0)));
    const DistFixture f = fixture(60);
    const VrpDistribution d = va.build_vrp_distribution(f.index_closes, f.iv_closes, f.iv_dates, f.index_dates);
    ASSERT_EQ(d.vrp_series.size(), 40u);  // rows at index positions 0..19 have no full window
    EXPECT_NEAR(d.vrp_series.front(), 0.18 - zigzag_hv(0.01), 1e-12);
    EXPECT_EQ(d.vrp_dated_series.front().first, f.iv_dates[20]);
    EXPECT_EQ(std::get<0>(d.iv_hv_dated_series.back()), f.iv_dates.back());
    EXPECT_NEAR(std::get<2>(d.iv_hv_dated_series.back()), zigzag_hv(0.01), 1e-12);
    EXPECT_NEAR(d.mean, 0.18 - zigzag_hv(0.01), 1e-12);
    EXPECT_NEAR(d.std, 0.0, 1e-12);
    EXPECT_TRUE(logs.contains("[VRP_DIST] Built distribution: 40 samples, mean=", "INFO")) << logs.dump();

    // An IV close dated on a session without index close is dropped; the others keep their own
    // index positions (so their HV windows do not shift).
    DistFixture g = fixture(70);
    g.iv_dates[50] = "2025-12-25";
    const VrpDistribution e = va.build_vrp_distribution(g.index_closes, g.iv_closes, g.iv_dates, g.index_dates);
    EXPECT_EQ(e.vrp_series.size(), 49u);
    for (const auto& [date, v] : e.vrp_dated_series) EXPECT_NE(date, "2025-12-25");
}

TEST(Volatility, DistributionTodayUsesTheClosesBeforeToday) {
    DistFixture f = fixture(60);
    f.index_closes.back() *= 1.5;  // today's close is not final: it must not enter its own window
    const VolatilityAnalytics va(fixed(at(2026, 3, 10, 15, 0)));  // 11:00 New York on the last date
    const VrpDistribution d = va.build_vrp_distribution(f.index_closes, f.iv_closes, f.iv_dates, f.index_dates);
    ASSERT_EQ(d.vrp_series.size(), 40u);
    const std::vector<double> before(f.index_closes.end() - 22, f.index_closes.end() - 1);
    EXPECT_NEAR(std::get<2>(d.iv_hv_dated_series.back()), va.calculate_hv20(before), 1e-12);
    // 19:00 New York the evening before: with an evening session that is already the last
    // date's trading day, without one it is not.
    const VolatilityAnalytics evening_clock(fixed(at(2026, 3, 9, 23, 0)));
    const MarketSession evening;
    EXPECT_NEAR(std::get<2>(evening_clock.build_vrp_distribution(f.index_closes, f.iv_closes, f.iv_dates,
                                                                 f.index_dates, evening)
                                .iv_hv_dated_series.back()),
                va.calculate_hv20(before), 1e-12);
    EXPECT_GT(std::get<2>(evening_clock.build_vrp_distribution(f.index_closes, f.iv_closes, f.iv_dates, f.index_dates)
                              .iv_hv_dated_series.back()),
              1.0);
    // A day later the same row is final and takes its own close.
    const VolatilityAnalytics next_day(fixed(at(2026, 3, 11, 15, 0)));
    const VrpDistribution n = next_day.build_vrp_distribution(f.index_closes, f.iv_closes, f.iv_dates, f.index_dates);
    EXPECT_GT(std::get<2>(n.iv_hv_dated_series.back()), 1.0);
}

TEST(Volatility, DistributionThresholds) {
    test::LogCapture logs;
    const VolatilityAnalytics va(fixed(at(2026, 6, 1, 15, 0)));
    const DistFixture short_f = fixture(39);
    const VrpDistribution none = va.build_vrp_distribution(short_f.index_closes, short_f.iv_closes, short_f.iv_dates,
                                                           short_f.index_dates);
    EXPECT_EQ(none, VrpDistribution{});
    EXPECT_TRUE(logs.contains("[VRP_DIST] Insufficient data: 39 aligned bars (need >= 40)", "WARNING"));

    // Flat closes (HV 0, skipped) until position 50: only rows 51..59 are valid.
    DistFixture f = fixture(60);
    for (std::size_t i = 0; i <= 50; ++i) f.index_closes[i] = 100.0;
    const VrpDistribution few = va.build_vrp_distribution(f.index_closes, f.iv_closes, f.iv_dates, f.index_dates);
    EXPECT_EQ(few.vrp_series.size(), 9u);
    EXPECT_EQ(few.vrp_dated_series.size(), 9u);
    EXPECT_EQ(few.mean, 0.0);
    EXPECT_EQ(few.std, 0.0);
    EXPECT_TRUE(logs.contains("[VRP_DIST] Too few valid VRP points: 9", "WARNING"));
}

TEST(Volatility, DistributionPairedByPosition) {
    const VolatilityAnalytics va(fixed(at(2026, 6, 1, 15, 0)));
    // Index 10 closes longer than the IV list, no dates: offset 10, and still the first 20 rows skipped.
    DistFixture f = fixture(70);
    const std::vector<double> iv(f.iv_closes.begin() + 10, f.iv_closes.end());
    const VrpDistribution d = va.build_vrp_distribution(f.index_closes, iv);
    EXPECT_EQ(d.vrp_series.size(), 40u);
    EXPECT_TRUE(d.vrp_dated_series.empty());
    EXPECT_TRUE(d.iv_hv_dated_series.empty());
    EXPECT_NEAR(d.mean, 0.18 - zigzag_hv(0.01), 1e-12);
}

TEST(Volatility, ZScore) {
    EXPECT_FALSE(VolatilityAnalytics::calculate_vrp_zscore(0.04, 0.02, 0.0009).has_value());
    EXPECT_NEAR(*VolatilityAnalytics::calculate_vrp_zscore(0.04, 0.02, 0.01), 2.0, 1e-12);
    EXPECT_FALSE(VolatilityAnalytics::calculate_vrp_zscore(0.04, 0.02, std::nullopt).has_value());
    EXPECT_FALSE(VolatilityAnalytics::calculate_vrp_zscore(std::nullopt, 0.02, 0.01).has_value());
    EXPECT_FALSE(VolatilityAnalytics::calculate_vrp_zscore(0.04, VrpDistribution{}).has_value());
}

}  // namespace
}  // namespace pelko
