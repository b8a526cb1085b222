#include "core/market_clock.h"

#include <gtest/gtest.h>

#include "core/utc_time.h"
#include "support/clocks.h"
#include "core/market_holidays.h"

namespace pelko {
namespace {

using test::utc;

// The clock's session day: the open and the close (early closes included) of the trading day the
// reference belongs to, "now" from the injected wall clock.
TEST(MarketClock, SessionDayOnTheSessionsOwnClock) {
    struct Case {
        const char* what;
        std::optional<MarketSession> session;
        UtcTime ref;
        UtcTime open;
        UtcTime close;
    };
    const MarketSession evening;  // New York 09:30-16:00, electronic start 18:00 the evening before
    const Case cases[] = {
        {"US session, midday", std::nullopt, utc(2026, 3, 2, 17), utc(2026, 3, 2, 14, 30), utc(2026, 3, 2, 21)},
        {"US early close", std::nullopt, utc(2026, 12, 24, 15), utc(2026, 12, 24, 14, 30), utc(2026, 12, 24, 18)},
        {"evening session files 19:00 under the next day", evening, utc(2026, 3, 3, 0), utc(2026, 3, 3, 14, 30),
         utc(2026, 3, 3, 21)},
    };
    for (const Case& c : cases) {
        const MarketClock clock(c.session, [&] { return c.ref; });
        const MarketClock::SessionDay day = clock.session_day();
        EXPECT_EQ(day.now.utc, c.ref) << c.what;
        EXPECT_EQ(day.open.utc, c.open) << c.what;
        EXPECT_EQ(day.close.utc, c.close) << c.what;
        EXPECT_EQ(clock.session_day(c.ref).close.utc, c.close) << c.what;  // an explicit moment alike
    }
    EXPECT_THROW(MarketClock(MarketSession("Not/A_Zone")).session_day(), MarketTimeError);
}

TEST(MarketClock, OperationsAreTheFreeFunctionsOnItsSessionAndClock) {
    const UtcTime sunday = utc(2026, 3, 1, 23);  // 18:00 New York, Sunday
    const MarketSession evening;
    const MarketClock plain(std::nullopt, [&] { return sunday; });
    const MarketClock futures(evening, [&] { return sunday; });
    EXPECT_EQ(plain.now(), sunday);
    EXPECT_EQ(plain.is_market_open(), is_market_open(sunday));
    EXPECT_EQ(futures.is_session_active(), is_session_active(sunday, evening));
    EXPECT_NE(plain.trading_day_of(), futures.trading_day_of());  // the evening start files Monday
    EXPECT_EQ(futures.trading_day_of(), trading_day_of(sunday, evening));
    EXPECT_EQ(plain.time_to_expiry("20260306"), time_to_expiry("20260306", sunday));
    EXPECT_EQ(plain.exchange_time().hour(), 18);
    // Copies share the session and keep the clock.
    const MarketClock copy = futures;
    EXPECT_EQ(copy.session().get(), futures.session().get());
    EXPECT_EQ(copy.now(), sunday);
}

}  // namespace
}  // namespace pelko
