#pragma once
// Daily references of one instrument from outside services: about six months of daily bars of its
// index (Yahoo Finance) and of its volatility index (completed sessions from Cboe's daily-history
// file, the in-progress day from Yahoo), and the close of the session before the market's today.
// Bar dates are calendar dates in the exchange's time zone. Nothing is kept between calls, and no
// failure reaches the caller: every one is logged and answers the empty record.
//
// Threads: fetch_daily_history blocks on the calling thread (the broker's connection worker calls
// it so); fetch_daily_history_async runs it on the serial fetch executor and calls back there.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <date/date.h>

#include "core/utc_time.h"
#include "utils/fetch_executor.h"
#include "utils/yahoo_chart.h"

namespace pelko {

struct DailyOhlc {
    date::year_month_day date;
    double open = 0.0;  // open, high and low may be NaN; the close never is
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    bool operator==(const DailyOhlc&) const = default;
};

struct DailyHistory {
    std::vector<double> index_daily_closes;                  // index points, oldest first
    std::vector<date::year_month_day> index_daily_dates;     // parallel to the closes
    std::vector<DailyOhlc> index_daily_ohlc;                 // parallel to the closes
    std::vector<double> vol_index_daily_closes;              // decimals (21.96 -> 0.2196)
    std::vector<date::year_month_day> vol_daily_dates;       // parallel to the vol closes
    std::optional<double> previous_close;                    // the session before the market's today

    bool empty() const {
        return index_daily_closes.empty() && index_daily_dates.empty() && index_daily_ohlc.empty() &&
               vol_index_daily_closes.empty() && vol_daily_dates.empty() && !previous_close;
    }
};

// A volatility index's daily closes (decimals) and their dates.
struct VolDailySeries {
    std::vector<double> closes;
    std::vector<date::year_month_day> dates;
};

inline constexpr std::string_view DEFAULT_HISTORY_PERIOD = "6mo";
inline constexpr std::string_view DEFAULT_MARKET_TZ = "America/New_York";
inline constexpr int FALLBACK_LOOKBACK_DAYS = 183;
inline constexpr std::string_view CBOE_HISTORY_PATH = "/api/global/us_indices/daily_prices/{symbol}_History.csv";

using DailyHistoryCallback = std::function<void(const DailyHistory&)>;

// `index_yahoo` empty: the instrument has no Yahoo symbol. `vol_yahoo` empty: no volatility index.
// `clock` tells the present (the market's today, the Cboe fallback look-back).
DailyHistory fetch_daily_history(std::string_view index_yahoo, std::string_view vol_yahoo,
                                 std::string_view period = DEFAULT_HISTORY_PERIOD,
                                 std::string_view market_tz = DEFAULT_MARKET_TZ, const WallClock& clock = {});

// Queues the fetch on the fetch executor, then `callback(record)` there; answers the job's future
// at once. A failure of the callback ends up in the future (nobody reads it).
FetchFuture<DailyHistory> fetch_daily_history_async(std::string index_yahoo, std::string vol_yahoo,
                                                    DailyHistoryCallback callback,
                                                    std::string period = std::string(DEFAULT_HISTORY_PERIOD),
                                                    std::string market_tz = std::string(DEFAULT_MARKET_TZ),
                                                    WallClock clock = {});

// Cboe's completed sessions of the volatility index dated on or after `since`; empty on any failure.
VolDailySeries fetch_vol_daily_cboe(std::string_view vol_yahoo, const date::year_month_day& since);

// Cboe's rows, then every Yahoo row dated after Cboe's last (Cboe's lists must not be empty).
VolDailySeries _merge_vol_series(const VolDailySeries& cboe, const VolDailySeries& yahoo);

// The number in `value` (a number, or decimal text with blanks around it) when finite and above 0.
std::optional<double> _positive_finite(const nlohmann::ordered_json& value);
std::optional<double> _positive_finite(std::string_view text);
std::optional<double> _positive_finite(double value);

// The last weekday before the market's today that is no US exchange holiday.
date::year_month_day _last_completed_session(std::string_view market_tz, const WallClock& clock = {});

// Rebuilds the last completed session from one-minute bars when the daily series lacks it.
void _fill_missing_session(std::string_view index_yahoo, DailyHistory& result, std::string_view market_tz,
                           const WallClock& clock = {});

// The second-to-last close when the last bar is the market's today's, else the last close.
std::optional<double> _resolve_previous_close(const std::vector<double>& closes,
                                              const std::vector<date::year_month_day>& dates,
                                              std::string_view market_tz = DEFAULT_MARKET_TZ,
                                              const WallClock& clock = {});

namespace detail {
// Cboe's daily-history file read into completed sessions on or after `since`: rows whose first
// field is a %m/%d/%Y date and whose fifth field is a positive close; every other row is skipped.
VolDailySeries parse_cboe_history(std::string_view body, const date::year_month_day& since);
// One comma-separated record per call: fields of the record starting at `pos` (double quotes
// group, "" inside quotes is one quote); `pos` moves past the record's line end.
bool next_csv_record(std::string_view text, std::size_t& pos, std::vector<std::string>& fields);
// A number, or decimal text with blanks around it (no boolean, nothing else).
std::optional<double> number_from(const nlohmann::ordered_json& value);
std::optional<double> number_from(std::string_view text);
// Cboe's name of an index: the Yahoo symbol less its leading carets. FetchError for a symbol the
// fetcher refuses or one made of carets only.
std::string cboe_symbol(std::string_view vol_yahoo);
// The market's today in `market_tz`, or the machine's local date when the zone does not resolve.
date::year_month_day market_today(std::string_view market_tz, const WallClock& clock = {});
}  // namespace detail

}  // namespace pelko
