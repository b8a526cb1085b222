#pragma once
// The live volatility-index quote of the pre-computed feed, polled from two exchange-delayed
// sources ("doors"): Yahoo Finance (one-minute bars and the chart's own last price) and Cboe's
// delayed-quote document. A poll asks the door that served the last current quote first, answers
// the first current reading, else the latest stale print. The shared VolQuote record carries the
// result to the display side.
//
// Threads: the fetches block on the calling thread; fetch_vol_quote_async runs them on the serial
// fetch executor and calls back there. The door memory is process-wide and guarded. VolQuote is
// written on the fetch thread and read on the GUI thread: its value is one immutable record
// replaced whole, so a reader never pairs a new price with an old print time.

#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <date/date.h>
#include <nlohmann/json.hpp>

#include "core/utc_time.h"
#include "utils/fetch_executor.h"

namespace pelko {

inline constexpr double QUOTE_FRESH_S = 1800.0;  // a print stays current this long in the session
inline constexpr double MAX_FUTURE_S = 86400.0;  // a print time further ahead than this is junk
inline constexpr std::string_view CBOE_QUOTE_PATH = "/api/global/delayed_quotes/quotes/{symbol}.json";
inline constexpr std::string_view DOOR_YAHOO = "Yahoo";
inline constexpr std::string_view DOOR_CBOE = "Cboe";

// One fetch's result: a price in index points and its print time in epoch seconds. A price
// without a time counts as current (an unknown print time is trusted).
struct VolReading {
    std::optional<double> last;
    std::optional<double> as_of;
    bool operator==(const VolReading&) const = default;
};
inline constexpr VolReading NO_READING{};

struct VolQuoteValue {
    double last = std::numeric_limits<double>::quiet_NaN();   // index points; NaN: none yet
    double close = std::numeric_limits<double>::quiet_NaN();  // never written by the poll
    double as_of = std::numeric_limits<double>::quiet_NaN();  // epoch seconds; NaN: unknown
};

struct VolQuoteStatus {
    std::optional<double> as_of;
    bool current = true;
    bool operator==(const VolQuoteStatus&) const = default;
};

class VolQuote final {
public:
    // Every source behind this record is exchange-delayed.
    static constexpr bool delayed = true;

    VolQuote() : _value(std::make_shared<const VolQuoteValue>()) {}

    // The whole current value; read it once per use so its fields belong together.
    std::shared_ptr<const VolQuoteValue> value() const {
        std::lock_guard lock(_lock);
        return _value;
    }
    double last() const { return value()->last; }
    double close() const { return value()->close; }
    double as_of() const { return value()->as_of; }

    // Replaces the price and its print time as one value (NaN for an unknown time).
    void publish(double last, double as_of);

    // {as_of, current} of one read of the value.
    VolQuoteStatus status(std::optional<UtcTime> now = {}, const WallClock& clock = {}) const {
        return status_of(*value(), now, clock);
    }
    static VolQuoteStatus status_of(const VolQuoteValue& value, std::optional<UtcTime> now = {},
                                    const WallClock& clock = {});

private:
    mutable std::mutex _lock;
    std::shared_ptr<const VolQuoteValue> _value;  // guarded by _lock
};

// False only while the US equity session is open and more than QUOTE_FRESH_S have passed since
// the later of the print and today's 09:30 New York; true for an unknown (none or NaN) print time.
bool quote_is_current(std::optional<double> as_of, std::optional<UtcTime> now = {}, const WallClock& clock = {});

// `clock` tells the present where no `now` is given, and the horizon of print times ahead.
VolReading fetch_vol_quote(std::string_view vol_yahoo, std::optional<UtcTime> now = {}, const WallClock& clock = {});
VolReading fetch_vol_quote_yahoo(std::string_view vol_yahoo, const WallClock& clock = {});
VolReading fetch_vol_quote_cboe(std::string_view vol_yahoo, std::optional<UtcTime> now = {},
                                const WallClock& clock = {});

using VolReadingCallback = std::function<void(const VolReading&)>;
// Queues fetch_vol_quote at the time it runs, then `callback(reading)`, on the fetch executor. A
// failure of either is logged at ERROR and the job completes with NO_READING.
FetchFuture<VolReading> fetch_vol_quote_async(std::string vol_yahoo, VolReadingCallback callback,
                                              WallClock clock = {});

// The latest usable (time, price) pair, earlier pairs winning ties; times further than
// MAX_FUTURE_S ahead of the clock are dropped.
using PricePrint = std::pair<nlohmann::ordered_json, nlohmann::ordered_json>;
VolReading _latest_print(const std::vector<PricePrint>& prints, const WallClock& clock = {});

// An ISO-8601 trade time as Cboe writes it, with the date and time of day as written.
struct TradeTime {
    UtcTime instant;
    date::year_month_day written_date;
    std::int64_t written_micros_of_day = 0;
};
// Text with or without fraction and offset; without an offset it is New York wall time.
std::optional<TradeTime> _parse_trade_time(const nlohmann::ordered_json& value);
// Epoch seconds of a Cboe print; none for a date-only stamp of today (printed today, time unknown).
std::optional<double> _cboe_print_time(const nlohmann::ordered_json& value, std::optional<UtcTime> now = {},
                                       const WallClock& clock = {});
// Remembers which door served `vol_yahoo` ("" when only stale prints came), logging each change.
void _note_door(std::string_view vol_yahoo, std::string_view door, const VolReading& reading);

namespace detail {
// The door memory of one symbol (none while absent), and a reset, for tests.
std::optional<std::string> quote_door(std::string_view vol_yahoo);
void clear_quote_doors();
}  // namespace detail

}  // namespace pelko
