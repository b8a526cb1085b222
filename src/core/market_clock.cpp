/*
 * Places a moment in the session's zone and finds the open and close of its trading day, resolving
 * the session again on each call.
 */
#include "core/market_clock.h"

#include <chrono>
#include <utility>

namespace pelko {

MarketClock::MarketClock(std::optional<MarketSession> session, WallClock wall_clock)
    : _session(session ? std::make_shared<const MarketSession>(std::move(*session)) : nullptr),
      _wall_clock(std::move(wall_clock)) {}

ExchangeTime MarketClock::exchange_time(Moment dt) const {
    return _to_exchange_time(dt, _resolve_session(session()).tz, _wall_clock);
}

MarketClock::SessionDay MarketClock::session_day(Moment reference_time) const {
    const ResolvedSession rs = _resolve_session(session());
    SessionDay out;
    out.now = _to_exchange_time(reference_time, rs.tz, _wall_clock);
    // The day comes from the instant already in `now`, so a clock that moves on between the calls
    // cannot pair it with another trading day.
    const date::year_month_day day = pelko::trading_day_of(Moment(out.now.utc), session(), _wall_clock);
    const LocalMicros midnight{date::local_days(day).time_since_epoch()};
    // Hours are added to local midnight before the zone applies, so 9:30 stays 9:30 when clocks
    // change.
    auto at = [&](int hour, int minute) {
        const LocalMicros wall = midnight + std::chrono::hours(hour) + std::chrono::minutes(minute);
        ExchangeTime t;
        t.utc = localize(rs.tz, wall);
        t.local_us = wall.time_since_epoch().count();
        t.zone = rs.tz;
        return t;
    };
    out.open = at(rs.open_h, rs.open_m);
    const HourMinute close = pelko::close_on(day, session());
    out.close = at(close.hour, close.minute);
    return out;
}

}  // namespace pelko
