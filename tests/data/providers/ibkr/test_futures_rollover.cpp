/*
 * Checks how the active futures month is chosen: take the first listed month not before the
 * evaluation date's month, find its last trading day by a named rule, go back a number of calendar
 * days, and move to the next listed month once the date has reached that threshold. The tests
 * exercise this chain as a whole, then the date helpers under it, and last the choice between an
 * instrument's paired and standalone futures. The captured log shows how many rolls were made,
 * which the returned month alone cannot tell.
 */
#include "data/providers/ibkr/futures_rollover.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace pelko {
namespace {

using date::year_month_day;

year_month_day ymd(int y, unsigned m, unsigned d) { return year_month_day{date::year(y), date::month(m), date::day(d)}; }

const std::vector<int> QUARTERLY{3, 6, 9, 12};
const std::vector<int> MONTHLY{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

InstrumentConfig instrument(const std::string& id) {
    return InstrumentConfig(id, id, MarketSession{}, IndexConfig(id), OptionsConfig(id, 100, 5.0));
}

// Gives the index part nothing but an exchange, so the months and the day count can only come from
// the paired futures.
IbkrContractSpec paired_spec(std::vector<int> months, int days) {
    IbkrContractSpec spec;
    spec.index.exchange = "CBOE";
    spec.futures = IbkrFuturesContract{"CME", "USD", 50, std::move(months), days};
    return spec;
}

// Quarterly months, 8 days ahead, third Fridays 2025-03-21, 06-20, 09-19, 12-19 and 2026-03-20.
TEST(FuturesRollover, WorkedExamplesOfTheQuarterlyCycle) {
    struct Case {
        year_month_day as_of;
        const char* expected;
        int rolls;  // DEBUG roll lines
    };
    for (const auto& c : std::vector<Case>{
             {ymd(2025, 1, 15), "202503", 0},
             {ymd(2025, 3, 12), "202503", 0},
             {ymd(2025, 3, 13), "202506", 1},
             {ymd(2025, 3, 22), "202506", 1},
             {ymd(2025, 6, 12), "202509", 1},
             {ymd(2025, 12, 10), "202512", 0},
             {ymd(2025, 12, 11), "202603", 1},
             {ymd(2026, 1, 2), "202603", 0},
         }) {
        // A fresh capture for each case makes the roll count start at zero.
        test::LogCapture log;
        EXPECT_EQ(get_active_contract_month_raw(QUARTERLY, 8, "third_friday", c.as_of), c.expected) << c.as_of;
        EXPECT_EQ(log.count("[ROLLOVER] Rolled to"), c.rolls) << c.as_of << "\n" << log.dump();
        // The same answer through an instrument's paired futures.
        EXPECT_EQ(get_active_contract_month(instrument("SPX"), paired_spec(QUARTERLY, 8), c.as_of), c.expected);
    }
    test::LogCapture log;
    get_active_contract_month_raw(QUARTERLY, 8, "third_friday", ymd(2025, 3, 13));
    // The logged threshold belongs to the contract being left: March's last trading day, the 21st,
    // less 8 days is the 13th. The date equals it, so the comparison includes the threshold day
    // itself.
    EXPECT_TRUE(log.contains("[ROLLOVER] Rolled to 6/2025 (threshold was 2025-03-13)", "DEBUG")) << log.dump();
    log.clear();
    get_active_contract_month_raw(QUARTERLY, 8, "third_friday", ymd(2025, 12, 11));
    EXPECT_TRUE(log.contains("[ROLLOVER] Rolled to 3/2026 (threshold was 2025-12-11)", "DEBUG")) << log.dump();
}

TEST(FuturesRollover, LastTradingDayRules) {
    // month_end goes back two business days from the month's last business day, so May 2025 counts
    // from Friday the 30th to the 28th. biz_days_before_25th works in the month before the
    // contract month: three business days back from the 25th, or from the business day before it
    // when the 25th is on a weekend. June 2025 thus starts at Sunday May 25, moves to Friday the
    // 23rd and ends on the 20th. An unknown or empty rule name falls back to the third Friday.
    struct Case {
        int year, month;
        const char* rule;
        year_month_day expected;
    };
    for (const auto& c : std::vector<Case>{
             {2025, 8, "third_friday", ymd(2025, 8, 15)},
             {2026, 5, "third_friday", ymd(2026, 5, 15)},  // the 1st is a Friday
             {2025, 3, "no_such_rule", ymd(2025, 3, 21)},
             {2025, 3, "", ymd(2025, 3, 21)},
             {2025, 4, "month_end", ymd(2025, 4, 28)},
             {2025, 5, "month_end", ymd(2025, 5, 28)},  // the 31st is a Saturday
             {2025, 8, "month_end", ymd(2025, 8, 27)},  // the 31st is a Sunday
             {2025, 3, "biz_days_before_25th", ymd(2025, 2, 20)},
             {2025, 6, "biz_days_before_25th", ymd(2025, 5, 20)},   // the 25th is a Sunday
             {2026, 1, "biz_days_before_25th", ymd(2025, 12, 22)},  // previous year; no holidays
         }) {
        EXPECT_EQ(get_last_trading_day(c.year, c.month, c.rule), c.expected) << c.year << "-" << c.month << " " << c.rule;
    }
    EXPECT_EQ(get_last_trading_day(2025, 3), ymd(2025, 3, 21));
    for (int year = 2024; year <= 2027; ++year) {
        for (int month = 1; month <= 12; ++month) {
            // The first Friday falls on day 1 to 7, so the third is 14 days later, on day 15 to
            // 21.
            const auto d = get_third_friday(year, month);
            EXPECT_GE(static_cast<unsigned>(d.day()), 15u);
            EXPECT_LE(static_cast<unsigned>(d.day()), 21u);
            EXPECT_EQ(date::weekday(date::sys_days(d)), date::Friday);
        }
    }
    for (int bad : {0, 13}) {
        // A plain try block, since the message is checked as well as the type; without an
        // exception the case fails through ADD_FAILURE.
        try {
            get_third_friday(2025, bad);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "Month must be 1-12, got " + std::to_string(bad));
        }
    }
}

TEST(FuturesRollover, BusinessDaysAndMonthSteps) {
    // Only landing on a weekday uses up a step, so Monday and Sunday both reach Friday the 28th in
    // one. A count of zero or less returns the date untouched, even on a weekend.
    EXPECT_EQ(_step_back_business_days(ymd(2025, 3, 3), 1), ymd(2025, 2, 28));  // Monday
    EXPECT_EQ(_step_back_business_days(ymd(2025, 3, 2), 1), ymd(2025, 2, 28));  // Sunday
    EXPECT_EQ(_step_back_business_days(ymd(2025, 3, 1), 0), ymd(2025, 3, 1));   // a Saturday stays
    EXPECT_EQ(_step_back_business_days(ymd(2025, 3, 1), -3), ymd(2025, 3, 1));
    EXPECT_EQ(_step_back_business_days(ymd(2025, 3, 7), 5), ymd(2025, 2, 28));
    EXPECT_EQ(_prev_month(2025, 1), (std::pair<int, int>{2024, 12}));
    EXPECT_EQ(_prev_month(2025, 7), (std::pair<int, int>{2025, 6}));
}

TEST(FuturesRollover, CurrentExpirationAndRollEdges) {
    // In the two-roll crude case, February's last trading day is January 21 and its threshold
    // January 19, long past on February 18. March's is February 20 less 2, which is that very day,
    // so a second roll follows; April's threshold, March 18, is still ahead. With 400 days,
    // December's threshold of 2024-11-14 is also behind, which takes the fourth roll into March
    // 2026.
    struct Case {
        const char* name;
        std::vector<int> months;
        int days;
        const char* rule;
        year_month_day as_of;
        const char* expected;
        int rolls;
    };
    for (const auto& c : std::vector<Case>{
             {"after every listed month", {3, 6, 9}, 8, "third_friday", ymd(2025, 10, 5), "202603", 0},
             {"0 days: rolls on the last trading day", QUARTERLY, 0, "third_friday", ymd(2025, 3, 21), "202506", 1},
             {"0 days: the day before stays", QUARTERLY, 0, "third_friday", ymd(2025, 3, 20), "202503", 0},
             {"400 days: one pass through the list", QUARTERLY, 400, "third_friday", ymd(2025, 1, 2), "202603", 4},
             {"list in its own order", {12, 3}, 8, "third_friday", ymd(2025, 2, 1), "202512", 0},
             {"month_end, day before rollover", MONTHLY, 3, "month_end", ymd(2025, 4, 24), "202504", 0},
             {"month_end, rollover day", MONTHLY, 3, "month_end", ymd(2025, 4, 25), "202505", 1},
             {"crude: one roll", MONTHLY, 2, "biz_days_before_25th", ymd(2025, 2, 14), "202503", 1},
             {"crude: two rolls in one call", MONTHLY, 2, "biz_days_before_25th", ymd(2025, 2, 18), "202504", 2},
         }) {
        test::LogCapture log;
        EXPECT_EQ(get_active_contract_month_raw(c.months, c.days, c.rule, c.as_of), c.expected) << c.name;
        EXPECT_EQ(log.count("[ROLLOVER] Rolled to"), c.rolls) << c.name << "\n" << log.dump();
    }
    // The list is searched in the order given, without sorting: December is the first entry not
    // before February, though March would come sooner. When no entry fits, the first one is taken
    // in the next year.
    EXPECT_EQ(get_current_expiry_month({12, 3}, ymd(2025, 2, 1)), (std::pair<int, int>{12, 2025}));
    EXPECT_EQ(get_current_expiry_month({3, 6, 9}, ymd(2025, 10, 5)), (std::pair<int, int>{3, 2026}));
    EXPECT_THROW(get_current_expiry_month({}, ymd(2025, 1, 1)), std::invalid_argument);
    EXPECT_THROW(get_active_contract_month_raw({}, 8), std::invalid_argument);
    // Without a date: today, which is one of the listed months.
    const std::string today = get_active_contract_month_raw(QUARTERLY, 8);
    // An assertion that stops the test, because the substr and stoi calls below need the full six
    // characters.
    ASSERT_EQ(today.size(), 6u);
    EXPECT_NE(std::find(QUARTERLY.begin(), QUARTERLY.end(), std::stoi(today.substr(4))), QUARTERLY.end());
}

TEST(FuturesRollover, BadMonthsAreLoggedAndLeaveTheMonthReached) {
    test::LogCapture log;
    // The current expiration itself cannot be dated: unrolled, logged at ERROR.
    EXPECT_EQ(get_active_contract_month_raw({13}, 8, "third_friday", ymd(2025, 1, 2)), "202513");
    EXPECT_TRUE(log.contains("[ROLLOVER] Failed to calculate LTD: Month must be 1-12, got 13", "ERROR")) << log.dump();
    log.clear();
    // A later month cannot be dated: the roll stops there (logged at DEBUG).
    EXPECT_EQ(get_active_contract_month_raw({3, 14}, 8, "third_friday", ymd(2025, 3, 20)), "202514");
    // The roll to month 14 is made before that month is dated, so the result keeps 202514 and only
    // the next step fails.
    EXPECT_TRUE(log.contains("[ROLLOVER] Stop rolling: Month must be 1-12, got 14", "DEBUG")) << log.dump();
}

TEST(FuturesRollover, InstrumentRoutesPickTheirRule) {
    const auto spx = instrument("SPX");
    // Standalone futures use the index part's own rule and months.
    IbkrContractSpec crude;
    crude.index = IbkrIndexContract{"NYMEX", "FUT", 1000, MONTHLY, 2, "biz_days_before_25th", 10};
    // Both February and March have reached their thresholds by this date, so the call passes over
    // two months; a third-Friday rule would give another answer.
    EXPECT_EQ(get_active_contract_month(instrument("CL"), crude, ymd(2025, 2, 18)), "202504");

    // Paired futures win over a FUT index part and always use the third-Friday rule.
    IbkrContractSpec both = paired_spec(QUARTERLY, 8);
    both.index = IbkrIndexContract{"CME", "FUT", 50, MONTHLY, 3, "month_end", 10};
    // The two dates tell the routes apart. The index part's month_end rule would still give March
    // here, its threshold being March 24, and would give May on April 25.
    EXPECT_EQ(get_active_contract_month(spx, both, ymd(2025, 3, 13)), "202506");
    EXPECT_EQ(get_active_contract_month(spx, both, ymd(2025, 4, 25)), "202506");

    // FUT without months, or no futures at all: logged, the evaluation date's month.
    for (auto months : {std::optional<std::vector<int>>{}, std::optional<std::vector<int>>{std::vector<int>{}}}) {
        IbkrContractSpec lone;
        lone.index = IbkrIndexContract{"CME", "FUT", 50, months, 8, "third_friday", 15};
        test::LogCapture log;
        EXPECT_EQ(get_active_contract_month(instrument("ES"), lone, ymd(2025, 7, 9)), "202507");
        EXPECT_TRUE(log.contains("[ROLLOVER] No rollover config for ES", "ERROR")) << log.dump();
    }
}

}  // namespace
}  // namespace pelko
