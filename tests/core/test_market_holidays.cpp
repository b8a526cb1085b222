/*
 * Checks the date rules behind the US and Eurex calendars, the holiday and early-close sets built
 * from them for a year, and the names shown for a date. Expected sets are written out by hand for
 * years in which a weekend rule matters, and loops over long year ranges check properties that
 * must hold whatever the year. The sets come from a cache that hands out references, so address
 * and computation count are tested as well as contents.
 */
#include "core/market_holidays.h"

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "test_market_helpers.h"

namespace pelko {
namespace {

using test::ymd;
using Dates = std::vector<date::year_month_day>;

// Weekdays count from Monday as 0, so 3 is Thursday and 6 is Sunday. The nth-weekday helper takes
// year, month, weekday and count, in that order.
TEST(MarketHolidays, DateRules) {
    EXPECT_EQ(_calculate_easter(2024), ymd(2024, 3, 31));
    EXPECT_EQ(_calculate_easter(2025), ymd(2025, 4, 20));
    EXPECT_EQ(_calculate_easter(2026), ymd(2026, 4, 5));
    EXPECT_EQ(_calculate_easter(2038), ymd(2038, 4, 25));  // latest possible
    EXPECT_EQ(_calculate_easter(2285), ymd(2285, 3, 22));  // earliest possible
    // 1583 is the first full year of the Gregorian calendar; from there on Easter must be a Sunday
    // between 22 March and 25 April.
    for (int y = 1583; y <= 3000; ++y) {
        const auto e = _calculate_easter(y);
        ASSERT_EQ(weekday_of(e), 6) << y;
        ASSERT_TRUE(e >= ymd(y, 3, 22) && e <= ymd(y, 4, 25)) << y;
    }
    EXPECT_EQ(_nth_weekday_of_month(2024, 11, 3, 4), ymd(2024, 11, 28));
    EXPECT_EQ(_nth_weekday_of_month(2026, 9, 0, 1), ymd(2026, 9, 7));
    EXPECT_EQ(_nth_weekday_of_month(2024, 2, 3, 5), ymd(2024, 2, 29));  // a fifth Thursday exists
    // The first Friday of February 2024 is the 2nd, and four weeks on is day 30, which a 29-day
    // month turns into 1 March. Callers must ask only for a count that the month has.
    EXPECT_EQ(_nth_weekday_of_month(2024, 2, 4, 5), ymd(2024, 3, 1));   // runs on, unchecked
    EXPECT_EQ(_last_weekday_of_month(2024, 5, 0), ymd(2024, 5, 27));
    EXPECT_EQ(_last_weekday_of_month(2024, 12, 4), ymd(2024, 12, 27));
    EXPECT_EQ(_last_weekday_of_month(2026, 5, 0), ymd(2026, 5, 25));
}

// One expected row: the year asked for and its dates in ascending order.
struct YearSet {
    int year;
    Dates dates;
};

TEST(MarketHolidays, UsHolidaySetsByYear) {
    const std::vector<YearSet> table = {
        {2020, {ymd(2020, 1, 1), ymd(2020, 1, 20), ymd(2020, 2, 17), ymd(2020, 4, 10), ymd(2020, 5, 25),
                ymd(2020, 7, 3), ymd(2020, 9, 7), ymd(2020, 11, 26), ymd(2020, 12, 25)}},
        // No Juneteenth closure yet: Friday 18 June 2021 traded. Christmas (Saturday) is Friday 24th.
        {2021, {ymd(2021, 1, 1), ymd(2021, 1, 18), ymd(2021, 2, 15), ymd(2021, 4, 2), ymd(2021, 5, 31),
                ymd(2021, 7, 5), ymd(2021, 9, 6), ymd(2021, 11, 25), ymd(2021, 12, 24)}},
        // New Year's Day on a Saturday lands on Friday 31 December 2021; Juneteenth (Sunday) on Monday.
        {2022, {ymd(2021, 12, 31), ymd(2022, 1, 17), ymd(2022, 2, 21), ymd(2022, 4, 15), ymd(2022, 5, 30),
                ymd(2022, 6, 20), ymd(2022, 7, 4), ymd(2022, 9, 5), ymd(2022, 11, 24), ymd(2022, 12, 26)}},
        {2023, {ymd(2023, 1, 2), ymd(2023, 1, 16), ymd(2023, 2, 20), ymd(2023, 4, 7), ymd(2023, 5, 29),
                ymd(2023, 6, 19), ymd(2023, 7, 4), ymd(2023, 9, 4), ymd(2023, 11, 23), ymd(2023, 12, 25)}},
        {2026, {ymd(2026, 1, 1), ymd(2026, 1, 19), ymd(2026, 2, 16), ymd(2026, 4, 3), ymd(2026, 5, 25),
                ymd(2026, 6, 19), ymd(2026, 7, 3), ymd(2026, 9, 7), ymd(2026, 11, 26), ymd(2026, 12, 25)}},
    };
    // The vectors are compared in order, and a date may lie outside the requested year: the 2022
    // set begins with 31 December 2021.
    for (const auto& row : table) EXPECT_EQ(get_us_market_holidays(row.year).dates(), row.dates) << row.year;
}

TEST(MarketHolidays, EurexHolidaySetsByYear) {
    const std::vector<YearSet> table = {
        // 1 Jan, 1 May, 24, 25 and 31 Dec 2022 fall on weekends and are dropped without replacement.
        {2022, {ymd(2022, 4, 15), ymd(2022, 4, 18), ymd(2022, 12, 26)}},
        {2024, {ymd(2024, 1, 1), ymd(2024, 3, 29), ymd(2024, 4, 1), ymd(2024, 5, 1), ymd(2024, 12, 24),
                ymd(2024, 12, 25), ymd(2024, 12, 26), ymd(2024, 12, 31)}},
    };
    for (const auto& row : table) EXPECT_EQ(get_eurex_holidays(row.year).dates(), row.dates) << row.year;
    // Weekday numbers below 5 are Monday to Friday, so this shows that weekend dates are dropped
    // in all these years and not just in 2022.
    for (int y = 1990; y <= 2100; ++y)
        for (const auto& d : get_eurex_holidays(y).dates()) ASSERT_LT(weekday_of(d), 5) << y;
}

// A candidate day drops out when it is a weekend or a holiday itself. In 2026 the 3rd of July is
// the observed Independence Day, and in 2021 it is a Saturday while 24 December is the observed
// Christmas, so only the day after Thanksgiving is left.
TEST(MarketHolidays, UsEarlyClosesByYear) {
    const std::vector<YearSet> table = {
        {2021, {ymd(2021, 11, 26)}},
        {2024, {ymd(2024, 7, 3), ymd(2024, 11, 29), ymd(2024, 12, 24)}},
        {2025, {ymd(2025, 7, 3), ymd(2025, 11, 28), ymd(2025, 12, 24)}},
        {2026, {ymd(2026, 11, 27), ymd(2026, 12, 24)}},
    };
    for (const auto& row : table) EXPECT_EQ(get_us_early_closes(row.year).dates(), row.dates) << row.year;
    // An early-close day is never a full holiday, and every one is a weekday.
    for (int y = 1990; y <= 2100; ++y) {
        for (const auto& d : get_us_early_closes(y).dates()) {
            ASSERT_FALSE(get_us_market_holidays(y).contains(d)) << y;
            ASSERT_LT(weekday_of(d), 5) << y;
        }
    }
}

TEST(MarketHolidays, CacheHandsOutTheSameSetOnce) {
    // The counter covers the whole process, so the test works with differences. It also needs
    // years that no earlier test in the same run has asked for; otherwise fewer than three
    // computations would be seen.
    const std::size_t before = detail::holiday_cache_computations();
    const DateSet& us = get_us_market_holidays(2187);       // inside the lock-free window
    const DateSet& far = get_us_market_holidays(4321);      // outside it
    const DateSet& eurex = get_eurex_holidays(2187);
    EXPECT_EQ(detail::holiday_cache_computations(), before + 3);
    // The references taken above must stay valid after further sets have been added.
    EXPECT_EQ(&get_us_market_holidays(2187), &us);
    EXPECT_EQ(&get_us_market_holidays(4321), &far);
    EXPECT_EQ(&get_eurex_holidays(2187), &eurex);
    // US and Eurex sets for one year must be separate entries, so the year alone cannot be the
    // cache key.
    EXPECT_NE(static_cast<const void*>(&us), static_cast<const void*>(&eurex));
    EXPECT_EQ(detail::holiday_cache_computations(), before + 3);
}

TEST(MarketHolidays, YearsOutsideTheDateRangeFailAndStoreNothing) {
    for (int year : {0, -5, 10000}) {
        EXPECT_THROW(get_us_market_holidays(year), MarketTimeError);
        EXPECT_THROW(get_eurex_holidays(year), MarketTimeError);
        EXPECT_THROW(get_us_early_closes(year), MarketTimeError);
        EXPECT_THROW(get_us_market_holidays(year), MarketTimeError);  // again: nothing was stored
    }
    // 9999 still works, which puts the upper limit exactly between it and the failing 10000.
    EXPECT_EQ(get_us_market_holidays(9999).size(), 10u);
}

TEST(MarketHolidays, HolidayNames) {
    // The second argument names the year whose holiday set is meant, not the year of the date: 31
    // December 2021 is New Year's Day only as part of 2022 and gets the fallback name under 2021.
    EXPECT_EQ(_get_us_holiday_name(ymd(2021, 12, 31), 2022), "New Year's Day");
    EXPECT_EQ(_get_us_holiday_name(ymd(2021, 12, 31), 2021), "Market Holiday");
    EXPECT_EQ(_get_us_holiday_name(ymd(2022, 6, 20), 2022), "Juneteenth");
    // Juneteenth has no name in 2021 because the market traded that day, in line with the 2021 set
    // above.
    EXPECT_EQ(_get_us_holiday_name(ymd(2021, 6, 18), 2021), "Market Holiday");
    EXPECT_EQ(_get_us_holiday_name(ymd(2026, 7, 3), 2026), "Independence Day");
    EXPECT_EQ(_get_us_holiday_name(ymd(2026, 4, 3), 2026), "Good Friday");
    EXPECT_EQ(_get_us_holiday_name(ymd(2026, 11, 26), 2026), "Thanksgiving Day");
    // Names follow the calendar date even where the set has dropped it: this Saturday is absent
    // from the 2022 Eurex set.
    EXPECT_EQ(_get_eurex_holiday_name(ymd(2022, 12, 24), 2022), "Christmas Eve");  // a Saturday
    EXPECT_EQ(_get_eurex_holiday_name(ymd(2024, 4, 1), 2024), "Easter Monday");
    EXPECT_EQ(_get_eurex_holiday_name(ymd(2024, 12, 26), 2024), "St. Stephen's Day");
    // A date that matches no rule gets a general name; the US and Eurex functions use different
    // ones.
    EXPECT_EQ(_get_eurex_holiday_name(ymd(2024, 7, 4), 2024), "Exchange Holiday");
}

}  // namespace
}  // namespace pelko
