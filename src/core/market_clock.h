#pragma once
// A component's market clock: one exchange session (or none, the plain US equity session) and
// the wall clock that says what "now" is, handed once to each component instead of a session and
// a clock beside every call. Every operation is the market-time free function of the same name
// (core/market_time.h) on this session and this wall clock.
//
// A small immutable value: copies share the session. Every operation may be called from any
// thread, as the free functions may.

#include <memory>
#include <optional>
#include <string_view>

#include "core/instruments.h"
#include "core/utc_time.h"
#include "core/market_time.h"

namespace pelko {

class MarketClock final {
public:
    // The plain US equity session on the system clock.
    MarketClock() = default;
    // An empty `wall_clock` is the system clock.
    explicit MarketClock(std::optional<MarketSession> session, WallClock wall_clock = {});

    SessionRef session() const { return SessionRef(_session.get()); }
    const WallClock& wall_clock() const { return _wall_clock; }
    UtcTime now() const { return _wall_clock ? _wall_clock() : utc_now(); }

    // ---- the clock's operations (see core/market_time.h)
    // `dt` in the session's zone. Throws MarketTimeError when the session cannot be resolved.
    ExchangeTime exchange_time(Moment dt = {}) const;
    HourMinute close_on(const date::year_month_day& d) const { return pelko::close_on(d, session()); }
    bool is_market_holiday(Moment dt = {}) const { return pelko::is_market_holiday(dt, session(), _wall_clock); }
    bool is_market_open(Moment dt = {}) const { return pelko::is_market_open(dt, session(), _wall_clock); }
    bool is_session_active(Moment dt = {}) const { return pelko::is_session_active(dt, session(), _wall_clock); }
    bool is_trading_date(const date::year_month_day& d) const { return pelko::is_trading_date(d, session()); }
    date::year_month_day trading_day_of(Moment dt = {}) const {
        return pelko::trading_day_of(dt, session(), _wall_clock);
    }
    ExchangeTime trading_day_start(const date::year_month_day& trading_day) const {
        return pelko::trading_day_start(trading_day, session());
    }
    bool trading_day_closed(Moment dt = {}) const { return pelko::trading_day_closed(dt, session(), _wall_clock); }
    ExchangeTime next_session_start(Moment dt = {}) const {
        return pelko::next_session_start(dt, session(), _wall_clock);
    }
    date::year_month_day first_live_expiry_date(Moment dt = {}) const {
        return pelko::first_live_expiry_date(dt, session(), _wall_clock);
    }
    std::optional<int> days_to_expiry(const Expiration& expiration, Moment dt = {}) const {
        return pelko::days_to_expiry(expiration, dt, session(), _wall_clock);
    }
    ExchangeTime expiry_close(const Expiration& expiration = {}, Moment reference_time = {}) const {
        return pelko::expiry_close(expiration, reference_time, session(), _wall_clock);
    }
    double seconds_to_expiry(const Expiration& expiration = {}, Moment reference_time = {}) const {
        return pelko::seconds_to_expiry(expiration, reference_time, session(), _wall_clock);
    }
    double time_to_expiry(const Expiration& expiration = {}, Moment reference_time = {}) const {
        return pelko::time_to_expiry(expiration, reference_time, session(), _wall_clock);
    }

    // The reference moment and the regular open and close (early closes included) of its trading
    // day, all in the session's zone. Throws MarketTimeError when the session cannot be resolved.
    struct SessionDay {
        ExchangeTime now;
        ExchangeTime open;
        ExchangeTime close;
    };
    SessionDay session_day(Moment reference_time = {}) const;

private:
    std::shared_ptr<const MarketSession> _session;
    WallClock _wall_clock;
};

}  // namespace pelko
