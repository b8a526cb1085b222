/*
 * Checks how an option expiration is chosen: by calendar from a set of weekdays and a moment, and
 * for futures options by asking a scripted fake TWS. That search asks for chains exchange by
 * exchange until some are found, takes the requested date if a chain lists it, otherwise probes
 * candidate dates by contract qualification, and finally falls back to the nearest listed date.
 * Where several trading classes list the date, the inferred strike step decides between them. The
 * fake's request log and the captured log lines show which of these steps ran.
 */
#include "data/providers/ibkr/expiry_discovery.h"

#include <gtest/gtest.h>

#include "data/providers/ibkr/tws/tws_client.h"
#include "provider_session.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

// Days count from Monday as 0, so 4 is Friday and 5 and 6 are the weekend.
const std::vector<int> WEEKDAYS = {0, 1, 2, 3, 4};

TEST(NearestExpiration, AroundTheCloseWeekendsAndHolidays) {
    struct Case {
        std::vector<int> days;
        Moment at;
        std::optional<std::string> want;
        const char* what;
    };
    // The close itself already counts as past: at 15:59 the same day is still chosen, at 16:00 the
    // next one. A holiday is skipped and not moved to the day before: with Fridays only, Good
    // Friday 2026-04-03 leads to 20260410, a week later.
    const std::vector<Case> table = {
        {WEEKDAYS, Moment::wall(2026, 10, 21, 15, 59), "20261021", "Wednesday before the close"},
        {WEEKDAYS, Moment::wall(2026, 10, 21, 16, 0), "20261022", "Wednesday at the close"},
        {WEEKDAYS, Moment::wall(2026, 10, 16, 16, 30), "20261019", "Friday after the close"},
        {WEEKDAYS, Moment::wall(2026, 9, 4, 16, 0), "20260908", "Friday before Labor Day"},
        {WEEKDAYS, Moment::wall(2026, 10, 17, 11, 0), "20261019", "Saturday"},
        {{4}, Moment::wall(2026, 10, 15, 16, 0), "20261016", "Fridays only, Thursday after the close"},
        {{4}, Moment::wall(2026, 4, 2, 16, 0), "20260410", "Fridays only, Good Friday closed"},
        {{4}, Moment::wall(2026, 7, 2, 16, 0), "20260710", "Fridays only, Independence Day observed"},
        {{5, 6}, Moment::wall(2026, 10, 21, 12, 0), std::nullopt, "weekend days never trade"},
        {{}, Moment::wall(2026, 10, 21, 12, 0), std::nullopt, "no weekday"},
    };
    for (const Case& c : table) EXPECT_EQ(nearest_expiration_date(c.days, {}, c.at), c.want) << c.what;

    // Capturing starts after the table, so the lines checked below come from the calls that
    // follow.
    test::LogCapture log;
    nearest_expiration_date({4}, {}, Moment::wall(2026, 10, 15, 16, 0));
    // Thursday at 16:00 is past the close, so the first live date is already the 16th, which is
    // also the Friday asked for.
    EXPECT_TRUE(log.contains("[OPTIONS] Nearest expiration: 20261016 (Friday; first live date 20261016)", "INFO"));
    nearest_expiration_date({5, 6}, {}, Moment::wall(2026, 10, 21, 12, 0));
    EXPECT_TRUE(log.contains("[OPTIONS] No expiration on weekdays (5, 6) within two weeks of 20261021", "WARNING"));
    nearest_expiration_date({6}, {}, Moment::wall(2026, 10, 21, 12, 0));
    // A single weekday is printed with a trailing comma, like a one-element Python tuple.
    EXPECT_TRUE(log.contains("[OPTIONS] No expiration on weekdays (6,) within two weeks of 20261021"));
}

TEST(InferStrikeStep, MostCommonGapFirstMetWins) {
    struct Case {
        std::vector<double> strikes;
        std::optional<double> want;
    };
    // Strikes 10, 15, 25, 30, 40 have gaps 5, 10, 5, 10; the tie goes to 5, met first. The same
    // strikes in descending order must also give 5, so gaps are taken in ascending order and not
    // as listed. Two strikes are too few for a step, and repeated strikes give none. In binary
    // floating point 0.3 - 0.2 falls just short of 0.1, yet the result has to equal 0.1.
    for (const Case& c : {Case{{5700, 5705, 5710, 5720}, 5.0}, Case{{10, 15, 25, 30, 40}, 5.0}, Case{{40, 30, 25, 15, 10}, 5.0},
                          Case{{5, 10}, std::nullopt}, Case{{5, 5, 5}, std::nullopt}, Case{{0.1, 0.2, 0.3}, 0.1},
                          Case{{}, std::nullopt}}) {
        EXPECT_EQ(_infer_strike_step(c.strikes), c.want);
    }
}

// A futures underlying "ES" with chains by exchange.
test::FakeChain chain(std::string exchange, std::string tc, std::vector<std::string> exps,
                      std::vector<std::string> strikes) {
    test::FakeChain c;
    c.exchange = std::move(exchange);
    c.tradingClass = std::move(tc);
    c.multiplier = "50";
    // The same underlying id that the tests pass to find_fop_expiration.
    c.underlyingConId = 555;
    c.expirations = std::move(exps);
    c.strikes = std::move(strikes);
    return c;
}

std::vector<std::string> asked_exchanges(const test::FakeTws& fake) {
    std::vector<std::string> out;
    // The log keeps the order of sending, so the result shows the order of the fallback as well as
    // its members.
    for (const auto& m : fake.log_of("reqSecDefOptParams")) out.push_back(m.get("futFopExchange"));
    return out;
}

TEST(FopExpiration, ExchangeFallbackOrder) {
    test::FakeTws::Script script;
    test::ProviderSession s(script, 20.0);
    test::LogCapture log;
    // With no chains scripted, no exchange answers and the whole fallback list is walked, ending
    // with the empty name that stands for any exchange.
    EXPECT_FALSE(find_fop_expiration(s.ib, "ES", 555, "20250103", "CME"));
    EXPECT_EQ(asked_exchanges(s.fake), (std::vector<std::string>{"CME", "GLOBEX", "CBOT", "ECBOT", ""}));
    EXPECT_TRUE(log.contains(
        "[OPTIONS] No option chains for FOP ES (tried ['CME', 'GLOBEX', 'CBOT', 'ECBOT', ''], conId=555)", "WARNING"));
    EXPECT_FALSE(find_fop_expiration(s.ib, "GC", 555, "20250103", "COMEX"));
    // Read from the log line, because the fake's request log still holds the five requests of the
    // first call.
    EXPECT_TRUE(log.contains("(tried ['COMEX', 'NYMEX', ''], conId=555)"));
}

TEST(FopExpiration, AnyExchangeKeepsTheRequestedOneAndTheFinestStepWins) {
    test::FakeTws::Script script;
    // All three classes list the date, so the step decides: OG has 25, G1W has 5, and G2W with two
    // strikes has none. G1W wins, and the class with an unknown step does not count as finest.
    script.chains["GC"] = {chain("XCEC", "OG", {"20250103", "20250110"}, {"2600", "2625", "2650", "2675"}),
                           chain("XCEC", "G1W", {"20250103"}, {"2600", "2605", "2610", "2615"}),
                           chain("XCEC", "G2W", {"20250103"}, {"2600", "2700"})};
    test::ProviderSession s(script, 20.0);
    test::LogCapture log;
    // The chains name XCEC, but the result carries COMEX, the exchange the caller asked for.
    EXPECT_EQ(find_fop_expiration(s.ib, "GC", 555, "20250103", "COMEX"), (FopExpiration{"20250103", "G1W", "COMEX"}));
    EXPECT_TRUE(log.contains("[OPTIONS] FOP GC: no chains on 'COMEX', found 3 on 'any-exchange'", "INFO")) << log.dump();
    EXPECT_TRUE(log.contains("[OPTIONS] FOP chains for GC on COMEX: 3 trading classes (OG, G1W, G2W...)"));
    EXPECT_TRUE(log.contains("[OPTIONS] FOP chain tc=G2W: nearest=20250103, strikes=2, step=None, total_exps=1"));
    EXPECT_TRUE(log.contains("[OPTIONS] FOP expiration from chain: 20250103 (tc=G1W, step=5.0)"));

    // Without an exchange only the empty one is asked, and the options exchange stays empty.
    const std::size_t before = asked_exchanges(s.fake).size();
    EXPECT_EQ(find_fop_expiration(s.ib, "GC", 555, "20250103"), (FopExpiration{"20250103", "G1W", ""}));
    EXPECT_EQ(asked_exchanges(s.fake).size(), before + 1);
    EXPECT_EQ(asked_exchanges(s.fake).back(), "");
}

TEST(FopExpiration, QualificationProbeThenNearestListed) {
    test::FakeTws::Script script;
    // Friday 2025-01-03 is listed by no chain; the probe finds Monday's contract.
    script.chains["ES"] = {chain("CME", "EW1", {"20250117"}, {"5800", "5805", "5810", "5815"}),
                           chain("CME", "E2A", {"20250110"}, {"5800", "5825", "5850", "5875"})};
    test::FakeContract monday;
    monday.conId = 9001;
    monday.symbol = "ES";
    monday.secType = "FOP";
    monday.lastTradeDateOrContractMonth = "20250106";
    // Equal to the probe strike expected in the log below. It is a strike of E2A, the class with
    // the earlier listed date, and not one of EW1.
    monday.strike = 5850;
    monday.right = "C";
    monday.exchange = "CME";
    // No chain has this class, so the result can only come from the qualified contract; for the
    // same reason its step is logged as None.
    monday.tradingClass = "E1A";
    monday.multiplier = "50";
    script.contracts.push_back(monday);
    {
        // The inner scope ends this session and its log capture before the script changes and a
        // second session starts.
        test::ProviderSession s(script, 20.0);
        test::LogCapture log;
        EXPECT_EQ(find_fop_expiration(s.ib, "ES", 555, "20250103", "CME"), (FopExpiration{"20250106", "E1A", "CME"}));
        // The candidates are the requested Friday, the Monday after it and the Friday a week
        // later; the weekend is left out.
        EXPECT_TRUE(log.contains(
            "[OPTIONS] FOP qualification candidates: ['20250103', '20250106', '20250110'] (probe strike=5850.0)"))
            << log.dump();
        EXPECT_TRUE(log.contains("[OPTIONS] FOP qualified: 20250106 (tc=E1A, step=None)"));
        const auto asked = s.fake.log_of("reqContractDetails");
        // Guards the two indexed reads below. The requested date is asked first and has no
        // contract, then Monday's is found.
        ASSERT_GE(asked.size(), 2u);
        EXPECT_EQ(asked[0].get("lastTradeDateOrContractMonth"), "20250103");
        EXPECT_EQ(asked[1].get("lastTradeDateOrContractMonth"), "20250106");
        EXPECT_EQ(asked[0].get("secType"), "FOP");
    }
    script.contracts.clear();
    test::ProviderSession s(script, 20.0);
    test::LogCapture log;
    // The date goes before the step: E2A wins with 20250110 although EW1, listing 20250117, has
    // the finer step of 5 against 25.
    EXPECT_EQ(find_fop_expiration(s.ib, "ES", 555, "20250103", "CME"), (FopExpiration{"20250110", "E2A", "CME"}));
    EXPECT_TRUE(log.contains("[OPTIONS] FOP 20250103 not listed \u2014 using chain nearest: 20250110 (tc=E2A, step=25.0)"));
    // A Thursday gives Thursday and Friday only.
    log.clear();
    // The chains are unchanged and only the requested day differs, so the candidate list follows
    // from that day and not from the listed dates.
    find_fop_expiration(s.ib, "ES", 555, "20250102", "CME");
    EXPECT_TRUE(log.contains("candidates: ['20250102', '20250103'] (probe"));
}

}  // namespace
}  // namespace pelko
