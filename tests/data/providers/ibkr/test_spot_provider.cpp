#include "data/providers/ibkr/spot_provider.h"

#include <gtest/gtest.h>

#include "data/providers/ibkr/futures_rollover.h"
#include "data/providers/ibkr/tws/tws_client.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

IbkrIndexContract index_spec(std::string exchange, std::string sec_type = "IND") {
    IbkrIndexContract spec;
    spec.exchange = std::move(exchange);
    spec.sec_type = std::move(sec_type);
    return spec;
}

TEST(SpotProvider, NeverSubscribedAnswersAbsentEverywhere) {
    tws::TwsClient ib;
    SpotProvider spot(&ib, IndexConfig("SPX"), index_spec("CBOE"));
    spot.set_using_delayed_data(true);
    EXPECT_FALSE(spot.get_price());
    EXPECT_FALSE(spot.get_previous_close());
    EXPECT_FALSE(spot.get_implied_volatility());
    EXPECT_FALSE(spot.get_data_time());
    EXPECT_FALSE(spot.get_market_data_type());
    EXPECT_FALSE(spot.is_delayed());  // unknown, even with the explicit flag set
    EXPECT_FALSE(spot.local_symbol());
    EXPECT_EQ(spot.ticker(), nullptr);
    EXPECT_TRUE(spot.using_delayed_data());
    EXPECT_EQ(spot.symbol(), "SPX");

    test::LogCapture log;
    spot.unsubscribe();  // nothing held: no cancel, no line
    EXPECT_TRUE(log.lines().empty()) << log.dump();
}

TEST(SpotProvider, ContractKindFollowsTheSecurityType) {
    struct Case {
        const char* sec_type;
        const char* kind;
        const char* currency;
    };
    for (const auto& c : std::vector<Case>{{"IND", "IND", ""}, {"index", "IND", ""}, {"fut", "IND", ""},
                                           {"STK", "STK", "USD"}}) {
        SpotProvider spot(nullptr, IndexConfig("SPY", "USD"), index_spec("SMART", c.sec_type));
        const tws::Contract contract = spot.build_contract();
        EXPECT_EQ(contract.secType, c.kind) << c.sec_type;
        EXPECT_EQ(contract.symbol, "SPY") << c.sec_type;
        EXPECT_EQ(contract.exchange, "SMART") << c.sec_type;
        EXPECT_EQ(contract.currency, c.currency) << c.sec_type;
        EXPECT_TRUE(contract.multiplier.empty()) << c.sec_type;
        EXPECT_TRUE(contract.lastTradeDateOrContractMonth.empty()) << c.sec_type;
    }

    IbkrIndexContract fut = index_spec("CME", "FUT");
    fut.multiplier = 50;
    fut.expiration_months = std::vector<int>{3, 6, 9, 12};
    SpotProvider es(nullptr, IndexConfig("ES", "USD"), fut);
    const tws::Contract contract = es.build_contract();
    EXPECT_EQ(contract.secType, "FUT");
    EXPECT_EQ(contract.multiplier, "50");
    EXPECT_EQ(contract.currency, "USD");
    EXPECT_EQ(contract.exchange, "CME");
    EXPECT_EQ(contract.lastTradeDateOrContractMonth, get_active_contract_month_raw({3, 6, 9, 12}, 8, "third_friday"));
}

TEST(SpotProvider, SubscribeFailuresAreLoggedAndLeaveItIdle) {
    test::LogCapture log;
    tws::TwsClient ib;  // never connected
    SpotProvider spot(&ib, IndexConfig("SPX"), index_spec("CBOE"));
    EXPECT_FALSE(spot.subscribe());
    EXPECT_TRUE(log.contains("[SPOT] Subscription failed for SPX: ", "ERROR")) << log.dump();
    EXPECT_EQ(spot.ticker(), nullptr);

    // A futures spec whose months the rollover rules cannot use.
    log.clear();
    SpotProvider broken(&ib, IndexConfig("ES"), index_spec("CME", "FUT"));
    EXPECT_FALSE(broken.subscribe());
    EXPECT_TRUE(log.contains("[SPOT] Subscription failed for ES: expiration_months is empty", "ERROR")) << log.dump();
}

}  // namespace
}  // namespace pelko
