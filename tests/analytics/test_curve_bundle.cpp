#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/curve_bundle.h"
#include "analytics/curve_job.h"
#include "analytics/option_chain_fixture.h"

namespace pelko {
namespace {

constexpr double SPOT = 6001.0;
constexpr int MULT = 50;

// What the four calculators give on their own for one time to expiry.
struct Expected {
    ExposureCurve vanna, vanna_profile, charm_profile, delta;
};
Expected expected_for(const StrikeTable& chain, double ttm) {
    return {VannaCurve(0.05, 0.0, ttm, MULT).calculate_curve(chain, SPOT),
            VannaProfile(0.05, 0.0, ttm, MULT).calculate_curve(chain, SPOT),
            CharmProfile(0.05, 0.0, ttm, MULT).calculate_curve(chain, SPOT),
            DeltaCurve(MULT).calculate_curve(chain, SPOT)};
}

void expect_bundle(const CurveBundle& b, const Expected& e, bool with_vanna) {
    ASSERT_EQ(b.vanna != nullptr, with_vanna);
    if (with_vanna) {
        EXPECT_EQ(*b.vanna, e.vanna);
    }
    ASSERT_TRUE(b.vanna_profile && b.charm_profile && b.delta);
    EXPECT_EQ(*b.vanna_profile, e.vanna_profile);
    EXPECT_EQ(*b.charm_profile, e.charm_profile);
    EXPECT_EQ(*b.delta, e.delta);
}

TEST(CurveBundle, EachCurveEqualsItsCalculatorAtTheCallsOwnTimeToExpiry) {
    const StrikeTable chain = test::option_chain(21);
    // One set of calculators across calls, as a job's caller holds them: each call's parts are
    // those of its own time to expiry, never the previous call's.
    CurveCalculators calcs = CurveCalculators::for_multiplier(MULT);
    struct Case {
        double ttm;
        bool with_vanna;
    };
    for (const Case& c : {Case{3.0 / 365.0, true}, Case{0.5 / 365.0, false}, Case{0.02 / 365.0, true}}) {
        SCOPED_TRACE(c.ttm);
        const CurveBundle b = compute_curve_bundle(calcs, &chain, SPOT, c.ttm, c.with_vanna);
        ASSERT_FALSE(b.vanna_profile->empty());
        expect_bundle(b, expected_for(chain, c.ttm), c.with_vanna);
    }
    // The delta curve has no time input: the same at every time to expiry.
    EXPECT_EQ(*compute_curve_bundle(calcs, &chain, SPOT, 1.0 / 365.0).delta,
              *compute_curve_bundle(calcs, &chain, SPOT, 9.0 / 365.0).delta);
}

TEST(CurveBundle, UnusableChainsGiveTheCalculatorsOwnEmptyRecords) {
    CurveCalculators calcs;
    const StrikeTable chain = test::option_chain(11);
    for (const StrikeTable* table : {static_cast<const StrikeTable*>(nullptr), &chain}) {
        const double spot = table ? 0.0 : SPOT;
        const CurveBundle b = compute_curve_bundle(calcs, table, spot, 1.0 / 365.0);
        ASSERT_TRUE(b.vanna && b.vanna_profile && b.charm_profile && b.delta);
        EXPECT_TRUE(b.vanna->empty() && b.vanna_profile->empty() && b.charm_profile->empty() && b.delta->empty());
    }
}

TEST(CurveJob, BodyComputesTheAskedHalfOnItsOwnCalculatorCopies) {
    CurveJobInput input;
    input.options_data = share(test::option_chain(15));
    input.spot_price = SPOT;
    input.ttm = 2.0 / 365.0;
    input.calculators = CurveCalculators::for_multiplier(MULT);
    input.calculators.vanna_profile.ttm = 0.25;  // a stale value from the previous job

    EXPECT_EQ(compute_curves_blocking(input).bundle, nullptr);  // nothing asked for
    input.compute_bundle = true;
    input.vanna_needed = false;
    const CurvePayload p = compute_curves_blocking(input);
    ASSERT_NE(p.bundle, nullptr);
    expect_bundle(*p.bundle, expected_for(*input.options_data, input.ttm), false);
    EXPECT_EQ(input.calculators.vanna_profile.ttm, 0.25);  // the input is never written
}

// Two jobs of different generations overlapping on the pool (a reset supersedes one while it
// runs): each computes with its own calculators and gets its own time to expiry's curves. Under
// the thread sanitizer a shared calculator would show as a race.
TEST(CurveJobConcurrency, OverlappingJobsNeverSeeEachOthersTimeToExpiry) {
    const StrikeTablePtr chain = share(test::option_chain(31));
    const CurveCalculators coordinator_calcs = CurveCalculators::for_multiplier(MULT);
    const double ttms[2] = {4.0 / 365.0, 0.1 / 365.0};
    Expected expected[2] = {expected_for(*chain, ttms[0]), expected_for(*chain, ttms[1])};
    bool ok[2] = {true, true};
    auto run = [&](int j) {
        CurveJobInput input;
        input.options_data = chain;
        input.spot_price = SPOT;
        input.ttm = ttms[j];
        input.compute_bundle = true;
        input.calculators = coordinator_calcs;
        for (int i = 0; i < 20; ++i) {
            const CurvePayload p = compute_curves_blocking(input);
            ok[j] = ok[j] && *p.bundle->vanna == expected[j].vanna &&
                    *p.bundle->vanna_profile == expected[j].vanna_profile &&
                    *p.bundle->charm_profile == expected[j].charm_profile;
        }
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
}

}  // namespace
}  // namespace pelko
