/*
 * Drives a raw expiry recorder with hand-moved clocks and checks which expiry categories each
 * build returns. The tests fill managers from small option chains, pass them to the recorder and,
 * where cadence matters, advance the monotonic clock between builds. The recorder keeps its
 * last-recorded times across calls and managers, so earlier calls in a test decide what later ones
 * return.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "managers/expiry_chain_fixture.h"
#include "managers/raw_expiry_record.h"
#include "support/clocks.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

constexpr double SPOT = 6001.0;
using Categories = std::set<std::string>;

struct RawRecordTest : ::testing::Test {
    // Members are initialised in declaration order, so this clock has to stand above the recorder,
    // which takes its time function.
    test::ManualMonotonic mono{500.0};
    test::ManualClock wall{test::MONDAY_NOON};
    RawExpiryRecorder recorder{mono.fn()};

    std::unique_ptr<MultiExpiryManager> manager(const WeeklyGexData& chain) {
        auto m = std::make_unique<MultiExpiryManager>(100, MarketClock(std::nullopt, wall.fn()));
        for (const auto& [exp, data] : chain) m->store_expiration(exp, data);
        return m;
    }
    // Gives the category names of one build, or an empty set when the record has no bundles.
    // Finding each bundle key among the stamps and then comparing sizes shows that both maps hold
    // the same keys.
    Categories record(MultiExpiryManager* m, double spot = SPOT) {
        const UtcTime stamp = wall.now();
        const RawExpiryRecord r = recorder.build_raw_expiry_record(m, spot, stamp, stamp);
        EXPECT_EQ(r.bundles.has_value(), r.stamps.has_value());
        Categories out;
        if (!r.bundles) return out;
        for (const auto& [key, bundle] : *r.bundles) {
            EXPECT_EQ(key.first, "gex");
            EXPECT_EQ(r.stamps->at(key), stamp);
            out.insert(key.second);
        }
        EXPECT_EQ(r.bundles->size(), r.stamps->size());
        return out;
    }
};

TEST_F(RawRecordTest, CategoriesFollowTheirCadenceOnTheMonotonicClock) {
    auto m = manager(test::chain_of({"20261228", "20261229", "20261230"}));
    struct Step {
        double advance;  // monotonic seconds since the previous call
        Categories recorded;
    };
    // From 500 s, where both are due at once, NEXT returns at 530, 560 and 590, 30 s apart, and
    // WEEKLY at 560, after 60 s. The 29.9 step stops just short of the limit.
    const Step steps[] = {{0, {"next", "weekly"}}, {10, {}}, {20, {"next"}}, {15, {}}, {15, {"next", "weekly"}},
                          {29.9, {}}, {0.1, {"next"}}};
    for (const Step& s : steps) {
        mono.advance(s.advance);
        wall.advance(s.advance * 2);  // the wall clock plays no part in the cadence
        EXPECT_EQ(record(m.get()), s.recorded) << mono.now();
    }
}

TEST_F(RawRecordTest, RecordedDishIsTheManagersProfileWithoutFlip) {
    auto m = manager(test::chain_of({"20261228", "20261229"}));
    const RawExpiryRecord r = recorder.build_raw_expiry_record(m.get(), SPOT, test::MONDAY_NOON, test::MONDAY_NOON);
    ASSERT_TRUE(r.bundles);
    const ExpiryBundle& next = *r.bundles->at({"gex", "next"});
    auto reference = manager(test::chain_of({"20261228", "20261229"}));
    const StrikeTablePtr profile = reference->compute_gex_profile(SPOT, ExpiryGroup::Next, 0.05, Moment(test::MONDAY_NOON));
    EXPECT_EQ(*next.gex_data, *profile);
    EXPECT_EQ(next.call_wall.opt(), reference->get_metrics(SPOT).call_wall);
    EXPECT_EQ(next.options_data->column_names(), (std::vector<std::string>{"strike", "call_oi", "put_oi"}));
    EXPECT_TRUE(next.pflip.absent());
    EXPECT_TRUE(next.max_pain.absent());
    EXPECT_TRUE(next.curves.empty());
}

TEST_F(RawRecordTest, NothingWithoutManagerDataOrSpotAndNoClockMoves) {
    MultiExpiryManager empty(100, MarketClock(std::nullopt, wall.fn()));
    auto m = manager(test::chain_of({"20261228", "20261229"}));
    EXPECT_TRUE(record(nullptr).empty());
    EXPECT_TRUE(record(&empty).empty());
    EXPECT_TRUE(record(m.get(), 0.0).empty());
    // A build that yields nothing leaves no time behind, so the first call with usable input is
    // due at once instead of waiting out a cadence.
    EXPECT_TRUE(recorder.last_recorded().empty());
}

TEST_F(RawRecordTest, MissingNextIsTriedAgainAndClocksOutliveTheManager) {
    auto today_only = manager(test::chain_of({"20261228"}));
    EXPECT_EQ(record(today_only.get()), (Categories{"weekly"}));
    EXPECT_EQ(recorder.last_recorded().count("next"), 0u);
    mono.advance(5);
    // A new manager after a reconnect: NEXT, never recorded, is due at once; WEEKLY waits for its
    // own 60 s from the last record, whichever manager made it.
    auto reconnected = manager(test::chain_of({"20261228", "20261229"}));
    EXPECT_EQ(record(reconnected.get()), (Categories{"next"}));
    // At 525 NEXT is 20 s old and WEEKLY 25 s, so neither is due; at 560 they are 55 s and 60 s
    // old and both are.
    mono.advance(20);
    auto again = manager(test::chain_of({"20261228", "20261229"}));
    EXPECT_EQ(record(again.get()), Categories{});
    mono.advance(35);
    EXPECT_EQ(record(again.get()), (Categories{"next", "weekly"}));
    EXPECT_EQ(raw_expiry_record_cadence("90d"), 60.0);
}

}  // namespace
}  // namespace pelko
