/*
 * Works out by calendar arithmetic which contract month, as "YYYYMM", is active on a given day. It
 * starts from the first listed month that is not before the current one, finds that month's last
 * trading day by the named rule, and takes the rollover days off to get a threshold. While today
 * is on or past the threshold it moves to the next listed month. Nothing is kept between calls,
 * and the clock matters only when the caller gives no date.
 */
#include "data/providers/ibkr/futures_rollover.h"

#include <algorithm>
#include <ctime>
#include <exception>

#include <fmt/format.h>

#include "core/logger.h"

namespace pelko {
namespace {

using date::days;
using date::sys_days;
using date::year_month_day;

Logger rollover_log() { return get_logger("data.providers.ibkr.futures_rollover"); }

// Weekday numbered Monday 0 .. Sunday 6.
int weekday_of(const year_month_day& d) { return static_cast<int>(date::weekday(sys_days(d)).iso_encoding()) - 1; }

// Only weekends are excluded; an exchange holiday from Monday to Friday counts as a business day
// in every rule here.
bool is_business_day(const year_month_day& d) { return weekday_of(d) < 5; }

year_month_day back_to_business_day(year_month_day d) {
    while (!is_business_day(d)) d = year_month_day(sys_days(d) - days(1));
    return d;
}

// Must run before an int becomes a date::year, which holds only a short and would not keep a
// larger value.
void check_year(int year) {
    if (year < static_cast<int>(date::year::min()) || year > static_cast<int>(date::year::max()))
        throw std::out_of_range(fmt::format("Year out of range: {}", year));
}

year_month_day checked_date(int year, int month, int day) {
    check_year(year);
    const year_month_day d{date::year(year), date::month(static_cast<unsigned>(month)),
                           date::day(static_cast<unsigned>(day))};
    // Catches days the month lacks. Without it, 31 April would turn into 1 May in the later day
    // arithmetic.
    if (!d.ok()) throw std::out_of_range(fmt::format("Date out of range: {}-{}-{}", year, month, day));
    return d;
}

void check_month(int month) {
    if (month < 1 || month > 12) throw std::invalid_argument(fmt::format("Month must be 1-12, got {}", month));
}

std::string month_text(int year, int month) { return fmt::format("{:04d}{:02d}", year, month); }

std::string date_text(const year_month_day& d) {
    return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                       static_cast<unsigned>(d.day()));
}

// The days taken off are calendar days, weekends included: for March 2025 with 8 days, the third
// Friday, 21 March, gives 13 March.
year_month_day rollover_date(int year, int month, std::string_view rule, int rollover_days) {
    return year_month_day(sys_days(get_last_trading_day(year, month, rule)) - days(rollover_days));
}

}  // namespace

date::year_month_day local_today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return checked_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

date::year_month_day get_third_friday(int year, int month) {
    check_month(month);
    const year_month_day first = checked_date(year, month, 1);
    // Adding 7 keeps the remainder from going negative. 1 March 2025 is a Saturday (5), so (4 - 5
    // + 7) % 7 = 6 days lead to Friday the 7th, and 14 more to the 21st.
    const int to_friday = (4 - weekday_of(first) + 7) % 7;
    return year_month_day(sys_days(first) + days(to_friday + 14));
}

// The start day is neither counted nor checked, and a count of 0 or less returns it unchanged. Two
// steps back from a Monday pass over the weekend and end on Thursday.
date::year_month_day _step_back_business_days(date::year_month_day start, int count) {
    year_month_day d = start;
    while (count > 0) {
        d = year_month_day(sys_days(d) - days(1));
        if (is_business_day(d)) --count;
    }
    return d;
}

std::pair<int, int> _prev_month(int year, int month) {
    if (month == 1) return {year - 1, 12};
    return {year, month - 1};
}

date::year_month_day get_last_trading_day(int year, int month, std::string_view rule) {
    if (rule == "month_end") {
        check_month(month);
        check_year(year);
        const year_month_day last{date::year(year) / date::month(static_cast<unsigned>(month)) / date::last};
        if (!last.ok()) throw std::out_of_range(fmt::format("Date out of range: {}-{}", year, month));
        // For May 2025 the 31st is a Saturday, so counting starts from Friday the 30th and two
        // steps back give Wednesday the 28th.
        return _step_back_business_days(back_to_business_day(last), 2);
    }
    if (rule == "biz_days_before_25th") {
        check_month(month);
        const auto [py, pm] = _prev_month(year, month);
        // The 25th is that of the month before the contract month. For June 2025, 25 May is a
        // Sunday, so it moves to Friday the 23rd and three steps back give Tuesday 20 May.
        return _step_back_business_days(back_to_business_day(checked_date(py, pm, 25)), 3);
    }
    // Any other rule text ends up here without an error, a misspelt one included.
    return get_third_friday(year, month);
}

// Expects the months in ascending order, as the first match wins, and returns month before year,
// the reverse of _prev_month. The day is ignored, so a month whose contract has already expired
// can come back; the caller does the rolling. With {3, 6, 9}, October 2025 gives {3, 2026}.
std::pair<int, int> get_current_expiry_month(const std::vector<int>& expiration_months,
                                             std::optional<date::year_month_day> as_of) {
    if (expiration_months.empty()) throw std::invalid_argument("expiration_months is empty");
    const year_month_day today = as_of.value_or(local_today());
    const int year = static_cast<int>(today.year());
    const int month = static_cast<int>(static_cast<unsigned>(today.month()));
    for (int m : expiration_months) {
        if (m >= month) return {m, year};
    }
    return {expiration_months.front(), year + 1};
}

std::string get_active_contract_month_raw(const std::vector<int>& expiration_months, int rollover_days_before_expiry,
                                          std::string_view expiry_rule, std::optional<date::year_month_day> as_of) {
    const year_month_day today = as_of.value_or(local_today());
    // Stands outside the try blocks, so an empty month list reaches the caller as
    // std::invalid_argument.
    auto [month, year] = get_current_expiry_month(expiration_months, today);

    year_month_day threshold;
    try {
        threshold = rollover_date(year, month, expiry_rule, rollover_days_before_expiry);
    } catch (const std::exception& e) {
        rollover_log()->error("[ROLLOVER] Failed to calculate LTD: {}", e.what());
        return month_text(year, month);
    }

    // One pass through the list at most, whatever the day count: the loop always ends.
    for (std::size_t i = 0; i < expiration_months.size(); ++i) {
        // The threshold day itself already rolls. With quarterly months and 8 days, 12 March 2025
        // still gives "202503" and 13 March gives "202506".
        if (sys_days(today) < sys_days(threshold)) break;
        try {
            const auto pos = static_cast<std::size_t>(
                std::find(expiration_months.begin(), expiration_months.end(), month) - expiration_months.begin());
            const std::size_t next = (pos + 1) % expiration_months.size();
            int next_year = year;
            // Wrapping to the front of the list means the next year: December 2025 is followed by
            // March 2026. A list with one month wraps on each roll.
            if (next == 0) ++next_year;
            month = expiration_months[next];
            year = next_year;
            rollover_log()->debug("[ROLLOVER] Rolled to {}/{} (threshold was {})", month, year, date_text(threshold));
            // Month and year have already moved on, so if this throws, the loop stops and the new
            // month is returned.
            threshold = rollover_date(year, month, expiry_rule, rollover_days_before_expiry);
        } catch (const std::exception& e) {
            rollover_log()->debug("[ROLLOVER] Stop rolling: {}", e.what());
            break;
        }
    }
    return month_text(year, month);
}

std::string get_active_contract_month(const InstrumentConfig& instrument, const IbkrContractSpec& contract_spec,
                                      std::optional<date::year_month_day> as_of) {
    if (contract_spec.futures) {
        // A futures section takes precedence over the index's own settings and uses the third
        // Friday whatever `expiry_rule` the index has.
        return get_active_contract_month_raw(contract_spec.futures->expiration_months,
                                             contract_spec.futures->rollover_days_before_expiry, "third_friday", as_of);
    }
    const auto& index = contract_spec.index;
    if (index.sec_type == "FUT" && index.expiration_months && !index.expiration_months->empty()) {
        return get_active_contract_month_raw(*index.expiration_months, index.rollover_days_before_expiry,
                                             index.expiry_rule, as_of);
    }
    // With no usable month list the result is today's calendar month, so the caller gets a
    // well-formed month and only the log shows that no rule was applied.
    rollover_log()->error("[ROLLOVER] No rollover config for {}", instrument.id());
    const year_month_day today = as_of.value_or(local_today());
    return month_text(static_cast<int>(today.year()), static_cast<int>(static_cast<unsigned>(today.month())));
}

}  // namespace pelko
