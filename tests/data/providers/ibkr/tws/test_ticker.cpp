// A ticker's fields before and after delivery, and its update handlers' attach/detach rules.

#include "data/providers/ibkr/tws/ticker.h"

#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

namespace pelko::tws {
namespace {

TEST(TwsTicker, NothingDeliveredReadsAsNothing) {
    Ticker t(Index("SPX", "CBOE"));
    // Walks the enumerators from 0 up to count, so a field added before count is covered without
    // touching the test.
    for (int f = 0; f < static_cast<int>(TickerField::count); ++f) {
        EXPECT_TRUE(std::isnan(t.get(static_cast<TickerField>(f)))) << f;
    }
    EXPECT_FALSE(t.marketDataType());
    EXPECT_FALSE(t.time());
    EXPECT_FALSE(t.modelGreeks());
    EXPECT_EQ(t.contract().secType, "IND");

    t.set(TickerField::bid, 5800.25);
    t.set_market_data_type(2);
    t.set_time(UtcTime::from_unix(1735828200));
    OptionComputation g;
    g.gamma = 0.003;
    t.set_model_greeks(g);
    EXPECT_EQ(t.bid(), 5800.25);
    EXPECT_EQ(t.marketDataType(), 2);
    EXPECT_EQ(t.time(), UtcTime::from_unix(1735828200));
    ASSERT_TRUE(t.modelGreeks());
    EXPECT_EQ(t.modelGreeks()->gamma, 0.003);
    // Only gamma was set: the fields of an OptionComputation start as NaN, and storing it must not
    // turn them into zeros.
    EXPECT_TRUE(std::isnan(t.modelGreeks()->delta));
}

TEST(TwsTicker, HandlersDetachThemselvesThrowAndAttachOthersSafely) {
    Ticker t(Index("SPX", "CBOE"));
    int once = 0, always = 0, late = 0;
    // Declared before the handler, which captures it by reference, because the id is known only
    // once add_update_handler returns.
    int once_id = 0;
    once_id = t.add_update_handler([&](Ticker& self) {
        ++once;
        self.remove_update_handler(once_id);
    });
    t.add_update_handler([&](Ticker&) { throw std::runtime_error("a failing handler"); });
    t.add_update_handler([&](Ticker& self) {
        // Only the first run attaches a handler, so two updates leave exactly one late handler,
        // which the second one runs.
        if (++always == 1) self.add_update_handler([&](Ticker&) { ++late; });
    });
    t.notify_update();
    t.notify_update();
    EXPECT_EQ(once, 1);
    EXPECT_EQ(always, 2);
    EXPECT_EQ(late, 1);  // attached during the first update, run from the second on
    // The first handler is gone, but the throwing one stays attached: failing does not detach it.
    EXPECT_TRUE(t.has_update_handlers());
}

}  // namespace
}  // namespace pelko::tws
