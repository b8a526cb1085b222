#include "data/providers/ibkr/futures_provider.h"

#include <gtest/gtest.h>

#include "data/providers/ibkr/futures_rollover.h"
#include "data/providers/ibkr/tws/tws_client.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace pelko {
namespace {

InstrumentConfig spx() {
    return InstrumentConfig("SPX", "S&P 500", MarketSession{}, IndexConfig("SPX"), OptionsConfig("SPX", 100, 5.0),
                            "index", FuturesConfig("ES"));
}

InstrumentConfig es() {
    return InstrumentConfig("ES", "E-mini", MarketSession{}, IndexConfig("ES"), OptionsConfig("ES", 50, 5.0), "future");
}

// SPX with paired ES futures; ES standalone, without a futures part.
const char* CONTRACTS = R"({"contracts": {
  "SPX": {"index": {"exchange": "CBOE"},
          "options": {"trading_class": "SPXW", "subscription_range": 150, "oi_range": 300},
          "futures": {"exchange": "CME", "multiplier": 50, "expiration_months": [3, 6, 9, 12],
                      "rollover_days_before_expiry": 8}},
  "ES": {"index": {"exchange": "CME", "sec_type": "FUT", "multiplier": 50, "expiration_months": [3, 6, 9, 12]},
         "options": {"trading_class": "ES", "subscription_range": 150, "oi_range": 300, "exchange": "CME"}}
}})";

class FuturesProviderTest : public ::testing::Test {
protected:
    test::TempDir tmp;
    IbkrContractRegistry registry{tmp.write("contracts.json", CONTRACTS)};
};

TEST_F(FuturesProviderTest, ConstructionNeedsASpec) {
    tws::TwsClient ib;
    InstrumentConfig unknown("XYZ", "none", MarketSession{}, IndexConfig("XYZ"), OptionsConfig("XYZ", 100, 1.0),
                             "index", FuturesConfig("XY"));
    try {
        FuturesProvider p(&ib, unknown, registry);
        ADD_FAILURE() << "built without a spec";
    } catch (const MissingContractSpecError& e) {
        EXPECT_STREQ(e.what(),
                     "No IBKR contract spec for instrument 'XYZ' (missing from data/providers/ibkr/contracts.json)");
    }

    test::LogCapture log;
    FuturesProvider p(&ib, spx(), registry);
    EXPECT_TRUE(log.contains("[FUTURES] Initialized for ES", "INFO")) << log.dump();
    EXPECT_EQ(p.symbol(), "ES");
}

TEST_F(FuturesProviderTest, ContractIsTheActiveMonthOfThePairedFutures) {
    tws::TwsClient ib;
    FuturesProvider p(&ib, spx(), registry);
    const auto contract = p.get_contract();
    ASSERT_TRUE(contract);
    EXPECT_EQ(contract->secType, "FUT");
    EXPECT_EQ(contract->symbol, "ES");
    EXPECT_EQ(contract->exchange, "CME");
    EXPECT_EQ(contract->currency, "USD");
    EXPECT_EQ(contract->multiplier, "50");
    EXPECT_EQ(contract->conId, 0);
    EXPECT_TRUE(contract->localSymbol.empty());
    EXPECT_EQ(contract->lastTradeDateOrContractMonth, get_active_contract_month_raw({3, 6, 9, 12}, 8));
}

TEST_F(FuturesProviderTest, IdleAndUnconnectedAnswers) {
    test::LogCapture log;
    tws::TwsClient ib;  // never connected
    FuturesProvider p(&ib, spx(), registry);
    log.clear();
    EXPECT_FALSE(p.subscribe());
    EXPECT_TRUE(log.contains("[FUTURES] Cannot subscribe ES - not connected", "WARNING")) << log.dump();
    EXPECT_FALSE(p.get_price());
    EXPECT_FALSE(p.is_available());
    EXPECT_FALSE(p.get_market_data_type());
    EXPECT_FALSE(p.is_delayed());
    EXPECT_EQ(p.contract(), nullptr);
    EXPECT_EQ(p.ticker(), nullptr);
    EXPECT_FALSE(p.get_contract_symbol());

    log.clear();
    p.unsubscribe();  // no line: no cancel, no log line
    EXPECT_TRUE(log.lines().empty()) << log.dump();

    // A spec without a futures part cannot build a contract.
    FuturesProvider lone(&ib, es(), registry);
    log.clear();
    EXPECT_FALSE(lone.get_contract());
    EXPECT_TRUE(log.contains("[FUTURES] Failed to create contract: ", "ERROR")) << log.dump();
}

}  // namespace
}  // namespace pelko
