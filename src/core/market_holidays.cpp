/*
 * Works out from rules, as day numbers, the closing days of the US and EUREX calendars and the US
 * early closes of a year. A public getter hands the cache its calendar's tag, the year and the
 * builder to run on a miss. The holiday builders take the year's named rows and pack their dates
 * into a DateSet. The name lookups go over the same rows again without the cache, so names and
 * sets follow one set of rules.
 */
#include "core/market_holidays.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace pelko {

namespace {

// The values index the first dimension of the cache's lock-free table, so they run from 0 without
// gaps and TAG_COUNT has to grow with them.
enum class Tag : int { US = 0, EUREX = 1, US_EARLY = 2 };
constexpr int TAG_COUNT = 3;

// Floor division and its non-negative remainder.
constexpr int fdiv(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }
// Weekday differences can be negative, and C++ division truncates toward zero: fmod_pos(-2, 7) is
// 5, where -2 % 7 is -2.
constexpr int fmod_pos(int a, int b) { return a - b * fdiv(a, b); }

void check_year(int year) {
    if (year < 1 || year > 9999) throw MarketTimeError("year " + std::to_string(year) + " is out of range");
}

std::int32_t dn(int y, int m, int d) {
    return day_number(make_date(y, static_cast<unsigned>(m), static_cast<unsigned>(d)));
}

// Saturday -> the Friday before, Sunday -> the Monday after.
std::int32_t observe(std::int32_t days) {
    const int wd = weekday_of_day_number(days);
    if (wd == 5) return days - 1;
    if (wd == 6) return days + 1;
    return days;
}

// The exchanges first closed for Juneteenth in 2022 (18 June 2021 traded normally).
constexpr int JUNETEENTH_FIRST_YEAR = 2022;

struct NamedDay {
    const char* name;
    std::int32_t days;
};

std::vector<NamedDay> us_rows(int year) {
    check_year(year);
    const std::int32_t easter = day_number(_calculate_easter(year));
    std::vector<NamedDay> rows;
    rows.reserve(10);
    rows.push_back({"New Year's Day", observe(dn(year, 1, 1))});
    rows.push_back({"Martin Luther King Jr. Day", day_number(_nth_weekday_of_month(year, 1, 0, 3))});
    rows.push_back({"Presidents' Day", day_number(_nth_weekday_of_month(year, 2, 0, 3))});
    rows.push_back({"Good Friday", easter - 2});
    rows.push_back({"Memorial Day", day_number(_last_weekday_of_month(year, 5, 0))});
    if (year >= JUNETEENTH_FIRST_YEAR) rows.push_back({"Juneteenth", observe(dn(year, 6, 19))});
    rows.push_back({"Independence Day", observe(dn(year, 7, 4))});
    rows.push_back({"Labor Day", day_number(_nth_weekday_of_month(year, 9, 0, 1))});
    rows.push_back({"Thanksgiving Day", day_number(_nth_weekday_of_month(year, 11, 3, 4))});
    rows.push_back({"Christmas Day", observe(dn(year, 12, 25))});
    return rows;
}

std::vector<NamedDay> eurex_rows(int year) {
    check_year(year);
    const std::int32_t easter = day_number(_calculate_easter(year));
    return {
        {"New Year's Day", dn(year, 1, 1)},   {"Good Friday", easter - 2},
        {"Easter Monday", easter + 1},        {"Labour Day", dn(year, 5, 1)},
        {"Christmas Eve", dn(year, 12, 24)},  {"Christmas Day", dn(year, 12, 25)},
        {"St. Stephen's Day", dn(year, 12, 26)}, {"New Year's Eve", dn(year, 12, 31)},
    };
}

DateSet build_us(int year) {
    std::vector<std::int32_t> days;
    for (const NamedDay& r : us_rows(year)) days.push_back(r.days);
    return DateSet(std::move(days));
}

DateSet build_eurex(int year) {
    std::vector<std::int32_t> days;
    // Weekend dates are dropped here and not in the rows, so the name lookup still knows them:
    // Saturday 25 December 2021 is "Christmas Day" by name but is not in the set.
    for (const NamedDay& r : eurex_rows(year))
        if (weekday_of_day_number(r.days) < 5) days.push_back(r.days);
    return DateSet(std::move(days));
}

DateSet build_us_early(int year) {
    check_year(year);
    std::vector<std::int32_t> days;
    const std::int32_t july3 = dn(year, 7, 3);
    // A Friday 3 July is itself the observed holiday of Saturday 4 July, as in 2026, so it is a
    // full closing and no early close. The same reasoning holds for 24 December below.
    if (weekday_of_day_number(july3) <= 3) days.push_back(july3);
    // Counted from Thanksgiving and not as the fourth Friday: November 2024 began on a Friday, so
    // this day is the 29th, the fifth one.
    days.push_back(day_number(_nth_weekday_of_month(year, 11, 3, 4)) + 1);
    const std::int32_t dec24 = dn(year, 12, 24);
    if (weekday_of_day_number(dec24) <= 3) days.push_back(dec24);
    return DateSet(std::move(days));
}

// The process-wide (calendar, year) -> set cache. Entries are never removed, so a reference
// handed out stays valid for the life of the process. Years of a wide window around today are
// also published in a lock-free table, which makes the per-tick lookup one atomic load.
class HolidayCache {
public:
    static constexpr int FAST_FIRST_YEAR = 1900;
    static constexpr int FAST_YEARS = 400;

    // A year in the fast window that misses the table goes straight to the build and meets the map
    // only when its set is stored; a year outside it takes the lock on every lookup. The range
    // check is left to `build`, which throws before anything is counted or stored.
    const DateSet& get(Tag tag, int year, DateSet (*build)(int)) {
        const int t = static_cast<int>(tag);
        const bool fast = year >= FAST_FIRST_YEAR && year < FAST_FIRST_YEAR + FAST_YEARS;
        if (fast) {
            if (const DateSet* hit = _fast[t][year - FAST_FIRST_YEAR].load(std::memory_order_acquire)) return *hit;
        } else {
            std::lock_guard lock(_mutex);
            const auto it = _sets.find({t, year});
            if (it != _sets.end()) return *it->second;
        }
        // Built outside the lock: two threads filling the same key compute equal sets and the
        // first one stored wins. A build that throws stores nothing.
        auto built = std::make_unique<const DateSet>(build(year));
        _computations.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard lock(_mutex);
        auto [it, inserted] = _sets.try_emplace({t, year}, std::move(built));
        const DateSet* stored = it->second.get();
        // Only the thread whose set went into the map publishes it. The release pairs with the
        // acquire load above, so a reader that sees the pointer also sees the finished set.
        if (fast && inserted) _fast[t][year - FAST_FIRST_YEAR].store(stored, std::memory_order_release);
        return *stored;
    }

    std::size_t computations() const { return _computations.load(std::memory_order_relaxed); }

private:
    // Guards `_sets` alone; table reads and builds run without it.
    std::mutex _mutex;
    std::map<std::pair<int, int>, std::unique_ptr<const DateSet>> _sets;
    std::array<std::array<std::atomic<const DateSet*>, FAST_YEARS>, TAG_COUNT> _fast{};
    std::atomic<std::size_t> _computations{0};
};

HolidayCache& holiday_cache() {
    static HolidayCache cache;
    return cache;
}

}  // namespace

DateSet::DateSet(std::vector<std::int32_t> day_numbers) : _days(std::move(day_numbers)) {
    // std::unique removes only neighbouring repeats, so the sort has to come first. The result
    // also lets the defaulted == compare contents, whatever order the builder used.
    std::sort(_days.begin(), _days.end());
    _days.erase(std::unique(_days.begin(), _days.end()), _days.end());
}

std::vector<date::year_month_day> DateSet::dates() const {
    std::vector<date::year_month_day> out;
    out.reserve(_days.size());
    for (const std::int32_t d : _days) out.push_back(date_from_day_number(d));
    return out;
}

// For 2024, h is 4, l is 5 and m is 0, so the last two steps split 123 by 31 into month 3 and
// remainder 30, which gives 31 March.
date::year_month_day _calculate_easter(int year) {
    const int a = fmod_pos(year, 19);
    const int b = fdiv(year, 100);
    const int c = fmod_pos(year, 100);
    const int d = fdiv(b, 4);
    const int e = fmod_pos(b, 4);
    const int f = fdiv(b + 8, 25);
    const int g = fdiv(b - f + 1, 3);
    const int h = fmod_pos(19 * a + b - d - g + 15, 30);
    const int i = fdiv(c, 4);
    const int k = fmod_pos(c, 4);
    const int l = fmod_pos(32 + 2 * e + 2 * i - h - k, 7);
    const int m = fdiv(a + 11 * h + 22 * l, 451);
    const int month = fdiv(h + l - 7 * m + 114, 31);
    const int day = fmod_pos(h + l - 7 * m + 114, 31) + 1;
    return make_date(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

date::year_month_day _nth_weekday_of_month(int year, int month, int weekday, int n) {
    const std::int32_t first = dn(year, month, 1);
    // Days from the 1st to the first such weekday, 0 to 6. For Thanksgiving 2024 the 1st is a
    // Friday (4), so 3 - 4 wraps to 6, and three more weeks give the 28th.
    const int shift = fmod_pos(weekday - weekday_of_day_number(first), 7);
    return date_from_day_number(first + shift + 7 * (n - 1));
}

date::year_month_day _last_weekday_of_month(int year, int month, int weekday) {
    // The last day is the one before the next month's 1st, which spares a table of month lengths;
    // December has to step into the next year.
    const std::int32_t last = month == 12 ? dn(year + 1, 1, 1) - 1 : dn(year, month + 1, 1) - 1;
    return date_from_day_number(last - fmod_pos(weekday_of_day_number(last) - weekday, 7));
}

const DateSet& get_us_market_holidays(int year) { return holiday_cache().get(Tag::US, year, &build_us); }
const DateSet& get_eurex_holidays(int year) { return holiday_cache().get(Tag::EUREX, year, &build_eurex); }
const DateSet& get_us_early_closes(int year) { return holiday_cache().get(Tag::US_EARLY, year, &build_us_early); }

// `year` picks the rule set and need not be the date's own year: 31 December 2021 is "New Year's
// Day" under 2022 but "Market Holiday" under 2021.
std::string _get_us_holiday_name(const date::year_month_day& check_date, int year) {
    const std::int32_t target = day_number(check_date);
    for (const NamedDay& r : us_rows(year))
        if (r.days == target) return r.name;
    return "Market Holiday";
}

std::string _get_eurex_holiday_name(const date::year_month_day& check_date, int year) {
    const std::int32_t target = day_number(check_date);
    for (const NamedDay& r : eurex_rows(year))
        if (r.days == target) return r.name;
    return "Exchange Holiday";
}

namespace detail {
// Counts finished builds, including one whose set was discarded because another thread stored the
// same key first.
std::size_t holiday_cache_computations() { return holiday_cache().computations(); }
}  // namespace detail

}  // namespace pelko
