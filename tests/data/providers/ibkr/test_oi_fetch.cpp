/*
 * Runs the open interest fetch against a scripted TWS and checks both its results and the market
 * data lines it opens and cancels. A single pass opens a call and a put line per listed strike,
 * waits for answers, a stall, the time limit, a cancel or a disconnect, then closes the lines and
 * names the strikes to retry. The retry tests put batches, a second pass and an extended pass on
 * top of that, and the last test covers how their results are merged. Throughout, an unanswered
 * side stays NaN, while 0 counts as a real answer.
 */
#include "data/providers/ibkr/oi_fetch.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "data/providers/ibkr/tws/tws_client.h"
#include "option_chain_script.h"
#include "provider_session.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using test::CHAIN_CLASS;
using test::CHAIN_EXPIRY;
using test::CHAIN_SYMBOL;
using test::ChainScript;
using test::ProviderSession;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// NaN is unequal even to itself, so a test for unknown needs isnan; comparing with == would always
// fail.
bool unknown(double v) { return std::isnan(v); }

// Short waits for fetches where some side never answers.
OiFetchArgs quick_args() {
    OiFetchArgs a;
    a.timing.stall_threshold = 0.3;
    a.timing.first_wait = 1.0;
    a.timing.retry_wait = 0.4;
    a.timing.retry_pause = 0.05;
    a.timing.extended_pause = 0.05;
    a.timing.greeks_max_wait = 0.5;
    return a;
}

// Fixes the expiry, symbol, multiplier and trading class to those of the scripted chain, so that a
// test varies only strikes, wait and options.
OiPassResult pass(ProviderSession& s, const std::vector<double>& strikes, double max_wait = 8.0,
                  const OiFetchArgs& args = {}) {
    return fetch_oi_from_ibkr(s.ib, strikes, CHAIN_EXPIRY, CHAIN_SYMBOL, 100, CHAIN_CLASS, max_wait, args);
}

TEST(OiFetchPass, NotConnectedOrNothingToFetch) {
    tws::TwsClient offline;
    const OiPassResult r = fetch_oi_from_ibkr(offline, {5850, 5855}, CHAIN_EXPIRY, CHAIN_SYMBOL, 100, CHAIN_CLASS,
                                              8.0, {});
    EXPECT_TRUE(r.oi_data.empty());
    // Without a connection every strike is handed back as missing, so a caller can tell this from
    // an empty request, which leaves both lists empty.
    EXPECT_EQ(r.missing_strikes, (std::vector<double>{5850, 5855}));

    ChainScript chain;
    ProviderSession s(chain.script, 20.0);
    const OiPassResult none = pass(s, {});
    EXPECT_TRUE(none.oi_data.empty());
    EXPECT_TRUE(none.missing_strikes.empty());
}

TEST(OiFetchPass, UnlistedStrikesOpenNoLine) {
    // An empty script lists no strike at all. Such strikes are neither results nor missing, since
    // asking for them again could not help.
    ChainScript chain;
    ProviderSession s(chain.script, 20.0);
    test::LogCapture log;
    const OiPassResult r = pass(s, {5850, 5855, 5860});
    EXPECT_TRUE(r.oi_data.empty());
    EXPECT_TRUE(r.missing_strikes.empty());
    EXPECT_TRUE(log.contains("[OI_FETCH] Skipped 3 non-existent strikes, 0 qualified", "INFO")) << log.dump();
    // The fake's request log is read only after a flush; otherwise an empty log might just mean
    // that the messages had not arrived yet.
    ASSERT_TRUE(s.flush());
    EXPECT_TRUE(s.fake.log_of("reqMktData").empty());
}

TEST(OiFetchPass, AllSidesAnsweredEndsAfterOneStepAndCancelsEveryLine) {
    ChainScript chain;
    chain.strike(5850, "120", "0").strike(5855, "41", "7").strike(5860, "0", "3");
    ProviderSession s(chain.script, 2.0);  // slow enough that every answer lands within the first step
    test::LogCapture log;
    const OiPassResult r = pass(s, {5850.0, 5855.0, 5860.0});
    EXPECT_TRUE(log.contains("[OI_FETCH] All 6 sides received in 0.1s", "DEBUG")) << log.dump();
    EXPECT_TRUE(log.contains("[OI_FETCH] Done in 0.1s: all 3 strikes complete", "DEBUG"));
    EXPECT_TRUE(r.missing_strikes.empty());
    // Stops the test on a mismatch, because the lookups below dereference what find returns.
    ASSERT_EQ(r.oi_data.strikes(), (std::vector<double>{5850.0, 5855.0, 5860.0}));
    EXPECT_EQ(r.oi_data.find(5850)->call_oi, 120);
    EXPECT_EQ(r.oi_data.find(5850)->put_oi, 0);  // 0 is an answer
    EXPECT_EQ(r.oi_data.find(5860)->call_oi, 0);

    ASSERT_TRUE(s.flush());
    const auto reqs = s.fake.log_of("reqMktData");
    ASSERT_EQ(reqs.size(), 6u);
    for (std::size_t i = 0; i < reqs.size(); ++i) {
        EXPECT_EQ(reqs[i].get("genericTickList"), "101");
        EXPECT_EQ(reqs[i].get("snapshot"), "0");
        EXPECT_EQ(reqs[i].get("right"), i % 2 == 0 ? "C" : "P");  // each strike's call before its put
        EXPECT_EQ(reqs[i].get("tradingClass"), CHAIN_CLASS);
        EXPECT_EQ(reqs[i].get("multiplier"), "100");
    }
    // Cancels travel to the fake after the pass has returned, so the check pumps until they have
    // arrived instead of counting at once.
    EXPECT_TRUE(s.pump_until([&] { return test::lines_left_open(s.fake.log()) == 0; }));
}

TEST(OiFetchPass, StallEndsTheWaitAndUnansweredSidesStayUnknown) {
    ChainScript chain;
    chain.strike(5850, "12", "13");
    // The put line answers only with the call's field: no answer for the put.
    chain.side(5855, "C", {true, "20", std::nullopt, {}});
    // This tick arrives on the put's line but carries the call's field. The pass must look at the
    // field that belongs to the line's side, or 300 would be taken as the put's open interest.
    test::FakeTick call_field_on_put;
    call_field_on_put.kind = test::FakeTick::Kind::size;
    call_field_on_put.tickType = test::TICK_CALL_OI;
    call_field_on_put.value = "300";
    chain.side(5855, "P", {true, std::nullopt, std::nullopt, {call_field_on_put}});
    // A strike whose put is not listed: only the call is expected.
    chain.side(5860, "C", {true, "5", std::nullopt, {}});
    chain.side(5860, "P", {false, std::nullopt, std::nullopt, {}});
    ProviderSession s(chain.script, 20.0);
    test::LogCapture log;
    const OiPassResult r = pass(s, {5850, 5855, 5860});
    // Five sides are expected, two for each of the first two strikes and one for 5860. All but the
    // put of 5855 answer, which gives 4/5 and starts the stall clock.
    EXPECT_TRUE(log.contains("[OI_FETCH] Stall: 4/5 sides received, no progress for 1.5s", "DEBUG")) << log.dump();
    // 5860 counts as complete on its call alone, as its put is not listed; its put value stays
    // unknown all the same.
    EXPECT_TRUE(log.contains("2/3 strikes complete (both sides), 1 need retry", "INFO"));
    EXPECT_EQ(r.missing_strikes, (std::vector<double>{5855}));
    EXPECT_EQ(r.oi_data.find(5855)->call_oi, 20);
    EXPECT_TRUE(unknown(r.oi_data.find(5855)->put_oi));
    EXPECT_TRUE(unknown(r.oi_data.find(5860)->put_oi));
    ASSERT_TRUE(s.flush());
    // The unlisted put gets no line, so nothing is opened or cancelled that TWS does not have.
    const auto reqs = s.fake.log_of("reqMktData");
    EXPECT_EQ(reqs.size(), 5u);
    for (const auto& m : reqs) EXPECT_NE(m.get("conId"), "0") << m.get("strike") << m.get("right");
    // The cancels reach the fake over the socket: counted once every line is closed there.
    EXPECT_TRUE(s.pump_until([&] { return test::lines_left_open(s.fake.log()) == 0; }));
    EXPECT_EQ(s.fake.log_of("cancelMktData").size(), 5u);
}

TEST(OiFetchPass, WaitsCountFromWhenTheLinesLeaveNotWhenTheyAreQueued) {
    // Five messages a second: the batch's twenty lines leave over four seconds, far beyond the
    // one-second wait and the stall threshold, yet every side answers once its line is out.
    ChainScript chain;
    std::vector<double> strikes;
    for (int i = 0; i < 10; ++i) {
        strikes.push_back(5850 + 5 * i);
        chain.strike(strikes.back(), std::to_string(10 + i), std::to_string(20 + i));
    }
    tws::ClientOptions slow = ProviderSession::options(20.0);
    slow.max_messages_per_second = 5;
    ProviderSession s(chain.script, slow);
    OiFetchArgs args = quick_args();
    // The wait is one second while the lines need about four to leave. A clock started at queueing
    // would give up with most of the twenty lines still unsent.
    const OiPassResult r = pass(s, strikes, 1.0, args);
    EXPECT_TRUE(r.missing_strikes.empty()) << r.missing_strikes.size() << " strikes missing";
    ASSERT_EQ(r.oi_data.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(r.oi_data.find(strikes[i])->call_oi, 10 + i) << strikes[i];
        EXPECT_EQ(r.oi_data.find(strikes[i])->put_oi, 20 + i) << strikes[i];
    }
    ASSERT_TRUE(s.flush());
    EXPECT_TRUE(s.pump_until([&] { return test::lines_left_open(s.fake.log()) == 0; }));
}

TEST(OiFetchPass, NoAnswerRunsTheWholeWait) {
    ChainScript chain;
    chain.strike(5850, std::nullopt, std::nullopt).strike(5855, std::nullopt, std::nullopt);
    ProviderSession s(chain.script, 50.0);
    test::LogCapture log;
    // With no answer at all the stall rule does not step in: the wait goes on to its limit, where
    // the stall test above ended after 1.5 s without progress.
    const OiPassResult r = pass(s, {5850, 5855}, 8.0);
    // Eighty nominal steps of 0.1 s sum to just below 8.0, so an eighty-first runs.
    EXPECT_TRUE(log.contains("[OI_FETCH] Done in 8.1s: 0/2 strikes complete (both sides), 2 need retry")) << log.dump();
    EXPECT_EQ(r.missing_strikes, (std::vector<double>{5850, 5855}));
    EXPECT_TRUE(unknown(r.oi_data.find(5850)->call_oi));
    ASSERT_TRUE(s.flush());
    EXPECT_TRUE(s.pump_until([&] { return test::lines_left_open(s.fake.log()) == 0; }));
}

TEST(OiFetchPass, CancelWhileOpeningKeepsTheOpenedStrikesOnly) {
    ChainScript chain;
    for (double k : {5850, 5855, 5860, 5865, 5870}) chain.strike(k, "1", "2");
    ProviderSession s(chain.script, 20.0);
    int asked = 0;
    OiFetchArgs args;
    // The first two calls return false and open 5850 and 5855; the third stops the loop before
    // 5860 is touched.
    args.is_cancelled = [&] { return ++asked >= 3; };  // asked before each strike's lines
    const OiPassResult r = pass(s, {5850, 5855, 5860, 5865, 5870}, 8.0, args);
    EXPECT_EQ(r.oi_data.strikes(), (std::vector<double>{5850, 5855}));
    // Both outcomes are valid, because the cancel may fall before or after the answers of the
    // opened strikes have landed.
    EXPECT_TRUE(r.missing_strikes.empty() || r.missing_strikes == (std::vector<double>{5850, 5855}));
    ASSERT_TRUE(s.flush());
    // Only the opened strikes' lines, and each that left is cancelled (one the pacing still held
    // at the cancel never leaves at all).
    const auto reqs = s.fake.log_of("reqMktData");
    EXPECT_LE(reqs.size(), 4u);
    for (const auto& m : reqs) EXPECT_TRUE(m.get("strike") == "5850" || m.get("strike") == "5855") << m.get("strike");
    EXPECT_TRUE(s.pump_until([&] { return test::lines_left_open(s.fake.log()) == 0; }));
    // The client must also have dropped its own tickers, not just sent the cancels.
    EXPECT_TRUE(s.ib.tickers().empty());
}

TEST(OiFetchPass, DisconnectDuringTheWaitEndsItWithoutError) {
    ChainScript chain;
    chain.strike(5850, "1", std::nullopt).strike(5855, std::nullopt, std::nullopt);
    ProviderSession s(chain.script, 20.0);
    int asked = 0;
    bool dropped = false;
    OiFetchArgs args;
    // During the wait, once the one answer the script gives has landed (on a loaded machine it
    // may land a few checks later than the fourth).
    args.is_cancelled = [&] {
        if (dropped || ++asked < 4) return false;
        for (const auto& t : s.ib.tickers())
            if (t->callOpenInterest() == 1) {
                // The connection is cut from inside the cancel check, so the drop falls in the
                // middle of the wait. The first two calls belong to opening the two strikes, and
                // the count of four keeps clear of them.
                s.drop_unnoticed();
                dropped = true;
            }
        // Returns false even after the drop, so what ends the wait is the lost connection and not
        // a cancel.
        return false;
    };
    const OiPassResult r = pass(s, {5850, 5855}, 8.0, args);
    // Guards against an empty success: without the drop, the checks below would not be about a
    // disconnect.
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(s.ib.isConnected());
    EXPECT_EQ(r.oi_data.size(), 2u);
    // 5850 is missing although its call is known, since its put never answered; the known call is
    // kept in the result.
    EXPECT_EQ(r.missing_strikes, (std::vector<double>{5850, 5855}));
    EXPECT_EQ(r.oi_data.find(5850)->call_oi, 1);
}

TEST(OiFetchPass, AnErrorWhileOpeningOrWaitingStillCancelsEveryOpenedLine) {
    // The cancel check throwing on its nth call: 2 is while opening the second strike, 4 during the wait.
    for (int throw_at : {2, 4}) {
        ChainScript chain;
        for (double k : {5850, 5855, 5860}) chain.strike(k, std::nullopt, std::nullopt);
        ProviderSession s(chain.script, 20.0);
        int asked = 0;
        OiFetchArgs args;
        args.is_cancelled = [&]() -> bool {
            if (++asked == throw_at) throw std::runtime_error("worker gone");
            return false;
        };
        // The exception must reach the caller, yet only after the lines are cancelled. With three
        // strikes, calls 1 to 3 are made while opening and call 4 is the first one in the wait.
        EXPECT_THROW(pass(s, {5850, 5855, 5860}, 8.0, args), std::runtime_error) << throw_at;
        ASSERT_TRUE(s.flush());
        // A throw on the second call leaves just the first strike's two lines; a throw during the
        // wait leaves at most all six.
        EXPECT_LE(s.fake.log_of("reqMktData").size(), throw_at == 2 ? 2u : 6u);
        EXPECT_EQ(test::lines_left_open(s.fake.log()), 0) << throw_at;
        EXPECT_TRUE(s.ib.tickers().empty()) << throw_at;
    }
}

TEST(OiFetchPass, GreeksWaitTargetsEightyPercent) {
    ChainScript chain;
    for (int i = 0; i < 6; ++i) {
        const double k = 5850 + 5 * i;
        chain.side(k, "C", {true, "1", i < 4 ? std::optional<std::string>("0.23") : std::nullopt, {}});
        chain.side(k, "P", {true, "2", std::nullopt, {}});
    }
    ProviderSession s(chain.script, 20.0);
    test::LogCapture log;
    OiFetchArgs args;
    args.extract_greeks = true;
    const OiPassResult r = pass(s, {5850, 5855, 5860, 5865, 5870, 5875}, 8.0, args);
    // Eighty percent of 6 strikes is 4.8, cut down to 4, so four priced strikes end the wait. The
    // puts have no implied volatility here, which shows that one priced side is enough for a
    // strike to count.
    EXPECT_TRUE(log.contains("[OI_FETCH] Greeks ready: 4/6 in 0.2s", "DEBUG")) << log.dump();
    EXPECT_TRUE(log.contains("[OI_FETCH] Greeks: 4/6 strikes have IV data", "INFO"));
    EXPECT_EQ(r.oi_data.find(5850)->call_iv, 0.23);
    // A side that was asked for greeks but got none holds 0.0 here, unlike open interest, where
    // unknown is NaN.
    EXPECT_EQ(r.oi_data.find(5850)->put_iv, 0.0);
    EXPECT_EQ(r.oi_data.find(5875)->call_iv, 0.0);

    ChainScript unpriced;
    unpriced.strike(5850, "1", "2").strike(5855, "3", "4");
    ProviderSession u(unpriced.script, 50.0);
    log.clear();
    OiFetchArgs a2;
    a2.extract_greeks = true;
    pass(u, {5850, 5855}, 8.0, a2);
    // Nothing is priced in this script, so the wait runs to its default limit of 5 s and ends in a
    // warning instead of an error.
    EXPECT_TRUE(log.contains("[OI_FETCH] Greeks timeout (5.0s): 0/2 strikes have IV", "WARNING")) << log.dump();
}

// --- batches, retry and coverage ---------------------------------------------------------------

TEST(OiFetchRetry, BatchesProgressAndFullCoverage) {
    ChainScript chain;
    std::vector<double> strikes;
    for (int i = 0; i < 60; ++i) {
        strikes.push_back(5700 + 5 * i);
        chain.strike(strikes.back(), std::to_string(i), "0");
    }
    // The budget is exactly one batch, 25 strikes with two lines each. If a batch opened before
    // the one ahead of it was cancelled, TWS would refuse some of its lines and sides would stay
    // unknown.
    chain.script.line_budget = 50;  // TWS refuses lines beyond its budget
    ProviderSession s(chain.script, 50.0);
    test::LogCapture log;
    std::vector<std::pair<int, std::string>> progress;
    const FetchedOi r = fetch_oi_with_retry(s.ib, strikes, CHAIN_EXPIRY, CHAIN_SYMBOL, 100, CHAIN_CLASS, {},
                                            [&](int p, const std::string& m) { progress.emplace_back(p, m); });
    // Sixty strikes make batches of 25, 25 and 10. No retry step shows up between 45 and 100
    // because nothing was missing.
    EXPECT_EQ(progress, (std::vector<std::pair<int, std::string>>{{25, "Fetching OI batch 1/3..."},
                                                                  {35, "Fetching OI batch 2/3..."},
                                                                  {45, "Fetching OI batch 3/3..."},
                                                                  {100, "OI loaded (60 strikes)"}}));
    EXPECT_TRUE(log.contains("[OI_FETCH] Fetching OI for 60 strikes in batches of 25", "INFO"));
    EXPECT_TRUE(log.contains("[OI_FETCH] First pass: 60 strikes, 0 missing", "INFO"));
    EXPECT_TRUE(log.contains("[OI_FETCH] Complete — 60 strikes, 120/120 sides known (100.0%)", "INFO"));
    EXPECT_FALSE(log.contains("Retrying"));
    EXPECT_EQ(r.size(), 60u);
    EXPECT_EQ(r.find(5700 + 5 * 59)->call_oi, 59);
    ASSERT_TRUE(s.flush());
    // The last batch's cancels reach the fake on its own thread: wait for them, not for a time.
    EXPECT_TRUE(s.pump_until([&] { return test::lines_left_open(s.fake.log()) == 0; }));
    // A peak of exactly 50 shows that a full batch was open at once and that batches never
    // overlapped.
    EXPECT_EQ(test::max_open_lines(s.fake.log()), 50);
}

TEST(OiFetchRetry, CoverageThresholdDecidesTheExtendedPass) {
    // 20 strikes; the unanswered puts decide the coverage: 6 of 40 sides unknown is 85.0 %,
    // 7 is 82.5 %.
    for (const auto& [unanswered, extended] : {std::pair{6, false}, std::pair{7, true}}) {
        ChainScript chain;
        std::vector<double> strikes;
        for (int i = 0; i < 20; ++i) {
            strikes.push_back(5800 + 5 * i);
            // Each strike has its call answered, so every unanswered put takes one side off the
            // coverage: 34/40 is 85.0 %, which is not below the limit, and 33/40 is 82.5 %, which
            // is.
            chain.strike(strikes.back(), "5", i < unanswered ? std::nullopt : std::optional<std::string>("6"));
        }
        ProviderSession s(chain.script, 50.0);
        test::LogCapture log;
        std::vector<int> progress;
        const FetchedOi r = fetch_oi_with_retry(s.ib, strikes, CHAIN_EXPIRY, CHAIN_SYMBOL, 100, CHAIN_CLASS,
                                                quick_args(), [&](int p, const std::string&) { progress.push_back(p); });
        EXPECT_TRUE(log.contains(fmt::format("[OI_FETCH] First pass: 20 strikes, {} missing", unanswered)));
        // The script stays silent for these puts on every request, so the retry finds the same
        // number missing as the first pass.
        EXPECT_TRUE(log.contains(fmt::format("[OI_FETCH] {} strikes still missing after retry", unanswered), "WARNING"));
        EXPECT_EQ(log.contains("[OI_FETCH] Low coverage", "WARNING"), extended) << log.dump();
        if (extended) {
            EXPECT_TRUE(log.contains("[OI_FETCH] Low coverage (82.5% of sides < 85%) — extended retry..."));
            EXPECT_NE(std::find(progress.begin(), progress.end(), 80), progress.end());
        }
        EXPECT_EQ(r.size(), 20u);
        EXPECT_TRUE(unknown(r.find(5800)->put_oi));  // never a guessed 0
        EXPECT_EQ(r.find(5800)->call_oi, 5);
        ASSERT_TRUE(s.flush());
        EXPECT_TRUE(s.pump_until([&] { return test::lines_left_open(s.fake.log()) == 0; }));
    }
}

TEST(OiFetchRetry, NothingListedNothingAnsweredOrOffline) {
    test::LogCapture log;
    {
        ChainScript chain;
        ProviderSession s(chain.script, 20.0);
        EXPECT_TRUE(fetch_oi_with_retry(s.ib, {5850, 5855, 5860}, CHAIN_EXPIRY, CHAIN_SYMBOL, 100, CHAIN_CLASS).empty());
        // Nothing listed is a normal outcome and logged at INFO, while listed strikes that stay
        // silent give a warning further down.
        EXPECT_TRUE(log.contains("[OI_FETCH] None of the 3 strikes is listed for 20250103", "INFO"));
        log.clear();
        EXPECT_TRUE(fetch_oi_with_retry(s.ib, {}, CHAIN_EXPIRY, CHAIN_SYMBOL, 100, CHAIN_CLASS).empty());
        EXPECT_TRUE(log.contains("[OI_FETCH] First pass: 0 strikes, 0 missing"));
        EXPECT_TRUE(log.contains("[OI_FETCH] None of the 0 strikes is listed for 20250103"));
    }
    {
        ChainScript chain;
        chain.strike(5850, std::nullopt, std::nullopt);
        ProviderSession s(chain.script, 50.0);
        log.clear();
        // The pass itself returns an entry with two unknown sides for this strike, but with no
        // side answered the fetch as a whole returns nothing.
        EXPECT_TRUE(fetch_oi_with_retry(s.ib, {5850}, CHAIN_EXPIRY, CHAIN_SYMBOL, 100, CHAIN_CLASS, quick_args()).empty());
        EXPECT_TRUE(log.contains("[OI_FETCH] FAILED — 1 strikes, no side answered.", "WARNING")) << log.dump();
    }
    tws::TwsClient offline;
    log.clear();
    EXPECT_TRUE(fetch_oi_with_retry(offline, {5850}, CHAIN_EXPIRY, CHAIN_SYMBOL, 100, CHAIN_CLASS).empty());
    EXPECT_TRUE(log.contains("[OI_FETCH] FAILED — 0 strikes, no side answered.", "WARNING"));
    // Offline, the listing was never asked for, so the log must not claim that the strikes are
    // unlisted.
    EXPECT_FALSE(log.contains("is listed for"));
}

TEST(OiFetchRetry, RetryBatchSizes) {
    ChainScript chain;
    std::vector<double> strikes;
    for (int i = 0; i < 20; ++i) {
        strikes.push_back(5800 + 5 * i);
        chain.strike(strikes.back(), std::nullopt, "1");  // every call unanswered
    }
    ProviderSession s(chain.script, 50.0);
    std::vector<std::string> messages;
    fetch_oi_with_retry(s.ib, strikes, CHAIN_EXPIRY, CHAIN_SYMBOL, 100, CHAIN_CLASS, quick_args(),
                        [&](int p, const std::string& m) { messages.push_back(std::to_string(p) + " " + m); }, 40);
    // The first pass takes all twenty strikes in one batch, but both retry passes split the same
    // twenty in two, so their batches are smaller. With every call silent, 20 of 40 sides are
    // known, and 50 % calls for the extended pass.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "25 Fetching OI batch 1/1...", "60 Retrying 20 missing strikes...",
                            "60 Fetching OI batch 1/2...", "67 Fetching OI batch 2/2...",
                            "80 Low OI coverage (50%) — extended retry...", "80 Fetching OI batch 1/2...",
                            "87 Fetching OI batch 2/2...", "100 OI loaded (20 strikes)"}));
}

TEST(OiFetchMerge, LaterKnownWinsUnknownNeverErasesGreeksKeepPrices) {
    FetchedOi target;
    // The fields are call and put open interest, then implied volatility and gamma of the call,
    // then those of the put.
    OiEntry first{41, 7, 0.2, 0.01, 0.3, 0.02};
    target.put(5850, first);
    FetchedOi retry;
    // Each field is merged by itself: NaN leaves the call at 41, 6 replaces 7, a volatility of 0.0
    // does not replace 0.2, 0.25 replaces 0.3, and the empty gamma leaves 0.02.
    retry.put(5850, OiEntry{NaN, 6, 0.0, 0.0, 0.25, std::nullopt});
    retry.put(5860, OiEntry{3, NaN, 0.0, 0.0, 0.0, 0.0});  // first seen here, nothing priced
    merge_fetched_oi(target, retry);
    const OiEntry& a = *target.find(5850);
    EXPECT_EQ(a.call_oi, 41);
    EXPECT_EQ(a.put_oi, 6);
    EXPECT_EQ(a.call_iv, 0.2);
    EXPECT_EQ(a.put_iv, 0.25);
    EXPECT_EQ(a.put_gamma, 0.02);
    const OiEntry& b = *target.find(5860);
    EXPECT_EQ(b.call_oi, 3);
    EXPECT_TRUE(unknown(b.put_oi));
    // These are tests for presence, not value: the 0.0 greeks of a strike first seen in the retry
    // are stored as empty, and a stored 0.0 would fail here.
    EXPECT_FALSE(b.call_iv || b.call_gamma || b.put_iv || b.put_gamma);
    FetchedOi later;
    later.put(5850, OiEntry{40, NaN, {}, {}, {}, {}});
    merge_fetched_oi(target, later);
    // The later value wins even though it is lower than 41, so the merge goes by order of arrival
    // and not by size.
    EXPECT_EQ(target.find(5850)->call_oi, 40);
    EXPECT_EQ(target.find(5850)->put_oi, 6);
    EXPECT_EQ(target.strikes(), (std::vector<double>{5850, 5860}));
}

}  // namespace
}  // namespace pelko
