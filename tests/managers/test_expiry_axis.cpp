#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "managers/expiry_axis.h"
#include "managers/expiry_chain_fixture.h"
#include "support/clocks.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

constexpr double SPOT = 6001.0;
using test::chain_of;
using test::MONDAY_NOON;

struct ExpiryAxisTest : ::testing::Test {
    test::ManualClock clock{MONDAY_NOON};
    GammaCalculator calc{100, 5.0, clock.fn()};
    FlipHolds holds;
    ExpiryAxis axis{[this](std::span<const double> s, std::span<const double> v,
                           const FlipKey& k) { return calc.flip_from_curve(holds, s, v, k); },
                    clock.fn()};

    void build(const WeeklyGexData& chain) { ASSERT_TRUE(axis.build_expiry_manager(chain, SPOT, 100, std::nullopt)); }
};

TEST_F(ExpiryAxisTest, LiveViewsWithAndWithoutNext) {
    struct Case {
        WeeklyGexData chain;
        std::vector<std::string> offered;
    };
    const Case cases[] = {
        {chain_of({"20261228", "20261229", "20261230"}), {"zero", "next", "weekly"}},
        // The last live expiration is today's: no NEXT view, WEEKLY alone.
        {chain_of({"20261228"}), {"zero", "weekly"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered.size());
        build(c.chain);
        const ExpiryAxisParams p = axis.apply_expiry_axis({}, {}, SPOT, MONDAY_NOON);
        EXPECT_EQ(p.expiry_manager, axis.expiry_manager());
        EXPECT_EQ(p.available_expiries, (OfferedExpiries{{"gex", c.offered}}));
        ASSERT_TRUE(p.expiry_bundles.has_value());
        ASSERT_EQ(p.expiry_bundles->size(), c.offered.size() - 1);

        // Each view is the manager's profile of its category with that profile's levels.
        MultiExpiryManager reference(100, MarketClock(std::nullopt, clock.fn()));
        for (const auto& [exp, data] : c.chain) reference.store_expiration(exp, data);
        for (std::size_t i = 1; i < c.offered.size(); ++i) {
            const ExpiryGroup mode = c.offered[i] == "next" ? ExpiryGroup::Next : ExpiryGroup::Weekly;
            const StrikeTablePtr profile = reference.compute_gex_profile(SPOT, mode, 0.05, Moment(MONDAY_NOON));
            const ExpiryProfileMetrics m = reference.get_metrics(SPOT);
            const ExpiryBundlePtr& b = p.expiry_bundles->at({"gex", c.offered[i]});
            EXPECT_EQ(*b->gex_data, *profile);
            EXPECT_EQ(b->options_data->column_names(), (std::vector<std::string>{"strike", "call_oi", "put_oi"}));
            EXPECT_EQ(b->options_data->column("put_oi"), profile->column("put_oi"));
            EXPECT_EQ(b->pflip.opt(), m.zero_gamma);
            EXPECT_EQ(b->call_wall.opt(), m.call_wall);
            EXPECT_EQ(b->put_wall.opt(), m.put_wall);
            EXPECT_TRUE(b->max_pain.is_null());
            ASSERT_EQ(b->curves.count(CurveKey::CumGamma), 1u);
            EXPECT_EQ(b->curves.at(CurveKey::CumGamma), nullptr);
        }
    }
}

TEST_F(ExpiryAxisTest, NoLiveViewsWithoutSpotPanelOrLiveMode) {
    build(chain_of({"20261228", "20261229"}));
    struct Case {
        double spot;
        bool live, build_views;
        bool manager;
    };
    for (const Case& c : {Case{0.0, true, true, true}, Case{SPOT, true, false, true}, Case{SPOT, false, true, false}}) {
        const ExpiryAxisParams p = axis.apply_expiry_axis({}, {}, c.spot, MONDAY_NOON, c.live, c.build_views);
        EXPECT_TRUE(p.available_expiries.empty());
        EXPECT_FALSE(p.expiry_bundles.has_value());
        EXPECT_EQ(p.expiry_manager != nullptr, c.manager);
    }
}

// A bundle table whose cumulative net GEX has its minimum at `low`.
StrikeTablePtr flip_table(std::vector<double> strikes, std::vector<double> net,
                          std::optional<std::vector<double>> vol = std::nullopt) {
    StrikeTable t = StrikeTable::from_strikes(std::move(strikes));
    t.set_column("net_gex", std::move(net));
    if (vol) t.set_column("net_gex_vol", std::move(*vol));
    return share(std::move(t));
}

TEST_F(ExpiryAxisTest, FrameBundlesPassThroughWithTheirOwnFlip) {
    build(chain_of({"20261228", "20261229"}));  // a manager plays no part for a frame with bundles
    auto bundle = [](StrikeTablePtr t, double own_flip) {
        auto b = std::make_shared<ExpiryBundle>();
        b->gex_data = std::move(t);
        b->pflip = own_flip;
        return ExpiryBundlePtr(b);
    };
    const ExpiryBundleMap frame = {
        // Running sums -1, -3, -2: minimum at 6000.
        {{"gex", "next"}, bundle(flip_table({5990, 6000, 6010}, {-1, -2, 1}), 1.0)},
        // The same rows in descending order give the same flip.
        {{"gex", "weekly"}, bundle(flip_table({6010, 6000, 5990}, {1, -2, -1}), 2.0)},
        // net_gex_vol is added strike by strike: sums -1, 1, -3: minimum at 6010.
        {{"gex", "90d"}, bundle(flip_table({5990, 6000, 6010}, {-1, 1, -2}, std::vector<double>{0, 1, -2}), 3.0)},
        // A replayed raw-feed dish: its volume weighting stored as NULLs adds nothing.
        {{"gex", "replayed"},
         bundle(flip_table({5990, 6000, 6010}, {-1, -2, 1}, std::vector<double>(3, std::nan(""))), 5.0)},
        // No net_gex: the bundle keeps its own flip.
        {{"gex_state", "next"}, bundle(share(StrikeTable::from_strikes({6000})), 4.0)},
    };
    const OfferedExpiries offered = {{"gex", {"zero", "next", "weekly", "90d"}}};
    for (bool live : {true, false}) {
        const ExpiryAxisParams p = axis.apply_expiry_axis(frame, live ? offered : OfferedExpiries{}, SPOT, MONDAY_NOON, live);
        EXPECT_EQ(p.expiry_manager, nullptr);
        EXPECT_EQ(p.available_expiries, live ? offered : OfferedExpiries{});
        ASSERT_TRUE(p.expiry_bundles.has_value());
        const ExpiryBundleMap& b = *p.expiry_bundles;
        EXPECT_EQ(*b.at({"gex", "next"})->pflip, 6000.0);
        EXPECT_EQ(*b.at({"gex", "weekly"})->pflip, 6000.0);
        EXPECT_EQ(*b.at({"gex", "90d"})->pflip, 6010.0);
        EXPECT_EQ(*b.at({"gex", "replayed"})->pflip, 6000.0);
        EXPECT_EQ(b.at({"gex_state", "next"}), frame.at({"gex_state", "next"}));
        EXPECT_EQ(*frame.at({"gex", "next"})->pflip, 1.0);  // the frame's own bundles stay as they were
    }
    // Every bundle key debounced in its own stream; the 0DTE stream untouched.
    EXPECT_TRUE(holds.find(FlipKey(ExpiryBundleKey{"gex", "next"})).has_value());
    EXPECT_TRUE(holds.find(FlipKey(ExpiryBundleKey{"gex", "90d"})).has_value());
    EXPECT_FALSE(holds.find(FlipKey{}).has_value());
}

TEST_F(ExpiryAxisTest, ManagerLifecycleAndRetake) {
    test::LogCapture logs;
    EXPECT_FALSE(axis.expiry_chain_is_thin());
    EXPECT_FALSE(axis.expiry_chain_retake_due(true, nullptr));
    EXPECT_FALSE(axis.build_expiry_manager({}, SPOT, 100, std::nullopt));
    EXPECT_EQ(axis.expiry_manager(), nullptr);

    // A spot of 0 builds the manager without warming a profile.
    ASSERT_TRUE(axis.build_expiry_manager(chain_of({"20261228", "20261229"}), 0.0, 50, std::nullopt));
    EXPECT_TRUE(logs.contains("[EXPIRY] Manager initialized: 2 expirations", "INFO"));
    const auto first = axis.expiry_manager();
    EXPECT_EQ(first->cached_profile(), nullptr);
    EXPECT_EQ(first->contract_multiplier(), 50);
    EXPECT_FALSE(axis.expiry_chain_is_thin());
    EXPECT_FALSE(axis.build_expiry_manager({}, SPOT, 100, std::nullopt));
    EXPECT_EQ(axis.expiry_manager(), first);  // an empty chain leaves it in place

    // A chain taken while nothing quoted: thin; retaken only with a usable frame in market hours.
    ASSERT_TRUE(axis.build_expiry_manager(chain_of({"20261228", "20261229"}, 0.0), SPOT, 100, std::nullopt));
    EXPECT_TRUE(axis.expiry_chain_is_thin());
    EXPECT_TRUE(axis.expiry_chain_retake_due(true, nullptr));
    EXPECT_FALSE(axis.expiry_chain_retake_due(false, nullptr));
    clock.set(test::utc(2026, 12, 28, 23));  // 18:00 New York: after the close
    EXPECT_FALSE(axis.expiry_chain_retake_due(true, nullptr));

    axis.reset_expiry_state();
    EXPECT_EQ(axis.expiry_manager(), nullptr);
    EXPECT_EQ(expiry_contract_multiplier(std::nullopt), 100);
    EXPECT_EQ(expiry_contract_multiplier(0), 100);
    EXPECT_EQ(expiry_contract_multiplier(50), 50);
}

}  // namespace
}  // namespace pelko
