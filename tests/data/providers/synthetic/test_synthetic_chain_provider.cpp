// The synthetic chain behind the demo day: reproducible, and shaped like an index's.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/order_flow.h"
#include "core/instruments.h"
#include "data/providers/synthetic/synthetic_chain_provider.h"

namespace pelko {
namespace {

const UtcTime OPEN = UtcTime::from_unix(1741959000);   // 2025-03-14 09:30 New York
const UtcTime CLOSE = UtcTime::from_unix(1741982400);  // 16:00

SyntheticChainProvider provider(std::uint64_t seed = 1) {
    SyntheticChainOptions o;
    o.seed = seed;
    return SyntheticChainProvider(fallback_instrument(), {OPEN, CLOSE}, o);
}

// The spot every 10 s through the session.
std::vector<double> walk(SyntheticChainProvider& p) {
    std::vector<double> out;
    for (UtcTime t = OPEN; t < CLOSE; t = t + 10.0) {
        p.advance_to(t);
        out.push_back(*p.get_current_spot_price());
    }
    return out;
}

TEST(SyntheticChain, OneSeedOneDayAndTheWalkStaysNearItsOpen) {
    auto a = provider(3), b = provider(3), c = provider(4);
    const auto wa = walk(a), wb = walk(b), wc = walk(c);
    EXPECT_EQ(wa, wb);
    EXPECT_NE(wa, wc);
    EXPECT_EQ(wa.size(), 2340u);
    for (double s : wa) {
        EXPECT_GT(s, 5300.0);
        EXPECT_LT(s, 5900.0);
    }
    EXPECT_EQ(a.get_current_options_data()->column("call_gamma"), b.get_current_options_data()->column("call_gamma"));
}

TEST(SyntheticChain, BusierAtTheBellsThanAtLunch) {
    EXPECT_GT(SyntheticChainProvider::intraday_vol_shape(0.0), 1.5);
    EXPECT_GT(SyntheticChainProvider::intraday_vol_shape(1.0), 1.5);
    EXPECT_LT(SyntheticChainProvider::intraday_vol_shape(0.5), 0.7);
    // Averaging 1 keeps the day's volatility at the configured level.
    double sum = 0.0;
    for (int i = 0; i < 1000; ++i) sum += SyntheticChainProvider::intraday_vol_shape((i + 0.5) / 1000.0);
    EXPECT_NEAR(sum / 1000.0, 1.0, 1e-3);

    // Across many days, the first and last half hours move more than the middle hour.
    double open_var = 0.0, lunch_var = 0.0;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        auto p = provider(seed);
        const auto w = walk(p);
        for (std::size_t i = 1; i < 180; ++i) open_var += std::pow(std::log(w[i] / w[i - 1]), 2);
        for (std::size_t i = 1080; i < 1260; ++i) lunch_var += std::pow(std::log(w[i] / w[i - 1]), 2);
    }
    EXPECT_GT(open_var, 2.0 * lunch_var);
}

TEST(SyntheticChain, PutsAreRicherBelowTheSpotAndOpenInterestPeaksOnRoundStrikes) {
    EXPECT_GT(SyntheticChainProvider::skewed_iv(5400, 5600, 0.16), SyntheticChainProvider::skewed_iv(5800, 5600, 0.16));
    // The upside dips a little under the money, as an index's does, without collapsing.
    EXPECT_GT(SyntheticChainProvider::skewed_iv(5800, 5600, 0.16), 0.16 * 0.9);

    auto p = provider();
    const OiData oi = p.get_oi_data();
    ASSERT_FALSE(oi.empty());
    auto total = [&](double k) { return oi.at(k).call_oi + oi.at(k).put_oi; };
    for (double round : {5500.0, 5600.0, 5700.0}) {
        EXPECT_GT(total(round), total(round - 5.0));
        EXPECT_GT(total(round), total(round + 5.0));
    }
    // Puts gather below the spot, calls above.
    EXPECT_GT(oi.at(5500.0).put_oi, oi.at(5500.0).call_oi);
    EXPECT_GT(oi.at(5700.0).call_oi, oi.at(5700.0).put_oi);
    EXPECT_EQ(p.get_oi_expiration(), std::optional<std::string>("20250314"));
}

TEST(SyntheticChain, TheFuturesTradeAboutTwentyOverTheIndex) {
    auto p = provider();
    for (UtcTime t = OPEN; t < CLOSE; t = t + 600.0) {
        p.advance_to(t);
        const double basis = *p.get_price() - *p.get_current_spot_price();
        EXPECT_GT(basis, 17.0);
        EXPECT_LT(basis, 23.0);
    }
    const auto chain = p.get_current_options_data();
    for (double g : chain->column("call_gamma")) EXPECT_TRUE(std::isfinite(g));
    for (double d : chain->column("call_delta")) {
        EXPECT_GE(d, 0.0);
        EXPECT_LE(d, 1.0);
    }
}

// The chain carries the prints the order-flow step reads: a last inside the session's high and
// low on every strike, at the open already; from the first trades on, through the step's own tracker, a minute apart as the
// live road samples it, both sides have a sell share all day, and calls are sold into the close.
TEST(SyntheticChain, EveryStrikePrintsInsideItsRangeAndTheOrderFlowStepReadsBothSidesAllDay) {
    SyntheticChainProvider p = provider(3);
    RollingStrikeTracker tracker;
    std::vector<double> calls, puts;
    int frames = 0;
    for (UtcTime t = OPEN; t < CLOSE; t = t + 10.0, ++frames) {
        p.advance_to(t);
        const StrikeTablePtr chain = p.get_current_options_data();
        for (const char* side : {"call", "put"}) {
            const std::string s(side);
            const auto& last = chain->column(s + "_last");
            const auto& high = chain->column(s + "_high");
            const auto& low = chain->column(s + "_low");
            for (std::size_t i = 0; i < last.size(); ++i) {
                ASSERT_GE(last[i], 0.05) << side << " strike " << i;
                ASSERT_LE(low[i], last[i]);
                ASSERT_GE(high[i], last[i]);
            }
        }
        if (frames % 6 != 0) continue;
        tracker.record(t.seconds(), chain.get());
        const SellPressure sp = compute_sell_pressure(tracker.build_rolling_df(chain).get());
        if (frames == 0) {
            // Nothing has traded at the open yet: no side can be weighed.
            EXPECT_FALSE(sp.call_sell_pct || sp.put_sell_pct);
            continue;
        }
        ASSERT_TRUE(sp.call_sell_pct && sp.put_sell_pct) << "no sell share at frame " << frames;
        EXPECT_GE(*sp.call_sell_pct, 0.0);
        EXPECT_LE(*sp.call_sell_pct, 1.0);
        EXPECT_GE(*sp.put_sell_pct, 0.0);
        EXPECT_LE(*sp.put_sell_pct, 1.0);
        calls.push_back(*sp.call_sell_pct);
        puts.push_back(*sp.put_sell_pct);
    }
    ASSERT_EQ(calls.size(), 389u);  // one a minute for 6.5 hours, after the open's
    const auto mean = [](const std::vector<double>& v, std::size_t from, std::size_t to) {
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i) sum += v[i];
        return sum / static_cast<double>(to - from);
    };
    // The last half hour against the two hours after the first one.
    EXPECT_GT(mean(calls, 359, 389), mean(calls, 59, 179));
    for (const auto* side : {&calls, &puts})
        EXPECT_GT(*std::max_element(side->begin(), side->end()) - *std::min_element(side->begin(), side->end()), 0.1);
}

TEST(SyntheticChain, SalesGrowIntoTheCloseAndPutsAreSoldOnTheWayDown) {
    EXPECT_LT(SyntheticChainProvider::call_sale_chance(0.0), SyntheticChainProvider::call_sale_chance(0.5));
    EXPECT_LT(SyntheticChainProvider::call_sale_chance(0.5), SyntheticChainProvider::call_sale_chance(1.0));
    EXPECT_EQ(SyntheticChainProvider::put_sale_chance(0.3, 0.0), SyntheticChainProvider::call_sale_chance(0.3));
    EXPECT_GT(SyntheticChainProvider::put_sale_chance(0.3, 1.0), SyntheticChainProvider::put_sale_chance(0.3, 0.5));
    EXPECT_EQ(SyntheticChainProvider::put_sale_chance(0.3, 5.0), SyntheticChainProvider::put_sale_chance(0.3, 1.0));
    EXPECT_EQ(SyntheticChainProvider::put_sale_chance(0.3, -2.0), SyntheticChainProvider::put_sale_chance(0.3, 0.0));
    EXPECT_LT(SyntheticChainProvider::put_sale_chance(1.0, 1.0), 1.0);
}

}  // namespace
}  // namespace pelko
