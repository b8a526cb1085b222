// The frame fitness verdict: reasons and their order, the cache, the session peak, quality
// transitions with their events and lines, the freshness recovery, and the recovery of the
// pre-computed feed after a spell of overflowing answers.

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/providers/gexbot/client.h"
#include "data/providers/gexbot/gexbot_fixtures.h"
#include "managers/coordinator_probe.h"
#include "managers/coordinator_fixture.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using test::CoordinatorRig;
using test::FrameBuilder;
using test::utc;

// Judges hand-built frames through CoordinatorProbe::frame_is_complete and reads the verdict back
// from the package, the coordinator, the log and the events table. A row of this type is one such
// judgement: the builder is kept unbuilt so that the test can still ask it for strike_at, and a
// reason of nullopt means the frame must come out fit. The verdict is stored on the package, while
// the peak and the quality state live on the coordinator, so a new judgement needs a new package,
// and a new rig wherever that state must not carry over.
struct ReasonCase {
    const char* name;
    UtcTime wall;  // the clock at judgement
    FrameBuilder frame;
    std::optional<std::string> reason;
    int streamed = 0;  // the first N strikes stream greeks
};

// Rows named "wins over" give a frame two defects at once and expect the reason that is checked
// first. Together they pin the order: stale, day_closed, then the spot's own checks, then the
// overflow, then the chain's contents, and the distance between spot and chain after those. Moving
// a check in the coordinator shows up here as a changed reason, not as a changed verdict.
std::vector<ReasonCase> reason_cases() {
    const UtcTime t0 = test::session_t0();
    const UtcTime closed = utc(2026, 1, 8, 21, 30);  // 16:30 New York: the options have closed
    std::vector<ReasonCase> c;
    c.push_back({"fit", t0, FrameBuilder().at(t0), std::nullopt});
    // The age is the wall clock minus the frame's timestamp, here 130 s, and the limit is 120 s.
    // The next row sits exactly on the limit and passes, so the comparison is a strict "greater
    // than".
    c.push_back({"130 s late is stale", t0 + 130.0, FrameBuilder().at(t0), "stale"});
    c.push_back({"exactly 120 s late is judged further", t0 + 120.0, FrameBuilder().at(t0), std::nullopt});
    // Without a timestamp there is no age to compute, so the 999 s that have passed on the clock
    // cannot count against the frame.
    c.push_back({"no timestamp is never stale", t0 + 999.0, FrameBuilder().no_timestamp(), std::nullopt});
    // Here the frame is stamped after the close and is also 200 s old. Both reasons apply, and the
    // age is looked at first.
    c.push_back({"stale wins over day_closed", closed + 200.0, FrameBuilder().at(closed), "stale"});
    c.push_back({"closed span", closed, FrameBuilder().at(closed), "day_closed"});
    // The expiry is the day before the frame's own date, 8 January. The following row carries the
    // same date as the frame and stays open during the session.
    c.push_back({"expiry passed at the frame's time", t0, FrameBuilder().at(t0).expiration("20260107"), "expired"});
    c.push_back({"today's expiry is open", t0, FrameBuilder().at(t0).expiration("20260108"), std::nullopt});
    c.push_back({"day_closed wins over expired", closed, FrameBuilder().at(closed).expiration("20260107"),
                 "day_closed"});
    c.push_back({"closed wins over an empty chain", closed, FrameBuilder().at(closed).populated(0), "day_closed"});
    c.push_back({"no spot", t0, FrameBuilder().at(t0).spot(std::nullopt), "no_spot"});
    // NaN compares false with everything, so a plain "spot <= 0" test would let it through. It has
    // to be treated as a missing spot.
    c.push_back({"a spot that is not a number", t0, FrameBuilder().at(t0).spot(std::nan("")), "no_spot"});
    c.push_back({"no spot wins over an empty chain", t0, FrameBuilder().at(t0).spot(std::nullopt).populated(0),
                 "no_spot"});
    c.push_back({"stale wins over no spot", t0 + 130.0, FrameBuilder().at(t0).spot(std::nullopt), "stale"});
    c.push_back({"closed wins over no spot", closed, FrameBuilder().at(closed).spot(std::nullopt), "day_closed"});
    const double inf = std::numeric_limits<double>::infinity();
    c.push_back({"a spot of 1e300", t0, FrameBuilder().at(t0).spot(1e300), "implausible_spot"});
    c.push_back({"an infinite spot", t0, FrameBuilder().at(t0).spot(inf), "implausible_spot"});
    // The bound itself is already refused: a plausible spot lies below 1e7. The next row, one unit
    // lower, gets the same reason because the chain's strikes end at 5945.
    c.push_back({"a spot at the bound", t0, FrameBuilder().at(t0).spot(1e7), "implausible_spot"});
    c.push_back({"a spot just below the bound is far from its chain", t0, FrameBuilder().at(t0).spot(9'999'999.0),
                 "implausible_spot"});
    // The chain runs 5650-5945: its top strike is within 10 % of 6500, none of 6700 or of a x1.5 jump.
    c.push_back({"a spot within reach of the chain's top", t0, FrameBuilder().at(t0).spot(6500.0), std::nullopt});
    // Worked out: 10 % below 6700 is 6030, above the top strike 5945, so no strike is in reach.
    // For 6500 the lower edge is 5850, and the strikes from there up to 5945 are.
    c.push_back({"a spot beyond reach of the chain's top", t0, FrameBuilder().at(t0).spot(6700.0),
                 "implausible_spot"});
    // The same rule from the other side: 10 % above 5200 is 5720, and the chain's lowest strike,
    // 5650, lies under it.
    c.push_back({"a spot within reach of the chain's foot", t0, FrameBuilder().at(t0).spot(5200.0), std::nullopt});
    c.push_back({"a spot that jumped x1.5", t0, FrameBuilder().at(t0).spot(5800.0 * 1.5), "implausible_spot"});
    // (So far from the spot the builder's gammas vanish: the empty chain's reason is "no_greeks".)
    c.push_back({"an empty chain wins over a spot off its chain", t0, FrameBuilder().at(t0).spot(8700.0).populated(0),
                 "no_greeks"});
    // 8700 is below 1e7, so the early bound check lets it pass and the frame gets as far as the
    // greeks check. The distance to the chain is judged only after the chain has proved to be well
    // filled; otherwise a thin chain would be reported as a bad spot.
    c.push_back({"thin greeks win over a spot off its chain", t0,
                 FrameBuilder().at(t0).strikes(63).greeks_on(44).spot(8700.0), "few_greeks", 63});
    // A negative spot counts as no spot at all, not as an implausible one.
    c.push_back({"a spot below zero", t0, FrameBuilder().at(t0).spot(-5800.0), "no_spot"});
    c.push_back({"closed wins over an implausible spot", closed, FrameBuilder().at(closed).spot(1e300), "day_closed"});
    // 1e308 * 10 exceeds the largest double and becomes infinity, which is how an overflowing
    // exposure looks when it arrives.
    c.push_back({"a net exposure that overflowed", t0, FrameBuilder().at(t0).net_gamma(1e308 * 10.0), "non_finite"});
    // The 1e7 bound is checked before the overflow, so the spot is named as the cause even though
    // the exposure is infinite too.
    c.push_back({"an implausible spot wins over an overflow", t0, FrameBuilder().at(t0).spot(1e300).net_gamma(-inf),
                 "implausible_spot"});
    // The infinite total is found before the chain is seen to be empty; the other order would
    // report "no_gex" and hide the overflow.
    c.push_back({"an overflow wins over an empty chain", t0, FrameBuilder().at(t0).net_gamma(inf).populated(0),
                 "non_finite"});
    c.push_back({"no gamma columns", t0, FrameBuilder().at(t0).populated(0).no_gamma_columns(), "no_gex"});
    // The four rows from here tell apart why a chain has no exposure. With greeks and open
    // interest both there the exposure itself is missing (no_gex), without a gamma it is
    // no_greeks, and with greeks but unknown or zero open interest it is no_oi.
    c.push_back({"greeks and OI but no exposure", t0, FrameBuilder().at(t0).populated(0), "no_gex"});
    c.push_back({"no strike carries a gamma", t0, FrameBuilder().at(t0).populated(0).greeks_on(0), "no_greeks"});
    c.push_back({"greeks without known OI", t0, FrameBuilder().at(t0).populated(0).oi_unknown(), "no_oi"});
    c.push_back({"greeks with zero OI", t0, FrameBuilder().at(t0).populated(0).oi_zero(), "no_oi"});
    // The share is taken over the streamed strikes: 44 / 63 = 0.698 is refused and 45 / 63 = 0.714
    // passes, so the limit lies between the two.
    c.push_back({"44 of 63 streamed carry greeks", t0, FrameBuilder().at(t0).strikes(63).greeks_on(44), "few_greeks",
                 63});
    c.push_back({"45 of 63 streamed carry greeks", t0, FrameBuilder().at(t0).strikes(63).greeks_on(45), std::nullopt,
                 63});
    // With nothing streamed there is no share to form, so 5 strikes with greeks out of 63 are
    // still accepted.
    c.push_back({"no streamed strikes is never thin", t0, FrameBuilder().at(t0).strikes(63).greeks_on(5),
                 std::nullopt, 0});
    return c;
}

TEST(CoordinatorFitness, ReasonsInTheirOrder) {
    for (const ReasonCase& rc : reason_cases()) {
        SCOPED_TRACE(rc.name);
        // A new rig for each row, because a fit frame raises the session peak and a later, smaller
        // chain could then be called partial instead of the reason its row expects.
        CoordinatorRig rig(false);
        rig.clocks.wall.set(rc.wall);
        // The strikes come from the row's own builder, so the streamed set matches strikes the
        // frame really has. With streamed at 0 the set stays as the rig made it.
        for (int i = 0; i < rc.streamed; ++i) rig.provider->streamed_strikes.insert(rc.frame.strike_at(i));
        // Not const: the judgement writes unfit_reason and chain_ok into the package, and the
        // checks below read them there.
        DataPackage p = rc.frame.build();
        const bool ok = CoordinatorProbe::frame_is_complete(*rig.coordinator, p);
        EXPECT_EQ(ok, !rc.reason.has_value());
        EXPECT_EQ(p.unfit_reason, rc.reason);
        // The verdict is kept in three places, the return value, chain_ok on the package and
        // last_frame_usable on the coordinator, and they must agree.
        EXPECT_EQ(p.chain_ok, std::optional<bool>(ok));
        EXPECT_EQ(rig.coordinator->last_frame_usable(), ok);
    }
}

// A frame with no strike table must be judged without touching the table, and its row count has to
// be a known 0, not an unset value.
TEST(CoordinatorFitness, AFrameWithoutATableIsNoGexWithZeroRows) {
    CoordinatorRig rig(false);
    DataPackage p = rig.frame().build();
    p.gex_data.reset();
    EXPECT_FALSE(CoordinatorProbe::frame_is_complete(*rig.coordinator, p));
    EXPECT_EQ(p.unfit_reason, std::optional<std::string>("no_gex"));
    EXPECT_EQ(p.chain_nz, std::optional<long long>(0));
}

// The provider's delay is subtracted before the age is compared: 15 * 60 + 100 = 1000 s on the
// clock, minus 900 s of delay, leaves 100 s, under the 120 s limit. Without the subtraction a
// delayed feed would be stale on each frame.
TEST(CoordinatorFitness, TheDelayIsTakenOffTheAge) {
    CoordinatorRig rig(false);
    rig.provider->delay_minutes = 15;
    // Back-dated by 15 minutes already (the road does that first) and 100 s late beyond it.
    rig.clocks.wall.set(test::session_t0() + 15 * 60.0 + 100.0);
    DataPackage p = FrameBuilder().at(test::session_t0()).build();
    EXPECT_TRUE(CoordinatorProbe::frame_is_complete(*rig.coordinator, p));
}

// The verdict is cached on the package, so asking again must neither judge anew nor repeat the
// transition's side effects. The clock is moved back between the two calls to prove it: a second
// judgement would see an age of 0 s and answer fit.
TEST(CoordinatorFitness, AskedTwiceTheFirstAnswerStandsAndNothingHappensAgain) {
    CoordinatorRig rig;
    test::LogCapture logs;
    rig.clocks.wall.set(test::session_t0() + 130.0);
    DataPackage p = FrameBuilder().at(test::session_t0()).build();
    EXPECT_FALSE(CoordinatorProbe::frame_is_complete(*rig.coordinator, p));
    // The count is taken after the first verdict has written its line, so an unchanged number
    // afterwards means the second call logged nothing.
    const int lines = static_cast<int>(logs.lines().size());
    rig.clocks.wall.set(test::session_t0());  // would now be fit
    EXPECT_FALSE(CoordinatorProbe::frame_is_complete(*rig.coordinator, p));
    EXPECT_EQ(static_cast<int>(logs.lines().size()), lines);
    EXPECT_FALSE(CoordinatorProbe::frame_complete_state(*rig.coordinator));
}

// A chain is partial when its populated rows fall below 0.6 of the most seen on a fit frame. The
// peak must not follow unfit frames: a bad frame with many rows would otherwise raise the bar for
// the good ones after it.
TEST(CoordinatorFitness, PartialAgainstThePeakAndThePeakOnlyRisesOnFitFrames) {
    CoordinatorRig rig(false);
    // Builds a new package on each call, since a package that was judged before would only return
    // its cached verdict.
    auto judge = [&](int rows) {
        DataPackage p = rig.frame().populated(rows).build();
        const bool ok = CoordinatorProbe::frame_is_complete(*rig.coordinator, p);
        return std::make_pair(ok, p.unfit_reason);
    };
    EXPECT_TRUE(judge(50).first);
    EXPECT_EQ(CoordinatorProbe::chain_nz_peak(*rig.coordinator), 50);
    EXPECT_TRUE(judge(30).first);  // 30 = 0.6 x 50
    // 29 is one row under 0.6 x 50 = 30. The peak stays at 50 afterwards, so a shrinking chain
    // cannot lower its own bar step by step.
    const auto [ok, reason] = judge(29);
    EXPECT_FALSE(ok);
    EXPECT_EQ(reason, std::optional<std::string>("partial"));
    EXPECT_EQ(CoordinatorProbe::chain_nz_peak(*rig.coordinator), 50);
    // A partial chain keeps its own reason even when the spot is far from it.
    DataPackage far = rig.frame().populated(29).spot(8700.0).build();
    EXPECT_FALSE(CoordinatorProbe::frame_is_complete(*rig.coordinator, far));
    EXPECT_EQ(far.unfit_reason, std::optional<std::string>("partial"));
    // An unfit frame (stale) with more rows never moves the peak.
    rig.clocks.wall.advance(500.0);
    // 80 rows would be a new peak, but the frame is 500 s old. The stale verdict comes first and
    // leaves the peak alone.
    DataPackage stale = FrameBuilder().at(test::session_t0()).strikes(80).build();
    EXPECT_FALSE(CoordinatorProbe::frame_is_complete(*rig.coordinator, stale));
    EXPECT_EQ(CoordinatorProbe::chain_nz_peak(*rig.coordinator), 50);
}

// Only a change of the quality state writes to the log and to the events table. The sequence is
// fit, partial, partial, fit, stale: five judgements, but three transitions.
TEST(CoordinatorFitness, TransitionsWriteOneEventAndOneLineEach) {
    CoordinatorRig rig;
    test::LogCapture logs;
    auto judge = [&](FrameBuilder b) {
        DataPackage p = b.build();
        return CoordinatorProbe::frame_is_complete(*rig.coordinator, p);
    };
    EXPECT_TRUE(judge(rig.frame().populated(40)));      // fit from the start: nothing logged
    // The bar is 0.6 x 40 = 24 rows, so 10 rows are partial.
    EXPECT_FALSE(judge(rig.frame().populated(10)));     // partial
    EXPECT_FALSE(judge(rig.frame().populated(10)));     // still degraded: nothing more
    rig.clocks.advance(1.0);
    EXPECT_TRUE(judge(rig.frame().populated(45)));      // recovered, with the raised peak
    // Only the wall clock moves, and the frame is stamped 130 s before the new time, which gives
    // exactly the "age=130s" expected below.
    rig.clocks.wall.advance(200.0);
    EXPECT_FALSE(judge(FrameBuilder().at(rig.clocks.wall.now() - 130.0)));

    EXPECT_EQ(logs.count("[DATA] Frame quality DEGRADED \u2014 series+recording paused (partial: strikes=10 peak=40)"),
              1);
    // The recovery line shows the peak already raised to 45, so the peak is updated before the
    // line is written.
    EXPECT_EQ(logs.count("[DATA] Frame quality RECOVERED (strikes=45, session peak=45)"), 1);
    EXPECT_EQ(logs.count("[DATA] Frame quality DEGRADED \u2014 series+recording paused (stale frame: age=130s)"), 1);

    const auto file = rig.live_file();
    sql::Database db(file);
    // The event's detail is the text that stands in parentheses in the DEGRADED line. The resumed
    // event carries the strike count only, without the peak.
    EXPECT_EQ(test::count_rows(db, "SELECT COUNT(*) FROM events WHERE kind='data_gap' AND "
                                   "detail='partial: strikes=10 peak=40'"),
              1);
    EXPECT_EQ(test::count_rows(db, "SELECT COUNT(*) FROM events WHERE kind='data_resumed' AND detail='strikes=45'"), 1);
    EXPECT_EQ(test::count_rows(db, "SELECT COUNT(*) FROM events WHERE kind='data_gap' AND "
                                   "detail='stale frame: age=130s'"),
              1);
}

// A body whose spot is missing or not a number never reaches the writer, which would refuse it.
TEST(CoordinatorFitness, AFrameWithoutSpotIsNotRecorded) {
    CoordinatorRig rig;
    test::LogCapture logs;
    // A fit frame goes first, so that the next one is a transition from good to bad and its line
    // shows a peak of 45 instead of 0.
    DataPackage fit = rig.frame().populated(45).build();
    EXPECT_TRUE(CoordinatorProbe::frame_is_complete(*rig.coordinator, fit));
    DataPackage p = rig.frame().populated(45).spot(std::nan("")).build();
    EXPECT_FALSE(CoordinatorProbe::frame_is_complete(*rig.coordinator, p));
    EXPECT_EQ(p.unfit_reason, std::optional<std::string>("no_spot"));
    EXPECT_EQ(logs.count("[DATA] Frame quality DEGRADED \u2014 series+recording paused (no_spot: strikes=45 peak=45)"),
              1);
    EXPECT_FALSE(logs.contains("NOT NULL constraint failed"));
}

// Absurd values are refused before they reach a row, a series or a chart's range, each with its
// own reason in the transition line.
TEST(CoordinatorFitness, AbsurdValuesAreRefusedWithTheirReasons) {
    const double inf = std::numeric_limits<double>::infinity();
    // The helpers take the package by value, but its curves, table and metrics are held through
    // shared pointers. Each helper therefore copies the object it changes and puts the copy in
    // place; writing through the pointer would also spoil "pre" and the cases built from it.
    const auto with_curve_point = [](DataPackage p, double v) {
        auto curve = std::make_shared<ExposureCurve>(*p.provided_curves.at(CurveKey::CumGamma));
        curve->values[3] = v;
        p.provided_curves[CurveKey::CumGamma] = curve;
        return p;
    };
    const auto with_strike_exposure = [](DataPackage p, double v) {
        StrikeTable t = *p.gex_data;
        std::vector<double> net = t.column("net_gex");
        net[5] = v;
        t.set_column("net_gex", std::move(net));
        p.gex_data = share(std::move(t));
        return p;
    };
    const auto with_state_wall = [](DataPackage p, double v) {
        // The state levels have to be present here, which is why this helper is used on the
        // pre-computed frame.
        Metrics m = p.metrics_or_empty();
        m.state_levels->put_wall = v;
        p.metrics = std::make_shared<const Metrics>(std::move(m));
        return p;
    };
    const auto with_bundle_wall = [](DataPackage p, double v) {
        // The wall belongs to another expiry's bundle, not to the front chain, and must still make
        // the whole frame unfit.
        auto b = std::make_shared<ExpiryBundle>();
        b->call_wall = v;
        p.expiry_bundles[{"gex", "next"}] = b;
        return p;
    };
    struct Case {
        const char* name;
        DataPackage frame;
        std::optional<std::string> reason;
        const char* line;
    };
    // This rig only builds the frames. They are judged by a new rig per case in the loop below.
    CoordinatorRig base;
    const DataPackage pre = base.frame().precomputed().build();
    // Infinity and NaN are treated differently: infinity is an overflow and refuses the frame, NaN
    // in a curve or a strike's exposure means "unknown" and is let through. Fit cases have no
    // line, hence the nullptr.
    const std::vector<Case> cases = {
        {"a spot of 1e300", base.frame().spot(1e300).build(), "implausible_spot", "implausible_spot: strikes=60 peak=0"},
        {"an overflowing net exposure", base.frame().net_gamma(1e308 * 10.0).build(), "non_finite",
         "non_finite: strikes=60 peak=0"},
        {"an overflowing curve point", with_curve_point(pre, inf), "non_finite", "non_finite: strikes=60 peak=0"},
        {"an unknown curve point", with_curve_point(pre, std::nan("")), std::nullopt, nullptr},
        {"an overflowing strike exposure", with_strike_exposure(pre, -inf), "non_finite",
         "non_finite: strikes=60 peak=0"},
        {"an unknown strike exposure", with_strike_exposure(pre, std::nan("")), std::nullopt, nullptr},
        {"an overflowing state wall", with_state_wall(pre, inf), "non_finite", "non_finite: strikes=60 peak=0"},
        {"an overflowing wall of another expiry", with_bundle_wall(pre, -inf), "non_finite",
         "non_finite: strikes=60 peak=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new coordinator counts as good and has a peak of 0, so a first unfit frame is already
        // a transition and its line ends in "peak=0".
        CoordinatorRig rig;
        test::LogCapture logs;
        // A copy, because the case is const and the judgement writes into the package.
        DataPackage p = c.frame;
        EXPECT_EQ(CoordinatorProbe::frame_is_complete(*rig.coordinator, p), !c.reason.has_value());
        EXPECT_EQ(p.unfit_reason, c.reason);
        if (!c.line) continue;
        EXPECT_EQ(logs.count(std::string("[DATA] Frame quality DEGRADED \u2014 series+recording paused (") + c.line +
                             ")"),
                  1);
        sql::Database db(rig.live_file());
        EXPECT_EQ(test::count_rows(db, std::string("SELECT COUNT(*) FROM events WHERE kind='data_gap' AND detail='") +
                                           c.line + "'"),
                  1);
    }
}

// The end of the day is expected, so it is reported as information and not as a degraded feed,
// even though the frame is refused like the others.
TEST(CoordinatorFitness, TheDayClosedTransitionHasItsOwnLine) {
    CoordinatorRig rig(false);
    test::LogCapture logs;
    const UtcTime closed = utc(2026, 1, 8, 21, 30);
    rig.clocks.wall.set(closed);
    DataPackage p = FrameBuilder().at(closed).populated(12).build();
    EXPECT_FALSE(CoordinatorProbe::frame_is_complete(*rig.coordinator, p));
    EXPECT_TRUE(logs.contains(
        "[DATA] Day closed at the options close - nothing recorded until the next session opens", "INFO"));
}

TEST(CoordinatorFitness, AFitFrameAfterAStaleSpellReportsTheRecoveryOnce) {
    CoordinatorRig rig(false);
    std::vector<std::optional<UtcTime>> calls;
    // The callback receives the time since which the feed has been silent, or nullopt once it has
    // recovered.
    rig.coordinator->on_feed_stale = [&](std::optional<UtcTime> since) { calls.push_back(since); };
    rig.coordinator->start_freshness_watch();
    rig.clocks.advance(35.0);
    CoordinatorProbe::check_freshness(*rig.coordinator);  // 10:00:35 New York: expected hours, 35 s silent
    // ASSERT, not EXPECT, because the next line indexes the vector.
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(calls[0].has_value());
    // Two fit frames in a row: the first one ends the stale spell and makes the second call, the
    // next one must add nothing.
    for (int i = 0; i < 2; ++i) {
        DataPackage p = rig.frame().build();
        EXPECT_TRUE(CoordinatorProbe::frame_is_complete(*rig.coordinator, p));
    }
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[1].has_value());
}

// The peak belongs to one trading day. 10 rows are far below 0.6 of the first frame's count and
// would be partial on the same day, but the frame after the day change must come out fit.
TEST(CoordinatorFitness, ANewTradingDaysChainIsNotMeasuredAgainstYesterdaysPeak) {
    CoordinatorRig rig;
    rig.coordinator->initialize_vrp({});
    DataPackage first = rig.frame().populated(63).build();
    EXPECT_TRUE(CoordinatorProbe::frame_is_complete(*rig.coordinator, first));
    rig.clocks.wall.set(utc(2026, 1, 8, 23, 30));  // 18:30 New York: the next trading day has begun
    DataPackage p = rig.frame().populated(10).build();
    EXPECT_TRUE(CoordinatorProbe::frame_is_complete(*rig.coordinator, p));
}

// The pre-computed feed's provider keeps the other expiries' bundles between their slower
// refreshes. A bundle that overflowed is never kept, so the first good cycle after a broken spell
// is fit at once, and no frame carries such a bundle to a panel.
TEST(CoordinatorFitness, TheFeedsFirstGoodCycleAfterAnOverflowIsFit) {
    struct Case {
        const char* name;
        bool front_broken;  // the front expiry's own answers overflowed as well
        std::optional<std::string> broken_reason;
    };
    const std::vector<Case> cases = {
        {"every answer overflowed", true, "non_finite"},
        {"only the other expiries' answers overflowed", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record of responses already warned about outlives a single client; it is cleared so
        // that the second case can see its warning too.
        detail::reset_warned_responses();
        test::LogCapture logs;
        CoordinatorRig rig(false, true);
        // The wall clock is put on the timestamp of the served bodies and stays there, so no frame
        // turns stale. The client's refresh schedule runs on its own manual clock, which is the
        // one cycle() advances.
        rig.clocks.wall.set(UtcTime::from_unix(static_cast<std::int64_t>(test::GEXBOT_T0)));
        test::ManualMonotonic mono;
        const auto source = std::make_shared<test::ScriptedSource>();
        GexBotClient client(source, test::gexbot_instrument(false), "SPX", std::string(EXP_0DTE),
                            GexBotClientOptions{mono.fn()});
        const auto serve = [&](bool front_broken, bool far_broken) {
            for (const auto* list : {&client.base_endpoints(), &client.next_endpoints(), &client.full_endpoints()}) {
                // The lists are told apart by address: the base list holds the front expiry, the
                // other two the further ones.
                const bool broken = list == &client.base_endpoints() ? front_broken : far_broken;
                for (const GexBotEndpoint& e : *list) {
                    GexJson body = test::ScriptedSource::body_for(e.name, test::GEXBOT_T0);
                    if (broken) test::gexbot_make_hostile(body);
                    source->serve(e.path, std::move(body));
                }
            }
        };
        // One cycle `dt` seconds after the previous one, judged.
        const auto cycle = [&](double dt) {
            mono.advance(dt);
            const DataPackagePtr frame = client.refresh();
            // A refresh without a frame is judged as an empty package, so a missing answer would
            // show up as a wrong reason and not as a null dereference.
            DataPackage p = frame ? *frame : DataPackage{};
            CoordinatorProbe::frame_is_complete(*rig.coordinator, p);
            return p;
        };
        const ExpiryBundleKey next{"gex", "next"}, full{"gex", "90d"};

        serve(c.front_broken, true);
        const DataPackage broken = cycle(0.0);
        // With only the further expiries broken the frame is fit, because their bundles were
        // dropped while mapping and never reached the judgement.
        EXPECT_EQ(broken.unfit_reason, c.broken_reason);
        EXPECT_FALSE(broken.expiry_bundles.contains(next));
        EXPECT_FALSE(broken.expiry_bundles.contains(full));
        EXPECT_TRUE(logs.contains(
            "[GEXBOT_MAP] classic_next response could not be mapped, skipped this frame: exposure out of range",
            "WARNING"));

        // The service answers well again, long before the other expiries are asked for again.
        serve(false, false);
        // Only 5 s later the further expiries are not due yet. Had the client kept an overflowed
        // bundle, this frame would still carry it and be non_finite.
        const DataPackage recovered = cycle(5.0);
        EXPECT_EQ(recovered.unfit_reason, std::nullopt);
        EXPECT_EQ(recovered.chain_ok, std::optional<bool>(true));

        // Their next refresh brings them back.
        const DataPackage refreshed = cycle(MULTI_EXP_FULL_S);
        EXPECT_EQ(refreshed.unfit_reason, std::nullopt);
        EXPECT_TRUE(refreshed.expiry_bundles.contains(next));
        EXPECT_TRUE(refreshed.expiry_bundles.contains(full));
    }
}

}  // namespace
}  // namespace pelko
