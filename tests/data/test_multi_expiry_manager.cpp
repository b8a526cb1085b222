/*
 * Exercises the multi-expiry store and the gamma profile built from it, with the clock pinned to
 * one Wednesday in December so that which expirations are still live is known exactly. Tests put
 * chains in with store_expiration, then read selections, coverage, surface and profile back, using
 * the probe for internals such as cached arrays and level finding. get_metrics describes the last
 * computed profile, so compute_gex_profile has to run first and again after a store. Log lines are
 * captured and compared as text, so changes to their wording or rounding show up here too.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/gamma_calculator.h"
#include "data/multi_expiry_manager.h"
#include "data/multi_expiry_manager_probe.h"
#include "support/log_capture.h"
#include "core/market_time.h"

namespace pelko {
namespace {

// NaN marks an unknown value. It never compares equal to itself, so tests check for it with
// std::isnan and not EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// New York wall time in December (UTC-5) as an instant.
UtcTime ny(int y, unsigned m, unsigned d, int hh, int mm = 0, int ss = 0) {
    // Adding 5 hours turns New York winter time into UTC: 12:00 becomes 17:00 UTC. Late hours roll
    // into the next UTC day by plain arithmetic, e.g. 20:00 gives hour 25. A summer date would
    // come out one hour off, because the offset is fixed.
    return UtcTime::from_unix(days_from_civil(y, m, d) * 86400 + (hh + 5) * 3600 + mm * 60 + ss);
}
// Wednesday 16 December 2026, midday.
const UtcTime WED = ny(2026, 12, 16, 12);

// Argument order is open interest first, then IV, call before put each time. The tests pass NaN
// for an unknown side and 0.0 for an IV that was not priced.
ExpiryChainStrike rec(double call_oi, double put_oi, double call_iv, double put_iv) {
    ExpiryChainStrike r;
    r.call_oi = call_oi;
    r.put_oi = put_oi;
    r.call_iv = call_iv;
    r.put_iv = put_iv;
    return r;
}

// The clock lambda captures this and reads now at each call, so a test moves time by assigning
// f.now. The manager must stay in the object it was built in: a copied Fixture would still read
// the first one's now. now is declared before m so that it is set before the manager can ask for
// the time.
struct Fixture {
    UtcTime now = WED;
    MultiExpiryManager m{100, MarketClock(std::nullopt, [this] { return now; })};
};

// With nothing stored, coverage counts as low and the regime is "unknown", and the profile is a
// table without rows rather than a null pointer.
TEST(MultiExpiryStore, EmptyManager) {
    Fixture f;
    EXPECT_FALSE(f.m.has_data());
    EXPECT_TRUE(f.m.filter_expirations_5dte().empty());
    EXPECT_TRUE(f.m.filter_expirations_weekly().empty());
    EXPECT_TRUE(f.m.filter_expirations_next().empty());
    EXPECT_TRUE(f.m.iv_coverage_is_low());
    EXPECT_TRUE(f.m.get_iv_surface().empty());
    EXPECT_EQ(f.m.compute_gex_profile(5000.0)->row_count(), 0u);
    EXPECT_EQ(f.m.get_metrics(5000.0).regime, "unknown");
}

TEST(MultiExpiryStore, StoreOrderVersionAndLog) {
    test::LogCapture logs;
    Fixture f;
    // Only usable numbers reach the log line. Call OI is 1234567 + 3 = 1,234,570, put OI is 4
    // because the NaN is left out, and an IV of 0.0 is not counted, which leaves one call and one
    // put.
    f.m.store_expiration("20261217", {{5000.0, rec(1234567, NaN, 0.2, 0.0)}, {5005.0, rec(3, 4, 0.0, 0.3)}});
    EXPECT_TRUE(logs.contains(
        "[WEEKLY_GEX] Stored 2 strikes for 20261217 | IV: 1 calls, 1 puts | OI: 1,234,570 calls, 4 puts", "INFO"));
    // The earlier date is stored second yet listed first: expirations come back sorted by date,
    // not in order of arrival. An empty chain still takes a place and raises the version.
    f.m.store_expiration("20261210", {});
    EXPECT_EQ(f.m.expirations(), (std::vector<std::string>{"20261210", "20261217"}));
    EXPECT_EQ(f.m.data_version(), 2);
    // Storing a known date replaces its chain, so the list stays at two while the version goes
    // from 2 to 3.
    f.m.store_expiration("20261210", {{1.0, rec(1, 1, 0.1, 0.1)}});
    EXPECT_EQ(f.m.expirations().size(), 2u);
    EXPECT_EQ(f.m.data_version(), 3);
    EXPECT_EQ(f.m.strike_data("20261210")->size(), 1u);
    f.m.clear();
    EXPECT_FALSE(f.m.has_data());
    // clear empties the store but leaves the version at 3. It does not restart at 0, so later
    // stores cannot reuse a number already seen.
    EXPECT_EQ(f.m.data_version(), 3);
}

TEST(MultiExpiryStore, LiveRuleAtTheClose) {
    Fixture f;
    f.m.store_expiration("20261216", {{5000.0, rec(1, 1, 0.2, 0.2)}});
    // The close itself belongs to the dead side: one second before 16:00 the day is live with time
    // left, and at exactly 16:00 it is gone and its time is 0. A name that is no date also gives 0
    // instead of an error.
    const UtcTime before = ny(2026, 12, 16, 15, 59, 59), at = ny(2026, 12, 16, 16);
    EXPECT_EQ(MultiExpiryManagerProbe::live_expirations(f.m, before), (std::vector<std::string>{"20261216"}));
    EXPECT_GT(MultiExpiryManagerProbe::time_to_expiry(f.m, "20261216", before), 0.0);
    EXPECT_TRUE(MultiExpiryManagerProbe::live_expirations(f.m, at).empty());
    EXPECT_EQ(MultiExpiryManagerProbe::time_to_expiry(f.m, "20261216", at), 0.0);
    EXPECT_EQ(MultiExpiryManagerProbe::time_to_expiry(f.m, "notadate", before), 0.0);
    EXPECT_TRUE(f.m.has_data());  // a dead day stays stored
}

TEST(MultiExpiryStore, Selections) {
    Fixture f;
    // Eight dates around the pinned Wednesday, two of them already past, cover the cut at five
    // live expirations: the 23rd is the sixth live one and falls out of the 5dte selection.
    for (const char* e : {"20261214", "20261215", "20261216", "20261217", "20261218", "20261221", "20261222", "20261223"})
        f.m.store_expiration(e, {{5000.0, rec(1, 1, 0.2, 0.2)}});
    // At Wednesday noon Monday and Tuesday have closed: seven are live.
    EXPECT_EQ(f.m.filter_expirations_5dte(WED),
              (std::vector<std::string>{"20261216", "20261217", "20261218", "20261221", "20261222"}));
    // NEXT is the second live expiration, so at Wednesday noon it skips the 16th and returns the
    // 17th.
    EXPECT_EQ(f.m.filter_expirations_next(WED), (std::vector<std::string>{"20261217"}));
    EXPECT_EQ(f.m.filter_expirations_weekly(WED), (std::vector<std::string>{"20261216", "20261217", "20261218"}));
    // Saturday: the week ended on Friday, everything of it has closed.
    EXPECT_TRUE(f.m.filter_expirations_weekly(ny(2026, 12, 19, 12)).empty());
    // Once today's close has passed, NEXT moves on.
    EXPECT_EQ(f.m.filter_expirations_next(ny(2026, 12, 16, 16, 30)), (std::vector<std::string>{"20261218"}));
    // One live expiration: no NEXT.
    EXPECT_TRUE(f.m.filter_expirations_next(ny(2026, 12, 23, 10)).empty());
}

TEST(MultiExpiryStore, CoverageAndSurface) {
    Fixture f;
    ExpiryStrikeData d;
    // Seven of ten strikes get a call IV, the put side being unknown throughout. That is exactly
    // 70 %, which is still not low; the limit itself passes.
    for (int i = 0; i < 10; ++i) d[5000.0 + 5 * i] = rec(10, NaN, i < 7 ? 0.2 : 0.0, NaN);
    d[6000.0] = rec(0, NaN, 0.3, 0.3);  // no open interest: counts in neither
    f.m.store_expiration("20261216", d);
    EXPECT_EQ(MultiExpiryManagerProbe::iv_counts(f.m, {"20261216"}), std::make_pair(7, 10));
    EXPECT_FALSE(f.m.iv_coverage_is_low(WED));
    // 5030 is the seventh strike (i = 6), so clearing its IV drops coverage to 6/10. The edit
    // reaches the manager only through the store on the next line.
    d[5030.0].call_iv = 0.0;
    f.m.store_expiration("20261216", d);
    EXPECT_TRUE(f.m.iv_coverage_is_low(WED));
    // No strike has open interest here, so there is nothing to divide by, and coverage counts as
    // low.
    f.m.store_expiration("20261216", {{5000.0, rec(0, NaN, 0.2, 0.2)}});
    EXPECT_TRUE(f.m.iv_coverage_is_low(WED));

    // The three strikes cover the averaging rule: two usable IVs give (0.20 + 0.30) / 2 = 0.25, a
    // single one is taken alone as 0.30, and a strike with none is dropped.
    f.m.store_expiration("20261217", {{5000.0, rec(1, 1, 0.20, 0.30)}, {5005.0, rec(1, 1, 0.0, 0.30)},
                                      {5010.0, rec(1, 1, 0.0, 0.0)}});
    f.m.store_expiration("20261218", {{5000.0, rec(1, 1, 0.0, NaN)}});
    f.m.store_expiration("20261215", {{5000.0, rec(1, 1, 0.2, 0.2)}});  // closed yesterday
    const auto surface = f.m.get_iv_surface();
    // The two entries are the 16th and the 17th. The 16th stays although its open interest is 0,
    // since the surface looks at IV only; the 18th has no usable IV and the 15th has closed.
    ASSERT_EQ(surface.size(), 2u);
    const auto& s = surface.at("20261217");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_DOUBLE_EQ(s[0].second, 0.25);
    EXPECT_DOUBLE_EQ(s[1].second, 0.30);
    EXPECT_FALSE(surface.count("20261218"));
}

TEST(MultiExpiryStore, ArraysAreCachedPerVersion) {
    Fixture f;
    ExpiryChainStrike no_put;
    no_put.call_oi = 5;
    f.m.store_expiration("20261216", {{5000.0, no_put}});
    const auto a = MultiExpiryManagerProbe::expiration_arrays(f.m, "20261216");
    // Equal pointers prove that the arrays were reused and not rebuilt with the same content.
    EXPECT_EQ(MultiExpiryManagerProbe::expiration_arrays(f.m, "20261216"), a);
    EXPECT_TRUE(std::isnan(a->put_oi[0]));
    f.m.store_expiration("20261217", {});
    // Storing a different expiration also renews the arrays of the 16th, because the cache follows
    // the version of the whole store and not of one date.
    EXPECT_NE(MultiExpiryManagerProbe::expiration_arrays(f.m, "20261216"), a);
    EXPECT_TRUE(MultiExpiryManagerProbe::expiration_arrays(f.m, "19990101")->strikes.empty());
}

TEST(MultiExpiryProfile, SumsAcrossExpirationsWithBlackScholesGamma) {
    Fixture f;
    f.m.store_expiration("20261216", {{4990.0, rec(100, 200, 0.15, 0.18)}, {5000.0, rec(NaN, 50, 0.15, 0.01)}});
    f.m.store_expiration("20261217", {{5000.0, rec(300, NaN, 0.16, 0.17)}});
    const StrikeTablePtr p = f.m.compute_gex_profile(5000.0, ExpiryGroup::FiveDte, 0.05, WED);
    ASSERT_EQ(p->row_count(), 2u);
    EXPECT_EQ(p->column_names(),
              (std::vector<std::string>{"strike", "call_gex", "put_gex", "net_gex", "call_oi", "put_oi", "abs_gex"}));
    // Works out to 25,000,000 per unit of gamma times open interest; the expected values below are
    // built from it independently of the profile code.
    const double scale = 100.0 * 5000.0 * 5000.0 / 100.0;
    // Each expiration needs its own time to expiry: gamma is computed per date and only then
    // summed by strike.
    const double t0 = time_to_expiry(Expiration("20261216"), WED), t1 = time_to_expiry(Expiration("20261217"), WED);
    EXPECT_DOUBLE_EQ(p->value("call_gex", 1), bsm_gamma(5000, 5000, t1, 0.16) * 300 * scale);  // NaN call OI adds 0
    EXPECT_EQ(p->value("put_gex", 1), 0.0);  // unpriced IV on one side, unknown OI on the other
    EXPECT_EQ(p->value("call_oi", 1), 300.0);
    // Open interest counts even when its IV cannot be priced: the 50 puts with IV 0.01 show up
    // here while adding nothing to put_gex.
    EXPECT_EQ(p->value("put_oi", 1), 50.0);
    EXPECT_DOUBLE_EQ(p->value("put_gex", 0), -(bsm_gamma(5000, 4990, t0, 0.18) * 200 * scale));
    EXPECT_DOUBLE_EQ(p->value("abs_gex", 0), std::fabs(p->value("call_gex", 0)) + std::fabs(p->value("put_gex", 0)));

    const ExpiryProfileMetrics m = f.m.get_metrics(5000.0);
    EXPECT_EQ(m.call_wall, 5000.0);
    EXPECT_EQ(m.put_wall, 4990.0);
    // Put gamma outweighs call gamma at 4990 and call gamma dominates at 5000, so the running sum
    // of net_gex is lowest at 4990.
    EXPECT_EQ(m.zero_gamma, 4990.0);
    EXPECT_EQ(m.regime, "positive");
    EXPECT_EQ(m.last_update, WED);
    EXPECT_DOUBLE_EQ(m.iv_coverage, 100.0);
}

TEST(MultiExpiryProfile, LevelsOfDegenerateProfiles) {
    StrikeTable one = StrikeTable::from_strikes({5000});
    one.set_column("net_gex", -5.0);
    // One row is not enough to place a zero gamma level, so the result is empty.
    EXPECT_FALSE(MultiExpiryManagerProbe::find_zero_gamma(one, 5000));
    StrikeTable tie = StrikeTable::from_strikes({5005, 4995, 5000});  // unordered on purpose
    tie.set_column("net_gex", std::vector<double>{-2, -1, 2});
    // Ascending: 4995 -1, 5000 +1, 5005 -1: equal minima, the lower strike wins.
    EXPECT_EQ(MultiExpiryManagerProbe::find_zero_gamma(tie, 0), 4995.0);

    Fixture f;  // every IV unpriced: flat curve, no levels, net gamma 0.0
    f.m.store_expiration("20261216", {{4990.0, rec(100, 200, 0.0, 0.01)}, {5000.0, rec(100, 200, NaN, 0.0)}});
    EXPECT_EQ(f.m.compute_gex_profile(5000.0, ExpiryGroup::FiveDte, 0.05, WED)->row_count(), 2u);
    const ExpiryProfileMetrics m = f.m.get_metrics(5000.0);
    EXPECT_FALSE(m.zero_gamma || m.call_wall || m.put_wall);
    EXPECT_EQ(m.regime, "unknown");
    EXPECT_EQ(m.net_gamma, 0.0);
    // Coverage and pricing use different bars: the put IV of 0.01 at 4990 is above zero and counts
    // as present, giving 1 of 2 strikes, yet it yields no gamma.
    EXPECT_DOUBLE_EQ(m.iv_coverage, 50.0);
}

TEST(MultiExpiryProfile, ModesMemoAndShapeLog) {
    test::LogCapture logs;
    Fixture f;
    f.m.store_expiration("20261216", {{5000.0, rec(100, 100, 0.2, 0.2)}});
    EXPECT_EQ(f.m.compute_gex_profile(5000.0, ExpiryGroup::Next, 0.05, WED)->row_count(), 0u);  // one live expiration
    EXPECT_EQ(f.m.compute_gex_profile(5000.0, ExpiryGroup::FiveDte, 0.05, ny(2026, 12, 17, 9))->row_count(), 0u);  // all closed
    EXPECT_EQ(logs.count("profile:"), 0);

    const StrikeTablePtr a = f.m.compute_gex_profile(5000.0, ExpiryGroup::FiveDte, 0.05, WED);
    EXPECT_TRUE(logs.contains("[WEEKLY_GEX] 5dte profile: 1 strikes, 1/1 expirations active | IV coverage 100%", "INFO"));
    // Moving the clock without a recompute lets the check on last_compute_time show that a memo
    // hit does not touch it.
    f.now = f.now + 5.0;
    // Same second, spot equal to 4 decimals: the memo answers, nothing logged, last_update kept.
    EXPECT_EQ(f.m.compute_gex_profile(5000.00001, ExpiryGroup::FiveDte, 0.05, WED + 0.5), a);
    EXPECT_EQ(f.m.last_compute_time(), WED);
    // The memo key keeps four decimals of spot: 5000.00001 falls together with 5000.0, while
    // 5000.0001 does not and yields a new table.
    EXPECT_NE(f.m.compute_gex_profile(5000.0001, ExpiryGroup::FiveDte, 0.05, WED), a);  // fourth decimal differs
    EXPECT_NE(f.m.compute_gex_profile(5000.0, ExpiryGroup::FiveDte, 0.05, WED + 1.0), a);  // a new second
    // Three 5dte profiles were computed by now, all with one strike and 1/1 expirations, so only
    // the first was logged.
    EXPECT_EQ(logs.count("5dte profile:"), 1);  // same shape: logged once
    // Each group has its own memo entry and shape.
    f.m.compute_gex_profile(5000.0, ExpiryGroup::Weekly, 0.05, WED);
    EXPECT_TRUE(logs.contains("[WEEKLY_GEX] weekly profile: 1 strikes, 1/1 expirations active"));

    f.m.store_expiration("20261217", {{5000.0, rec(100, 100, 0.2, 0.2)}});
    EXPECT_EQ(f.m.get_metrics(5000.0).regime, "unknown");  // no current profile after a store
    EXPECT_EQ(f.m.get_metrics(5000.0).iv_coverage, 0.0);
    f.m.clear();
    f.m.store_expiration("20261216", {{5000.0, rec(100, 100, 0.2, 0.2)}});
    f.m.compute_gex_profile(5000.0, ExpiryGroup::FiveDte, 0.05, WED);
    // The shape equals the one logged before, so the second line proves that clear also forgets
    // the last logged shape.
    EXPECT_EQ(logs.count("5dte profile:"), 2);  // logged again after clear
}

TEST(MultiExpiryProfile, LowCoverageWarningAndSkippedList) {
    test::LogCapture logs;
    Fixture f;
    ExpiryStrikeData d;
    for (int i = 0; i < 1000; ++i) d[4000.0 + i] = rec(10, 10, i < 700 ? 0.2 : 0.0, 0.0);
    f.m.store_expiration("20261216", d);
    f.m.compute_gex_profile(5000.0, ExpiryGroup::FiveDte, 0.05, WED);
    EXPECT_FALSE(logs.contains("Low IV coverage"));
    // The limit is tested on the exact ratio, not the printed one: 699/1000 shows as 70% in the
    // log and still triggers the warning, while 700/1000 above did not.
    d[4000.0].call_iv = 0.0;  // 699 / 1000 = 69.9 %
    f.m.store_expiration("20261216", d);
    // A closed date is dropped before selection, so it appears neither in the 1/2 count nor in the
    // skipped list; the empty 17th appears in both.
    f.m.store_expiration("20261215", d);  // closed: skipped... but not selected (not live)
    f.m.store_expiration("20261217", {});  // live and empty: skipped
    f.m.compute_gex_profile(5000.0, ExpiryGroup::FiveDte, 0.05, WED);
    EXPECT_TRUE(logs.contains(
        "[WEEKLY_GEX] 5dte profile: 1000 strikes, 1/2 expirations active, skipped expired/empty: 20261217 | IV coverage 70%",
        "INFO"));
    EXPECT_TRUE(logs.contains(
        "[WEEKLY_GEX] Low IV coverage (70%) \u2014 699/1000 strikes with OI have IV. Profile may be incomplete.", "WARNING"));
}

}  // namespace
}  // namespace pelko
