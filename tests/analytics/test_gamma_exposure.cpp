/*
 * These tests check the per-strike exposure table that calculate_gex derives from an option chain
 * and the session state it draws on. One helper builds a uniform chain, and single columns are
 * then changed so that each expected number can be worked out by hand. Calls on one calculator
 * build on each other: gamma warm-up, captured OI and the one-time warning carry over until
 * reset_session. Several cases therefore also check that rejected or empty input leaves that state
 * unmoved.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/gamma_calculator.h"
#include "contract/strike_table.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Gives each row the same values, so differences between result rows come only from the strike,
// the session or a column the test overrides.
StrikeTable chain(std::vector<double> strikes) {
    StrikeTable t = StrikeTable::from_strikes(std::move(strikes));
    t.set_column("call_volume", 10.0);
    t.set_column("put_volume", 20.0);
    t.set_column("call_gamma", 0.01);
    t.set_column("put_gamma", 0.012);
    t.set_column("call_oi", 1000.0);
    t.set_column("put_oi", 800.0);
    return t;
}

// Turns the expected exception into its text for easy comparison. An empty string means nothing
// was thrown, and an exception of another type passes through and fails the test.
std::string error_of(GammaCalculator& calc, const StrikeTable& t, std::optional<double> spot) {
    try {
        calc.calculate_gamma_exposure(t, spot);
    } catch (const GammaCalculatorError& e) {
        return e.what();
    }
    return "";
}

TEST(GammaExposure, WorkedExampleAndColumnLayout) {
    GammaCalculator calc(100, 5.0);
    StrikeTable in = chain({4900, 5000, 5100, 5101});
    in.set_column("call_iv", 0.2);  // passed through untouched
    const StrikeTable out = calc.calculate_gex(in, 5000.0);
    // The scale is multiplier * spot * spot / 100 = 100 * 5000 * 5000 / 100 = 25,000,000. Calls
    // give 0.01 * 1000 * 25,000,000 = 250 million, and puts give 0.012 * 800 * 25,000,000 = 240
    // million with a negative sign, leaving a net of 10 million.
    EXPECT_DOUBLE_EQ(out.value("call_gex", 1), 250'000'000.0);
    EXPECT_DOUBLE_EQ(out.value("put_gex", 1), -240'000'000.0);
    EXPECT_NEAR(out.value("net_gex", 1), 10'000'000.0, 1e-6);
    EXPECT_NEAR(out.value("gex_magnitude", 1), 10'000'000.0, 1e-6);
    EXPECT_DOUBLE_EQ(out.value("call_gex_vol", 1), 0.01 * 10 * 25'000'000.0);
    // Near-spot band max(25, 100): 4900 and 5100 are on its edge, 5101 is not.
    EXPECT_EQ(out.flag("is_near_spot"), (std::vector<std::uint8_t>{1, 1, 1, 0}));
    // Order is part of the check: the input columns come first as they were set, including the
    // extra call_iv, and the derived ones follow in a fixed sequence.
    const std::vector<std::string> expected = {
        "strike", "call_volume", "put_volume", "call_gamma", "put_gamma", "call_oi", "put_oi", "call_iv",
        "synthetic_call_oi", "synthetic_put_oi", "normalized_call_gamma", "normalized_put_gamma", "call_gex",
        "put_gex", "net_gex", "call_gex_vol", "put_gex_vol", "net_gex_vol", "wall_call_gex", "wall_put_gex",
        "has_call_data", "has_put_data", "is_near_spot", "gex_magnitude"};
    EXPECT_EQ(out.column_names(), expected);
    EXPECT_EQ(in.column_count(), 8u);  // the caller's table is untouched
}

TEST(GammaExposure, FailuresNameTheProblem) {
    GammaCalculator calc;
    StrikeTable no_put_gamma = chain({5000});
    no_put_gamma.remove_column("put_gamma");
    EXPECT_EQ(error_of(calc, no_put_gamma, 5000.0), "Missing required columns: ['put_gamma']");
    no_put_gamma.remove_column("call_volume");
    // Both absent columns are reported in one message, with call_volume first although it was
    // removed last.
    EXPECT_EQ(error_of(calc, no_put_gamma, 5000.0), "Missing required columns: ['call_volume', 'put_gamma']");
    EXPECT_EQ(error_of(calc, chain({5000}), 0.0), "Invalid spot price: 0.0");
    EXPECT_EQ(error_of(calc, chain({5000}), -5.0), "Invalid spot price: -5.0");
    EXPECT_EQ(error_of(calc, chain({5000}), NaN), "Invalid spot price: nan");
    // A spot that is not given is refused just like zero, negative and NaN, so no exposure is
    // computed on a guessed price.
    EXPECT_EQ(error_of(calc, chain({5000}), std::nullopt), "Invalid spot price: None");
    // No failed call moved the session state.
    EXPECT_EQ(calc.warmup_ticks(), 0);
    EXPECT_TRUE(calc.cumulative_volume().empty());
}

TEST(GammaExposure, EmptyTableIsReturnedWithAWarning) {
    test::LogCapture logs;
    GammaCalculator calc;
    // An empty table is not an error: it comes back with no rows and a logged warning, and the
    // call does not use up a warm-up tick.
    const StrikeTable out = calc.calculate_gex(StrikeTable{}, 5000.0);
    EXPECT_EQ(out.row_count(), 0u);
    EXPECT_TRUE(logs.contains("Empty options data provided", "WARNING"));
    EXPECT_EQ(calc.warmup_ticks(), 0);
}

TEST(GammaExposure, UnknownAndNonFiniteInputsCountAsZero) {
    GammaCalculator calc;
    StrikeTable in = chain({5000, 5005});
    in.set_column("call_oi", std::vector<double>{NaN, 1000});
    in.set_column("call_gamma", std::vector<double>{0.01, INF});
    in.set_column("put_volume", std::vector<double>{NaN, 20});
    const StrikeTable out = calc.calculate_gex(in, 5000.0);
    EXPECT_EQ(out.value("call_oi", 0), 0.0);
    EXPECT_EQ(out.value("call_gex", 0), 0.0);
    // Cleaning works per value, not per row: the unknown call OI zeroes only the call side, while
    // puts still give -0.012 * 800 * 25,000,000 = -240 million.
    EXPECT_DOUBLE_EQ(out.value("put_gex", 0), -0.012 * 800 * 25'000'000.0);  // the put side keeps its weight
    EXPECT_EQ(out.value("call_gamma", 1), 0.0);
    EXPECT_EQ(out.value("call_gex", 1), 0.0);
    EXPECT_EQ(out.value("put_volume", 0), 0.0);
    EXPECT_EQ(out.value("put_gex_vol", 0), 0.0);
    // Row 0 counts as having call data although its OI was unknown, since its gamma is usable. Row
    // 1 has OI and volume, but its infinite gamma was set to zero, so its flag is off.
    EXPECT_EQ(out.flag("has_call_data"), (std::vector<std::uint8_t>{1, 0}));
}

TEST(GammaExposure, ChainWithoutOiWarnsOncePerSession) {
    test::LogCapture logs;
    GammaCalculator calc;
    StrikeTable in = chain({5000});
    // The OI columns are optional, unlike the gamma and volume ones: without them the call still
    // succeeds and the volume-weighted result stays nonzero.
    in.remove_column("call_oi");
    in.remove_column("put_oi");
    const std::string warning = "[GEX] Options chain has no OI columns - OI-weighted GEX will be zero (volume-weighted view unaffected)";
    StrikeTable out = calc.calculate_gex(in, 5000.0);
    EXPECT_EQ(out.value("net_gex", 0), 0.0);
    EXPECT_NE(out.value("net_gex_vol", 0), 0.0);
    calc.calculate_gex(in, 5000.0);
    EXPECT_EQ(logs.count(warning), 1);
    // The reset also rearms the warning, so the count rises to 2 on the next call instead of
    // staying at 1.
    calc.reset_session();
    calc.calculate_gex(in, 5000.0);
    EXPECT_EQ(logs.count(warning), 2);
}

TEST(GammaExposure, SyntheticOiAndWallViewFollowTheSession) {
    GammaCalculator calc(100, 5.0);
    StrikeTable in = chain({5010, 5000, 5005});  // unsorted: rows keep their order
    // Before any OI is captured synthetic OI is the volume alone; walls wait for the warm-up.
    StrikeTable out = calc.calculate_gex(in, 5000.0);
    EXPECT_EQ(out.column("strike"), (std::vector<double>{5010, 5000, 5005}));
    // The table's own call_oi of 1000 plays no part here; synthetic OI adds volume to captured OI
    // only.
    EXPECT_EQ(out.column("synthetic_call_oi"), (std::vector<double>{10, 10, 10}));
    EXPECT_EQ(out.column("wall_call_gex"), (std::vector<double>{0, 0, 0}));
    // Each side is stored on its own, and NaN counts as nothing. Strike 5000 gets 500 + 10 = 510
    // calls but only 20 puts, 5010 gets 70 + 20 = 90 puts but 10 calls, and the uncaptured 5005
    // keeps 10 and 20.
    calc.capture_baseline_oi({{5000.0, {500, NaN}}, {5010.0, {NaN, 70}}});
    out = calc.calculate_gex(in, 5000.0);
    EXPECT_EQ(out.column("synthetic_call_oi"), (std::vector<double>{10, 510, 10}));
    EXPECT_EQ(out.column("synthetic_put_oi"), (std::vector<double>{90, 20, 20}));
    EXPECT_EQ(out.column("normalized_call_gamma"), (std::vector<double>{0, 0, 0}));
    out = calc.calculate_gex(in, 5000.0);  // third call: the gamma baseline lands on this tick
    EXPECT_EQ(out.column("normalized_call_gamma"), (std::vector<double>{0.01, 0.01, 0.01}));
    // The wall view weights the normalized gamma by synthetic OI: 0.01 * 510 * 25,000,000 = 127.5
    // million at strike 5000. Row 0 is strike 5010, where 0.012 * 90 * 25,000,000 gives 27
    // million, negative for puts.
    EXPECT_DOUBLE_EQ(out.value("wall_call_gex", 1), 0.01 * 510 * 25'000'000.0);
    EXPECT_DOUBLE_EQ(out.value("wall_put_gex", 0), -(0.012 * 90 * 25'000'000.0));
}

TEST(GammaExposure, DuplicateStrikeTakesTheLastRowsVolume) {
    GammaCalculator calc;
    StrikeTable in = chain({5000, 5000});
    in.set_column("call_volume", std::vector<double>{10, 30});
    const StrikeTable out = calc.calculate_gex(in, 5000.0);
    // Volume is kept per strike, so the second row's 30 overwrites the 10 and both rows read it
    // back; the two are not summed to 40.
    EXPECT_EQ(out.column("synthetic_call_oi"), (std::vector<double>{30, 30}));
}

}  // namespace
}  // namespace pelko
