/*
 * These tests follow the state a calculator keeps through a trading session: captured open
 * interest, the latest volume per strike, the gamma baseline and its warm-up count. Open interest
 * is captured once and can later be refreshed, while the gamma baseline waits until enough strikes
 * have usable values or a tick limit is reached. Each call advances that state, so the number and
 * order of calls decide the expected results. The last test resets everything and checks that a
 * new capture is treated as the first again.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/gamma_calculator.h"
#include "contract/strike_table.h"
#include "support/clocks.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Strikes start at 5000 in steps of 5, and the first valid rows get call gamma g while the rest
// stay 0. Callers must keep valid no larger than rows, since it indexes the gamma vector directly.
// Put gamma is 0 throughout, so a row counts as usable through its call side alone.
StrikeTable gamma_table(std::size_t rows, std::size_t valid, double g = 0.01) {
    std::vector<double> strikes(rows), cg(rows, 0.0);
    for (std::size_t i = 0; i < rows; ++i) strikes[i] = 5000 + 5.0 * static_cast<double>(i);
    for (std::size_t i = 0; i < valid; ++i) cg[i] = g;
    StrikeTable t = StrikeTable::from_strikes(strikes);
    t.set_column("call_gamma", cg);
    t.set_column("put_gamma", 0.0);
    t.set_column("call_volume", 1.0);
    t.set_column("put_volume", 1.0);
    return t;
}

TEST(GammaSession, MorningOiCaptureLogsAndHoldsACopy) {
    test::LogCapture logs;
    test::ManualClock t;
    GammaCalculator calc(100, 5.0, t.fn());
    // NaN and 0 both count as no call OI, giving 0 strikes and an empty sample list, while the
    // puts add up to 120 + 80 = 200 over 2 strikes.
    OiData oi{{5000.0, {NaN, 120}}, {5005.0, {0, 80}}};
    calc.capture_baseline_oi(oi);
    EXPECT_TRUE(logs.contains(
        "[SYNTHETIC_OI] Baseline captured: 2 strikes | Call OI: 0 strikes, 0 total | Put OI: 2 strikes, 200 total",
        "INFO"));
    EXPECT_TRUE(logs.contains("[SYNTHETIC_OI] Sample call OI: []"));
    EXPECT_TRUE(logs.contains("[SYNTHETIC_OI] Sample put OI: [(5000.0, 120.0), (5005.0, 80.0)]"));
    EXPECT_EQ(calc.session_start_time(), t.now());
    oi[5010.0] = {1, 1};  // the caller's later changes stay out
    EXPECT_EQ(calc.baseline_oi()->size(), 2u);

    // A second capture changes and logs nothing.
    logs.clear();
    const UtcTime first = t.now();
    t.advance(60.0);
    // Moving the clock first makes a wrongly accepted second capture visible in the start time as
    // well as in the size of the map.
    calc.capture_baseline_oi({{1.0, {1, 1}}});
    EXPECT_TRUE(logs.lines().empty());
    EXPECT_EQ(calc.baseline_oi()->size(), 2u);
    EXPECT_EQ(calc.session_start_time(), first);

    // A refresh replaces the map silently and keeps the session's time and volume.
    calc.update_cumulative_volume(gamma_table(2, 2));
    // The refresh replaces the whole map rather than merging into it: strike 5005 is gone and the
    // size falls from 2 to 1.
    calc.refresh_baseline_oi({{5000.0, {7, 7}}});
    EXPECT_TRUE(logs.lines().empty());
    EXPECT_EQ(calc.baseline_oi()->size(), 1u);
    EXPECT_EQ(calc.session_start_time(), first);
    EXPECT_EQ(calc.cumulative_volume().size(), 2u);
}

TEST(GammaSession, RefreshBeforeCaptureCaptures) {
    test::LogCapture logs;
    GammaCalculator calc;
    // With nothing captured yet, a refresh acts as the first capture, including its log line, so
    // callers need not check the order.
    calc.refresh_baseline_oi({{5000.0, {10, 20}}});
    EXPECT_TRUE(calc.baseline_captured());
    EXPECT_TRUE(logs.contains("[SYNTHETIC_OI] Baseline captured: 1 strikes | Call OI: 1 strikes, 10 total"));
}

TEST(GammaSession, LargeTotalsUseThousandsSeparators) {
    test::LogCapture logs;
    GammaCalculator calc;
    calc.capture_baseline_oi({{5000.0, {1'234'567, 1000}}});
    EXPECT_TRUE(logs.contains("Call OI: 1 strikes, 1,234,567 total | Put OI: 1 strikes, 1,000 total"));
}

TEST(GammaSession, GammaWarmupOnAFullChain) {
    test::LogCapture logs;
    logs.clear();
    GammaCalculator calc;
    const StrikeTable t = gamma_table(10, 10);
    // Even a fully valid chain must wait for the third call; the return value says whether a
    // baseline exists, not whether this call made it.
    EXPECT_FALSE(calc.capture_baseline_gamma(t));
    EXPECT_FALSE(calc.capture_baseline_gamma(t));
    EXPECT_TRUE(calc.capture_baseline_gamma(t));
    EXPECT_TRUE(logs.contains("[BASELINE] Warmup tick 1/3", "DEBUG"));
    EXPECT_TRUE(logs.contains("[BASELINE] Warmup tick 2/3", "DEBUG"));
    EXPECT_TRUE(logs.contains("[BASELINE] Gamma captured after 3 ticks: 10 strikes (100% valid)", "INFO"));
    EXPECT_TRUE(calc.capture_baseline_gamma(t));
    // The fourth call returned true but did not count, so the tick count stops at the capture.
    EXPECT_EQ(calc.warmup_ticks(), 3);
}

TEST(GammaSession, GammaWarmupThresholdAndTimeout) {
    test::LogCapture logs;
    {
        GammaCalculator calc;  // exactly 30 % valid on the third call captures
        for (int i = 0; i < 2; ++i) calc.capture_baseline_gamma(gamma_table(10, 3));
        // The threshold is inclusive: 3 of 10 rows is exactly 30 %, which is enough once the
        // minimum of 3 ticks is reached.
        EXPECT_TRUE(calc.capture_baseline_gamma(gamma_table(10, 3)));
    }
    GammaCalculator calc;
    // At 29 of 100 the chain stays just under the threshold, so calls 1 to 29 all wait and only
    // the tick limit ends the warm-up.
    const StrikeTable thin = gamma_table(100, 29);
    for (int i = 1; i < 30; ++i) EXPECT_FALSE(calc.capture_baseline_gamma(thin)) << i;
    EXPECT_TRUE(logs.contains(
        "[BASELINE] Insufficient gamma data: 29/100 (29.0% < 30%), waiting... (tick 29/30)", "DEBUG"));
    // Call 30 captures regardless of quality and logs a warning, so that a thin chain cannot keep
    // the session without a baseline for good.
    EXPECT_TRUE(calc.capture_baseline_gamma(thin));
    EXPECT_TRUE(logs.contains(
        "[BASELINE] Timeout after 30 ticks - capturing with 29.0% valid data (below 30% threshold)", "WARNING"));

    GammaCalculator zeros;  // all gammas 0: a baseline of zeros on the thirtieth call
    for (int i = 1; i < 30; ++i) zeros.capture_baseline_gamma(gamma_table(4, 0));
    // The limit applies even with 0 % valid rows. All 4 strikes are then stored with gamma 0, so
    // an existing baseline does not imply nonzero values.
    EXPECT_TRUE(zeros.capture_baseline_gamma(gamma_table(4, 0)));
    EXPECT_EQ(zeros.baseline_gamma()->size(), 4u);
    EXPECT_EQ(zeros.baseline_gamma()->at(5000.0).call_gamma, 0.0);

    GammaCalculator tiny;  // below 1e-9 counts as missing but is captured as it is
    for (int i = 1; i < 30; ++i) tiny.capture_baseline_gamma(gamma_table(4, 4, 1e-10));
    EXPECT_TRUE(tiny.capture_baseline_gamma(gamma_table(4, 4, 1e-10)));
    // The 1e-9 cut-off only decides whether a row counts towards the 30 %; it does not round the
    // stored gamma to zero.
    EXPECT_EQ(tiny.baseline_gamma()->at(5000.0).call_gamma, 1e-10);
}

TEST(GammaSession, EmptyTableDuringWarmupStillCounts) {
    test::LogCapture logs;
    GammaCalculator calc;
    // This table has its columns but no rows. Each call uses up a tick, yet the third one still
    // captures nothing, since there are no strikes to store.
    StrikeTable empty = gamma_table(0, 0);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(calc.capture_baseline_gamma(empty));
    EXPECT_EQ(calc.warmup_ticks(), 3);
    EXPECT_TRUE(logs.contains("[BASELINE] No strikes in data, waiting...", "DEBUG"));
}

TEST(GammaSession, VolumeSnapshotReplacesAndKeeps) {
    GammaCalculator calc;
    StrikeTable a = gamma_table(2, 0);
    a.set_column("call_volume", std::vector<double>{5, NaN});
    calc.update_cumulative_volume(a);
    // This is a copy taken at this moment, which is why it is fetched again after the second
    // update.
    VolumeMap v = calc.cumulative_volume();
    EXPECT_EQ(v.at(5005.0).call_vol, 0.0);  // NaN stores 0
    StrikeTable b = StrikeTable::from_strikes({5000});
    // Strike 5000 goes from 5 to 9, not to 14: incoming volumes are treated as running totals, so
    // adding them would count trades twice.
    b.set_column("call_volume", 9.0);
    b.set_column("put_volume", 1.0);
    calc.update_cumulative_volume(b);
    v = calc.cumulative_volume();
    EXPECT_EQ(v.at(5000.0).call_vol, 9.0);  // overwritten, not added
    EXPECT_EQ(v.size(), 2u);                 // 5005 left the chain and keeps its record
}

TEST(GammaSession, ResetStartsANewSession) {
    test::LogCapture logs;
    GammaCalculator calc;
    calc.capture_baseline_oi({{5000.0, {1, 1}}});
    // Three calls complete the gamma warm-up, so the reset has a captured baseline and a nonzero
    // tick count to clear. The OI columns are added because gamma_table leaves them out.
    for (int i = 0; i < 3; ++i) calc.calculate_gex([] {
        StrikeTable t = gamma_table(3, 3);
        t.set_column("call_oi", 10.0);
        t.set_column("put_oi", 10.0);
        return t;
    }(), 5000.0);
    calc.calculate_all_metrics(calc.calculate_gex(gamma_table(3, 3), 5000.0), 5000.0);
    calc.reset_session();
    EXPECT_TRUE(logs.contains("[SYNTHETIC_OI] Session reset", "INFO"));
    EXPECT_FALSE(calc.baseline_captured());
    EXPECT_FALSE(calc.session_start_time());
    // After a reset the OI and gamma baselines can still be dereferenced and are empty maps,
    // whereas the start time, the wall and the incumbent hold no value.
    EXPECT_TRUE(calc.baseline_oi()->empty());
    EXPECT_TRUE(calc.cumulative_volume().empty());
    EXPECT_TRUE(calc.baseline_gamma()->empty());
    EXPECT_EQ(calc.warmup_ticks(), 0);
    EXPECT_FALSE(calc.call_wall_prev());
    EXPECT_FALSE(calc.flip_incumbent());
    logs.clear();
    // The same capture made a second time within one session would log nothing, so this line
    // appearing again shows that the captured mark was cleared too.
    calc.capture_baseline_oi({{5000.0, {1, 1}}});
    EXPECT_TRUE(logs.contains("[SYNTHETIC_OI] Baseline captured: 1 strikes"));
}

}  // namespace
}  // namespace pelko
