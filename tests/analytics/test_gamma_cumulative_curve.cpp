/*
 * These tests pin how a cumulative gamma curve is built from strike rows and how its lowest point
 * becomes a flip level that is then held against small moves. The curve tests feed hand-made net
 * values through GammaCumulativeCurve; the flip tests go through GammaCalculator, which remembers
 * one incumbent strike per stream. Order matters in the flip tests, since each call may set,
 * renew, replace or drop the incumbent that the next call is judged against. A manual clock stands
 * in for real time, so hold periods are exact to the second.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/gamma_calculator.h"
#include "analytics/gamma_cumulative_curve.h"
#include "analytics/gamma_cumulative_curve_probe.h"
#include "contract/strike_table.h"
#include "support/clocks.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Net gamma per row = call_gamma * call_oi - put_gamma * put_oi (times the multiplier 1).
StrikeTable net_rows(std::vector<double> strikes, std::vector<double> net) {
    // A positive net goes into call_gamma and the size of a negative one into put_gamma, with OI 1
    // on both sides. A net of -5 thus becomes put_gamma 5 and gives 0 * 1 - 5 * 1 = -5.
    StrikeTable t = StrikeTable::from_strikes(std::move(strikes));
    std::vector<double> cg(net.size()), pg(net.size());
    for (std::size_t i = 0; i < net.size(); ++i) {
        cg[i] = net[i] > 0 ? net[i] : 0.0;
        pg[i] = net[i] < 0 ? -net[i] : 0.0;
    }
    t.set_column("call_gamma", cg);
    t.set_column("put_gamma", pg);
    t.set_column("call_oi", 1.0);
    t.set_column("put_oi", 1.0);
    return t;
}

TEST(GammaCumulativeCurve, CurveAndMinimum) {
    const GammaCumulativeCurve curve(1);
    // The running sum is -5, then -5 + 3 = -2, then -2 + 4 = 2. Its minimum, not its zero crossing
    // between 105 and 110, sets the level, hence 100.
    const ExposureCurve c = curve.calculate_curve(net_rows({100, 105, 110}, {-5, 3, 4}), 104.0);
    EXPECT_EQ(c.strikes, (std::vector<double>{100, 105, 110}));
    EXPECT_EQ(c.values, (std::vector<double>{-5, -2, 2}));
    EXPECT_EQ(c.level, 100.0);
    EXPECT_EQ(c.spot_price, 104.0);
    EXPECT_EQ(curve.calculate_curve(net_rows({100, 105, 110}, {1, 1, 1}), 0).level, 100.0);  // rising
    EXPECT_FALSE(curve.calculate_curve(net_rows({100, 105, 110}, {0, 0, 0}), 0).level);    // flat zero: no flip
    // The sums are -2, 0, -2, so 100 and 110 share the minimum and the lower strike wins.
    EXPECT_EQ(curve.calculate_curve(net_rows({100, 105, 110}, {-2, 2, -2}), 0).level, 100.0);  // tie: lowest
}

TEST(GammaCumulativeCurve, GroupsUnsortedAndDuplicateStrikesAndCleansInputs) {
    const GammaCumulativeCurve curve(100);
    // Both rows at 100 join into one group: -2 - 3 = -5, times the multiplier 100 is -500. Adding
    // 3 at 105 gives -200 and 4 at 110 gives 200. Had the NaN strike's -50 been counted, it would
    // have shifted the curve by -5000.
    StrikeTable t = net_rows({110, 100, 105, 100, NaN}, {4, -2, 3, -3, -50});
    t.set_column("call_oi", std::vector<double>{1, 1, 1, 1, 1});
    // The NaN put OI sits on the 105 row, whose put gamma is 0. It must count as zero there,
    // because NaN carried into the running sum would spoil that point and each later one.
    t.set_column("put_oi", std::vector<double>{1, 1, NaN, 1, 1});
    const ExposureCurve c = curve.calculate_curve(t, 0);
    EXPECT_EQ(c.strikes, (std::vector<double>{100, 105, 110}));  // a NaN strike belongs to no group
    EXPECT_EQ(c.values, (std::vector<double>{-500, -200, 200}));

    StrikeTable inf = net_rows({100, 105}, {-1, 1});
    // The infinite call gamma counts as zero while the put side of the same row still contributes
    // -1 * 100, so the sums are -100 and then 0.
    inf.set_column("call_gamma", std::vector<double>{INF, 1});
    EXPECT_EQ(curve.calculate_curve(inf, 0).values, (std::vector<double>{-100, 0}));
}

TEST(GammaCumulativeCurve, ColumnChoiceAndMissingColumns) {
    StrikeTable t = net_rows({100, 105}, {-1, 1});
    EXPECT_EQ(GammaCumulativeCurveProbe::resolve_oi_columns(t).first, "call_oi");
    // Only the call half of the synthetic pair is added. That is enough to switch the choice to
    // the synthetic columns, and the absent put half then makes the calculation log an error and
    // return a default curve instead of falling back to call_oi and put_oi.
    t.set_column("synthetic_call_oi", 2.0);
    EXPECT_EQ(GammaCumulativeCurveProbe::resolve_oi_columns(t).first, "synthetic_call_oi");
    test::LogCapture logs;
    const ExposureCurve c = GammaCumulativeCurve().calculate_curve(t, 101.0);
    EXPECT_TRUE(c.strikes.empty());
    EXPECT_EQ(c.spot_price, 0.0);  // the default curve
    EXPECT_TRUE(logs.contains(
        "[CUMULATIVE] Missing columns. Required: ['strike', 'call_gamma', 'put_gamma', 'synthetic_call_oi', 'synthetic_put_oi']",
        "ERROR"));

    // With no OI columns of either kind the volumes serve as weights: 0 - 3 = -3 at 100, then -3 +
    // 2 = -1 at 105.
    StrikeTable vol = StrikeTable::from_strikes({100, 105});
    vol.set_column("call_gamma", 1.0);
    vol.set_column("put_gamma", 1.0);
    vol.set_column("call_volume", std::vector<double>{0, 2});
    vol.set_column("put_volume", std::vector<double>{3, 0});
    EXPECT_EQ(GammaCumulativeCurve(1).calculate_curve(vol, 0).values, (std::vector<double>{-3, -1}));
    EXPECT_TRUE(GammaCumulativeCurve().calculate_curve(StrikeTable{}, 0).values.empty());
}

TEST(GammaFlip, RegimeAndNoFlip) {
    GammaCalculator calc(1, 5.0);
    auto [level, regime, meta] = calc.find_zero_gamma_level_enhanced(net_rows({100, 105, 110}, {-5, 3, 4}), 100.0);
    EXPECT_EQ(level, 100.0);
    // The comparison is strict: spot must be above the level to be positive, so equality counts as
    // negative.
    EXPECT_EQ(regime, "negative");  // spot at the level
    EXPECT_EQ(calc.find_zero_gamma_level_enhanced(net_rows({100, 105, 110}, {-5, 3, 4}), 101.0).regime, "positive");
    const auto none = calc.find_zero_gamma_level_enhanced(net_rows({100, 105}, {0, 0}), 101.0);
    EXPECT_FALSE(none.level);
    EXPECT_EQ(none.regime, "unknown");
    EXPECT_EQ(none.metadata.at("method"), "no_flip");
    // The earlier calls had set an incumbent at 100 in this stream; a flat curve, which has no
    // flip, removes it.
    EXPECT_FALSE(calc.flip_incumbent("0dte"));
}

TEST(GammaFlip, EmptyFrameKeepsTheIncumbent) {
    GammaCalculator calc(1, 5.0);
    calc.find_zero_gamma_level_enhanced(net_rows({100, 105, 110}, {-5, 3, 4}), 100.0);
    // An empty table also yields no level, but unlike the flat curve it leaves the stored
    // incumbent alone, so a tick without data does not restart the hold.
    const auto r = calc.find_zero_gamma_level_enhanced(StrikeTable{}, 100.0);
    EXPECT_FALSE(r.level);
    EXPECT_EQ(r.regime, "unknown");
    ASSERT_TRUE(calc.flip_incumbent("0dte"));
    EXPECT_EQ(calc.flip_incumbent("0dte")->strike, 100.0);
}

TEST(GammaFlip, HoldByMagnitudeAndPersistence) {
    test::ManualClock clock;
    GammaCalculator calc(100, 5.0, clock.fn());
    const std::vector<double> strikes{4995, 5000, 5005, 5010};
    // Range 100: the challenger 5005 sits 0.5 below 5000 (less than 1 % of the range).
    const std::vector<double> at_incumbent{0, -100, -99.5, 0};
    // The same two strikes swap places: now 5005 has the minimum and 5000 lies 0.5 above it. The
    // range is 0 - (-100) = 100, so a challenger needs a lead of 1 to win at once.
    const std::vector<double> challenger{0, -99.5, -100, 0};
    EXPECT_EQ(calc.flip_from_curve(strikes, at_incumbent), 5000.0);
    clock.advance(10.0);
    EXPECT_EQ(calc.flip_from_curve(strikes, challenger), 5000.0);
    clock.advance(19.0);
    EXPECT_EQ(calc.flip_from_curve(strikes, challenger), 5000.0);  // 29 s since the last confirmation
    clock.advance(1.0);
    EXPECT_EQ(calc.flip_from_curve(strikes, challenger), 5005.0);  // 30 s: adopted
    // A raw minimum returning to the incumbent renews the hold: 35 s after the adoption the
    // challenger is still held, since the incumbent was confirmed again 10 s ago.
    clock.advance(25.0);
    // Since the adoption 5005 is the incumbent, so the two curves change roles: at_incumbent now
    // has its minimum at the challenger 5000, and the next call with challenger confirms 5005.
    EXPECT_EQ(calc.flip_from_curve(strikes, at_incumbent), 5005.0);
    EXPECT_EQ(calc.flip_from_curve(strikes, challenger), 5005.0);
    clock.advance(10.0);
    EXPECT_EQ(calc.flip_from_curve(strikes, at_incumbent), 5005.0);
    // The held call just made did not move the confirmation time; it still shows the moment, 10 s
    // earlier, when 5005 was itself the raw minimum.
    EXPECT_EQ(calc.flip_incumbent()->confirmed_at, (clock.now() - 10.0).seconds());

    // Undercutting by exactly 1 % of the range takes over on the same tick.
    GammaCalculator fresh(100, 5.0, clock.fn());
    EXPECT_EQ(fresh.flip_from_curve(strikes, at_incumbent), 5000.0);
    // The lead is -99 - (-100) = 1, exactly 1 % of the range 100, so the threshold is inclusive
    // and no waiting time is needed.
    const std::vector<double> exact{0, -99.0, -100.0, 0};
    EXPECT_EQ(fresh.flip_from_curve(strikes, exact), 5005.0);
    // An incumbent that left the strikes is replaced at once.
    const std::vector<double> moved_strikes{5005, 5010, 5015};
    EXPECT_EQ(fresh.flip_from_curve(moved_strikes, std::vector<double>{-1, 0, 0}), 5005.0);
}

TEST(GammaFlip, StreamsAreIndependentAndBadInputDropsTheHold) {
    test::ManualClock clock;
    GammaCalculator calc(100, 5.0, clock.fn());
    const std::vector<double> strikes{5000, 5005};
    EXPECT_EQ(calc.flip_from_curve(strikes, std::vector<double>{-100, -99.9}, {"gex", "weekly"}), 5000.0);
    EXPECT_EQ(calc.flip_from_curve(strikes, std::vector<double>{-99.9, -100}), 5005.0);  // "0dte" unaffected
    // The longer key is a stream of its own. If it shared the hold of gex/weekly, the lead of 0.1
    // would equal 0.1 % of the range only if that were 100; here it simply starts at its raw
    // minimum 5005.
    EXPECT_EQ(calc.flip_from_curve(strikes, std::vector<double>{-99.9, -100}, {"hm_history", "gex", "weekly"}), 5005.0);
    EXPECT_EQ(calc.flip_incumbent({"gex", "weekly"})->strike, 5000.0);
    EXPECT_EQ(calc.flip_incumbent(ExpiryBundleKey{"gex", "weekly"})->strike, 5000.0);
    // Two strikes with one value cannot be paired, so the call gives no level and also erases the
    // stream's incumbent. Empty input does the same to the default stream below.
    EXPECT_FALSE(calc.flip_from_curve(strikes, std::vector<double>{-1}, {"gex", "weekly"}));
    EXPECT_FALSE(calc.flip_incumbent({"gex", "weekly"}));
    EXPECT_FALSE(calc.flip_from_curve({}, {}, "0dte"));
    EXPECT_FALSE(calc.flip_incumbent());
    EXPECT_FALSE(calc.flip_from_curve(strikes, std::vector<double>{0, 0}));
    EXPECT_EQ(calc.flip_from_curve(std::vector<double>{5000, 5005, 5010}, std::vector<double>{-3, 1, -3}), 5000.0);
}

TEST(GammaFlip, TheGuiStoreIsApartFromTheWorkers) {
    test::ManualClock clock;
    GammaCalculator calc(100, 5.0, clock.fn());
    FlipHolds gui;
    const std::vector<double> strikes{4995, 5000, 5005, 5010};
    const std::vector<double> at_incumbent{0, -100, -99.5, 0};
    const std::vector<double> challenger{0, -99.5, -100, 0};
    EXPECT_EQ(calc.flip_from_curve(gui, strikes, at_incumbent), 5000.0);
    EXPECT_FALSE(calc.flip_incumbent());  // the worker's "0dte" stream saw nothing
    // The worker's stream has no incumbent yet, so its first raw minimum is taken directly. Had it
    // shared the GUI's 5000, the lead of 0.5 would have been too small.
    EXPECT_EQ(calc.flip_from_curve(strikes, challenger), 5005.0);
    EXPECT_EQ(gui.find(FlipKey{})->strike, 5000.0);
    // Held in the GUI's store: a challenger within 1 % of the range waits.
    EXPECT_EQ(calc.flip_from_curve(gui, strikes, challenger), 5000.0);
    // A reset clears the worker's holds, never the GUI's store.
    calc.reset_session();
    EXPECT_FALSE(calc.flip_incumbent());
    // The clock has not moved, so a surviving 5005 would still be held here against a lead of 0.5.
    // Getting 5000 shows that the reset really emptied the worker's holds.
    EXPECT_EQ(calc.flip_from_curve(strikes, at_incumbent), 5000.0);
    EXPECT_EQ(gui.find(FlipKey{})->strike, 5000.0);
}

}  // namespace
}  // namespace pelko
