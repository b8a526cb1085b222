#pragma once
// Small builders shared by the market clock tests.

#include <optional>
#include <string>

#include "core/utc_time.h"
#include "support/clocks.h"
#include "core/market_time.h"

namespace pelko::test {

inline date::year_month_day ymd(int y, unsigned m, unsigned d) { return make_date(y, m, d); }

// A naive New York (or any exchange) wall-clock reading.
inline Moment wall(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0, int us = 0) {
    return Moment::wall(y, mo, d, h, mi, s, us);
}

// The instant of a New York wall-clock reading.
inline UtcTime ny(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
    return localize(us_eastern(), LocalMicros{std::chrono::microseconds{
                                      (days_from_civil(y, mo, d) * 86400LL + h * 3600 + mi * 60 + s) * 1'000'000LL}});
}

// New York, 09:30-16:00, electronic start 18:00 the evening before, US calendar, no early close.
inline MarketSession evening_session() {
    return MarketSession("America/New_York", "09:30", "16:00", 6.5, "US", "18:00", std::nullopt);
}

// A session with the default session's hours and no separate electronic start.
inline MarketSession plain_session(std::string tz = "America/New_York", std::string calendar = "US",
                                   std::optional<std::string> early = std::nullopt, std::string open = "09:30",
                                   std::string close = "16:00", std::string start = "") {
    return MarketSession(std::move(tz), std::move(open), std::move(close), 6.5, std::move(calendar),
                         std::move(start), std::move(early));
}

}  // namespace pelko::test
