/*
 * Checks how open interest is read off tickers, merged into the store and reused from a day file.
 * The tests share one distinction: NaN or a placeholder means not known and leaves a held reading
 * alone, while a known 0 is a real reading that replaces one. Readings go from tickers into
 * entries or ladders and then through the merge, which publishes ladders that a reader can keep
 * holding. The day-file tests judge whether a held ladder fits the expiration and spot, pick out
 * the strikes with an unknown side, and complete them through a scripted TWS session.
 */
#include "data/providers/ibkr/oi_manager.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "data/providers/ibkr/oi_fetch.h"
#include "option_chain_script.h"
#include "provider_session.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// True for NaN only, not for infinity. A check through this helper therefore also demands that an
// infinite reading came out as NaN.
bool unknown(double v) { return std::isnan(v); }

// The fields are read at each call, so a test can hand this source to a store first and fill the
// ladder later. Left alone, it returns an empty ladder and no expiration, which stands for a
// history with nothing for today.
class FakeHistory final : public TodaysOiSource {
public:
    std::pair<OiData, std::optional<std::string>> get_todays_oi() override { return {ladder, expiration}; }
    OiData ladder;
    std::optional<std::string> expiration;
};

// --- one side ---------------------------------------------------------------------------------

TEST(OiSide, UnknownNeverErasesAndKnownZeroCounts) {
    struct Case {
        double previous, incoming, merged;
    };
    // An infinity counts as unknown on either side: incoming it leaves 125 standing, and as the
    // previous reading with NaN incoming it must come out as NaN, not as itself. A known 0
    // replaces both 125 and NaN.
    for (const Case& c : {Case{125, NaN, 125}, Case{125, INF, 125}, Case{125, -INF, 125}, Case{125, 0, 0},
                          Case{125, 40, 40}, Case{NaN, 0, 0}, Case{NaN, NaN, NaN}, Case{INF, NaN, NaN}}) {
        const double m = _merged_side(c.previous, c.incoming);
        if (std::isnan(c.merged)) {
            EXPECT_TRUE(unknown(m)) << c.previous << " <- " << c.incoming;
        } else {
            EXPECT_EQ(m, c.merged) << c.previous << " <- " << c.incoming;
        }
    }
    EXPECT_TRUE(_same_oi(41, 41.0));
    EXPECT_TRUE(_same_oi(NaN, INF));  // two unknowns are the same, whatever their form
    EXPECT_FALSE(_same_oi(0, NaN));
    EXPECT_FALSE(_same_oi(0, 125));
    EXPECT_TRUE(unknown(oi_value(std::nullopt)));
    EXPECT_EQ(oi_value(std::optional<double>(0.0)), 0.0);
}

// --- readings off tickers -----------------------------------------------------------------------

std::unique_ptr<tws::Ticker> option_ticker(const std::string& right) {
    return std::make_unique<tws::Ticker>(tws::Option("SPX", "20250103", 5850, right, "SMART"));
}

TEST(TickerReading, OwnSideOnlyAndPlaceholdersAreUnknown) {
    struct Case {
        double value;
        double expected;  // NaN: unknown
    };
    // A fraction is cut off, not rounded, so 41.7 reads as 41. The negative and the two huge
    // values must come out as NaN instead of being stored as open interest.
    for (const Case& c : {Case{NaN, NaN}, Case{0, 0}, Case{41.0, 41}, Case{41.7, 41}, Case{-1, NaN},
                          Case{2147483647.0, NaN}, Case{9.2e18, NaN}}) {
        auto call = option_ticker("C");
        auto put = option_ticker("P");
        call->set(tws::TickerField::callOpenInterest, c.value);
        put->set(tws::TickerField::putOpenInterest, c.value);
        const OiEntry e = _ticker_entry(call.get(), put.get(), false);
        for (double side : {e.call_oi, e.put_oi}) {
            if (std::isnan(c.expected)) {
                EXPECT_TRUE(unknown(side)) << c.value;
            } else {
                EXPECT_EQ(side, c.expected) << c.value;
            }
        }
        // The last argument above was false, so the greeks must stay empty optionals. With true
        // they are filled in, as 0.0 where a ticker has no model greeks.
        EXPECT_FALSE(e.call_iv || e.call_gamma || e.put_iv || e.put_gamma);  // only the two sides
    }
    // A put ticker carrying only a call reading has no put answer.
    auto put = option_ticker("P");
    put->set(tws::TickerField::callOpenInterest, 300);
    EXPECT_FALSE(_side_oi(*put, "P"));
    EXPECT_TRUE(unknown(_ticker_entry(nullptr, put.get(), false).put_oi));
}

TEST(TickerReading, GreeksAndPriced) {
    auto call = option_ticker("C");
    auto put = option_ticker("P");
    EXPECT_FALSE(_priced(*call));
    tws::OptionComputation g;
    g.impliedVol = 0.23;
    g.gamma = 0.004;
    call->set_model_greeks(g);
    const OiEntry e = _ticker_entry(call.get(), put.get(), true);
    EXPECT_EQ(e.call_iv, 0.23);
    EXPECT_EQ(e.call_gamma, 0.004);
    EXPECT_EQ(e.put_iv, 0.0);  // no model greeks: not priced
    EXPECT_EQ(e.put_gamma, 0.0);
    EXPECT_TRUE(_priced(*call));
    // Gamma stays at 0.004 through the loop, so a ticker is not priced by its gamma alone: the
    // implied volatility has to be a usable positive number. NaN, zero, a negative value and the
    // largest double all fail that.
    for (double iv : {NaN, 0.0, -0.1, std::numeric_limits<double>::max()}) {
        g.impliedVol = iv;
        put->set_model_greeks(g);
        EXPECT_FALSE(_priced(*put)) << iv;
    }
}

TEST(TickerReading, SideCoverage) {
    EXPECT_EQ(_side_coverage(OiData{}), (std::pair<int, double>{0, 0.0}));
    const OiData two{{5850, {0, 12}}, {5855, {7, NaN}}};
    // Two strikes have four sides, and three of them are known because the 0 counts: 3 of 4 gives
    // 75 percent. An empty ladder gives 0 percent, with no division by its zero sides.
    EXPECT_EQ(_side_coverage(two), (std::pair<int, double>{3, 75.0}));
    FetchedOi fetched;
    fetched.put(5850, OiEntry{0, NaN, {}, {}, {}, {}});
    EXPECT_EQ(_side_coverage(fetched), (std::pair<int, double>{1, 50.0}));
}

// --- the store ----------------------------------------------------------------------------------

TEST(OIManagerMerge, KnownSidesStayAndUnchangedEntriesKeepTheLadder) {
    OIManager store;
    EXPECT_EQ(store.merge_oi({{5850.0, {120, NaN}}}, "20250103"), 1);
    EXPECT_EQ(store.current_expiration(), "20250103");
    ASSERT_EQ(store.oi_data()->size(), 1u);
    EXPECT_EQ(store.oi_data()->at(5850).call_oi, 120);
    EXPECT_TRUE(unknown(store.oi_data()->at(5850).put_oi));

    // Holding the pointer lets the next check compare identity, not contents. A reader can rely on
    // this to see cheaply that nothing has changed.
    const auto before = store.oi_data();
    EXPECT_EQ(store.merge_oi({{5850, {120.0, NaN}}}, "20250103"), 0);
    EXPECT_EQ(store.oi_data(), before);  // nothing changed: the same published ladder

    store.merge_oi({{5850, {125, 3}}}, "20250103");
    const auto held = store.oi_data();
    // Passing no expiration here and an empty one below have the same effect: the delivery is
    // merged into the held ladder instead of replacing it.
    EXPECT_EQ(store.merge_oi({{5850, {NaN, INF}}}, std::nullopt), 0);  // unknown never erases
    EXPECT_EQ(store.oi_data(), held);
    EXPECT_EQ(store.merge_oi({{5850, {0, 3}}}, ""), 1);  // a known 0 over 125 is a change
    EXPECT_EQ(store.oi_data()->at(5850).call_oi, 0);
    EXPECT_EQ(held->at(5850).call_oi, 125);  // a reader's ladder never changes under it
    EXPECT_EQ(store.current_expiration(), "20250103");  // a delivery naming none keeps it

    // The result is 0 although the ladder grows by one strike, so the return value must not be
    // used to tell whether strikes were added.
    EXPECT_EQ(store.merge_oi({{5860, {NaN, NaN}}}, "20250103"), 0);  // new strike, both unknown
    EXPECT_EQ(store.oi_data()->size(), 2u);
    EXPECT_TRUE(unknown(store.oi_data()->at(5860).call_oi));
}

TEST(OIManagerMerge, NewExpirationReplacesTheLadder) {
    test::LogCapture log;
    OIManager store;
    store.merge_oi({{5850, {1, 2}}, {5855, {3, 4}}}, "20250102");
    // A different expiration starts a fresh ladder, so 5850 and 5855 go even though this delivery
    // does not mention them. Keeping them would mix readings of two expirations under one date.
    EXPECT_EQ(store.merge_oi({{5900, {5, NaN}}}, "20250103"), 1);
    EXPECT_TRUE(log.contains("[OI] Ladder for 20250103 replaces cached OI (held: 20250102)", "INFO")) << log.dump();
    ASSERT_EQ(store.oi_data()->size(), 1u);
    EXPECT_EQ(store.oi_data()->count(5900), 1u);
    EXPECT_EQ(store.current_expiration(), "20250103");

    // An empty delivery for a new expiration drops the held ladder.
    EXPECT_EQ(store.merge_oi({}, "20250106"), 0);
    EXPECT_TRUE(store.oi_data()->empty());
    EXPECT_EQ(store.current_expiration(), "20250106");
    // The replacements above logged the same phrase, so the log has to be emptied before its
    // absence can be checked.
    log.clear();
    EXPECT_EQ(store.merge_oi({}, "20250107"), 0);  // into an empty store: only the expiration
    EXPECT_EQ(store.current_expiration(), "20250107");
    EXPECT_FALSE(log.contains("replaces cached OI"));
}

TEST(OIManagerMerge, PreloadWithoutExpirationIsReplacedByTheFirstNamedDelivery) {
    test::LogCapture log;
    auto history = std::make_shared<FakeHistory>();
    OIManager none;
    EXPECT_FALSE(none.pre_load_from_history());
    OIManager store(history);
    EXPECT_FALSE(store.pre_load_from_history());  // nothing for today
    history->ladder = {{5850, {1, 2}}};
    EXPECT_TRUE(store.pre_load_from_history());
    EXPECT_TRUE(log.contains("[PRELOAD] OI loaded from history (1 strikes)", "INFO"));
    // The same readings are merged a second time here. The result tells whether the history had a
    // ladder for today, not whether the merge changed the store.
    EXPECT_TRUE(store.pre_load_from_history());  // true also when nothing changed
    EXPECT_FALSE(store.current_expiration());
    // The preloaded ladder has no expiration, and a named delivery is treated as differing from
    // it. Strike 5850 is therefore dropped instead of being adopted into 20250103.
    store.merge_oi({{5900, {1, 1}}}, "20250103");
    EXPECT_TRUE(log.contains("(held: unknown expiration)", "INFO"));
    EXPECT_EQ(store.oi_data()->count(5850), 0u);
}

TEST(OIManagerMerge, HasOiDataAndLiveAbsorption) {
    OIManager store;
    EXPECT_FALSE(store.has_oi_data());
    // The ladder now has a row, but both its sides are unknown. The check looks at readings, so a
    // non-empty ladder alone is not enough.
    store.merge_oi({{5850, {NaN, NaN}}}, "20250103");
    EXPECT_FALSE(store.has_oi_data());
    store.merge_oi({{5850, {NaN, 0}}}, "20250103");
    EXPECT_TRUE(store.has_oi_data());  // a known 0 is open interest known

    // The result counts sides, not strikes: one strike with both sides new gives 2. Further down,
    // 6 over 4 with the put still 5 gives 1.
    EXPECT_EQ(store.absorb_live_oi({{5855, {4, 5}}}, "20250103"), 2);  // no callback installed
    int told = 0;
    // The callback must run only when absorbing changed something. Repeating the same readings
    // leaves the counter at 0 and writes no log line.
    store.on_oi_complete = [&] { ++told; };
    test::LogCapture log;
    EXPECT_EQ(store.absorb_live_oi({{5855, {4, 5}}}, "20250103"), 0);
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(log.lines().empty()) << log.dump();
    EXPECT_EQ(store.absorb_live_oi({{5855, {6, 5}}}, "20250103"), 1);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(log.contains("[OI] Live subscriptions filled 1 side(s)", "DEBUG"));
}

// --- reusing the day file -------------------------------------------------------------------------

OiData ladder_5800_6200(int with_oi) {
    OiData held;
    // 161 strikes run from 5800 to 5800 + 2.5 * 160 = 6200.
    for (int i = 0; i <= 160; ++i) {
        const double k = 5800 + 2.5 * i;
        // The i + 1 keeps the first call from being 0, so exactly with_oi strikes have positive
        // open interest. The puts are unknown throughout.
        held[k] = i < with_oi ? StrikeOi{static_cast<double>(i + 1), NaN} : StrikeOi{0, NaN};
    }
    return held;
}

TEST(DayFileReuse, VerdictsAndReasons) {
    const OiData held = ladder_5800_6200(130);
    OiData zeros;
    // The 120 strikes span 5000 to 5595, so the spot of 5200 used below lies inside them. The
    // refusal must then come from the lack of positive open interest, not from the range.
    for (int i = 0; i < 120; ++i) zeros[5000 + 5 * i] = i % 2 ? StrikeOi{0, 0} : StrikeOi{NaN, 0};
    struct Case {
        const OiData* held;
        std::optional<std::string> recorded;
        double spot;
        bool reusable;
        std::string reason;
    };
    const OiData empty;
    // A missing or empty recorded expiration does not block reuse, while a different one does. The
    // range includes its ends, so a spot of exactly 6200 passes and 5799.5 fails.
    for (const Case& c : {
             Case{&empty, "20250103", 6000, false, "no OI in today's file"},
             Case{&zeros, std::nullopt, 5200, false, "120 strikes but no open interest"},
             Case{&held, "20250102", 6000, false, "recorded for 20250102, connecting for 20250103"},
             Case{&held, std::nullopt, 6012.25, true, "161 strikes, 130 with OI (range 5800-6200)"},
             Case{&held, "", 6200.0, true, "161 strikes, 130 with OI (range 5800-6200)"},
             Case{&held, "20250103", 5799.5, false, "range 5800-6200 does not contain spot 5799.50"},
         }) {
        const OiReuseVerdict v = day_file_oi_reusable(*c.held, c.recorded, "20250103", c.spot);
        EXPECT_EQ(v.reusable, c.reusable) << c.reason;
        EXPECT_EQ(v.reason, c.reason);
    }
}

TEST(DayFileReuse, StrikesToComplete) {
    const OiData held{{5850, {0, 0}}, {5855, {0, NaN}}, {5860, {NaN, 3}}, {5870, {1, 1}}};
    // 5850 is left out because two known zeros need no fetch, and 5870 because both its sides are
    // known. 5865 is asked for since the ladder lacks it. The result keeps the ring's order, here
    // descending.
    EXPECT_EQ(strikes_to_complete(held, {5870, 5865, 5860, 5855, 5850}), (std::vector<double>{5865, 5860, 5855}));
}

TEST(DayFileReuse, FullyKnownRingOpensNoLine) {
    test::ChainScript chain;
    // The script would answer 1 and 1 for 5850 where the ladder has 0 and 0, so a needless fetch
    // would also alter the data.
    chain.strike(5850, "1", "1");
    test::ProviderSession s(chain.script);
    const auto held = std::make_shared<const OiData>(OiData{{5850, {0, 0}}, {5855, {4, 9}}});
    test::LogCapture log;
    const auto out = complete_oi(s.ib, held, {5850, 5855}, test::CHAIN_EXPIRY, test::CHAIN_SYMBOL, 100,
                                 test::CHAIN_CLASS, OiFetchArgs{});
    EXPECT_EQ(out, held);  // the same ladder, not a copy
    ASSERT_TRUE(s.flush());  // anything sent has reached the fake
    EXPECT_TRUE(s.fake.log_of("reqContractDetails").empty());
    EXPECT_TRUE(s.fake.log_of("reqMktData").empty());
    for (const auto& line : log.lines()) EXPECT_NE(line.logger, "data.providers.ibkr.oi_manager") << line.message;
}

TEST(DayFileReuse, CompletesUnknownSidesAndNewRingStrikes) {
    test::ChainScript chain;
    chain.strike(5850, "12", "7");      // the file knew call 0, put unknown
    chain.strike(5860, std::nullopt, "2");  // the file knew call 5; TWS answers only the put
    chain.strike(5870, "8", "9");       // two strikes above the file's highest
    chain.strike(5875, "10", "11");
    test::ProviderSession s(chain.script, 20.0);
    const auto held = std::make_shared<const OiData>(
        OiData{{5840, {3, 3}}, {5850, {0, NaN}}, {5860, {5, NaN}}, {5865, {1, 1}}});
    const OiData original = *held;
    OiFetchArgs args;
    args.timing.stall_threshold = 0.3;
    args.timing.first_wait = 1.0;
    args.timing.retry_wait = 0.4;
    args.timing.retry_pause = 0.05;
    args.timing.extended_pause = 0.05;
    test::LogCapture log;
    // 5865 is fully known, which leaves four of the five ring strikes. 5850 is fetched as a whole
    // strike, so the known call of 0 gets a fresh reading as well and becomes 12.
    const auto out = complete_oi(s.ib, held, {5850, 5860, 5865, 5870, 5875}, test::CHAIN_EXPIRY, test::CHAIN_SYMBOL,
                                 100, test::CHAIN_CLASS, args);
    EXPECT_TRUE(log.contains("[OI] Completing 4 of 5 ring strikes the day file does not fully know", "INFO"));
    EXPECT_EQ(out->at(5840).call_oi, 3);  // below the ring: kept
    EXPECT_EQ(out->at(5850).call_oi, 12);
    EXPECT_EQ(out->at(5850).put_oi, 7);
    EXPECT_EQ(out->at(5860).call_oi, 5);  // TWS did not answer the call: the file's reading stays
    EXPECT_EQ(out->at(5860).put_oi, 2);
    EXPECT_EQ(out->at(5870).put_oi, 9);
    EXPECT_EQ(out->at(5875).call_oi, 10);
    // The day file's ladder itself is untouched.
    ASSERT_EQ(held->size(), original.size());
    EXPECT_EQ(held->at(5850).call_oi, 0);
    EXPECT_TRUE(unknown(held->at(5850).put_oi));
    // Cancels reach the fake with a delay, so the check pumps the session until no line is left
    // open.
    EXPECT_TRUE(s.pump_until([&] { return test::lines_left_open(s.fake.log()) == 0; }));
}

TEST(DayFileReuse, CompletionThatFetchesNothingKeepsTheFile) {
    test::ChainScript chain;  // nothing listed
    test::ProviderSession s(chain.script, 20.0);
    const auto held = std::make_shared<const OiData>(OiData{{5850, {0, NaN}}, {5855, {4, 9}}});
    const auto out = complete_oi(s.ib, held, {5850, 5855}, test::CHAIN_EXPIRY, test::CHAIN_SYMBOL, 100,
                                 test::CHAIN_CLASS, OiFetchArgs{});
    // Contents are compared here, not the pointer: what matters is that a fetch without answers
    // loses no strike and turns no known side into an unknown one.
    ASSERT_EQ(out->size(), 2u);
    EXPECT_EQ(out->at(5850).call_oi, 0);
    EXPECT_TRUE(unknown(out->at(5850).put_oi));
    EXPECT_EQ(out->at(5855).put_oi, 9);
}

}  // namespace
}  // namespace pelko
