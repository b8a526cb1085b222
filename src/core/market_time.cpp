/*
 * Answers clock and calendar questions for a trading session: whether it is open, which trading
 * day a moment belongs to, what phase it is in and how long remains to an expiry. Public functions
 * resolve the session into a zone, numeric hours and a holiday function, turn the moment into an
 * exchange-local time, and let the helpers in the unnamed namespace decide from those two. Days
 * travel as integer day numbers and times as microseconds, with the local reading kept beside the
 * UTC instant. Resolved sessions and early-close rules pass through a per-thread cache and then a
 * mutex-guarded shared one, while zone offsets and years are cached per thread only.
 */
#include "core/market_time.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/literal.h"
#include "core/logger.h"

namespace pelko {

namespace {

constexpr std::int64_t US_PER_SECOND = 1'000'000;
constexpr std::int64_t US_PER_MINUTE = 60 * US_PER_SECOND;
constexpr std::int64_t US_PER_HOUR = 60 * US_PER_MINUTE;
constexpr std::int64_t US_PER_DAY = 24 * US_PER_HOUR;
constexpr std::int64_t SECONDS_PER_DAY = 86'400;
constexpr std::size_t MEMO_CAPACITY = 16;

// Rounds down where C++ division rounds toward zero, so moments before 1970 land in the right
// second and day: -1 microsecond belongs to day -1, not day 0. `b` must not be zero.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

const Logger& clock_log() {
    static const Logger log = get_logger("utils.market_time");
    return log;
}

UtcTime read_clock(const WallClock& clock) { return clock ? clock() : utc_now(); }

// The year of a day number; the year last asked for on this thread is answered without the civil
// conversion, since per-tick calls keep asking about the same few days.
struct YearSpan {
    std::int32_t first = 1;  // empty span until the first call
    std::int32_t last = 0;
    int year = 0;
};
thread_local YearSpan t_year{};

int year_of_day(std::int32_t day) {
    if (day >= t_year.first && day <= t_year.last) return t_year.year;
    const int year = static_cast<int>(date_from_day_number(day).year());
    // The span runs from 1 January to 31 December, so any later day of that year is answered by
    // the range test above.
    t_year = YearSpan{day_number(make_date(year, 1, 1)), day_number(make_date(year, 12, 31)), year};
    return year;
}

// ---- Zone offsets ------------------------------------------------------------------------------
// Every tick asks for a zone offset; the rules only change at transitions, so each thread keeps
// the last few spans of constant offset it has seen and answers from them without the database.

struct OffsetSpan {
    // Compared by address. An unused slot has begin == end, so it matches no instant whatever zone
    // is asked for.
    const date::time_zone* zone = nullptr;
    std::int64_t begin = 0;   // sys seconds, inclusive
    std::int64_t end = 0;     // sys seconds, exclusive
    std::int64_t offset = 0;  // seconds east of UTC
};
constexpr unsigned SPAN_SLOTS = 4;
thread_local std::array<OffsetSpan, SPAN_SLOTS> t_spans{};
thread_local unsigned t_next_span = 0;

// Overwrites the slots in turn, regardless of which was used last. A span may sit in two slots at
// once; that costs a slot but cannot change an answer.
void remember_span(const date::time_zone* tz, const date::sys_info& info) {
    t_spans[t_next_span] = OffsetSpan{tz, info.begin.time_since_epoch().count(), info.end.time_since_epoch().count(),
                                      info.offset.count()};
    t_next_span = (t_next_span + 1) % SPAN_SLOTS;
}

// The lookup works in whole seconds, rounded down so that a fractional time before 1970 stays in
// its own second. A span holds its begin but not its end, so the instant of a transition already
// gets the new offset.
std::int64_t offset_at(const date::time_zone* tz, std::int64_t utc_us) {
    const std::int64_t s = floor_div(utc_us, US_PER_SECOND);
    for (const OffsetSpan& span : t_spans)
        if (span.zone == tz && s >= span.begin && s < span.end) return span.offset;
    const date::sys_info info = tz->get_info(date::sys_seconds{std::chrono::seconds{s}});
    remember_span(tz, info);
    return info.offset.count();
}

// The standard-time reading of a skipped or repeated wall time: the candidate whose daylight
// saving is zero; when both or neither are, the offset in force before a gap and after an overlap.
const date::sys_info& standard_choice(const date::local_info& li) {
    const bool first_std = li.first.save == std::chrono::minutes{0};
    const bool second_std = li.second.save == std::chrono::minutes{0};
    // In New York's autumn overlap 01:30 is read first with daylight saving and then without, so
    // the second is chosen; in the spring gap 02:30 takes the first, the standard offset in force
    // before the jump.
    if (first_std != second_std) return first_std ? li.first : li.second;
    return li.result == date::local_info::nonexistent ? li.first : li.second;
}

// Local time is the instant plus the offset: with an offset of -18000 seconds, 14:30 UTC reads
// 09:30.
ExchangeTime at_instant(const date::time_zone* tz, std::int64_t utc_us) {
    return ExchangeTime{UtcTime{utc_us}, utc_us + offset_at(tz, utc_us) * US_PER_SECOND, tz};
}

// Keeps the wall reading as given, even one the zone skipped, and derives the instant from it.
// 02:30 in New York's spring gap becomes 07:30 UTC and still reads 02:30 here.
ExchangeTime at_wall(const date::time_zone* tz, std::int64_t local_us) {
    return ExchangeTime{localize(tz, LocalMicros{std::chrono::microseconds{local_us}}), local_us, tz};
}

// `day` at hour:minute in `tz`; the time of day must be a real one.
ExchangeTime wall_at(const date::time_zone* tz, std::int32_t day, int hour, int minute) {
    // parse_time_text lets any integers through, so this is where an impossible hour or minute
    // from a session text is refused when a wall time is built from it.
    if (hour < 0 || hour > 23) throw MarketTimeError("hour must be in 0..23");
    if (minute < 0 || minute > 59) throw MarketTimeError("minute must be in 0..59");
    // The constants are 64-bit, so each product is computed in 64 bits; a day number times the
    // microseconds of a day would not fit in 32.
    return at_wall(tz, day * US_PER_DAY + hour * US_PER_HOUR + minute * US_PER_MINUTE);
}

const date::time_zone* find_zone(const std::string& name) {
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        // The library's own exception is replaced so that a bad session zone surfaces as the same
        // error type as a bad time text.
        throw MarketTimeError("No time zone found with key " + name);
    }
}

// ---- Time texts ----------------------------------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A base-10 integer with optional surrounding blanks, sign and single underscores between digits.
std::optional<int> read_int(std::string_view token) {
    while (!token.empty() && is_blank(token.front())) token.remove_prefix(1);
    while (!token.empty() && is_blank(token.back())) token.remove_suffix(1);
    bool negative = false;
    // Takes one sign only. A second sign, or a blank between the sign and the digits, fails in the
    // digit loop below.
    if (!token.empty() && (token.front() == '+' || token.front() == '-')) {
        negative = token.front() == '-';
        token.remove_prefix(1);
    }
    if (token.empty()) return std::nullopt;
    long long value = 0;
    bool after_digit = false;
    for (const char c : token) {
        if (c == '_') {
            // An underscore must follow a digit, so "1_0" gives 10 while "_1" and "1__0" are
            // refused.
            if (!after_digit) return std::nullopt;
            after_digit = false;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after every digit, so `value` cannot overflow however long the text is, and the
        // result always fits the int cast at the end.
        if (value > 1'000'000'000LL) return std::nullopt;
        after_digit = true;
    }
    // Refuses a text that ends in an underscore, such as "1_".
    if (!after_digit) return std::nullopt;
    return static_cast<int>(negative ? -value : value);
}

// Needs exactly one colon: "9:30" gives {9, 30}, while "09:30:00" is refused. Only the form is
// checked here, not the range, so "25:00" comes back as {25, 0}.
HourMinute parse_time_text(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos)
        throw MarketTimeError(fmt::format("malformed time text {} (expected hour:minute)", literal(text)));
    const std::optional<int> h = read_int(text.substr(0, colon));
    const std::optional<int> m = read_int(text.substr(colon + 1));
    if (!h || !m)
        throw MarketTimeError(fmt::format("malformed time text {} (hour and minute must be integers)", literal(text)));
    return {*h, *m};
}

// ---- Memo of per-session values ------------------------------------------------------------------
// The 16 most recently used sessions by value, most recent first. A computation that throws is not
// stored; two threads filling the same session compute equal values and the first stored stays.

template <class V>
class SessionMemo final {
public:
    // Looks up under the lock, computes with the lock released so that other sessions are not held
    // up, then locks again and looks once more before storing. The second look keeps a key from
    // being entered twice when two threads miss together. Results are returned as copies, because
    // a stored entry can move or be dropped as soon as the lock is released.
    template <class Compute>
    V get(const MarketSession& key, Compute&& compute) {
        {
            std::lock_guard lock(_mutex);
            if (const V* hit = find_and_promote(key)) return *hit;
        }
        V value = compute(key);
        std::lock_guard lock(_mutex);
        // Counts finished computations, including one whose result is discarded because another
        // thread stored first. A computation that throws never gets here.
        ++_computations;
        if (const V* hit = find_and_promote(key)) return *hit;
        _entries.insert(_entries.begin(), Entry{key, value});
        // The vector holds one entry above the limit for a moment, then loses the one at the back,
        // the least recently used.
        if (_entries.size() > MEMO_CAPACITY) _entries.pop_back();
        return value;
    }

    std::size_t size() {
        std::lock_guard lock(_mutex);
        return _entries.size();
    }
    std::size_t computations() {
        std::lock_guard lock(_mutex);
        return _computations;
    }

private:
    struct Entry {
        MarketSession key;
        V value;
    };

    // The caller must hold _mutex, and the pointer is good only until _entries next changes. A
    // null result means a miss, which stays distinct from a hit whose stored value is itself an
    // empty optional.
    const V* find_and_promote(const MarketSession& key) {
        for (std::size_t i = 0; i < _entries.size(); ++i) {
            if (!(_entries[i].key == key)) continue;
            // Moves the hit to the front and keeps the order of the rest: with A B C and a hit on
            // C, the order becomes C A B.
            if (i != 0) std::rotate(_entries.begin(), _entries.begin() + static_cast<std::ptrdiff_t>(i),
                                    _entries.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return &_entries.front().value;
        }
        return nullptr;
    }

    // Guards both _entries and _computations.
    std::mutex _mutex;
    std::vector<Entry> _entries;
    std::size_t _computations = 0;
};

SessionMemo<ResolvedSession>& resolve_memo() {
    static SessionMemo<ResolvedSession> memo;
    return memo;
}

// An empty optional is a real answer here, meaning the session has no early closes, and it is
// remembered like any other.
SessionMemo<std::optional<EarlyCloseRule>>& early_rule_memo() {
    static SessionMemo<std::optional<EarlyCloseRule>> memo;
    return memo;
}

// Each thread first asks its own small cache of the sessions it used last, so the per-tick path
// takes no lock; the shared memo above is consulted (and keeps its 16 entries) on a miss. Values
// are a pure function of the session, so a thread-local copy can never go stale.
struct ThreadEntry {
    MarketSession key;
    // Tells a filled slot from a default one, whose default key might otherwise equal a real
    // session.
    bool used = false;
    std::optional<ResolvedSession> resolved;
    // Separates "not looked up yet" from "looked up and there is no rule", which an empty `rule`
    // alone could not do. `resolved` needs no such flag because a resolved session always has a
    // value.
    bool has_rule = false;
    std::optional<EarlyCloseRule> rule;
};

class ThreadMemo final {
public:
    static constexpr unsigned SLOTS = 8;

    // Tries the slot used last before scanning, since repeated calls tend to name the same
    // session. The pointer is valid until claim reuses that slot.
    ThreadEntry* find(const MarketSession& key) {
        if (_entries[_last].used && _entries[_last].key == key) return &_entries[_last];
        for (unsigned i = 0; i < SLOTS; ++i) {
            if (_entries[i].used && _entries[i].key == key) {
                _last = i;
                return &_entries[i];
            }
        }
        return nullptr;
    }

    // Call only after find has missed, or the same key would take two slots. Slots are reused in
    // turn, and the whole entry is replaced so that nothing from the evicted session survives
    // under the new key.
    ThreadEntry& claim(const MarketSession& key) {
        ThreadEntry& e = _entries[_next];
        e = ThreadEntry{key, true, std::nullopt, false, std::nullopt};
        _last = _next;
        _next = (_next + 1) % SLOTS;
        return e;
    }

private:
    std::array<ThreadEntry, SLOTS> _entries{};
    unsigned _next = 0;
    unsigned _last = 0;
};

thread_local ThreadMemo t_memo;

// Built from constants, so no text is parsed for calls without a session. The last pair repeats
// the open, just as compute_resolution does for a session that names no start.
const ResolvedSession& default_session() {
    static const ResolvedSession rs{us_eastern(),          MARKET_OPEN_HOUR,  MARKET_OPEN_MINUTE,
                                    MARKET_CLOSE_HOUR,     MARKET_CLOSE_MINUTE, TRADING_HOURS_PER_DAY,
                                    &get_us_market_holidays, MARKET_OPEN_HOUR, MARKET_OPEN_MINUTE};
    return rs;
}

// Throws MarketTimeError on an unknown zone or malformed time text. The memo then stores nothing,
// so the next call tries again and fails the same way.
ResolvedSession compute_resolution(const MarketSession& s) {
    ResolvedSession rs;
    rs.tz = find_zone(s.timezone());
    const HourMinute open = parse_time_text(s.open_time());
    const HourMinute close = parse_time_text(s.close_time());
    rs.open_h = open.hour;
    rs.open_m = open.minute;
    rs.close_h = close.hour;
    rs.close_m = close.minute;
    // The US holidays stay in force unless the session's calendar id matches a generator below.
    rs.holiday_fn = &get_us_market_holidays;
    for (const CalendarGenerator& g : HOLIDAY_GENERATORS)
        if (g.id == s.holiday_calendar()) rs.holiday_fn = g.fn;
    if (!s.session_start().empty()) {
        const HourMinute start = parse_time_text(s.session_start());
        rs.ss_h = start.hour;
        rs.ss_m = start.minute;
    } else {
        // Without a start of its own, the session day begins at the open.
        rs.ss_h = rs.open_h;
        rs.ss_m = rs.open_m;
    }
    rs.trading_hours = s.trading_hours();
    return rs;
}

// A rule needs both an early-close time and a generator for the calendar id. Unlike the holidays,
// an unmatched id has no US default here and yields no rule. The time text is parsed only when
// both are there.
std::optional<EarlyCloseRule> compute_early_rule(const MarketSession& s) {
    HolidayFn fn = nullptr;
    for (const CalendarGenerator& g : EARLY_CLOSE_GENERATORS)
        if (g.id == s.holiday_calendar()) fn = g.fn;
    if (!s.early_close() || s.early_close()->empty() || fn == nullptr) return std::nullopt;
    return EarlyCloseRule{fn, parse_time_text(*s.early_close())};
}

// ---- The clock on resolved values ------------------------------------------------------------------

bool is_evening(const ResolvedSession& rs) { return _evening_session(rs.close_h, rs.close_m, rs.ss_h, rs.ss_m); }

// Strict, so an equal time is not before. Callers rely on this to include the opening minute and
// exclude the closing one.
bool before(int h, int m, int ref_h, int ref_m) { return h < ref_h || (h == ref_h && m < ref_m); }

// The rule is fetched through `session` because ResolvedSession does not carry it, so `session`
// and `rs` must describe the same session.
HourMinute close_of(std::int32_t day, SessionRef session, const ResolvedSession& rs) {
    const std::optional<EarlyCloseRule> rule = _early_close_rule(session);
    if (rule && rule->early_close_fn(year_of_day(day)).contains_day(day)) return rule->close;
    return {rs.close_h, rs.close_m};
}

bool trades_on(std::int32_t day, const ResolvedSession& rs) {
    // Holidays are asked for by the year of this very day, so a search that crosses New Year
    // switches to the next year's set by itself.
    return weekday_of_day_number(day) < 5 && !rs.holiday_fn(year_of_day(day)).contains_day(day);
}

// Counts `day` itself, so a caller that wants a strictly later day passes day + 1. Days day to day
// + 13 are tested; if none trades, day + 14 is returned untested, which bounds the loop.
std::int32_t next_trading_day(std::int32_t day, const ResolvedSession& rs) {
    for (std::int32_t i = 0; i < 14; ++i)
        if (trades_on(day + i, rs)) return day + i;
    return day + 14;
}

std::int32_t trading_day_at(const ExchangeTime& now, const ResolvedSession& rs) {
    const std::int32_t day = now.day_number();
    // An evening session opens the next day's trading: with a close of 17:00 and a start of 18:00,
    // Sunday 18:00 belongs to Monday and Sunday 17:59 still to Sunday. The result is not checked
    // for being a day that trades.
    if (is_evening(rs) && !before(now.hour(), now.minute(), rs.ss_h, rs.ss_m)) return day + 1;
    return day;
}

// The reverse of trading_day_at: an evening session's trading day begins on the calendar day
// before it.
ExchangeTime day_start(std::int32_t trading_day, const ResolvedSession& rs) {
    return wall_at(rs.tz, is_evening(rs) ? trading_day - 1 : trading_day, rs.ss_h, rs.ss_m);
}

std::int32_t live_expiry_day(const ExchangeTime& now, SessionRef session, const ResolvedSession& rs) {
    std::int32_t day = now.day_number();
    const HourMinute close = close_of(day, session, rs);
    // From the closing minute on, today's expiry is over. With a 16:00 close, Friday 15:59 gives
    // Friday if it trades, while Friday 16:00 starts the search on Saturday and reaches Monday if
    // that trades.
    if (!before(now.hour(), now.minute(), close.hour, close.minute)) day += 1;
    return next_trading_day(day, rs);
}

ExchangeTime expiry_close_at(const Expiration& expiration, const ExchangeTime& now, SessionRef session,
                             const ResolvedSession& rs) {
    std::int32_t day = 0;
    // An absent expiration and an empty text both mean the live expiry. A dated one is taken as
    // written: it is not moved to a trading day, and `now` plays no part.
    if (expiration.present() && !expiration.text().empty())
        day = day_number(parse_expiration(expiration.text()));
    else
        day = live_expiry_day(now, session, rs);
    const HourMinute close = close_of(day, session, rs);
    return wall_at(rs.tz, day, close.hour, close.minute);
}

std::string_view phase_at(const ExchangeTime& now, SessionRef session, const ResolvedSession& rs) {
    // Weekend and holiday are judged on the calendar day, not the trading day, so Sunday evening
    // reads CLOSED even when it already belongs to Monday's session.
    if (now.weekday() >= 5) return "CLOSED";
    const std::int32_t day = now.day_number();
    if (rs.holiday_fn(year_of_day(day)).contains_day(day)) return "CLOSED";
    const HourMinute close_hm = close_of(day, session, rs);
    const int current = now.minute_of_day();
    const int open = rs.open_h * 60 + rs.open_m;
    const int close = close_hm.hour * 60 + close_hm.minute;
    const int start = rs.ss_h * 60 + rs.ss_m;
    if (current < open) {
        // `start > close` marks an evening session, whose hours before the open continue the night
        // before. When the start does not lie after the close, the time before the open is
        // PRE_MARKET.
        if (start > close && current < close) return "OVERNIGHT";
        if (start != open && start > close) return "OVERNIGHT";
        return "PRE_MARKET";
    }
    // With a close of 17:00 and a start of 18:00, 17:30 is POST_MARKET and 18:00 is OVERNIGHT.
    if (current >= close) return (start > close && current >= start) ? "OVERNIGHT" : "POST_MARKET";
    // Here open <= current < close, so the divisor is positive. For 09:30 to 16:00 the span is 390
    // minutes: 148 / 390 is below 0.38, so 11:58 is still EARLY, MIDDAY starts at 11:59, AFTERNOON
    // at 13:32 and POWER_HOUR at 15:02. An early close shortens the span and moves these limits
    // forward.
    const double fraction = static_cast<double>(current - open) / static_cast<double>(close - open);
    if (fraction < 0.38) return "EARLY";
    if (fraction < 0.62) return "MIDDAY";
    if (fraction < 0.85) return "AFTERNOON";
    return "POWER_HOUR";
}

// "%Y%m%d" read as a regular expression would: four digits, then the first month alternative
// (1[0-2], 0[1-9], [1-9]) after which some day alternative (3[01], [12]\d, 0[1-9], [1-9],
// " "[1-9]) matches; the whole text must be used and the date must exist.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns how many characters the alternative uses, or 0 when it does not match; match_day works
// the same way.
std::size_t match_month(std::string_view s, int alt) {
    switch (alt) {
    case 0: return s.size() >= 2 && s[0] == '1' && s[1] >= '0' && s[1] <= '2' ? 2 : 0;
    case 1: return s.size() >= 2 && s[0] == '0' && s[1] >= '1' && s[1] <= '9' ? 2 : 0;
    default: return !s.empty() && s[0] >= '1' && s[0] <= '9' ? 1 : 0;
    }
}

std::size_t match_day(std::string_view s, int alt) {
    switch (alt) {
    case 0: return s.size() >= 2 && s[0] == '3' && (s[1] == '0' || s[1] == '1') ? 2 : 0;
    case 1: return s.size() >= 2 && (s[0] == '1' || s[0] == '2') && is_digit(s[1]) ? 2 : 0;
    case 2: return s.size() >= 2 && s[0] == '0' && s[1] >= '1' && s[1] <= '9' ? 2 : 0;
    case 3: return !s.empty() && s[0] >= '1' && s[0] <= '9' ? 1 : 0;
    default: return s.size() >= 2 && s[0] == ' ' && s[1] >= '1' && s[1] <= '9' ? 2 : 0;
    }
}

int digits_value(std::string_view s) {
    int v = 0;
    for (const char c : s)
        if (is_digit(c)) v = v * 10 + (c - '0');
    return v;
}

}  // namespace

// ---- Arguments and results ------------------------------------------------------------------------

Moment Moment::wall(int year, unsigned month, unsigned day, int hour, int minute, int second, int microsecond) {
    // The time fields are added up without a range check, so hour 24 simply becomes midnight of
    // the next day.
    const std::int64_t days = days_from_civil(year, month, day);
    return Moment(LocalMicros{std::chrono::microseconds{days * US_PER_DAY + hour * US_PER_HOUR + minute * US_PER_MINUTE +
                                                        second * US_PER_SECOND + microsecond}});
}

Expiration& Expiration::operator=(const Expiration& other) noexcept {
    // std::copy must not be given a destination inside its own source range, which self-assignment
    // would do.
    if (this == &other) return *this;
    _present = other._present;
    _owned = other._owned;
    _view = other._view;
    _len = other._len;
    std::copy(std::begin(other._buf), std::end(other._buf), std::begin(_buf));
    return *this;
}

void Expiration::set_integer(long long value) noexcept {
    // std::to_chars writes no terminator, so the length comes from the returned pointer. _buf
    // needs room for 20 characters, the longest 64-bit value with its sign. _present is left
    // untouched here.
    const auto result = std::to_chars(std::begin(_buf), std::end(_buf), value);
    _len = static_cast<std::size_t>(result.ptr - _buf);
    _owned = true;
}

std::int32_t ExchangeTime::day_number() const { return static_cast<std::int32_t>(floor_div(local_us, US_PER_DAY)); }

// The floor keeps this between 0 and one day less a microsecond, before 1970 as well.
std::int64_t ExchangeTime::micros_of_day() const { return local_us - floor_div(local_us, US_PER_DAY) * US_PER_DAY; }

std::string ExchangeTime::to_string() const {
    const date::year_month_day d = date();
    const std::int64_t us = micros_of_day();
    // The offset is recovered from the two stored times, so it is the one chosen when this value
    // was built and needs no zone lookup.
    const std::int64_t off = (local_us - utc.us) / US_PER_SECOND;
    const std::int64_t aoff = off < 0 ? -off : off;
    std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(d.year()),
                                  static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()), hour(), minute(),
                                  second());
    if (us % US_PER_SECOND != 0) out += fmt::format(".{:06}", us % US_PER_SECOND);
    // The sign is written apart from the magnitude, so an offset under an hour west of UTC keeps
    // its minus. For -12600 seconds: 12600 / 3600 is 3 and 210 % 60 is 30, giving "-03:30".
    out += fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', aoff / 3600, aoff / 60 % 60);
    return out;
}

// ---- Zones ------------------------------------------------------------------------------------------

const date::time_zone* us_eastern() {
    // Looked up once and then shared by all threads. If the lookup throws, the static stays
    // uninitialised and the next call tries again.
    static const date::time_zone* const zone = date::locate_zone(std::string(US_EASTERN_NAME));
    return zone;
}

UtcTime localize(const date::time_zone* tz, LocalMicros wall) {
    const std::int64_t local_us = wall.time_since_epoch().count();
    const std::int64_t ls = floor_div(local_us, US_PER_SECOND);
    // Far from a transition the reading is unique in a span already seen.
    for (const OffsetSpan& span : t_spans) {
        if (span.zone != tz) continue;
        const std::int64_t candidate = ls - span.offset;
        // The day of margin at both ends matters because near a transition one wall time can fit
        // two spans or none. Such readings go to the zone database below, which can tell a gap
        // from an overlap.
        if (candidate >= span.begin + SECONDS_PER_DAY && candidate < span.end - SECONDS_PER_DAY)
            return UtcTime{local_us - span.offset * US_PER_SECOND};
    }
    const date::local_info li = tz->get_info(date::local_seconds{std::chrono::seconds{ls}});
    const date::sys_info& chosen = li.result == date::local_info::unique ? li.first : standard_choice(li);
    remember_span(tz, chosen);
    // Subtracts from the full microsecond value, so the fraction of a second survives although the
    // lookup used whole seconds.
    return UtcTime{local_us - chosen.offset.count() * US_PER_SECOND};
}

ExchangeTime _to_exchange_time(Moment dt, const date::time_zone* tz, const WallClock& clock) {
    switch (dt.kind()) {
    // A wall reading is taken to be in `tz` already, whatever zone the caller had in mind; only an
    // instant is converted.
    case Moment::Kind::Wall: return at_wall(tz, dt.micros());
    case Moment::Kind::Instant: return at_instant(tz, dt.micros());
    case Moment::Kind::Now: break;
    }
    // The clock is read only on this path, so a moment with its own time gives the same answer on
    // every call.
    return at_instant(tz, read_clock(clock).us);
}

// ---- Sessions -----------------------------------------------------------------------------------------

ResolvedSession _resolve_session(SessionRef session) {
    if (session.is_none()) return default_session();
    const MarketSession& key = *session.get();
    ThreadEntry* entry = t_memo.find(key);
    if (entry && entry->resolved) return *entry->resolved;
    // The thread's slot is claimed only after this succeeds, so a failing session evicts nothing.
    // `entry` may already exist with just its early-close rule filled in, and is then completed
    // instead of being claimed again.
    const ResolvedSession value = resolve_memo().get(key, &compute_resolution);
    (entry ? *entry : t_memo.claim(key)).resolved = value;
    return value;
}

std::optional<EarlyCloseRule> _early_close_rule(SessionRef session) {
    if (session.is_none()) return EarlyCloseRule{&get_us_early_closes, DEFAULT_EARLY_CLOSE};
    const MarketSession& key = *session.get();
    ThreadEntry* entry = t_memo.find(key);
    if (entry && entry->has_rule) return entry->rule;
    const std::optional<EarlyCloseRule> value = early_rule_memo().get(key, &compute_early_rule);
    ThreadEntry& slot = entry ? *entry : t_memo.claim(key);
    slot.rule = value;
    // Set even when the rule is empty, so a session without early closes is also answered from the
    // thread's copy next time.
    slot.has_rule = true;
    return value;
}

// Same answer as close_of, but the session is resolved only when the day has no early close.
HourMinute close_on(const date::year_month_day& d, SessionRef session) {
    const std::int32_t day = day_number(d);
    const std::optional<EarlyCloseRule> rule = _early_close_rule(session);
    if (rule && rule->early_close_fn(year_of_day(day)).contains_day(day)) return rule->close;
    const ResolvedSession rs = _resolve_session(session);
    return {rs.close_h, rs.close_m};
}

bool is_market_holiday(Moment dt, SessionRef session, const WallClock& clock) {
    try {
        const ResolvedSession rs = _resolve_session(session);
        // The date is the one in the session's zone: 02:00 UTC on 5 July is still 4 July in New
        // York. Weekends are not counted as holidays here.
        const std::int32_t day = _to_exchange_time(dt, rs.tz, clock).day_number();
        return rs.holiday_fn(year_of_day(day)).contains_day(day);
    } catch (const std::exception& e) {
        clock_log()->error("[MARKET_TIME] Error checking holiday: {}", e.what());
        return false;
    }
}

// ---- Open state and trading days ---------------------------------------------------------------------

bool is_market_open(Moment dt, SessionRef session, const WallClock& clock) {
    try {
        const ResolvedSession rs = _resolve_session(session);
        const ExchangeTime now = _to_exchange_time(dt, rs.tz, clock);
        if (now.weekday() >= 5) return false;
        const std::int32_t day = now.day_number();
        if (rs.holiday_fn(year_of_day(day)).contains_day(day)) return false;
        const HourMinute close = close_of(day, session, rs);
        const int h = now.hour();
        const int m = now.minute();
        // Compares hours and minutes only: with hours of 09:30 to 16:00, 09:30:00 and 15:59:59 are
        // open and 16:00:00 is not.
        if (before(h, m, rs.open_h, rs.open_m)) return false;
        if (!before(h, m, close.hour, close.minute)) return false;
        return true;
    } catch (const std::exception& e) {
        clock_log()->error("[MARKET_TIME] Error checking if market open: {}", e.what());
        return false;
    }
}

// Covers the hours from the session start to the close, not just from the open. Whether the day
// trades is judged on the trading day, so Sunday evening counts when Monday trades, while the
// close comes from the calendar day of `now`.
bool is_session_active(Moment dt, SessionRef session, const WallClock& clock) {
    try {
        const ResolvedSession rs = _resolve_session(session);
        const ExchangeTime now = _to_exchange_time(dt, rs.tz, clock);
        const std::int32_t day = trading_day_at(now, rs);
        if (!trades_on(day, rs)) return false;
        const HourMinute close_hm = close_of(now.day_number(), session, rs);
        const int current = now.minute_of_day();
        const int open = rs.open_h * 60 + rs.open_m;
        const int close = close_hm.hour * 60 + close_hm.minute;
        const int start = rs.ss_h * 60 + rs.ss_m;
        if (start == open) return open <= current && current < close;
        // The session wraps around midnight: with a start of 18:00 and a close of 17:00, only
        // minutes 1020 to 1079 of the day are inactive.
        if (start > close) return current < close || current >= start;
        return start <= current && current < close;
    } catch (const std::exception& e) {
        clock_log()->error("[MARKET_TIME] Error checking session active: {}", e.what());
        return false;
    }
}

// A start equal to the close does not count as an evening session.
bool _evening_session(int ch, int cm, int ss_h, int ss_m) { return ss_h > ch || (ss_h == ch && ss_m > cm); }

bool is_trading_date(const date::year_month_day& d, SessionRef session) {
    return trades_on(day_number(d), _resolve_session(session));
}

// Returns `d` itself when it trades.
date::year_month_day _next_trading_date(const date::year_month_day& d, SessionRef session) {
    return date_from_day_number(next_trading_day(day_number(d), _resolve_session(session)));
}

// The result need not be a day that trades: Friday 18:00 in an evening session that starts then
// gives Saturday.
date::year_month_day trading_day_of(Moment dt, SessionRef session, const WallClock& clock) {
    const ResolvedSession rs = _resolve_session(session);
    return date_from_day_number(trading_day_at(_to_exchange_time(dt, rs.tz, clock), rs));
}

ExchangeTime trading_day_start(const date::year_month_day& trading_day, SessionRef session) {
    return day_start(day_number(trading_day), _resolve_session(session));
}

bool trading_day_closed(Moment dt, SessionRef session, const WallClock& clock) {
    const ResolvedSession rs = _resolve_session(session);
    const ExchangeTime now = _to_exchange_time(dt, rs.tz, clock);
    const std::int32_t day = trading_day_at(now, rs);
    if (!trades_on(day, rs)) return true;
    const HourMinute close = close_of(day, session, rs);
    // Compares instants rather than times of day, because an evening session's `now` may lie on
    // the calendar day before the close: Sunday 19:00 is not past Monday 17:00.
    return now.utc >= wall_at(rs.tz, day, close.hour, close.minute).utc;
}

ExchangeTime next_session_start(Moment dt, SessionRef session, const WallClock& clock) {
    const ResolvedSession rs = _resolve_session(session);
    const std::int32_t day = trading_day_at(_to_exchange_time(dt, rs.tz, clock), rs);
    // Starts from day + 1, so the answer is later than the current trading day even when that
    // day's session has not begun yet.
    return day_start(next_trading_day(day + 1, rs), rs);
}

// ---- Market phases -----------------------------------------------------------------------------------

std::string_view get_market_phase(SessionRef session, const WallClock& clock) {
    try {
        const ResolvedSession rs = _resolve_session(session);
        return phase_at(_to_exchange_time(Moment{}, rs.tz, clock), session, rs);
    } catch (const std::exception&) {
        // Unlike the checks above, a failure here is not logged; the caller sees it only in the
        // returned text.
        return "UNKNOWN";
    }
}

// ---- Expiry timing -----------------------------------------------------------------------------------

date::year_month_day parse_expiration(std::string_view text) {
    const auto mismatch = [&] {
        return MarketTimeError(fmt::format("time data {} does not match format '%Y%m%d'", literal(text)));
    };
    if (text.size() < 5 || !std::all_of(text.begin(), text.begin() + 4, is_digit)) throw mismatch();
    const std::string_view rest = text.substr(4);
    for (int m_alt = 0; m_alt < 3; ++m_alt) {
        const std::size_t mlen = match_month(rest, m_alt);
        // A month that leaves no matching day is given up for the next alternative. In "202412"
        // the month "12" leaves nothing for a day, so "1" and "2" are read instead, giving 2
        // January 2024.
        if (mlen == 0) continue;
        const std::string_view after_month = rest.substr(mlen);
        for (int d_alt = 0; d_alt < 5; ++d_alt) {
            const std::size_t dlen = match_day(after_month, d_alt);
            if (dlen == 0) continue;
            // The first month and day that match are final: "202401155" reads 01 and 15 and fails
            // on the leftover "5" instead of trying another split.
            if (mlen + dlen != rest.size())
                throw MarketTimeError(fmt::format("unconverted data remains: {}", after_month.substr(dlen)));
            const int year = digits_value(text.substr(0, 4));
            if (year < 1) throw MarketTimeError(fmt::format("year {} is out of range", year));
            const auto month = static_cast<unsigned>(digits_value(rest.substr(0, mlen)));
            const auto day = static_cast<unsigned>(digits_value(after_month.substr(0, dlen)));
            const date::year_month_day ymd = make_date(year, month, day);
            // Catches dates that match in form but do not exist, such as "20240230".
            if (!ymd.ok()) throw MarketTimeError("day is out of range for month");
            return ymd;
        }
    }
    throw mismatch();
}

date::year_month_day first_live_expiry_date(Moment dt, SessionRef session, const WallClock& clock) {
    const ResolvedSession rs = _resolve_session(session);
    return date_from_day_number(live_expiry_day(_to_exchange_time(dt, rs.tz, clock), session, rs));
}

std::optional<int> days_to_expiry(const Expiration& expiration, Moment dt, SessionRef session, const WallClock& clock) {
    if (!expiration.present()) return std::nullopt;
    std::int32_t expiry_day = 0;
    try {
        expiry_day = day_number(parse_expiration(expiration.text()));
    } catch (const MarketTimeError&) {
        // Unreadable text, including an empty one, gives no answer here, whereas expiry_close
        // takes an empty text as the live expiry. Errors from the session itself are raised
        // outside this block and reach the caller.
        return std::nullopt;
    }
    const ResolvedSession rs = _resolve_session(session);
    // Calendar days counted from the trading day, negative once the expiry has passed. On Sunday
    // evening of a session that already belongs to Monday, a Monday expiry is 0 days away.
    return expiry_day - trading_day_at(_to_exchange_time(dt, rs.tz, clock), rs);
}

ExchangeTime expiry_close(const Expiration& expiration, Moment reference_time, SessionRef session,
                          const WallClock& clock) {
    const ResolvedSession rs = _resolve_session(session);
    if (expiration.present() && !expiration.text().empty())
        return expiry_close_at(expiration, ExchangeTime{}, session, rs);
    return expiry_close_at(expiration, _to_exchange_time(reference_time, rs.tz, clock), session, rs);
}

double seconds_to_expiry(const Expiration& expiration, Moment reference_time, SessionRef session,
                         const WallClock& clock) {
    const ResolvedSession rs = _resolve_session(session);
    // The moment is converted once and serves both to pick the live expiry and to subtract, so a
    // moving clock cannot put the two out of step. The result is negative once a dated expiry has
    // closed.
    const ExchangeTime now = _to_exchange_time(reference_time, rs.tz, clock);
    // The live expiry is judged on the reference instant read back in the zone.
    const ExchangeTime close = expiry_close_at(expiration, at_instant(rs.tz, now.utc.us), session, rs);
    return close.utc - now.utc;
}

double time_to_expiry(const Expiration& expiration, Moment reference_time, SessionRef session,
                      const WallClock& clock) {
    // The floor keeps the result from falling below TTM_FLOOR_YEARS, even for an expiry already
    // past.
    return std::max(seconds_to_expiry(expiration, reference_time, session, clock) / SECONDS_PER_YEAR, TTM_FLOOR_YEARS);
}

namespace detail {
// These read the shared memos only; a call answered from a thread's own cache leaves the sizes and
// counts unchanged.
std::size_t resolve_memo_size() { return resolve_memo().size(); }
std::size_t resolve_memo_computations() { return resolve_memo().computations(); }
std::size_t early_rule_memo_size() { return early_rule_memo().size(); }
std::size_t early_rule_memo_computations() { return early_rule_memo().computations(); }
}  // namespace detail

}  // namespace pelko
