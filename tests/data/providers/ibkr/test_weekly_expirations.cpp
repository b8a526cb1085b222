/*
 * Checks how discover_weekly_expirations builds its list of dates paired with option classes.
 * Index instruments take their dates from configured weekdays on an exchange calendar, so that
 * test works with a client that never connects. Futures instruments take theirs from chains listed
 * by a scripted fake TWS, reached through a session. Both tests compare the entire result, so
 * order, class and length all matter.
 */
#include "data/providers/ibkr/weekly_expirations.h"

#include <gtest/gtest.h>

#include "data/providers/ibkr/tws/tws_client.h"
#include "provider_session.h"

namespace pelko {
namespace {

IbkrContractSpec index_spec() {
    IbkrContractSpec spec;
    spec.index.exchange = "CBOE";
    spec.options.trading_class = "SPXW";
    return spec;
}

// Weekdays count from Monday as 0, so {4} means Fridays such as 20250103.
InstrumentConfig index_instrument(std::vector<int> days) {
    return InstrumentConfig("SPX", "S&P 500", MarketSession("America/New_York"), IndexConfig("SPX"),
                            OptionsConfig("SPX", 100, 5.0, std::move(days)));
}

TEST(WeeklyExpirations, IndexOptionsComeFromTheExpiryWeekdaysOnTheExchangeCalendar) {
    tws::TwsClient offline;  // the index branch asks TWS nothing
    struct Case {
        std::vector<int> days;
        std::string live;
        int count;
        std::string live_class;
        ExpirationClasses want;
    };
    // From Friday 01-17 with {0, 2, 4}, the next Monday drops out and the 22nd, 24th, 27th and
    // 29th fill the five places.
    const std::vector<Case> cases = {
        // Monday 2025-01-20 is a holiday.
        {{0, 2, 4}, "20250117", 5, "",
         {{"20250117", "SPXW"}, {"20250122", "SPXW"}, {"20250124", "SPXW"}, {"20250127", "SPXW"}, {"20250129", "SPXW"}}},
        // Fridays only: day 14 is the last one looked at.
        {{4}, "20250103", 5, "", {{"20250103", "SPXW"}, {"20250110", "SPXW"}, {"20250117", "SPXW"}}},
        {{0, 1, 2, 3, 4}, "20250103", 1, "SPX", {{"20250103", "SPX"}}},
        {{0, 1, 2, 3, 4}, "20250103", 0, "", {}},
        // The live expiry keeps the class it was given; later dates take the configured one.
        {{4}, "20250103", 2, "SPX", {{"20250103", "SPX"}, {"20250110", "SPXW"}}},
    };
    for (const Case& c : cases) {
        // An empty live class falls back to the configured SPXW, and a count of 0 yields nothing,
        // not even the live date.
        EXPECT_EQ(discover_weekly_expirations(offline, index_instrument(c.days), index_spec(), c.live, 0, c.count,
                                              c.live_class),
                  c.want)
            << c.live << " count " << c.count;
    }
}

TEST(WeeklyExpirations, FuturesOptionsTakeEachDateFromTheFinestChainListingIt) {
    test::FakeTws::Script script;
    test::FakeChain weekly{"CME", "EW1", "50", 11, {"20250102", "20250103", "20250110"}, {"5900", "5905", "5910"}};
    test::FakeChain monthly{"CME", "ES", "50", 11, {"20250110", "20250117", "20250124"}, {"5900", "5950"}};
    // One strike gives no spacing to compare, yet the date must still appear because no other
    // chain lists it.
    test::FakeChain single{"CME", "E3A", "50", 11, {"20250131"}, {"5900"}};
    script.chains["ES"] = {monthly, weekly, single};
    test::ProviderSession session(script);
    IbkrContractSpec spec;
    spec.index.exchange = "CME";
    spec.index.sec_type = "FUT";
    // No scripted chain has this class, so EW1, ES and E3A below can come only from the chains.
    spec.options.trading_class = "EW";
    const InstrumentConfig es("ES", "E-mini", MarketSession("America/Chicago"), IndexConfig("ES"),
                              OptionsConfig("ES", 50, 5.0), "future");
    const auto got = discover_weekly_expirations(session.ib, es, spec, "20250103", 11, 5, "EW5");
    // Before the live expiry is ignored; 01-10 goes to the 5-point chain over the 50-point one.
    EXPECT_EQ(got, (ExpirationClasses{{"20250103", "EW5"}, {"20250110", "EW1"}, {"20250117", "ES"},
                                      {"20250124", "ES"}, {"20250131", "E3A"}}));
}

}  // namespace
}  // namespace pelko
