/*
 * Exercises the manager that keeps a window of option lines around the spot and turns their
 * tickers into a frame and a straddle quote. Subscribing qualifies the contracts of the window,
 * opens a call and a put line per strike and records centre and expiration; a later price move
 * swaps the leaving strikes for the entering ones. Reading a frame also passes live open interest
 * on to the shared store. Some tests run against a scripted TWS session, others fill the strike
 * table through the probe with tickers set by hand. The last test reads on one thread while the
 * loop moves the window on another.
 */
#include "data/providers/ibkr/options_subscription.h"
#include "data/providers/ibkr/options_subscription_probe.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "data/providers/ibkr/tick_values.h"
#include "option_chain_script.h"
#include "provider_session.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
using F = tws::TickerField;

// The two ranges are separate: the first is the half-width of the subscribed window in points, the
// second limits how far from spot a strike held only in the open interest store may appear in a
// frame.
IbkrOptionsContract routing(double subscription_range = 100, double oi_range = 50) {
    IbkrOptionsContract r;
    r.trading_class = test::CHAIN_CLASS;
    r.subscription_range = subscription_range;
    r.oi_range = oi_range;
    return r;
}
OptionsConfig spx() { return OptionsConfig(test::CHAIN_SYMBOL, 100, 5.0); }

// Lines that never leave the process: each request gets a fresh ticker of its contract.
OptionsSubscriptionArgs offline_lines() {
    OptionsSubscriptionArgs a;
    // Each ticker is kept alive by the shared pointer returned here, and no request goes to the
    // client, so the client needs no connection.
    a.request_line = [](tws::TwsClient&, const tws::Contract& c) { return std::make_shared<tws::Ticker>(c); };
    return a;
}

// A manager whose table holds `strikes` (in that order) on hand-made tickers.
std::unique_ptr<OptionsSubscriptionManager> offline_manager(tws::TwsClient& ib, const std::vector<double>& strikes,
                                                            std::shared_ptr<OIManager> store = nullptr,
                                                            OptionsSubscriptionArgs args = offline_lines()) {
    auto m = std::make_unique<OptionsSubscriptionManager>(ib, spx(), routing(), std::move(store), std::move(args));
    std::vector<tws::Contract> contracts;
    std::vector<std::pair<double, std::size_t>> index;
    for (double k : strikes) {
        auto [c, p] = OptionsSubscriptionProbe::make_option_pair(*m, test::CHAIN_SYMBOL, test::CHAIN_EXPIRY, k, 100, test::CHAIN_CLASS);
        // The index records where the strike's call sits, and its put must follow directly. For
        // two strikes the entries are 0 and 2 over four contracts, so the order of the two pushes
        // matters.
        index.emplace_back(k, contracts.size());
        contracts.push_back(c);
        contracts.push_back(p);
    }
    // This bypasses subscribe, so the manager has lines but no centre yet. A test that needs a
    // centre has to call subscribe afterwards.
    OptionsSubscriptionProbe::subscribe_to_strikes(*m, contracts, index);
    return m;
}

// The loop runs over a copy of the table, but the copy shares its tickers with the manager. The
// returned reference therefore reaches the ticker that frames read, and it stays valid only while
// something still holds that ticker.
tws::Ticker& call_of(const OptionsSubscriptionManager& m, double strike) {
    for (const auto& [k, pair] : m.subscribed_tickers())
        if (k == strike) return *pair.first;
    throw std::out_of_range("no such strike");
}
tws::Ticker& put_of(const OptionsSubscriptionManager& m, double strike) {
    for (const auto& [k, pair] : m.subscribed_tickers())
        if (k == strike) return *pair.second;
    throw std::out_of_range("no such strike");
}


double cell(const StrikeTable& t, const char* column, double strike) {
    const auto row = t.find_row("strike", strike);
    // A missing row throws instead of giving NaN, because NaN is a legitimate cell value in these
    // frames and would hide a strike that was filtered out.
    if (!row) throw std::out_of_range("no row");
    return t.value(column, *row);
}

// --- model -------------------------------------------------------------------------------------

TEST(OptionsManagerModel, WindowRoundsEachEndHalfToEven) {
    tws::TwsClient ib;
    OptionsSubscriptionManager m(ib, spx(), routing(100));
    EXPECT_EQ(m.strike_range(), 100);  // no line limit: the routing record's range
    // For 5702.5 the lower end is 5602.5 / 5 = 1120.5, which rounds to the even 1120 and gives
    // 5600; the upper end 1160.5 gives 5800. For 5707.5 the ends are 1121.5 and 1161.5, which
    // round up to 1122 and 1162, so 5610 and 5810. Rounding the ends the same way keeps 200 / 5 +
    // 1 = 41 strikes in both cases.
    for (const auto& [spot, lo, hi] : {std::tuple{5702.5, 5600.0, 5800.0}, std::tuple{5707.5, 5610.0, 5810.0}}) {
        const auto w = m.window_strikes(spot);
        ASSERT_EQ(w.size(), 41u);
        EXPECT_EQ(w.front(), lo);
        EXPECT_EQ(w.back(), hi);
    }
    OptionsSubscriptionArgs fop;
    fop.is_fop = true;
    fop.fop_exchange = "CME";
    OptionsSubscriptionManager f(ib, OptionsConfig("ES", 50, 5.0), routing(), nullptr, fop);
    // The trading class comes from the routing record, also for futures options. The pair below is
    // given its own class, so the two calls do not depend on each other.
    EXPECT_EQ(OptionsSubscriptionProbe::resolve_trading_class(f), test::CHAIN_CLASS);
    const auto [c, p] = OptionsSubscriptionProbe::make_option_pair(f, "ES", "20250103", 5850, 50, "E1A");
    EXPECT_EQ(c.secType, "FOP");
    EXPECT_EQ(c.exchange, "CME");
    EXPECT_EQ(p.right, "P");
    EXPECT_EQ(p.multiplier, "50");
}

// --- subscription against the fake ----------------------------------------------------------------

TEST(OptionsSubscribe, QualifiesTheWindowDropsIncompleteStrikesAndCancelsEveryLine) {
    test::ChainScript chain;
    for (int i = 0; i <= 40; ++i) {
        const double k = 5750 + 5 * i;
        chain.side(k, "C", {});
        // Of the 82 contracts only the put at 5800 is scripted differently. The log still expects
        // 80 qualified and 2 failed, since a strike that lacks one side is dropped together with
        // its other side.
        chain.side(k, "P", {k != 5800, std::nullopt, std::nullopt, {}});
    }
    test::ProviderSession s(chain.script, 20.0);
    OptionsSubscriptionManager m(s.ib, spx(), routing(100));
    test::LogCapture log;
    // Three refusals must leave no trace. A zero spot and an empty expiration each have their own
    // message, while a NaN spot ends in the general error message. The expiration checked
    // afterwards is still unset, so the real subscribe below starts clean.
    EXPECT_FALSE(m.subscribe(0, test::CHAIN_EXPIRY));
    EXPECT_TRUE(log.contains("[OPTIONS] Invalid spot price: 0.0", "ERROR"));
    EXPECT_FALSE(m.subscribe(5850, std::string()));
    EXPECT_TRUE(log.contains("[OPTIONS] No expiration to subscribe", "ERROR"));
    EXPECT_FALSE(m.subscribe(NaN, test::CHAIN_EXPIRY));
    EXPECT_TRUE(log.contains("[OPTIONS] Subscription error:", "ERROR"));
    EXPECT_FALSE(m.current_expiration());

    ASSERT_TRUE(m.subscribe(5850, test::CHAIN_EXPIRY));
    EXPECT_TRUE(log.contains("[SPX] Subscription Window: 5750.0 to 5950.0 (\u00b1100.0 pts)", "INFO")) << log.dump();
    EXPECT_TRUE(log.contains("[OPTIONS] Qualification: 80/82 contracts qualified (2 failed \u2014 conId=0)", "WARNING"));
    EXPECT_TRUE(log.contains("[OPTIONS] Volume streaming started (40 strikes)", "INFO"));
    EXPECT_EQ(m.subscribed_strikes().size(), 40u);
    EXPECT_EQ(m.subscribed_strikes().count(5800), 0u);
    EXPECT_EQ(m.current_expiration(), test::CHAIN_EXPIRY);
    EXPECT_EQ(m.current_center(), 5850);

    // Requests travel to the fake asynchronously. Without the flush its log could be read before
    // all 80 have arrived.
    ASSERT_TRUE(s.flush());
    const auto reqs = s.fake.log_of("reqMktData");
    ASSERT_EQ(reqs.size(), 80u);
    for (std::size_t i = 0; i < reqs.size(); ++i) {
        EXPECT_EQ(reqs[i].get("genericTickList"), LIVE_OPTION_TICKS);
        // Even positions are calls and odd ones puts, so each strike's two lines are requested
        // next to each other.
        EXPECT_EQ(reqs[i].get("right"), i % 2 ? "P" : "C");
    }
    // A second subscribe only moves the centre.
    EXPECT_TRUE(m.subscribe(5860, test::CHAIN_EXPIRY));
    // The chain is not qualified again and the lines stay as they are. Moving strikes is left to
    // the rolling window.
    EXPECT_TRUE(log.contains("[OPTIONS] Already subscribed to options chain"));
    EXPECT_EQ(m.current_center(), 5860);

    // The copy is the caller's own.
    auto copy = m.subscribed_tickers();
    copy.clear();
    EXPECT_EQ(m.subscribed_strikes().size(), 40u);

    log.clear();
    m.unsubscribe_all();
    EXPECT_TRUE(log.contains("[OPTIONS] Cancelling 40 subscriptions...", "INFO"));
    // The first call emptied the table, so the second finds nothing to cancel, and the count below
    // stays at one.
    m.unsubscribe_all();  // a no-op now
    EXPECT_EQ(log.count("Cancelling"), 1);
    EXPECT_TRUE(m.subscribed_strikes().empty());
    // Cancelling the lines does not forget the expiration.
    EXPECT_EQ(m.current_expiration(), test::CHAIN_EXPIRY);
    ASSERT_TRUE(s.flush());
    EXPECT_EQ(test::lines_left_open(s.fake.log()), 0);
}

TEST(OptionsSubscribe, ChainCheckKeepsTheConfiguredStep) {
    test::ChainScript chain;
    for (double k : {5840, 5845, 5850, 5855, 5860}) chain.strike(k, std::nullopt, std::nullopt);
    test::FakeChain listed;
    listed.exchange = "SMART";
    listed.tradingClass = test::CHAIN_CLASS;
    listed.multiplier = "100";
    listed.expirations = {test::CHAIN_EXPIRY};
    // The listed strikes are 25 apart while the contracts scripted above are 5 apart, so the step
    // reported by the chain disagrees with the configured one.
    listed.strikes = {"5800", "5825", "5850", "5875"};
    chain.script.chains[test::CHAIN_SYMBOL] = {listed};
    test::ProviderSession s(chain.script, 20.0);
    OptionsSubscriptionArgs args;
    args.underlying_con_id = 416904;
    OptionsSubscriptionManager m(s.ib, spx(), routing(10), nullptr, args);
    test::LogCapture log;
    ASSERT_TRUE(m.subscribe(5850, test::CHAIN_EXPIRY));
    EXPECT_TRUE(log.contains("[OPTIONS] OPT chain step=25.0 (config=5.0, keeping config) tc=SPXW, 4 strikes", "INFO"))
        << log.dump();
    // A range of 10 at the configured step of 5 gives 5840 to 5860, five strikes. At the chain's
    // step of 25 only 5850 would fit.
    EXPECT_EQ(m.subscribed_strikes().size(), 5u);  // the window keeps the configured step
    const auto asked = s.fake.log_of("reqSecDefOptParams");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].get("underlyingSecType"), "IND");
    EXPECT_EQ(asked[0].get("underlyingConId"), "416904");

    // An unknown underlying: the chain check warns and the subscription goes on.
    OptionsSubscriptionArgs other = args;
    other.underlying_con_id = 7;
    OptionsSubscriptionManager n(s.ib, OptionsConfig("NDX", 100, 5.0), routing(10), nullptr, other);
    log.clear();
    // The script has no NDX contracts, so all 10 of the window fail: five strikes with two sides
    // each. The expiration is recorded even so, and the table stays empty.
    n.subscribe(5850, test::CHAIN_EXPIRY);
    EXPECT_TRUE(log.contains("[OPTIONS] reqSecDefOptParams returned empty for NDX IND conId=7", "WARNING"));
    EXPECT_TRUE(log.contains("[OPTIONS] Qualification: 0/10 contracts qualified (10 failed \u2014 conId=0)"));
    EXPECT_EQ(n.current_expiration(), test::CHAIN_EXPIRY);
    EXPECT_TRUE(n.subscribed_strikes().empty());
}

TEST(OptionsSubscribe, SubscribeToStrikesSkipsAStrikeWithoutItsPut) {
    tws::TwsClient ib;
    OptionsSubscriptionManager m(ib, spx(), routing(), nullptr, offline_lines());
    std::vector<tws::Contract> contracts;
    for (double k : {5850.0, 5855.0}) {
        auto [c, p] = OptionsSubscriptionProbe::make_option_pair(m, "SPX", "20250103", k, 100, "SPXW");
        contracts.push_back(c);
        contracts.push_back(p);
    }
    // The copied contract lands at position 4, the last one, so the put expected at position 5
    // does not exist.
    contracts.push_back(contracts[0]);  // a call whose put lies past the end
    test::LogCapture log;
    // The broken strike stands between two good ones on purpose of order: 5855 can only be in the
    // table if the loop went on after the failure at 5860.
    OptionsSubscriptionProbe::subscribe_to_strikes(m, contracts, {{5850, 0}, {5860, 4}, {5855, 2}});
    EXPECT_EQ(m.subscribed_strikes(), (std::set<double>{5850, 5855}));
    EXPECT_TRUE(log.contains("[OPTIONS] Strike 5860.0 subscription failed:", "WARNING"));
}

// --- rolling window ------------------------------------------------------------------------------

TEST(RollingWindow, TriggerThresholdPostingAndAClosedLoop) {
    tws::TwsClient ib;
    auto m = std::shared_ptr<OptionsSubscriptionManager>(offline_manager(ib, {3990, 3995, 4000, 4005, 4010}));
    EXPECT_FALSE(m->auto_recenter_if_needed(4100));  // no centre yet
    std::vector<std::function<void()>> posted;
    // The posted functions are collected and never run. That separates the decision to move from
    // the move itself, and the table keeps its five strikes throughout.
    m->set_ib_thread([&](std::function<void()> fn) { posted.push_back(std::move(fn)); });
    // The centre comes with a subscribe; set it through the one public road that moves it.
    ASSERT_FALSE(m->subscribe(4000, std::nullopt));  // refuses without an expiration, sets nothing
    EXPECT_FALSE(m->current_center());
    m->subscribe(4000, test::CHAIN_EXPIRY);  // lines exist: only the centre moves
    ASSERT_EQ(m->current_center(), 4000);

    EXPECT_FALSE(m->auto_recenter_if_needed(4024.99));  // threshold max(25, 20.1) not reached
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(m->auto_recenter_if_needed(4025));  // distance equal to the threshold moves
    EXPECT_EQ(posted.size(), 1u);
    // The centre moves as soon as the shift is posted, not when it runs. The next call at 4025
    // then measures a distance of 0 and posts nothing, which keeps a fast stream of prices from
    // queueing the same move again.
    EXPECT_EQ(m->current_center(), 4025);
    EXPECT_FALSE(m->auto_recenter_if_needed(4025));  // the move is pending: nothing more
    EXPECT_EQ(posted.size(), 1u);

    m->set_ib_thread([](std::function<void()>) { throw std::runtime_error("loop closed"); });
    test::LogCapture log;
    // The poster's exception is caught and turned into a false result. The centre has already
    // moved to 4100 by then, while the lines stay where they were.
    EXPECT_FALSE(m->auto_recenter_if_needed(4100));
    EXPECT_TRUE(log.contains("[ROLLING] Window shift dropped: loop closed", "DEBUG"));
    EXPECT_EQ(m->current_center(), 4100);
    EXPECT_EQ(m->subscribed_strikes().size(), 5u);
}

TEST(RollingWindow, MoveAgainstTheFakeAndARequestFailingHalfway) {
    test::ChainScript chain;
    for (double k : {5840, 5845, 5850, 5855, 5860}) chain.strike(k, std::nullopt, std::nullopt);
    test::ProviderSession s(chain.script, 20.0);
    // The counter is raised before it is compared, so it is never -1 and no request fails until
    // the test picks a number.
    int fail_at = -1, requests = 0;
    OptionsSubscriptionArgs args;
    args.request_line = [&](tws::TwsClient& ib, const tws::Contract& c) {
        // The throw comes before reqMktData, so the refused line never reaches TWS and needs no
        // cancel.
        if (++requests == fail_at) throw tws::TwsConnectionError("line refused");
        return ib.reqMktData(c, LIVE_OPTION_TICKS, false, false);
    };
    OptionsSubscriptionManager m(s.ib, spx(), routing(10), nullptr, args);
    ASSERT_TRUE(m.subscribe(5850, test::CHAIN_EXPIRY));
    ASSERT_EQ(m.subscribed_strikes(), (std::set<double>{5840, 5845, 5850, 5855, 5860}));
    ASSERT_TRUE(s.flush());  // every line out, so that each move below cancels lines TWS has

    test::LogCapture log;
    EXPECT_FALSE(OptionsSubscriptionProbe::update_rolling_window(m, 5850));  // the same window: nothing to do
    EXPECT_TRUE(log.lines().empty());
    // Run at once without a poster: the window 5870..5890 replaces 5840..5860.
    EXPECT_TRUE(m.auto_recenter_if_needed(5880));
    // The centre went from 5850 to 5880, yet the message says 25 points: that figure matches the
    // five entering strikes times the step of 5, not the 30-point change in price.
    EXPECT_TRUE(log.contains("[ROLLING] Price moved ~25pts (~5 strikes). Shift: -5 / +5 strikes", "INFO")) << log.dump();
    EXPECT_TRUE(log.contains("[ROLLING] Subscribed to 5 new strikes", "INFO"));
    EXPECT_EQ(m.subscribed_strikes(), (std::set<double>{5870, 5875, 5880, 5885, 5890}));
    EXPECT_EQ(m.current_center(), 5880);
    ASSERT_TRUE(s.flush());

    // The third entering strike's call fails: the two before it stay, the centre does not move.
    log.clear();
    // Twenty requests have gone out by now, ten per window. The new window is 5900 to 5920, so
    // 5900 takes requests 21 and 22, 5905 takes 23 and 24, and the call of 5910 is number 25.
    fail_at = requests + 5;
    EXPECT_FALSE(OptionsSubscriptionProbe::update_rolling_window(m, 5910));
    EXPECT_TRUE(log.contains("[ROLLING] Error: line refused", "ERROR"));
    EXPECT_FALSE(log.contains("Subscribed to"));
    // The leaving strikes were cancelled before the entering ones were requested, so after the
    // failure the table has only the two strikes that got both lines.
    EXPECT_EQ(m.subscribed_strikes(), (std::set<double>{5900, 5905}));
    EXPECT_EQ(m.current_center(), 5880);
    ASSERT_TRUE(s.flush());
    const auto reqs = s.fake.log_of("reqMktData");
    for (const auto& r : reqs) EXPECT_EQ(r.get("genericTickList"), LIVE_OPTION_TICKS);
    // Two windows of five strikes left, with a call and a put each: 2 * 5 * 2 = 20. The lines of
    // the failed move are still open and are not part of this count.
    EXPECT_EQ(s.fake.log_of("cancelMktData").size(), 20u);  // both windows' leaving lines
}

// --- the options frame -----------------------------------------------------------------------------

TEST(OptionsFrame, NoneWithoutLinesAndTheWarningOncePerStretch) {
    tws::TwsClient ib;
    OptionsSubscriptionManager m(ib, spx(), routing(), nullptr, offline_lines());
    test::LogCapture log;
    EXPECT_EQ(m.get_current_data(5850.0), nullptr);
    EXPECT_EQ(m.get_current_data(5850.0), nullptr);
    // Two reads give one warning, so a caller that polls for frames does not fill the log while
    // there are no lines.
    EXPECT_EQ(log.count("[OPTIONS] Not subscribed to any options"), 1);
    auto full = offline_manager(ib, {5850});
    const StrikeTablePtr frame = full->get_current_data(std::nullopt);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->row_count(), 0u);  // nothing delivered: a table without rows, not none
    EXPECT_EQ(frame->column_count(), 0u);
}

TEST(OptionsFrame, RowFilterColumnsAndOiOnlyStrikes) {
    tws::TwsClient ib;
    auto store = std::make_shared<OIManager>();
    store->merge_oi({{5700, {7, 7}}, {5800, {5, NaN}}, {5810, {0, NaN}}, {5900, {9, 9}}, {5901, {9, 9}}}, "20250103");
    // 5850 gets no data at all and must give no row, although it is subscribed and sits at the
    // spot.
    auto m = offline_manager(ib, {5850, 5855, 5860, 5865}, store);
    // Only gamma is set here and on 5860. The row filter wants it strictly above 1e-9, so 2e-9
    // brings 5855 into the frame and exactly 1e-9 leaves 5860 out.
    call_of(*m, 5855).set_model_greeks([] {
        tws::OptionComputation g;
        g.gamma = 2e-9;
        return g;
    }());
    call_of(*m, 5860).set_model_greeks([] {
        tws::OptionComputation g;
        g.gamma = 1e-9;
        return g;
    }());
    tws::Ticker& c = call_of(*m, 5865);
    tws::Ticker& p = put_of(*m, 5865);
    c.set(F::volume, 12);
    // A size of 0 is a real reading and appears as 0, whereas the huge ask size and an opening
    // price of 0 count as not delivered and appear as NaN.
    c.set(F::bidSize, 0);
    c.set(F::askSize, 2147483647.0);
    c.set(F::open, 0);
    c.set(F::last, 4.5);
    tws::OptionComputation pg;
    pg.delta = -0.35;
    pg.gamma = 0.002;
    p.set_model_greeks(pg);

    const StrikeTablePtr frame = m->get_current_data(5850.0);
    ASSERT_NE(frame, nullptr);
    std::vector<std::string> names(OPTIONS_FRAME_COLUMNS.begin(), OPTIONS_FRAME_COLUMNS.end());
    EXPECT_EQ(frame->column_names(), names);
    // 5700 and 5901 lie beyond 50 points of spot; 5900 is exactly 50 away; 5810 has only a known 0.
    EXPECT_EQ(frame->column("strike"), (std::vector<double>{5800, 5855, 5865, 5900}));
    EXPECT_EQ(cell(*frame, "call_oi", 5800), 5);
    EXPECT_TRUE(std::isnan(cell(*frame, "put_oi", 5800)));
    // A strike known only from the store has no tickers. Its volume and implied volatility default
    // to 0, while sizes and prices are NaN, so an absent quote cannot be taken for a price of
    // zero.
    EXPECT_EQ(cell(*frame, "call_volume", 5800), 0);
    EXPECT_EQ(cell(*frame, "call_iv", 5800), 0);
    EXPECT_TRUE(std::isnan(cell(*frame, "call_bid_size", 5800)));
    EXPECT_TRUE(std::isnan(cell(*frame, "put_last", 5800)));
    EXPECT_EQ(cell(*frame, "call_gamma", 5855), 2e-9);
    EXPECT_TRUE(std::isnan(cell(*frame, "call_oi", 5855)));
    EXPECT_EQ(cell(*frame, "call_volume", 5865), 12);
    EXPECT_EQ(cell(*frame, "call_bid_size", 5865), 0);
    EXPECT_TRUE(std::isnan(cell(*frame, "call_ask_size", 5865)));
    EXPECT_TRUE(std::isnan(cell(*frame, "call_open", 5865)));
    EXPECT_EQ(cell(*frame, "call_last", 5865), 4.5);
    EXPECT_EQ(cell(*frame, "put_delta", 5865), -0.35);
    // The put's greeks carry delta and gamma but no implied volatility, and the missing value
    // shows as 0 next to the delivered delta.
    EXPECT_EQ(cell(*frame, "put_iv", 5865), 0);

    // Without a spot every ladder strike is a candidate.
    const StrikeTablePtr all = m->get_current_data(std::nullopt);
    EXPECT_EQ(all->column("strike"), (std::vector<double>{5700, 5800, 5855, 5865, 5900, 5901}));
}

TEST(OptionsFrame, VolumeKeepsTheLastDeliveredReading) {
    tws::TwsClient ib;
    auto m = offline_manager(ib, {450, 452.5});
    tws::Ticker& c = call_of(*m, 450);
    test::LogCapture log;
    std::vector<double> seen;
    // The two unusable values in the middle repeat 120. The final 118 is accepted although it is
    // lower, so the manager remembers the last delivered volume, not the highest. Only one log
    // line is expected for the two kept readings.
    for (double v : {120.0, 2147483647.0, NaN, 118.0}) {
        c.set(F::volume, v);
        seen.push_back(OptionsSubscriptionProbe::volume(*m, 450, "C", &c));
    }
    EXPECT_EQ(seen, (std::vector<double>{120, 120, 120, 118}));
    EXPECT_EQ(log.count("placeholder volume"), 1);
    EXPECT_TRUE(log.contains("[OPTIONS] 450C: TWS sent a placeholder volume (2147483647.0) - kept the last delivered one",
                             "INFO"))
        << log.dump();
    tws::Ticker& p = put_of(*m, 452.5);
    p.set(F::volume, -1);
    // This put never had a usable volume, so there is nothing to fall back on and the result is 0.
    EXPECT_EQ(OptionsSubscriptionProbe::volume(*m, 452.5, "P", &p), 0);
    EXPECT_TRUE(log.contains("[OPTIONS] 452.5P: TWS sent a placeholder volume (-1.0)"));
    // The reference c points into a ticker the table holds. Without this copy, unsubscribing could
    // destroy the ticker and leave c dangling for the lines below.
    const auto keep = m->subscribed_tickers();  // the tickers outlive the table
    m->unsubscribe_all();  // offline lines: cancels fail quietly, the books are cleared
    c.set(F::volume, NaN);
    // If the remembered volume had survived the unsubscribe, this would give 118.
    EXPECT_EQ(OptionsSubscriptionProbe::volume(*m, 450, "C", &c), 0);
}

// --- live open interest ------------------------------------------------------------------------------

TEST(LiveOi, OnlyDifferingSidesReachTheStoreAndTheReportComesOnce) {
    tws::TwsClient ib;
    auto store = std::make_shared<OIManager>();
    store->merge_oi({{5850, {1234, NaN}}}, test::CHAIN_EXPIRY);
    int told = 0;
    store->on_oi_complete = [&] { ++told; };
    double now = 100.0;
    OptionsSubscriptionArgs args = offline_lines();
    // The clock reads the local variable by reference, so the test moves time forward by changing
    // it and never waits.
    args.clock = [&] { return now; };
    auto m = offline_manager(ib, {5850, 5855}, store, args);
    call_of(*m, 5850).set(F::callOpenInterest, 1234.0);
    put_of(*m, 5850).set(F::putOpenInterest, 56.0);
    call_of(*m, 5855).set(F::callOpenInterest, 0);
    put_of(*m, 5855).set(F::putOpenInterest, 2147483647.0);
    test::LogCapture log;
    // The store already has 1234 for the 5850 call, so only the put of 56 and the known 0 at 5855
    // are new. Two sides are filled, yet the callback runs once, because the frame delivers them
    // together.
    m->get_current_data(5850.0);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(store->oi_data()->at(5850).call_oi, 1234);
    EXPECT_EQ(store->oi_data()->at(5850).put_oi, 56);
    EXPECT_EQ(store->oi_data()->at(5855).call_oi, 0);
    EXPECT_TRUE(std::isnan(store->oi_data()->at(5855).put_oi));
    EXPECT_TRUE(log.contains("[OI] Live subscriptions filled 2 side(s)"));
    // The known 0 at 5855 is not counted as a strike with open interest, so the snapshot shows one
    // call strike although two calls are known.
    EXPECT_TRUE(log.contains("[OPTIONS] OI snapshot: 2 strikes | Call: 1 strikes (1,234) | Put: 1 strikes (56)"));
    m->get_current_data(5850.0);
    EXPECT_EQ(told, 1);  // the same readings hand nothing
    EXPECT_FALSE(log.contains("Live subscriptions carry OI"));  // 3 of 4 sides, wait not over
    // The clock now stands exactly 15 seconds after the first frame, which is enough for the
    // report. Three of the four sides are known, as the 5855 put only sent a placeholder.
    now += 15.0;
    m->get_current_data(5850.0);
    EXPECT_TRUE(log.contains("[OI] Live subscriptions carry OI on 3/4 sides (15s after the first frame)", "INFO"));
    now += 30.0;
    m->get_current_data(5850.0);
    EXPECT_EQ(log.count("Live subscriptions carry OI"), 1);
}

// --- straddle ------------------------------------------------------------------------------------------

TEST(Straddle, QuoteThetaAndTheTieByTableOrder) {
    tws::TwsClient ib;
    EXPECT_FALSE(OptionsSubscriptionManager(ib, spx(), routing()).get_market_metrics(5000));
    // The spot of 5002.5 is 2.5 points from both strikes, so the tie goes to whichever strike
    // comes first in the table. Only that strike gets quotes; choosing the other would find no
    // straddle.
    for (const auto& [order, atm] : {std::pair{std::vector<double>{5000, 5005}, 5000.0},
                                     std::pair{std::vector<double>{5005, 5000}, 5005.0}}) {
        auto m = offline_manager(ib, order);
        call_of(*m, atm).set(F::bid, 10);
        call_of(*m, atm).set(F::ask, 10.4);
        put_of(*m, atm).set(F::bid, 9.8);
        put_of(*m, atm).set(F::ask, 10.2);
        tws::OptionComputation g;
        g.theta = -1.5;
        call_of(*m, atm).set_model_greeks(g);
        g.theta = -1.25;
        put_of(*m, atm).set_model_greeks(g);
        const auto q = m->get_market_metrics(5002.5);
        ASSERT_TRUE(q);
        EXPECT_EQ(q->spot_price, 5002.5);
        // The call's midpoint is 10.2 and the put's is 10.0, which add up to 20.2. The tolerance
        // allows for rounding in the binary fractions.
        EXPECT_NEAR(*q->atm_straddle, 20.2, 1e-12);
        EXPECT_EQ(q->atm_theta, -2.75);

        // The bid of 9.8 now lies above the ask, so the put has no usable midpoint. One bad side
        // removes the whole straddle instead of leaving half of it.
        put_of(*m, atm).set(F::ask, 9.7);  // crossed
        // The call still has its theta of -1.5. With the put's theta not computed the sum is
        // withheld, since a one-sided figure would look like a valid total.
        g.theta = GREEK_NOT_COMPUTED;
        put_of(*m, atm).set_model_greeks(g);
        const auto crossed = m->get_market_metrics(5002.5);
        EXPECT_FALSE(crossed->atm_straddle);
        EXPECT_FALSE(crossed->atm_theta);
        // The put is made valid again first, so that the zero bid on the call is the only reason
        // left for the missing straddle. The unset bid is then tried the same way.
        put_of(*m, atm).set(F::ask, 10.2);
        call_of(*m, atm).set(F::bid, 0);
        EXPECT_FALSE(m->get_market_metrics(5002.5)->atm_straddle);
        call_of(*m, atm).set(F::bid, UNSET_DOUBLE);
        EXPECT_FALSE(m->get_market_metrics(5002.5)->atm_straddle);
    }
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

// Frames and straddle quotes on a GUI thread while the loop thread runs the posted window moves
// and writes ticks into the tickers the frames read.
TEST(OptionsConcurrency, FramesWhileTheLoopMovesTheWindow) {
    test::ChainScript chain;
    for (int i = 0; i < 30; ++i) chain.strike(5800 + 5 * i, "10", "20");
    test::ProviderSession s(chain.script, 20.0);
    auto store = std::make_shared<OIManager>();
    auto m = std::make_shared<OptionsSubscriptionManager>(s.ib, spx(), routing(10, 40), nullptr);
    ASSERT_TRUE(m->subscribe(5850, test::CHAIN_EXPIRY));
    // The poster goes in after the first subscribe. From then on a move wanted by the reading
    // thread is queued for the loop, so requests and cancels do not run on the reading thread.
    m->set_ib_thread(s.ib.poster());
    m->set_oi_manager(store);  // the hand-off: from here on the GUI thread reads

    // Both threads touch these two values without a lock, which is why they are atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread gui([&] {
        // Reads until the loop is done, however fast this thread runs.
        for (int i = 0; !stop.load(); ++i) {
            // The spot jumps 50 points every 40 frames. With a range of 10 the windows are 5840 to
            // 5860 and 5890 to 5910, which share no strike, so a move replaces the whole table
            // while frames are being read.
            const double spot = (i / 40) % 2 ? 5900.0 : 5850.0;
            const StrikeTablePtr frame = m->get_current_data(spot);
            if (frame) ++frames;
            m->get_market_metrics(spot);
            m->subscribed_strikes();
            std::this_thread::yield();
        }
    });
    // Sleeping through the client lets the loop work on this thread: 200 passes of 0.02 seconds,
    // about four seconds in which posted moves and ticks meet the reader.
    for (int i = 0; i < 200; ++i) s.ib.sleep(0.02);
    stop.store(true);
    // The join has to come before the checks below, so that no frame is still being built when the
    // results are examined.
    gui.join();
    // The last posted move and the ticks it brings; a slow (sanitised, loaded) run needs more
    // than one loop pass before the fresh lines answer.
    for (int i = 0; i < 250 && !store->has_oi_data(); ++i) {
        // At most 250 passes, about five seconds, so a store that never fills ends in a failed
        // check and not in a hang.
        s.ib.sleep(0.02);
        m->get_current_data(5850.0);  // absorbs what the last ticks carried
    }
    EXPECT_GT(frames.load(), 0);
    // Each remaining strike must have both tickers. A null one would mean a move had left a strike
    // half registered.
    for (const auto& [strike, pair] : m->subscribed_tickers()) {
        EXPECT_TRUE(pair.first && pair.second) << strike;
    }
    EXPECT_FALSE(m->subscribed_strikes().empty());
    EXPECT_TRUE(store->has_oi_data());
}

}  // namespace
}  // namespace pelko
