/*
 * Checks how a moment and a trading session turn into open state, trading day, market phase and
 * time to expiry. A moment is a wall reading in the exchange's zone, a UTC instant, or absent, and
 * then the injected clock supplies it. Passing no session means regular New York hours with US
 * early closes; a default session record instead starts at 18:00 the evening before and has no
 * early close. A malformed session makes some functions throw, while others log an error and
 * return false, and both behaviours are pinned here.
 */
#include "core/market_time.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "test_market_helpers.h"

namespace pelko {
namespace {

using test::evening_session;
using test::fixed_clock;
using test::ny;
using test::plain_session;
using test::utc;
using test::wall;
using test::ymd;

// ---- Zones and localisation ---------------------------------------------------------------------

TEST(MarketTimeZones, WallTimesInGapsAndOverlapsTakeStandardTime) {
    struct Case {
        const char* zone;
        Moment local;
        UtcTime want;
    };
    // Standard time decides both odd cases. The skipped 02:30 in New York is read at UTC-5 and
    // gives 07:30 UTC, which is later than the 07:00 UTC of the real 03:00. The repeated 01:30
    // gives 06:30 UTC, its second occurrence, and not 05:30.
    const std::vector<Case> table = {
        {"America/New_York", wall(2026, 3, 8, 1, 59), utc(2026, 3, 8, 6, 59)},
        {"America/New_York", wall(2026, 3, 8, 2, 30), utc(2026, 3, 8, 7, 30)},  // skipped hour
        {"America/New_York", wall(2026, 3, 8, 3, 0), utc(2026, 3, 8, 7, 0)},
        {"America/New_York", wall(2026, 11, 1, 0, 59), utc(2026, 11, 1, 4, 59)},
        {"America/New_York", wall(2026, 11, 1, 1, 30), utc(2026, 11, 1, 6, 30)},  // repeated hour
        {"America/New_York", wall(2026, 11, 1, 2, 0), utc(2026, 11, 1, 7, 0)},
        {"Europe/Berlin", wall(2026, 3, 29, 2, 30), utc(2026, 3, 29, 1, 30)},
        {"Europe/Berlin", wall(2026, 10, 25, 2, 30), utc(2026, 10, 25, 1, 30)},
        {"America/Chicago", wall(2026, 7, 1, 8, 30), utc(2026, 7, 1, 13, 30)},
    };
    // The unwarmed pass has to run first, since offsets loaded by the warming calls could carry
    // over into it.
    for (const bool warm : {false, true}) {
        for (const auto& c : table) {
            const date::time_zone* tz = date::locate_zone(c.zone);
            // Warming the per-thread offset spans with an instant near the change must not change
            // the reading of the skipped or repeated hour.
            if (warm) (void)_to_exchange_time(c.want + 3600.0, tz);
            const ExchangeTime t = _to_exchange_time(c.local, tz);
            // Formatted times are compared so that a failure prints two readable instants.
            EXPECT_EQ(format_utc(t.utc), format_utc(c.want)) << c.zone << " warm=" << warm;
            // For a skipped hour the two fields disagree on purpose: local_us still says 02:30,
            // while converting utc back would show 03:30.
            EXPECT_EQ(t.local_us, c.local.micros()) << "the wall reading is kept unshifted";
        }
    }
}

TEST(MarketTimeZones, InstantsConvertAndNowReadsTheInjectedClock) {
    const ExchangeTime t = _to_exchange_time(utc(2026, 1, 20, 15, 0), us_eastern());
    EXPECT_EQ(t.hour(), 10);
    EXPECT_EQ(t.minute(), 0);
    EXPECT_EQ(t.date(), ymd(2026, 1, 20));
    EXPECT_EQ(t.utc_offset(), std::chrono::hours(-5));
    EXPECT_EQ(t.to_string(), "2026-01-20 10:00:00-05:00");
    // With no moment given, the third argument is the source of "now": 12:00 UTC in July is 08:00
    // in New York at UTC-4.
    const ExchangeTime now = _to_exchange_time(std::nullopt, us_eastern(), fixed_clock(utc(2026, 7, 1, 12, 0)));
    EXPECT_EQ(now.to_string(), "2026-07-01 08:00:00-04:00");
    // The machine's own zone plays no part.
    const char* old_tz = std::getenv("TZ");
    // The value is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string saved = old_tz ? old_tz : "";
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    EXPECT_TRUE(is_market_open(wall(2026, 10, 19, 10, 0)));
    // 03:00 UTC on the 20th is 23:00 on the 19th in New York but already noon on the 20th in
    // Tokyo, so use of the machine's zone would give the wrong day.
    EXPECT_EQ(trading_day_of(utc(2026, 10, 20, 3, 0)), ymd(2026, 10, 19));
    // TZ belongs to the whole process, so it is put back for later tests. The checks above are
    // EXPECTs, which carry on after a failure, so this restore is still reached.
    if (old_tz) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// ---- Session resolution --------------------------------------------------------------------------

TEST(MarketTimeResolve, NoSessionAndDefaultRecordDiffer) {
    const ResolvedSession none = _resolve_session(std::nullopt);
    EXPECT_EQ(none.tz, us_eastern());
    // Without a session the electronic start equals the 09:30 open, which is why no evening
    // belongs to the next day; the default record below differs from this only in its 18:00 start.
    EXPECT_EQ((std::vector<int>{none.open_h, none.open_m, none.close_h, none.close_m, none.ss_h, none.ss_m}),
              (std::vector<int>{9, 30, 16, 0, 9, 30}));
    EXPECT_EQ(none.trading_hours, 6.5);
    EXPECT_EQ(none.holiday_fn, &get_us_market_holidays);

    // Structured bindings go by member order, so this line fixes the order of the fields in
    // ResolvedSession: moving or adding one breaks it.
    const auto [tz, oh, om, ch, cm, hours, fn, sh, sm] = _resolve_session(MarketSession{});
    EXPECT_EQ(tz, us_eastern());
    EXPECT_EQ((std::vector<int>{oh, om, ch, cm, sh, sm}), (std::vector<int>{9, 30, 16, 0, 18, 0}));
    EXPECT_EQ(hours, 6.5);
    EXPECT_EQ(fn, &get_us_market_holidays);
}

TEST(MarketTimeResolve, FieldsOfASession) {
    struct Case {
        std::string calendar;
        HolidayFn want;
    };
    // The calendar name is matched exactly, including case: "eurex" is not recognised and falls
    // back to the US holidays without an error, as does any unknown name in this list.
    for (const auto& c : std::vector<Case>{{"EUREX", &get_eurex_holidays}, {"eurex", &get_us_market_holidays},
                                           {"CME", &get_us_market_holidays}, {"", &get_us_market_holidays},
                                           {"US", &get_us_market_holidays}}) {
        EXPECT_EQ(_resolve_session(plain_session("Europe/Berlin", c.calendar)).holiday_fn, c.want) << c.calendar;
    }
    // One-digit hours and blanks around the numbers are accepted. The trading hours are taken from
    // the record and not worked out: 09:05 to 17:30 would be 8 hours 25 minutes, yet 8.5 is kept.
    const ResolvedSession r = _resolve_session(MarketSession("Europe/Berlin", "9:05", " 17 : 30 ", 8.5, "EUREX", "01:00"));
    EXPECT_EQ(r.tz, date::locate_zone("Europe/Berlin"));
    EXPECT_EQ((std::vector<int>{r.open_h, r.open_m, r.close_h, r.close_m, r.ss_h, r.ss_m}),
              (std::vector<int>{9, 5, 17, 30, 1, 0}));
    EXPECT_EQ(r.trading_hours, 8.5);
    // An empty start means the open; no range or order checks.
    const ResolvedSession s = _resolve_session(plain_session("America/Chicago", "US", std::nullopt, "08:30", "24:75"));
    EXPECT_EQ((std::vector<int>{s.ss_h, s.ss_m, s.close_h, s.close_m}), (std::vector<int>{8, 30, 24, 75}));
}

TEST(MarketTimeResolve, MalformedSessionsFailEveryTime) {
    // Four records have a malformed time (no colon, three parts, letters for minutes, a start of
    // "6pm") and the last has an unknown zone.
    const std::vector<MarketSession> bad = {
        plain_session("America/New_York", "US", std::nullopt, "0930"),
        plain_session("America/New_York", "US", std::nullopt, "09:30:00"),
        plain_session("America/New_York", "US", std::nullopt, "09:xx"),
        plain_session("America/New_York", "US", std::nullopt, "09:30", "16:00", "6pm"),
        plain_session("Mars/Olympus_Mons"),
    };
    for (const auto& s : bad) {
        // The repeated call shows that a failure is not remembered as a result: the second lookup
        // has to throw like the first.
        EXPECT_THROW(_resolve_session(s), MarketTimeError);
        EXPECT_THROW(_resolve_session(s), MarketTimeError);
    }
    // The zone is read first: of two faults the zone's is reported.
    try {
        _resolve_session(plain_session("Mars/Olympus_Mons", "US", std::nullopt, "0930"));
        // Reached only if nothing was thrown; without it the test would pass silently in that
        // case.
        FAIL();
    } catch (const MarketTimeError& e) {
        EXPECT_NE(std::string(e.what()).find("Mars/Olympus_Mons"), std::string::npos);
    }
    EXPECT_EQ(_resolve_session(plain_session("Asia/Tokyo")).tz, date::locate_zone("Asia/Tokyo"));
}

// Counts real computations to tell a memo hit from a miss. The sessions differ only in trading
// hours, so this also shows that the whole record is the key and not just its zone and times.
TEST(MarketTimeResolve, MemoKeepsSixteenByValueAndEvictsTheLeastRecent) {
    std::vector<MarketSession> sessions;
    for (int i = 0; i < 17; ++i)
        sessions.emplace_back("America/New_York", "09:30", "16:00", 100.0 + i, "US", "18:00");
    // Earlier tests have already used the memo, so counts are taken relative to this value. Their
    // leftover entries do no harm: sixteen new sessions push them all out.
    const std::size_t base = detail::resolve_memo_computations();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(_resolve_session(sessions[i]).trading_hours, 100.0 + i);
    EXPECT_EQ(detail::resolve_memo_computations(), base + 16);
    // An equal record built separately shares the entry.
    const MarketSession copy("America/New_York", "09:30", "16:00", 100.0, "US", "18:00");
    (void)_resolve_session(copy);
    // The hit on the equal copy leaves the count alone but makes the entry of sessions[0] the most
    // recently used, which is what turns sessions[1] into the next one to go.
    EXPECT_EQ(detail::resolve_memo_computations(), base + 16);
    EXPECT_EQ(detail::resolve_memo_size(), 16u);
    (void)_resolve_session(sessions[16]);  // evicts sessions[1], the least recently used
    EXPECT_EQ(detail::resolve_memo_computations(), base + 17);
    (void)_resolve_session(sessions[0]);
    EXPECT_EQ(detail::resolve_memo_computations(), base + 17);
    // This entry was evicted, so it is computed again, and the total reaches base + 18: sixteen
    // first fills, sessions[16], and this one.
    EXPECT_EQ(_resolve_session(sessions[1]).trading_hours, 101.0);
    EXPECT_EQ(detail::resolve_memo_computations(), base + 18);
    EXPECT_EQ(detail::resolve_memo_size(), 16u);
}

// ---- Early closes and holidays of a moment ----------------------------------------------------------

TEST(MarketTimeCloseOn, ClosesByDateAndSession) {
    const MarketSession us_no_early = plain_session();
    const MarketSession us_early = plain_session("America/New_York", "US", "12:15");
    const MarketSession eurex_early = plain_session("Europe/Berlin", "EUREX", "14:00", "09:00", "17:30");
    const MarketSession other_early = plain_session("America/Chicago", "CME", "12:00", "08:30", "15:15");
    const MarketSession e = evening_session();
    struct Case {
        date::year_month_day d;
        // Null stands for no session. Other rows point at the locals above, which have to live as
        // long as the table.
        const MarketSession* session;
        HourMinute want;
    };
    // An early close needs both an early-close day and a session that has a rule: with 12:15 the
    // close moves on 24 December 2024 but not on the 23rd. The EUREX and CME records name an early
    // time too, yet keep 17:30 and 15:15, because it applies only with the "US" calendar. The
    // function does not ask whether the market trades: 3 July 2026 is a holiday and still gets
    // 16:00.
    const std::vector<Case> table = {
        {ymd(2024, 7, 3), nullptr, {13, 0}},      {ymd(2024, 7, 5), nullptr, {16, 0}},
        {ymd(2024, 11, 29), nullptr, {13, 0}},    {ymd(2024, 12, 24), nullptr, {13, 0}},
        {ymd(2026, 7, 3), nullptr, {16, 0}},      {ymd(2026, 11, 27), nullptr, {13, 0}},
        {ymd(2021, 12, 24), nullptr, {16, 0}},    {ymd(2021, 11, 26), nullptr, {13, 0}},
        {ymd(2024, 12, 24), &us_no_early, {16, 0}}, {ymd(2024, 12, 24), &us_early, {12, 15}},
        {ymd(2024, 12, 23), &us_early, {16, 0}},  {ymd(2024, 12, 24), &eurex_early, {17, 30}},
        {ymd(2024, 11, 29), &other_early, {15, 15}},
        {ymd(2026, 11, 27), &e, {16, 0}},  // a default-like record has no early close
    };
    for (const auto& c : table) {
        const HourMinute got = close_on(c.d, c.session);
        EXPECT_EQ(got, c.want) << static_cast<int>(c.d.year()) << "-" << static_cast<unsigned>(c.d.month()) << "-"
                               << static_cast<unsigned>(c.d.day());
    }
    EXPECT_FALSE(_early_close_rule(us_no_early).has_value());
    EXPECT_FALSE(_early_close_rule(MarketSession{}).has_value());
    // A malformed early close is thrown to the caller here, unlike in the open-state functions,
    // which log and return false.
    EXPECT_THROW(close_on(ymd(2024, 12, 24), plain_session("America/New_York", "US", "1pm")), MarketTimeError);
}

TEST(MarketTimeCloseOn, IsMarketHoliday) {
    EXPECT_TRUE(is_market_holiday(wall(2024, 12, 25, 10, 0)));
    // The UTC instant is first turned into a New York date, and the holiday test applies to that
    // date.
    EXPECT_FALSE(is_market_holiday(utc(2024, 12, 25, 3, 0)));  // 24 December 22:00 in New York
    // The date is looked up in the set of its own year. This day is listed only in the 2022 set,
    // as the observed New Year's Day, so the 2021 lookup does not find it.
    EXPECT_FALSE(is_market_holiday(wall(2021, 12, 31, 12, 0)));
    EXPECT_FALSE(is_market_holiday(wall(2026, 10, 17, 12, 0)));  // a Saturday is not a holiday
    EXPECT_TRUE(is_market_holiday(std::nullopt, {}, fixed_clock(ny(2026, 7, 3, 12, 0))));
    EXPECT_TRUE(is_market_holiday(wall(2024, 4, 1, 12, 0), plain_session("Europe/Berlin", "EUREX")));
    test::LogCapture capture;
    // A bad zone is reported through the log and the answer is false, so a caller cannot tell an
    // error from an ordinary day by the return value alone.
    EXPECT_FALSE(is_market_holiday(wall(2024, 12, 25, 10, 0), plain_session("Nowhere/Land")));
    EXPECT_TRUE(capture.contains("[MARKET_TIME] Error checking holiday: No time zone found with key Nowhere/Land",
                                 "ERROR"))
        << capture.dump();
    // The date lies beyond the last year the calendar accepts; the calendar's exception is caught
    // and logged rather than passed on.
    EXPECT_FALSE(is_market_holiday(wall(10000, 1, 3, 12, 0)));
    EXPECT_TRUE(capture.contains("[MARKET_TIME] Error checking holiday: year 10000 is out of range", "ERROR"));
}

// ---- Open state --------------------------------------------------------------------------------------

struct OpenCase {
    // Holds either a wall reading or a UTC instant, so both kinds of row can share one table.
    Moment at;
    bool want;
    const char* what;
};

TEST(MarketTimeOpen, RegularSessionBounds) {
    const MarketSession e = evening_session();
    // The session includes its open and excludes its close: 09:30 is open, 15:59:59 is open, 16:00
    // is not. The UTC rows around the clock changes catch a fixed offset: 14:29 UTC is 10:29 on
    // Monday 9 March but 09:29, before the open, on Monday 2 November.
    const std::vector<OpenCase> none_table = {
        {wall(2026, 10, 19, 9, 29, 59), false, "Mon 09:29:59"},
        {wall(2026, 10, 19, 9, 30), true, "Mon 09:30"},
        {wall(2026, 10, 19, 15, 59, 59), true, "Mon 15:59:59"},
        {wall(2026, 10, 19, 16, 0), false, "Mon 16:00"},
        {wall(2026, 11, 27, 12, 59), true, "early close 12:59"},
        {wall(2026, 11, 27, 13, 0), false, "early close 13:00"},
        {wall(2026, 10, 17, 12, 0), false, "Saturday"},
        {wall(2026, 7, 3, 12, 0), false, "observed Independence Day"},
        {wall(2021, 6, 18, 12, 0), true, "18 June 2021 traded"},
        {wall(2022, 6, 20, 12, 0), false, "Juneteenth observed 2022"},
        {utc(2026, 1, 20, 15, 0), true, "15:00 UTC is 10:00 New York"},
        {utc(2026, 1, 20, 14, 29), false, "14:29 UTC is 09:29 New York"},
        {utc(2026, 1, 19, 15, 0), false, "MLK day"},
        {utc(2026, 7, 1, 13, 30), true, "summer: 13:30 UTC is 09:30 EDT"},
        {utc(2026, 7, 1, 13, 29), false, "summer: 13:29 UTC is 09:29 EDT"},
        // The weeks around the DST changes: Friday before, Monday after.
        {utc(2026, 3, 6, 14, 30), true, "Fri 6 Mar 14:30 UTC is 09:30 EST"},
        {utc(2026, 3, 6, 20, 59), true, "Fri 6 Mar 20:59 UTC is 15:59 EST"},
        {utc(2026, 3, 9, 13, 30), true, "Mon 9 Mar 13:30 UTC is 09:30 EDT"},
        {utc(2026, 3, 9, 14, 29), true, "Mon 9 Mar 14:29 UTC is 10:29 EDT"},
        {utc(2026, 3, 9, 20, 0), false, "Mon 9 Mar 20:00 UTC is 16:00 EDT"},
        {utc(2026, 10, 30, 19, 59), true, "Fri 30 Oct 19:59 UTC is 15:59 EDT"},
        {utc(2026, 11, 2, 14, 29), false, "Mon 2 Nov 14:29 UTC is 09:29 EST"},
        {utc(2026, 11, 2, 20, 59), true, "Mon 2 Nov 20:59 UTC is 15:59 EST"},
        {utc(2026, 11, 2, 21, 0), false, "Mon 2 Nov 21:00 UTC is 16:00 EST"},
    };
    for (const auto& c : none_table) EXPECT_EQ(is_market_open(c.at), c.want) << c.what;
    // The evening record names no early close, so it stays open until 16:00 on the day that ends
    // at 13:00 when no session is given.
    EXPECT_TRUE(is_market_open(wall(2026, 11, 27, 15, 59), e)) << "no early close for the record";
    EXPECT_FALSE(is_market_open(wall(2026, 11, 27, 16, 0), e));
    EXPECT_TRUE(is_market_open(std::nullopt, {}, fixed_clock(ny(2026, 10, 19, 10, 0))));
    EXPECT_FALSE(is_market_open(std::nullopt, {}, fixed_clock(ny(2026, 10, 19, 17, 0))));

    test::LogCapture capture;
    // "9h30" has no colon and cannot be parsed; the function answers false and logs the reason
    // instead of throwing.
    EXPECT_FALSE(is_market_open(wall(2026, 10, 19, 10, 0), plain_session("America/New_York", "US", std::nullopt, "9h30")));
    EXPECT_TRUE(capture.contains("[MARKET_TIME] Error checking if market open: ", "ERROR")) << capture.dump();
}

TEST(MarketTimeOpen, SessionActiveForAnEveningSession) {
    const MarketSession e = evening_session();
    // A moment first gets its trading day, and the session is active only if that day trades and
    // has not yet closed. Friday 18:30 counts for Saturday, so it is inactive; Sunday 18:30 counts
    // for Monday, so it is active unless that Monday is a holiday.
    const std::vector<OpenCase> table = {
        {wall(2026, 10, 19, 17, 0), false, "Mon 17:00 halt"},
        {wall(2026, 10, 19, 18, 0), true, "Mon 18:00 evening start"},
        {wall(2026, 10, 20, 3, 0), true, "Tue 03:00"},
        {wall(2026, 10, 20, 15, 59), true, "Tue 15:59"},
        {wall(2026, 10, 20, 16, 0), false, "Tue 16:00"},
        {wall(2026, 10, 23, 18, 30), false, "Fri 18:30 belongs to Saturday"},
        {wall(2026, 10, 24, 12, 0), false, "Saturday"},
        {wall(2026, 10, 25, 18, 30), true, "Sun 18:30"},
        {wall(2026, 10, 25, 17, 59), false, "Sun 17:59"},
        {wall(2026, 1, 18, 18, 30), false, "Sun 18:30 before MLK day"},
        {wall(2026, 1, 19, 18, 30), true, "MLK day evening opens Tuesday"},
    };
    for (const auto& c : table) EXPECT_EQ(is_session_active(c.at, e), c.want) << c.what;

    // An early-morning electronic open (Berlin, 01:00 start, 17:30 close).
    const MarketSession berlin("Europe/Berlin", "09:00", "17:30", 8.5, "EUREX", "01:00");
    // A start earlier than the open lies on the same calendar day, so activity runs from 01:00 up
    // to but excluding 17:30.
    EXPECT_FALSE(is_session_active(wall(2026, 10, 20, 0, 59), berlin));
    EXPECT_TRUE(is_session_active(wall(2026, 10, 20, 1, 0), berlin));
    EXPECT_FALSE(is_session_active(wall(2026, 10, 20, 17, 30), berlin));

    // Without an electronic session it is the regular session, minute by minute.
    for (int day : {16, 17, 19}) {
        // The days are a Friday, a Saturday and a Monday, with 206 readings each. Steps of 7
        // minutes pass by 09:30 and 16:00 themselves (09:27 is followed by 09:34); the exact
        // bounds are tested in the tables above.
        for (int minute = 0; minute < 24 * 60; minute += 7) {
            const Moment m = wall(2026, 10, static_cast<unsigned>(day), minute / 60, minute % 60);
            ASSERT_EQ(is_session_active(m), is_market_open(m)) << day << " " << minute;
        }
    }
    test::LogCapture capture;
    EXPECT_FALSE(is_session_active(wall(2026, 10, 19, 10, 0), plain_session("Nowhere/Land")));
    EXPECT_TRUE(capture.contains("[MARKET_TIME] Error checking session active: ", "ERROR"));
}

// ---- Trading days ------------------------------------------------------------------------------------

TEST(MarketTimeTradingDay, TradingDayOfAMoment) {
    const MarketSession e = evening_session();
    const MarketSession berlin("Europe/Berlin", "09:00", "17:30", 8.5, "EUREX", "01:00");
    struct Case {
        Moment at;
        const MarketSession* session;
        date::year_month_day want;
        const char* what;
    };
    // Only an evening start moves a reading to the next date, from 18:00 on. It is the next
    // calendar date and not the next trading date: Friday 19:00 gives Saturday. Berlin's 01:00
    // start comes before the open, so 00:30 keeps its own date.
    const std::vector<Case> table = {
        {wall(2026, 10, 19, 17, 59), &e, ymd(2026, 10, 19), "E Mon 17:59"},
        {wall(2026, 10, 19, 18, 0), &e, ymd(2026, 10, 20), "E Mon 18:00"},
        {wall(2026, 10, 23, 19, 0), &e, ymd(2026, 10, 24), "E Fri 19:00 -> Saturday"},
        {wall(2026, 10, 25, 18, 0), &e, ymd(2026, 10, 26), "E Sun 18:00 -> Monday"},
        {utc(2026, 10, 19, 22, 0), &e, ymd(2026, 10, 20), "E 22:00 UTC is 18:00 EDT"},
        {wall(2026, 10, 19, 19, 0), nullptr, ymd(2026, 10, 19), "none Mon 19:00"},
        {wall(2026, 10, 19, 23, 59, 59), nullptr, ymd(2026, 10, 19), "none Mon 23:59:59"},
        {wall(2026, 10, 20, 0, 30), &berlin, ymd(2026, 10, 20), "Berlin Tue 00:30"},
        {wall(2026, 10, 20, 10, 0), &berlin, ymd(2026, 10, 20), "Berlin Tue 10:00"},
        {wall(2026, 10, 19, 19, 0), nullptr, ymd(2026, 10, 19), "none"},
    };
    for (const auto& c : table) EXPECT_EQ(trading_day_of(c.at, c.session), c.want) << c.what;
    // The default record is an evening session; no session is not.
    EXPECT_EQ(trading_day_of(wall(2026, 10, 19, 19, 0), MarketSession{}), ymd(2026, 10, 20));
    // The trading day is worked out from the injected time too: 18:30 on Monday is already
    // Tuesday's session.
    EXPECT_EQ(trading_day_of(std::nullopt, e, fixed_clock(ny(2026, 10, 19, 18, 30))), ymd(2026, 10, 20));
}

TEST(MarketTimeTradingDay, TradingDatesAndNextTradingDate) {
    EXPECT_TRUE(is_trading_date(ymd(2026, 10, 19)));
    EXPECT_FALSE(is_trading_date(ymd(2026, 10, 17)));
    EXPECT_FALSE(is_trading_date(ymd(2026, 7, 3)));
    EXPECT_TRUE(is_trading_date(ymd(2021, 6, 18)));
    // This agrees with is_market_holiday above: the date appears only in the 2022 holiday set, so
    // it counts as a trading date of 2021.
    EXPECT_TRUE(is_trading_date(ymd(2021, 12, 31)));
    // Easter Monday separates the calendars: Eurex is closed, while the same date below trades in
    // the US.
    EXPECT_FALSE(is_trading_date(ymd(2024, 4, 1), plain_session("Europe/Berlin", "EUREX")));
    EXPECT_TRUE(is_trading_date(ymd(2024, 4, 1)));
    EXPECT_EQ(_next_trading_date(ymd(2026, 10, 17), std::nullopt), ymd(2026, 10, 19));
    EXPECT_EQ(_next_trading_date(ymd(2026, 7, 3), std::nullopt), ymd(2026, 7, 6));
    // The search begins with the given date itself, so a date that trades is returned unchanged.
    EXPECT_EQ(_next_trading_date(ymd(2026, 10, 19), std::nullopt), ymd(2026, 10, 19));
    // Eurex is closed on 24, 25 and 26 December 2024, so the search moves on three times and stops
    // at Friday the 27th.
    EXPECT_EQ(_next_trading_date(ymd(2024, 12, 24), plain_session("Europe/Berlin", "EUREX")), ymd(2024, 12, 27));
}

TEST(MarketTimeTradingDay, DayStartsClosesAndNextStart) {
    const MarketSession e = evening_session();
    // The start of an evening session's trading day lies on the previous calendar date: Monday the
    // 19th begins on Sunday at 18:00.
    EXPECT_EQ(trading_day_start(ymd(2026, 10, 19), e).to_string(), "2026-10-18 18:00:00-04:00");
    EXPECT_EQ(trading_day_start(ymd(2026, 10, 19)).to_string(), "2026-10-19 09:30:00-04:00");
    // Across the DST changes the start keeps its wall time.
    EXPECT_EQ(trading_day_start(ymd(2026, 3, 9), e).utc, utc(2026, 3, 8, 22, 0));
    // 18:00 in New York is 22:00 UTC on 8 March but 23:00 UTC on 1 November. The start therefore
    // has to be built from date and wall time; subtracting fixed hours from the next open would
    // not follow a change in between.
    EXPECT_EQ(trading_day_start(ymd(2026, 11, 2), e).utc, utc(2026, 11, 1, 23, 0));

    struct Case {
        Moment at;
        const MarketSession* session;
        bool want;
        const char* what;
    };
    // Closed means that the moment's own trading day is over or never trades. Monday 18:00 is not
    // closed because it already belongs to Tuesday, and 08:00 is not closed because that day is
    // still to come. On a holiday the answer is true even at 10:00.
    const std::vector<Case> closed = {
        {wall(2026, 10, 19, 16, 0), &e, true, "E Mon 16:00"},
        {wall(2026, 10, 19, 17, 59), &e, true, "E Mon 17:59"},
        {wall(2026, 10, 19, 18, 0), &e, false, "E Mon 18:00"},
        {wall(2026, 10, 19, 15, 59, 59, 999999), &e, false, "E Mon 15:59:59.999999"},
        {wall(2026, 10, 19, 8, 0), nullptr, false, "none Mon 08:00"},
        {wall(2026, 10, 19, 16, 0), nullptr, true, "none Mon 16:00"},
        {wall(2026, 10, 20, 0, 0), nullptr, false, "none Tue 00:00"},
        {wall(2026, 11, 27, 12, 59, 59), nullptr, false, "none early close 12:59:59"},
        {wall(2026, 11, 27, 13, 0), nullptr, true, "none early close 13:00"},
        {wall(2026, 7, 3, 10, 0), nullptr, true, "holiday"},
    };
    for (const auto& c : closed) EXPECT_EQ(trading_day_closed(c.at, c.session), c.want) << c.what;
    // From Friday's close to Sunday's evening start the evening session's day stays closed.
    for (std::int64_t s = 0; s < (2 * 24 + 2) * 3600; s += 900) {
        const UtcTime at = ny(2026, 10, 23, 16, 0) + static_cast<double>(s);
        ASSERT_TRUE(trading_day_closed(at, e)) << format_utc(at);
    }
    EXPECT_FALSE(trading_day_closed(wall(2026, 10, 25, 18, 0), e));

    struct Next {
        Moment at;
        const MarketSession* session;
        const char* want;
        const char* what;
    };
    // The result is the start of a trading day after the moment's own one, so Monday 08:00 gives
    // Tuesday 09:30 and not the open an hour and a half later. Weekends and holidays are skipped:
    // from Friday 16 January 2026 the next start is Tuesday the 20th.
    const std::vector<Next> next = {
        {wall(2026, 10, 23, 17, 0), &e, "2026-10-25 18:00:00-04:00", "E Friday 17:00"},
        {wall(2026, 10, 19, 17, 0), nullptr, "2026-10-20 09:30:00-04:00", "none Monday 17:00"},
        {wall(2026, 1, 16, 17, 0), nullptr, "2026-01-20 09:30:00-05:00", "none Friday before MLK day"},
        {wall(2026, 10, 19, 8, 0), nullptr, "2026-10-20 09:30:00-04:00", "none Monday before the open"},
        {wall(2026, 10, 30, 17, 0), &e, "2026-11-01 18:00:00-05:00", "E into the DST end"},
    };
    // The printed form includes the UTC offset, so the row for 1 November also checks that the new
    // winter offset is used.
    for (const auto& c : next) EXPECT_EQ(next_session_start(c.at, c.session).to_string(), c.want) << c.what;
}

// ---- Market phases -----------------------------------------------------------------------------------

TEST(MarketTimePhase, PhasesThroughTheDay) {
    const MarketSession e = evening_session();
    struct Case {
        UtcTime now;
        const MarketSession* session;
        std::string_view want;
    };
    // Inside the session the phase depends on the elapsed share of its length, not on fixed times.
    // In a 390-minute day 15:01 is 331/390 = 0.849 and 15:02 is 332/390 = 0.851, where POWER_HOUR
    // begins; in the 210-minute early-close day 12:29 reaches 179/210 = 0.852. The evening record
    // has no early close, so for it 13:00 on that day is still MIDDAY.
    const std::vector<Case> table = {
        {ny(2026, 10, 19, 0, 0), nullptr, "PRE_MARKET"},     {ny(2026, 10, 19, 9, 29), nullptr, "PRE_MARKET"},
        {ny(2026, 10, 19, 9, 30), nullptr, "EARLY"},         {ny(2026, 10, 19, 11, 58), nullptr, "EARLY"},
        {ny(2026, 10, 19, 11, 59), nullptr, "MIDDAY"},       {ny(2026, 10, 19, 13, 31), nullptr, "MIDDAY"},
        {ny(2026, 10, 19, 13, 32), nullptr, "AFTERNOON"},    {ny(2026, 10, 19, 15, 1), nullptr, "AFTERNOON"},
        {ny(2026, 10, 19, 15, 2), nullptr, "POWER_HOUR"},    {ny(2026, 10, 19, 15, 59), nullptr, "POWER_HOUR"},
        {ny(2026, 10, 19, 16, 0), nullptr, "POST_MARKET"},   {ny(2026, 10, 19, 23, 59), nullptr, "POST_MARKET"},
        // The day after Thanksgiving closes at 13:00.
        {ny(2026, 11, 27, 10, 49), nullptr, "EARLY"},        {ny(2026, 11, 27, 10, 50), nullptr, "MIDDAY"},
        {ny(2026, 11, 27, 11, 41), nullptr, "AFTERNOON"},    {ny(2026, 11, 27, 12, 29), nullptr, "POWER_HOUR"},
        {ny(2026, 11, 27, 13, 0), nullptr, "POST_MARKET"},   {ny(2026, 11, 27, 13, 0), &e, "MIDDAY"},
        {ny(2026, 11, 27, 15, 2), &e, "POWER_HOUR"},
        // The evening session on a Tuesday.
        {ny(2026, 10, 20, 3, 0), &e, "OVERNIGHT"},           {ny(2026, 10, 20, 9, 29), &e, "OVERNIGHT"},
        {ny(2026, 10, 20, 16, 0), &e, "POST_MARKET"},        {ny(2026, 10, 20, 17, 59), &e, "POST_MARKET"},
        {ny(2026, 10, 20, 18, 0), &e, "OVERNIGHT"},
        // Weekend and holidays go by the calendar date.
        {ny(2026, 10, 23, 19, 0), &e, "OVERNIGHT"},          {ny(2026, 10, 24, 12, 0), &e, "CLOSED"},
        {ny(2026, 10, 25, 19, 0), &e, "CLOSED"},             {ny(2026, 1, 19, 19, 0), &e, "CLOSED"},
        {ny(2026, 1, 19, 10, 0), nullptr, "CLOSED"},
    };
    for (const auto& c : table)
        EXPECT_EQ(get_market_phase(c.session, fixed_clock(c.now)), c.want) << format_utc(c.now);

    // An early-morning electronic start is still pre-market before the open.
    const MarketSession morning = plain_session("America/New_York", "US", std::nullopt, "08:00", "22:00", "01:00");
    // OVERNIGHT needs a start later than the open. Here the start is 01:00 and the open 08:00, so
    // the reading is PRE_MARKET both before and after 01:00.
    EXPECT_EQ(get_market_phase(morning, fixed_clock(ny(2026, 10, 20, 0, 30))), "PRE_MARKET");
    EXPECT_EQ(get_market_phase(morning, fixed_clock(ny(2026, 10, 20, 2, 0))), "PRE_MARKET");
    EXPECT_EQ(get_market_phase(morning, fixed_clock(ny(2026, 10, 20, 22, 30))), "POST_MARKET");
    // A fraction exactly on a threshold belongs to the later phase (408 / 480 = 0.85).
    const MarketSession nine_to_five = plain_session("America/New_York", "US", std::nullopt, "09:00", "17:00");
    // At 15:47 the share is 407 / 480 = 0.848, one minute short of the threshold.
    EXPECT_EQ(get_market_phase(nine_to_five, fixed_clock(ny(2026, 10, 20, 15, 47))), "AFTERNOON");
    EXPECT_EQ(get_market_phase(nine_to_five, fixed_clock(ny(2026, 10, 20, 15, 48))), "POWER_HOUR");
    test::LogCapture capture;
    EXPECT_EQ(get_market_phase(plain_session("Nowhere/Land"), fixed_clock(ny(2026, 10, 20, 12, 0))), "UNKNOWN");
    // A bad session gives "UNKNOWN" without a log line, unlike the open-state functions, so
    // callers have to look at the returned text to notice it.
    EXPECT_TRUE(capture.lines().empty());
}

// ---- Expiry timing -----------------------------------------------------------------------------------

TEST(MarketTimeExpiry, FirstLiveExpiryDate) {
    struct Case {
        Moment at;
        date::year_month_day want;
        const char* what;
    };
    // Today's date stays live until its close and is given up at the close itself. The search then
    // goes to the next trading date: 24 December 2026 at 13:00 skips Christmas Day and the weekend
    // and lands on Monday the 28th.
    const std::vector<Case> table = {
        {wall(2026, 10, 19, 15, 59), ymd(2026, 10, 19), "Mon 15:59"},
        {wall(2026, 10, 19, 16, 0), ymd(2026, 10, 20), "Mon 16:00"},
        {wall(2026, 10, 16, 16, 0), ymd(2026, 10, 19), "Fri 16:00"},
        {wall(2026, 10, 17, 3, 0), ymd(2026, 10, 19), "Saturday"},
        {wall(2026, 10, 17, 22, 0), ymd(2026, 10, 19), "Saturday evening"},
        {wall(2026, 11, 27, 12, 59), ymd(2026, 11, 27), "early close 12:59"},
        {wall(2026, 11, 27, 13, 0), ymd(2026, 11, 30), "early close 13:00"},
        {wall(2026, 12, 24, 13, 0), ymd(2026, 12, 28), "Christmas Eve 13:00"},
        {wall(2026, 7, 2, 16, 0), ymd(2026, 7, 6), "before the observed Independence Day"},
    };
    for (const auto& c : table) EXPECT_EQ(first_live_expiry_date(c.at), c.want) << c.what;
    EXPECT_EQ(first_live_expiry_date(std::nullopt, {}, fixed_clock(ny(2026, 10, 19, 16, 0))), ymd(2026, 10, 20));
}

TEST(MarketTimeExpiry, DaysToExpiry) {
    const MarketSession e = evening_session();
    struct Case {
        Moment at;
        const MarketSession* session;
        int want;
        const char* what;
    };
    // Counts calendar days from the moment's trading day to the expiry date. Friday 17:00 is still
    // 0 although the market has closed, and Saturday gives -1, so a negative result means expired.
    // With the evening session Thursday 19:00 already counts as Friday and gives 0.
    const std::vector<Case> table = {
        {wall(2026, 10, 15, 12, 0), nullptr, 1, "Thursday"},
        {wall(2026, 10, 16, 10, 0), nullptr, 0, "Friday 10:00"},
        {wall(2026, 10, 16, 17, 0), nullptr, 0, "Friday 17:00"},
        {wall(2026, 10, 17, 12, 0), nullptr, -1, "Saturday"},
        {wall(2026, 10, 15, 19, 0), &e, 0, "E Thursday 19:00 is Friday's session"},
    };
    for (const auto& c : table) EXPECT_EQ(days_to_expiry("20261016", c.at, c.session), c.want) << c.what;
    // An expiration may be given as a number or as text; both must give the same answer.
    EXPECT_EQ(days_to_expiry(20261016, wall(2026, 10, 15, 12, 0)), 1);
    EXPECT_EQ(days_to_expiry(std::string("20261016"), wall(2026, 10, 15, 12, 0)), 1);
    // Unusable expirations give an empty result here instead of an exception, unlike
    // parse_expiration and expiry_close. Among them are impossible dates such as 30 February and a
    // number with too few digits.
    for (const Expiration& bad : {Expiration("2026-10-16"), Expiration(std::nullopt), Expiration(""),
                                 Expiration("20261032"), Expiration("20260230"), Expiration(2026)}) {
        EXPECT_FALSE(days_to_expiry(bad, wall(2026, 10, 15, 12, 0)).has_value()) << bad.text();
    }
}

TEST(MarketTimeExpiry, ParsesLikeTheDatePattern) {
    EXPECT_EQ(parse_expiration("20261016"), ymd(2026, 10, 16));
    // Month and day may have one digit, and the month takes two if it can: 2026, 11, 6.
    EXPECT_EQ(parse_expiration("2026116"), ymd(2026, 11, 6));
    // Taking 11 as the month would leave nothing for the day, so the month falls back to 1 and the
    // day is 1.
    EXPECT_EQ(parse_expiration("202611"), ymd(2026, 1, 1));
    // The whole text has to be used up; one digit too many is an error and is not ignored.
    EXPECT_THROW(parse_expiration("202610161"), MarketTimeError);
    EXPECT_THROW(parse_expiration("20260230"), MarketTimeError);
    EXPECT_THROW(parse_expiration("2026-10-16"), MarketTimeError);
    EXPECT_THROW(parse_expiration(" 20261016"), MarketTimeError);
}

TEST(MarketTimeExpiry, ExpiryClose) {
    // 27 November 2026 closes early at 13:00, which is 18:00 UTC in winter; the evening record on
    // the next line keeps 16:00 and gives 21:00 UTC.
    EXPECT_EQ(expiry_close("20261127").utc, utc(2026, 11, 27, 18, 0));
    EXPECT_EQ(expiry_close("20261127", std::nullopt, evening_session()).utc, utc(2026, 11, 27, 21, 0));
    // Without an expiration the close of the first live expiry date is used, so the target moves
    // to the next day exactly at 16:00.
    EXPECT_EQ(expiry_close(std::nullopt, wall(2026, 10, 19, 15, 0)).to_string(), "2026-10-19 16:00:00-04:00");
    EXPECT_EQ(expiry_close(std::nullopt, wall(2026, 10, 19, 16, 0)).to_string(), "2026-10-20 16:00:00-04:00");
    EXPECT_EQ(expiry_close("", wall(2026, 10, 19, 16, 0)).to_string(), "2026-10-20 16:00:00-04:00");
    // The clock says Friday 16:30, after the close, so the live expiry is Monday the 19th.
    EXPECT_EQ(expiry_close({}, std::nullopt, {}, fixed_clock(ny(2026, 10, 16, 16, 30))).to_string(),
              "2026-10-19 16:00:00-04:00");
    EXPECT_EQ(expiry_close(20261102).to_string(), "2026-11-02 16:00:00-05:00");
    // A malformed expiration throws and is not treated like a missing one, which would silently
    // price another date.
    EXPECT_THROW(expiry_close("2026-10-16", wall(2026, 10, 19, 15, 0)), MarketTimeError);
}

TEST(MarketTimeExpiry, SecondsAndYearsToExpiry) {
    struct Case {
        Moment reference;
        double seconds;
        double years;
    };
    // Seconds may reach zero or go negative, but years never fall below the floor. One hour is
    // 3600 / 31536000 of a 365-day year. The floor equals 8.64 seconds, so 8 seconds left give the
    // floor and 9 seconds give their real value.
    const std::vector<Case> table = {
        {wall(2026, 10, 19, 15, 0), 3600.0, 0.00011415525114155251},
        {wall(2026, 10, 19, 16, 0), 0.0, TTM_FLOOR_YEARS},
        {wall(2026, 10, 19, 17, 0), -3600.0, TTM_FLOOR_YEARS},
        {wall(2026, 10, 19, 15, 59, 52), 8.0, TTM_FLOOR_YEARS},
        {wall(2026, 10, 19, 15, 59, 51), 9.0, 9.0 / SECONDS_PER_YEAR},
        {wall(2026, 10, 18, 16, 0), 86400.0, 1.0 / 365.0},  // a Sunday counts in full
    };
    for (const auto& c : table) {
        EXPECT_DOUBLE_EQ(seconds_to_expiry("20261019", c.reference), c.seconds);
        EXPECT_DOUBLE_EQ(time_to_expiry("20261019", c.reference), c.years);
    }
    EXPECT_DOUBLE_EQ(TTM_FLOOR_YEARS * SECONDS_PER_YEAR, 8.64);
    // Across the end of daylight saving the hour gained counts: 49 hours, not 48.
    EXPECT_DOUBLE_EQ(seconds_to_expiry("20261102", wall(2026, 10, 31, 16, 0)), 176400.0);
    // The same reference as a UTC instant: 20:00 UTC is 16:00 in New York before the clock change,
    // so both forms must give 49 * 3600 = 176400 seconds.
    EXPECT_DOUBLE_EQ(seconds_to_expiry("20261102", utc(2026, 10, 31, 20, 0)), 176400.0);
    // And across its start one is lost: Friday 6 March 16:00 to Monday 9 March 16:00 is 71 hours.
    EXPECT_DOUBLE_EQ(seconds_to_expiry("20260309", wall(2026, 3, 6, 16, 0)), 71.0 * 3600.0);
    // The live expiry is never in the past.
    for (int minute = 0; minute < 24 * 60; minute += 11) {
        // The day closes early, so the walk covers both sides of the switch: before 13:00 the
        // target is that day's close, from 13:00 on it is Monday's.
        const Moment ref = wall(2026, 11, 27, minute / 60, minute % 60);
        ASSERT_GT(seconds_to_expiry({}, ref), 0.0) << minute;
    }
    EXPECT_DOUBLE_EQ(time_to_expiry({}, std::nullopt, {}, fixed_clock(ny(2026, 10, 19, 15, 0))), 3600.0 / SECONDS_PER_YEAR);
    EXPECT_THROW(time_to_expiry("2026-10-19", wall(2026, 10, 19, 15, 0)), MarketTimeError);
    // A bad zone throws here, whereas is_market_open and is_session_active turn it into false; a
    // made-up time to expiry would look like a real one.
    EXPECT_THROW(time_to_expiry("20261019", wall(2026, 10, 19, 15, 0), plain_session("Nowhere/Land")), MarketTimeError);
}

}  // namespace
}  // namespace pelko
