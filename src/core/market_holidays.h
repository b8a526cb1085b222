#pragma once
// Exchange holiday calendars of the market clock: the US equity/options exchanges and EUREX, by
// rule year by year (fixed dates, weekday rules, Easter), the US early-close days, and the one
// process-wide per-year cache they share.
//
// Dates: every calendar date of the clock is a `date::year_month_day` (Howard Hinnant's date
// library, proleptic Gregorian, no time of day, no zone). Years run 1..9999; a year outside
// that range is refused with MarketTimeError. Weekdays are numbered 0 = Monday .. 6 = Sunday.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <date/date.h>

namespace pelko {

// Failures of the market clock's own making: a malformed time or expiration text, a year out of
// range, an unknown zone name.
class MarketTimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Days since 1970-01-01, the clock's compact date key.
inline std::int32_t day_number(const date::year_month_day& d) {
    return static_cast<std::int32_t>(date::sys_days(d).time_since_epoch().count());
}
inline date::year_month_day date_from_day_number(std::int32_t days) {
    return date::year_month_day{date::sys_days{date::days{days}}};
}
inline date::year_month_day make_date(int y, unsigned m, unsigned d) {
    return date::year_month_day{date::year{y}, date::month{m}, date::day{d}};
}
inline date::year_month_day add_days(const date::year_month_day& d, int n) {
    return date::year_month_day{date::sys_days(d) + date::days{n}};
}
// 0 = Monday .. 6 = Sunday.
inline int weekday_of_day_number(std::int32_t days) {
    // 1970-01-01 was a Thursday (3).
    const int r = static_cast<int>((static_cast<std::int64_t>(days) + 3) % 7);
    return r < 0 ? r + 7 : r;
}
inline int weekday_of(const date::year_month_day& d) { return weekday_of_day_number(day_number(d)); }

// An immutable set of dates (one calendar's dates of one year), handed out by reference from the
// cache and never copied on lookup.
class DateSet final {
public:
    DateSet() = default;
    explicit DateSet(std::vector<std::int32_t> day_numbers);

    bool contains(const date::year_month_day& d) const { return contains_day(day_number(d)); }
    bool contains_day(std::int32_t days) const {
        for (const std::int32_t v : _days)
            if (v == days) return true;
        return false;
    }
    std::size_t size() const { return _days.size(); }
    bool empty() const { return _days.empty(); }
    // The dates in ascending order.
    std::vector<date::year_month_day> dates() const;

    bool operator==(const DateSet&) const = default;

private:
    std::vector<std::int32_t> _days;  // ascending, no duplicates
};

// year -> the set of that year's dates (full-day holidays, or early-close days).
using HolidayFn = const DateSet& (*)(int year);

// Easter Sunday (Anonymous Gregorian algorithm).
date::year_month_day _calculate_easter(int year);
// The n-th `weekday` (0 = Monday) of the month counted from the 1st; an n beyond the month's
// count runs on into the next month unchecked.
date::year_month_day _nth_weekday_of_month(int year, int month, int weekday, int n);
// The last `weekday` of the month.
date::year_month_day _last_weekday_of_month(int year, int month, int weekday);

// US full-day holidays of `year` (fixed-date holidays observed on the Friday before a Saturday
// and the Monday after a Sunday, with no exception at the turn of the year: a Saturday 1 January
// puts Friday 31 December of the year before into `year`'s set). Juneteenth counts from 2022, the
// first year the exchanges closed for it.
const DateSet& get_us_market_holidays(int year);
// EUREX full-day holidays of `year`: fixed dates and Easter days, weekend dates dropped, no
// replacement days.
const DateSet& get_eurex_holidays(int year);
// US early-close days (13:00 for the default session): 3 July and 24 December when Monday to
// Thursday, and the day after Thanksgiving.
const DateSet& get_us_early_closes(int year);

// The holiday's name when `check_date` is one of `year`'s rule dates, else "Market Holiday" /
// "Exchange Holiday". They name a date; whether it is closed is the sets' business.
std::string _get_us_holiday_name(const date::year_month_day& check_date, int year);
std::string _get_eurex_holiday_name(const date::year_month_day& check_date, int year);

struct CalendarGenerator {
    std::string_view id;
    HolidayFn fn;
};
// Calendar id -> holiday function; ids compare exactly, letter case included.
inline constexpr std::array<CalendarGenerator, 2> HOLIDAY_GENERATORS{{
    {"US", &get_us_market_holidays},
    {"EUREX", &get_eurex_holidays},
}};
// Calendar id -> early-close function; no other calendar closes early.
inline constexpr std::array<CalendarGenerator, 1> EARLY_CLOSE_GENERATORS{{
    {"US", &get_us_early_closes},
}};

namespace detail {
// How many (calendar, year) sets the cache has computed so far (tests watch it to see a lookup
// served from the cache).
std::size_t holiday_cache_computations();
}  // namespace detail

}  // namespace pelko
