/*
 * Checks that a converter from index to futures prices locks one scale, keeps it, and reports how
 * far later prices drift from it. A lock comes from a pair of prices or from parameters a feed
 * publishes, and the two kinds measure drift differently. Recalibrating replaces the lock, while a
 * reset removes it. The test moves the clock by hand, so smoothing steps can be computed exactly.
 * Log lines are matched as text, so rewording a message breaks these tests.
 */
#include "contract/futures_converter.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace pelko {
namespace {

// The closure points at this object, so the clock must outlive the converters built from it and
// must stay where it is in memory.
struct FakeClock {
    double now = 1000.0;
    MonotonicClock fn() {
        return [this] { return now; };
    }
};

TEST(FuturesConverter, InvalidPricesNeverLockAndLogNothing) {
    FakeClock clock;
    IndexToFuturesConverter c("ES", clock.fn());
    // Capture has to start after construction: the constructor logs a line of its own, which would
    // fail the empty-log check below.
    test::LogCapture log;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { std::optional<double> index, futures; };
    for (auto k : {Case{0.0, 502.5}, Case{500.0, -1.0}, Case{std::nullopt, 502.5}, Case{500.0, std::nullopt},
                   Case{nan, 502.5}}) {
        EXPECT_EQ(c.calibrate(k.index, k.futures), IDENTITY_TRANSFORM);
    }
    EXPECT_EQ(c.calibrate_external(0.0, 1.0), IDENTITY_TRANSFORM);
    EXPECT_EQ(c.calibrate_external(std::nullopt, 1.0), IDENTITY_TRANSFORM);
    EXPECT_FALSE(c.transform().has_value());
    EXPECT_EQ(c.get_transform(), IDENTITY_TRANSFORM);
    EXPECT_TRUE(log.lines().empty()) << log.dump();
    // No lock: no drift and no smoothing started.
    EXPECT_EQ(c.get_current_drift(500.0, 503.0), 0.0);
}

TEST(FuturesConverter, RatioLockStandsAndDriftFollowsTheWorkedNumbers) {
    FakeClock clock;
    test::LogCapture log;
    IndexToFuturesConverter c("ES", clock.fn());
    EXPECT_TRUE(log.contains("[ES_CONVERTER] Initialized (affine mode)", "INFO"));

    const FuturesTransform lock = c.calibrate(500.0, 502.5);
    EXPECT_EQ(lock, FuturesTransform(1.005, 0.0));
    EXPECT_TRUE(log.contains(
        "[ES_SCALE] Locked for session: mult=1.005000 additive=+0.00 (futures=502.50, index=500.00)", "INFO"))
        << log.dump();
    // These prices alone would give 504 / 501 ≈ 1.00599, but the call hands back the lock already
    // held.
    EXPECT_EQ(c.calibrate(501.0, 504.0), lock);  // the first lock stands
    EXPECT_FALSE(c.is_external());
    EXPECT_FALSE(c.has_pending_params());

    // First sample: the raw drift unchanged.
    const double d1 = c.get_current_drift(501.0, 504.0);
    // Drift is the futures price minus the scaled index: 504 − 503.505 = 0.495.
    EXPECT_NEAR(d1, 504.0 - 501.0 * 1.005, 1e-9);
    EXPECT_NEAR(d1, 0.495, 1e-9);
    const double bps = IndexToFuturesConverter::drift_bps(d1, 504.0);
    EXPECT_NEAR(bps, 9.82, 0.005);
    EXPECT_EQ(IndexToFuturesConverter::drift_level(bps), "poor");

    // Second sample 7 s later blends with alpha = 1 − e^−1.
    clock.now += 7.0;
    // Raw drift is now 506 − 504.51 = 1.49. The time constant is 7 s, so the blend is 0.632 × 1.49
    // + 0.368 × 0.495 ≈ 1.124.
    const double raw2 = 506.0 - 502.0 * 1.005;
    const double d2 = c.get_current_drift(502.0, 506.0);
    EXPECT_NEAR(d2, raw2 * (1.0 - std::exp(-1.0)) + d1 * std::exp(-1.0), 1e-9);

    // Same clock reading: nothing moves, the smoothed value comes back.
    EXPECT_NEAR(c.get_current_drift(400.0, 500.0), d2, 1e-12);

    // smooth = false gives the raw drift and still advances the smoothing.
    clock.now += 1.0;
    const double raw3 = 504.0 - 501.0 * 1.005;
    EXPECT_NEAR(c.get_current_drift(501.0, 504.0, false), raw3, 1e-12);
    // The clock has not moved since the raw call, so the one second counts once: 0.1331 × 0.495 +
    // 0.8669 × 1.124 ≈ 1.040.
    const double alpha = 1.0 - std::exp(-1.0 / 7.0);
    EXPECT_NEAR(alpha, 0.1331, 1e-4);
    EXPECT_NEAR(c.get_current_drift(501.0, 504.0), alpha * raw3 + (1.0 - alpha) * d2, 1e-9);
}

TEST(FuturesConverter, ExternalLockMeasuresLaterPublications) {
    FakeClock clock;
    IndexToFuturesConverter c("NQ", clock.fn());
    test::LogCapture log;
    EXPECT_EQ(c.calibrate_external(41.0, 0.0), FuturesTransform(41.0, 0.0));
    EXPECT_TRUE(log.contains("[NQ_SCALE] Locked from feed params: mult=41.000000 additive=+0.00"));
    EXPECT_TRUE(c.is_external());
    EXPECT_FALSE(c.has_pending_params());
    c.calibrate_external(41.0 + 1e-10, 5e-7);  // within the tolerances
    EXPECT_FALSE(c.has_pending_params());
    // The lock stays at 41.0 and 41.2 is held as pending. Drift is then the gap between the two at
    // the given index: 520 × (41.2 − 41.0) = 104.
    EXPECT_EQ(c.calibrate_external(41.2, 0.0), FuturesTransform(41.0, 0.0));
    EXPECT_TRUE(c.has_pending_params());

    // Drift at index 520 whatever futures price is passed.
    EXPECT_NEAR(c.get_current_drift(520.0, 99999.0), 104.0, 1e-9);

    // Resync adopts the publication, keeps the kind, restarts the drift from 0.
    const FuturesTransform re = c.recalibrate(520.0, 21500.0);
    // The published 41.2 wins over the ratio of the prices passed in, 21500 / 520 ≈ 41.35.
    EXPECT_EQ(re, FuturesTransform(41.2, 0.0));
    EXPECT_TRUE(log.contains("[NQ_SCALE] Recalibrated to feed params: FuturesTransform(mult=41.0, additive=0.0) -> "
                             "FuturesTransform(mult=41.2, additive=0.0)"))
        << log.dump();
    EXPECT_TRUE(c.is_external());
    EXPECT_FALSE(c.has_pending_params());
    EXPECT_NEAR(c.get_current_drift(520.0), 0.0, 1e-12);
    // Publications are compared with the current lock, so the old 41.0 now counts as a change from
    // 41.2.
    c.calibrate_external(41.0, 0.0);
    EXPECT_TRUE(c.has_pending_params());
}

TEST(FuturesConverter, RecalibrateBranchesAndReset) {
    FakeClock clock;
    test::LogCapture log;
    {
        // Fresh converter without a futures price: warning, identity, still unlocked.
        IndexToFuturesConverter c("ES", clock.fn());
        EXPECT_EQ(c.recalibrate(500.0), IDENTITY_TRANSFORM);
        EXPECT_TRUE(log.contains("[ES_SCALE] Recalibration failed - invalid prices", "WARNING"));
        EXPECT_FALSE(c.transform().has_value());
        // With valid prices it becomes the first lock, "None" before it.
        EXPECT_EQ(c.recalibrate(500.0, 502.5), FuturesTransform(1.005));
        EXPECT_TRUE(log.contains("[ES_SCALE] Recalibrated: None -> FuturesTransform(mult=1.005, additive=0.0)"));
        EXPECT_FALSE(c.is_external());
    }
    {
        // Raw feed whose futures quote dropped: lock the latest observed relation, drift from 0.
        IndexToFuturesConverter c("ES", clock.fn());
        c.calibrate(500.0, 502.5);
        c.get_current_drift(501.0, 504.0);
        clock.now += 1.0;
        c.get_current_drift(501.0, 504.0);
        // With no futures price passed, the relation comes from the last drift sample: 504 / 501 ≈
        // 1.00599 replaces 1.005.
        const FuturesTransform re = c.recalibrate(501.0);
        EXPECT_EQ(re, FuturesTransform(504.0 / 501.0));
        EXPECT_TRUE(log.contains("[ES_SCALE] Recalibrated to latest observed relation: "
                                 "FuturesTransform(mult=1.005, additive=0.0) -> "));
        clock.now += 1.0;
        // Raw drift is 510 − 508.024 ≈ 1.976 and alpha ≈ 0.133, giving about 0.263. If the
        // smoothing were cleared instead of set to 0, this would be a first sample and return
        // 1.976.
        const double raw = 510.0 - 505.0 * (504.0 / 501.0);
        const double alpha = 1.0 - std::exp(-1.0 / 7.0);
        EXPECT_NEAR(c.get_current_drift(505.0, 510.0), alpha * raw, 1e-9);  // blends from 0

        c.reset();
        EXPECT_TRUE(log.contains("[ES_SCALE] Reset (was: FuturesTransform(mult=1.0059880239520957, additive=0.0))"))
            << log.dump();
        EXPECT_FALSE(c.transform().has_value());
        EXPECT_EQ(c.get_current_drift(505.0, 510.0), 0.0);
        // The first lock in this block logged the same multiplier, since 603 / 600 is also 1.005.
        // Without clearing, the check below would pass on that old line.
        log.clear();
        c.calibrate(600.0, 603.0);
        EXPECT_TRUE(log.contains("[ES_SCALE] Locked for session: mult=1.005000"));
    }
    IndexToFuturesConverter fresh("RTY", clock.fn());
    fresh.reset();
    EXPECT_TRUE(log.contains("[RTY_SCALE] Reset (was: None)", "INFO"));
}

TEST(FuturesConverter, DriftGrades) {
    struct Case { double bps; const char* level; };
    // A value on a bound takes the worse grade: 2.0 is already acceptable and 5.0 already poor.
    // NaN lies below neither bound and grades poor.
    for (auto c : {Case{1.99, "good"}, Case{2.0, "acceptable"}, Case{4.99, "acceptable"}, Case{5.0, "poor"},
                   Case{std::numeric_limits<double>::quiet_NaN(), "poor"}}) {
        EXPECT_EQ(IndexToFuturesConverter::drift_level(c.bps), c.level) << c.bps;
    }
    // The sign is dropped: 3 / 600 × 10000 = 50. A missing input or a zero futures price gives 0
    // instead of a division.
    EXPECT_EQ(IndexToFuturesConverter::drift_bps(-3.0, 600.0), 50.0);
    EXPECT_EQ(IndexToFuturesConverter::drift_bps(-3.0, 0.0), 0.0);
    EXPECT_EQ(IndexToFuturesConverter::drift_bps(std::nullopt, 600.0), 0.0);
    EXPECT_EQ(IndexToFuturesConverter::drift_bps(1.0, std::nullopt), 0.0);
}

}  // namespace
}  // namespace pelko
