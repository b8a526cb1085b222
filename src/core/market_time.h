#pragma once
// The exchange clock: sessions, holidays, early closes, open state, trading days, market phases
// and expiry timing, every answer computed in the exchange's own time zone so it is the same
// whatever zone the machine is set to.
//
// Vocabulary of this header:
// - Dates are `date::year_month_day` (see market_holidays.h); weekdays 0 = Monday .. 6 = Sunday.
// - A `Moment` is what a clock function is asked about: an instant (`UtcTime`, zone-aware), a
//   naive wall-clock reading (`date::local_time`), read in the exchange's zone, or "now" (the
//   default), read from the `WallClock` passed last (empty = the system clock).
// - A naive wall time that a daylight-saving change skips or repeats takes the zone's standard-time
//   offset: 02:30 New York on 8 March 2026 is 07:30 UTC, 01:30 on 1 November 2026 is 06:30 UTC.
// - The session argument is a `SessionRef`: a `MarketSession` (or a pointer to one) or none.
//   NONE IS NOT `MarketSession{}`. No session means the plain US equity session: New York,
//   09:30-16:00, US holidays, US early closes at 13:00, no evening session. A default-constructed
//   MarketSession has an 18:00 electronic start the evening before and no early closes, so it
//   files 19:00 under the next day and keeps 16:00 on early-close days.
// - Results that are moments come back as `ExchangeTime`: the instant plus its wall-clock reading
//   in the exchange zone.
//
// Thread safety: every function may be called from any thread. The only shared state is the
// per-year holiday cache and the two 16-entry session memos, all guarded.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <date/tz.h>

#include "core/instruments.h"
#include "core/utc_time.h"
#include "core/market_holidays.h"

namespace pelko {

// ---- Constants of the default US equity session ----------------------------------------------

inline constexpr std::string_view US_EASTERN_NAME = "America/New_York";
// US_EASTERN: the New York zone (looked up once).
const date::time_zone* us_eastern();
inline constexpr int MARKET_OPEN_HOUR = 9;
inline constexpr int MARKET_OPEN_MINUTE = 30;
inline constexpr int MARKET_CLOSE_HOUR = 16;
inline constexpr int MARKET_CLOSE_MINUTE = 0;
inline constexpr double TRADING_HOURS_PER_DAY = 6.5;
// The calendar year of every time to expiry: 365 x 86,400 seconds.
inline constexpr double SECONDS_PER_YEAR = 31536000.0;
// The smallest time to expiry ever returned (8.64 seconds).
inline constexpr double TTM_FLOOR_YEARS = 0.0001 / 365.0;

struct HourMinute {
    int hour = 0;
    int minute = 0;
    constexpr auto operator<=>(const HourMinute&) const = default;
};
// The early close of the default session on the US early-close days.
inline constexpr HourMinute DEFAULT_EARLY_CLOSE{13, 0};

// ---- Arguments --------------------------------------------------------------------------------

// A session or none, by reference (nothing is copied per call).
class SessionRef final {
public:
    constexpr SessionRef() noexcept = default;
    constexpr SessionRef(std::nullopt_t) noexcept {}
    constexpr SessionRef(const MarketSession& session) noexcept : _session(&session) {}
    constexpr SessionRef(const MarketSession* session) noexcept : _session(session) {}
    constexpr SessionRef(const std::optional<MarketSession>& session) noexcept
        : _session(session ? &*session : nullptr) {}

    constexpr const MarketSession* get() const noexcept { return _session; }
    constexpr bool is_none() const noexcept { return _session == nullptr; }

private:
    const MarketSession* _session = nullptr;
};

using LocalMicros = date::local_time<std::chrono::microseconds>;

class Moment final {
public:
    enum class Kind { Now, Instant, Wall };

    constexpr Moment() noexcept = default;
    constexpr Moment(std::nullopt_t) noexcept {}
    constexpr Moment(UtcTime instant) noexcept : _kind(Kind::Instant), _us(instant.us) {}
    constexpr Moment(const std::optional<UtcTime>& instant) noexcept
        : _kind(instant ? Kind::Instant : Kind::Now), _us(instant ? instant->us : 0) {}
    template <class D>
    constexpr Moment(date::sys_time<D> instant) noexcept
        : _kind(Kind::Instant),
          _us(std::chrono::floor<std::chrono::microseconds>(instant).time_since_epoch().count()) {}
    template <class D>
    constexpr Moment(date::local_time<D> wall) noexcept
        : _kind(Kind::Wall), _us(std::chrono::floor<std::chrono::microseconds>(wall).time_since_epoch().count()) {}

    // A naive wall-clock reading, read in the exchange's zone.
    static Moment wall(int year, unsigned month, unsigned day, int hour = 0, int minute = 0,
                       int second = 0, int microsecond = 0);

    constexpr Kind kind() const noexcept { return _kind; }
    // Microseconds since 1970-01-01 00:00, UTC for an instant, wall clock for a wall reading.
    constexpr std::int64_t micros() const noexcept { return _us; }

private:
    Kind _kind = Kind::Now;
    std::int64_t _us = 0;
};

// An expiry date as its "YYYYMMDD" text (parsed like "%Y%m%d"), the same digits as an integer,
// or none / empty (the live expiry). Views the text it is given: use it as a parameter only.
class Expiration final {
public:
    constexpr Expiration() noexcept = default;
    constexpr Expiration(std::nullopt_t) noexcept {}
    constexpr Expiration(std::string_view text) noexcept : _present(true), _view(text) {}
    constexpr Expiration(const char* text) noexcept
        : _present(text != nullptr), _view(text ? std::string_view(text) : std::string_view()) {}
    Expiration(const std::string& text) noexcept : _present(true), _view(text) {}
    Expiration(const std::optional<std::string>& text) noexcept
        : _present(text.has_value()), _view(text ? std::string_view(*text) : std::string_view()) {}
    template <std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, char>)
    Expiration(I value) noexcept : _present(true) {
        set_integer(static_cast<long long>(value));
    }
    Expiration(const Expiration& other) noexcept { *this = other; }
    Expiration& operator=(const Expiration& other) noexcept;

    bool present() const noexcept { return _present; }
    std::string_view text() const noexcept { return _owned ? std::string_view(_buf, _len) : _view; }

private:
    void set_integer(long long value) noexcept;

    bool _present = false;
    bool _owned = false;
    std::string_view _view;
    char _buf[24] = {};
    std::size_t _len = 0;
};

// ---- Results ----------------------------------------------------------------------------------

// A zone-aware moment: the instant and its wall-clock reading in `zone`. Compares by instant.
struct ExchangeTime {
    UtcTime utc;
    std::int64_t local_us = 0;  // wall clock in `zone`, microseconds since local 1970-01-01 00:00
    const date::time_zone* zone = nullptr;

    std::int32_t day_number() const;  // of the wall-clock date
    date::year_month_day date() const { return date_from_day_number(day_number()); }
    int weekday() const { return weekday_of_day_number(day_number()); }
    int hour() const { return static_cast<int>(micros_of_day() / 3'600'000'000LL); }
    int minute() const { return static_cast<int>(micros_of_day() / 60'000'000LL % 60); }
    int second() const { return static_cast<int>(micros_of_day() / 1'000'000LL % 60); }
    int minute_of_day() const { return static_cast<int>(micros_of_day() / 60'000'000LL); }
    std::int64_t micros_of_day() const;
    LocalMicros local() const { return LocalMicros{std::chrono::microseconds{local_us}}; }
    // Offset of the wall clock from UTC.
    std::chrono::seconds utc_offset() const { return std::chrono::seconds{(local_us - utc.us) / 1'000'000}; }
    // "2026-10-19 16:00:00-04:00" (with ".ffffff" when there are microseconds).
    std::string to_string() const;

    bool operator==(const ExchangeTime& other) const { return utc == other.utc; }
    auto operator<=>(const ExchangeTime& other) const { return utc <=> other.utc; }
};

// The nine clock values of a session, in this order (structured bindings rely on it).
struct ResolvedSession {
    const date::time_zone* tz = nullptr;
    int open_h = 0;
    int open_m = 0;
    int close_h = 0;  // the close of an ordinary day; close_on gives a particular date's
    int close_m = 0;
    double trading_hours = 0.0;
    HolidayFn holiday_fn = nullptr;
    int ss_h = 0;  // start of the electronic session; the open when there is none
    int ss_m = 0;
};

struct EarlyCloseRule {
    HolidayFn early_close_fn = nullptr;  // year -> that year's early-close dates
    HourMinute close;
};

// ---- Zones ------------------------------------------------------------------------------------

// The instant of a wall-clock reading in `tz` (a skipped or repeated time takes standard time).
UtcTime localize(const date::time_zone* tz, LocalMicros wall);
// `dt` in `tz`: now, a wall reading attached to `tz` unshifted, or an instant converted.
ExchangeTime _to_exchange_time(Moment dt, const date::time_zone* tz, const WallClock& clock = {});

// ---- Session resolution -----------------------------------------------------------------------

// The session as plain numbers. None gives New York, 9, 30, 16, 0, 6.5, US holidays, 9, 30.
// A session's times are split at ":" into exactly two integers (no range check); an unknown
// calendar id gets the US holidays; an empty session_start means the open. Throws
// MarketTimeError for an unknown zone or a malformed time. Remembers the 16 most recently used
// sessions (by value); failures are not remembered.
ResolvedSession _resolve_session(SessionRef session);

// The session's early-close rule: none for a session without `early_close` or whose calendar has
// no early closes; the US days at 13:00 for no session. Memoised like _resolve_session.
std::optional<EarlyCloseRule> _early_close_rule(SessionRef session);

// (hour, minute) of the close of exchange-local date `d`: the early close on the rule's days,
// else the regular close. Looks at no weekday or holiday. Throws on session errors.
HourMinute close_on(const date::year_month_day& d, SessionRef session = {});

// Whether the exchange date of `dt` is one of the session's holidays (weekends are not). Never
// throws: errors log "[MARKET_TIME] Error checking holiday: ..." and answer false.
bool is_market_holiday(Moment dt = {}, SessionRef session = {}, const WallClock& clock = {});

// ---- Open state and trading days --------------------------------------------------------------

// Regular session open: open inclusive, close (early close included) exclusive, by minute.
// Never throws (logs "[MARKET_TIME] Error checking if market open: ..." and answers false).
bool is_market_open(Moment dt = {}, SessionRef session = {}, const WallClock& clock = {});
// The electronic session (or, without one, the regular session) is running; an evening session
// runs across midnight and halts between its close and its evening start. Never throws.
bool is_session_active(Moment dt = {}, SessionRef session = {}, const WallClock& clock = {});
// An evening session starts strictly later in the day than its regular close.
bool _evening_session(int ch, int cm, int ss_h, int ss_m);
// Monday to Friday and not a holiday of the session's calendar.
bool is_trading_date(const date::year_month_day& d, SessionRef session = {});
// `d` when it trades, else the first trading date of the 13 after it, else d + 14.
date::year_month_day _next_trading_date(const date::year_month_day& d, SessionRef session);
// The date whose session `dt` falls in: the next date after an evening session's start, else the
// calendar date. Not adjusted for weekends or holidays.
date::year_month_day trading_day_of(Moment dt = {}, SessionRef session = {}, const WallClock& clock = {});
// When that trading day's session begins (the evening before for an evening session).
ExchangeTime trading_day_start(const date::year_month_day& trading_day, SessionRef session = {});
// The trading day of `dt` has closed (or does not trade at all).
bool trading_day_closed(Moment dt = {}, SessionRef session = {}, const WallClock& clock = {});
// The session start of the first trading day after the trading day of `dt`.
ExchangeTime next_session_start(Moment dt = {}, SessionRef session = {}, const WallClock& clock = {});

// ---- Market phases ----------------------------------------------------------------------------

// "CLOSED", "PRE_MARKET", "OVERNIGHT", "EARLY", "MIDDAY", "AFTERNOON", "POWER_HOUR",
// "POST_MARKET" for the present moment (by calendar date in the exchange zone), or "UNKNOWN"
// when it cannot be computed. Never throws, logs nothing.
std::string_view get_market_phase(SessionRef session = {}, const WallClock& clock = {});

// ---- Expiry timing ----------------------------------------------------------------------------

// The earliest date an option can still expire on: today until today's close minute, then the
// next trading date (weekends and holidays skipped).
date::year_month_day first_live_expiry_date(Moment dt = {}, SessionRef session = {}, const WallClock& clock = {});
// Whole days from the trading day of `dt` to the expiry; none when `expiration` is not a date.
std::optional<int> days_to_expiry(const Expiration& expiration, Moment dt = {}, SessionRef session = {},
                                  const WallClock& clock = {});
// The expiry date at its close (early closes included); none/empty = the live expiry. A text that
// is not a date throws MarketTimeError.
ExchangeTime expiry_close(const Expiration& expiration = {}, Moment reference_time = {},
                          SessionRef session = {}, const WallClock& clock = {});
// Elapsed seconds from the reference to the expiry close (negative once it has passed).
double seconds_to_expiry(const Expiration& expiration = {}, Moment reference_time = {},
                         SessionRef session = {}, const WallClock& clock = {});
// The same span in calendar years (seconds / SECONDS_PER_YEAR), never below TTM_FLOOR_YEARS.
double time_to_expiry(const Expiration& expiration = {}, Moment reference_time = {},
                      SessionRef session = {}, const WallClock& clock = {});

// Parses "%Y%m%d" text the way the expiry functions do; throws MarketTimeError when it fails.
date::year_month_day parse_expiration(std::string_view text);

namespace detail {
// Memo introspection for tests: entries held and resolutions computed so far.
std::size_t resolve_memo_size();
std::size_t resolve_memo_computations();
std::size_t early_rule_memo_size();
std::size_t early_rule_memo_computations();
}  // namespace detail

}  // namespace pelko
