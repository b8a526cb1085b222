#pragma once
// Which futures month is the active contract on a date: the last trading day of a contract
// month is estimated by one of three rules, and the next listed month takes over a fixed number
// of calendar days before it. Months pass on as six-digit text "YYYYMM".
//
// Rules: "third_friday" (equity index futures), "month_end" (the third-to-last business day of
// the month: gold, silver), "biz_days_before_25th" (the third business day before the 25th of
// the month before: crude oil); any other name is the third-Friday rule. Business days are
// Monday to Friday: no exchange holiday is consulted, so every last trading day is an estimate.
//
// Pure functions of their arguments and the date; any thread may call them. Without an
// evaluation date they use today on the computer's local calendar.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <date/date.h>

#include "core/instruments.h"
#include "data/providers/ibkr/contract_spec.h"

namespace pelko {

// The date of the month's third Friday (between the 15th and the 21st). Throws
// std::invalid_argument "Month must be 1-12, got {month}" for a month outside 1..12.
date::year_month_day get_third_friday(int year, int month);

// The date reached by walking back over `count` business days from `start`; the start day never
// counts, and a count of 0 or less returns `start` unchanged (also on a weekend).
date::year_month_day _step_back_business_days(date::year_month_day start, int count);

// (year, month) of the previous calendar month.
std::pair<int, int> _prev_month(int year, int month);

// The estimated last trading day of a contract month by `rule`.
date::year_month_day get_last_trading_day(int year, int month, std::string_view rule = "third_friday");

// (month, year) of the current expiration: the first listed month not before as_of's month, in
// the list's own order, else the first listed month of the next year. Note the order: month
// first. Throws std::invalid_argument for an empty list.
std::pair<int, int> get_current_expiry_month(const std::vector<int>& expiration_months,
                                             std::optional<date::year_month_day> as_of = std::nullopt);

// The active contract month as "YYYYMM": the current expiration, rolled to the next listed month
// from `rollover_days_before_expiry` calendar days before its last trading day on (at most one
// pass through the list). Throws std::invalid_argument for an empty list.
std::string get_active_contract_month_raw(const std::vector<int>& expiration_months, int rollover_days_before_expiry,
                                          std::string_view expiry_rule = "third_friday",
                                          std::optional<date::year_month_day> as_of = std::nullopt);

// The active contract month of an instrument's futures: its paired futures (always the
// third-Friday rule), else a standalone "FUT" underlying with listed months, else (logged) the
// evaluation date's own month. `instrument` serves only to name it in that log line.
std::string get_active_contract_month(const InstrumentConfig& instrument, const IbkrContractSpec& contract_spec,
                                      std::optional<date::year_month_day> as_of = std::nullopt);

// Today on the computer's local calendar.
date::year_month_day local_today();

}  // namespace pelko
