#pragma once
// The records our TWS socket client speaks in: contracts, their details, option-chain parameters,
// historical bars and model greeks, plus the placeholder numbers TWS puts in fields it has no
// value for. Plain values; no thread rules of their own.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <date/date.h>

#include "core/utc_time.h"

namespace pelko::tws {

// TWS's "no value" integer; every size at or above it is a placeholder, not a reading.
inline constexpr std::int64_t UNSET_INTEGER = 2147483647;
// TWS's "no value" double: the largest finite double.
inline constexpr double UNSET_DOUBLE = std::numeric_limits<double>::max();

// One instrument as TWS identifies it. `conId` is 0 until qualification fills it in.
struct Contract {
    int conId = 0;
    std::string symbol;
    std::string secType;                       // "IND", "STK", "FUT", "OPT", "FOP"
    std::string lastTradeDateOrContractMonth;  // "YYYYMMDD" or "YYYYMM"
    double strike = 0.0;
    std::string right;                         // "C", "P" or empty
    std::string multiplier;                    // decimal text ("50", "100")
    std::string exchange;
    std::string primaryExchange;
    std::string currency;
    std::string localSymbol;
    std::string tradingClass;
    bool includeExpired = false;
};

// The same contract: its id when both carry one, else every identifying field.
bool same_contract(const Contract& a, const Contract& b);

// Contract kinds, built locally; nothing is sent.
struct Index final : Contract {
    Index(std::string symbol, std::string exchange, std::string currency = {});
};
struct Stock final : Contract {
    Stock(std::string symbol, std::string exchange, std::string currency);
};
struct Future final : Contract {
    Future(std::string symbol, std::string lastTradeDateOrContractMonth, std::string exchange,
           std::string currency, std::string multiplier = {});
};
struct Option final : Contract {
    Option(std::string symbol, std::string lastTradeDateOrContractMonth, double strike, std::string right,
           std::string exchange, std::string currency = "USD", std::string multiplier = {},
           std::string tradingClass = {});
};
struct FuturesOption final : Contract {
    FuturesOption(std::string symbol, std::string lastTradeDateOrContractMonth, double strike, std::string right,
                  std::string exchange, std::string currency = "USD", std::string multiplier = {},
                  std::string tradingClass = {});
};

// What a contract-details reply says beyond the contract itself (the fields this program reads).
struct ContractDetails {
    Contract contract;
    std::string lastTradeTime;  // the part after the date when TWS sends "YYYYMMDD HH:MM[...]"
    std::string marketName;
    double minTick = 0.0;
    int priceMagnifier = 0;
    int underConId = 0;
    std::string longName;
    std::string contractMonth;
    std::string timeZoneId;
    std::string tradingHours;
    std::string liquidHours;
    std::string underSymbol;
    std::string underSecType;
    std::string realExpirationDate;
};

// One exchange's option-chain parameters for an underlying.
struct OptionChain {
    std::string exchange;
    int underlyingConId = 0;
    std::string tradingClass;
    std::string multiplier;
    std::vector<std::string> expirations;  // "YYYYMMDD", as TWS listed them
    std::vector<double> strikes;           // in the order TWS listed them
};

// Greeks TWS computed for an option line. A value TWS marks "not computed" is NaN here, except
// theta and vega, which keep TWS's -2 (callers filter them with their own marker).
struct OptionComputation {
    int tickAttrib = 0;  // 0 return-based, 1 price-based
    double impliedVol = std::numeric_limits<double>::quiet_NaN();
    double delta = std::numeric_limits<double>::quiet_NaN();
    double optPrice = std::numeric_limits<double>::quiet_NaN();
    double pvDividend = std::numeric_limits<double>::quiet_NaN();
    double gamma = std::numeric_limits<double>::quiet_NaN();
    double vega = std::numeric_limits<double>::quiet_NaN();
    double theta = std::numeric_limits<double>::quiet_NaN();
    double undPrice = std::numeric_limits<double>::quiet_NaN();
};

// One historical bar. A daily bar carries its calendar date; an intraday bar its start as an
// instant, read from epoch seconds (format 2) or from the wall time and the zone TWS appended
// (format 1). An intraday text without a zone, or with one the zone database does not know,
// leaves `time` empty: the reader decides, the client never guesses a zone.
struct BarData {
    std::string date;                  // as TWS sent it
    bool daily = false;
    date::year_month_day day{};        // daily bars
    std::optional<UtcTime> time;       // intraday bars
    std::string timeZone;              // the zone TWS named for a format-1 intraday bar
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    double volume = 0.0;               // NaN when TWS sent none
    double wap = 0.0;
    int barCount = 0;
};

}  // namespace pelko::tws
