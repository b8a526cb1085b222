#pragma once
// The expirations a connect works with beside the live one: the next expiries of the
// multi-expiration chain, each with the trading class its options are requested under, and, for a
// futures instrument whose month in force has no live option expiry, the next futures month whose
// options still trade.
//
// Index options take their dates from the configured expiry weekdays on the exchange calendar
// (no request). Futures options take dates and classes from TWS's chain definitions, the class
// with the finest strike spacing serving a date; when those give too few dates, one call per
// trading day is qualified as a probe.
//
// Threads: the thread that owns the TWS client (the connection worker), before the hand-off.
// Each request waits for TWS; nothing is kept between calls.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <date/date.h>

#include "core/instruments.h"
#include "data/providers/ibkr/contract_spec.h"
#include "data/providers/ibkr/expiry_discovery.h"

namespace pelko {

namespace tws {
class TwsClient;
}

inline constexpr int WEEKLY_EXPIRATION_COUNT = 5;
// Calendar days after the live expiry that are examined (1 to 14).
inline constexpr int WEEKLY_LOOKAHEAD_DAYS = 14;

// (expiration "YYYYMMDD", trading class), ascending, the live expiry first, at most `count`.
using ExpirationClasses = std::vector<std::pair<std::string, std::string>>;

// "[('20250103', 'SPXW'), ...]", as the log lines show them.
std::string expiration_pairs_text(const ExpirationClasses& pairs);

// Throws for a live expiry that is not a date; chain and probe failures are logged and passed.
ExpirationClasses discover_weekly_expirations(tws::TwsClient& ib, const InstrumentConfig& instrument,
                                              const IbkrContractSpec& spec, const std::string& dte0_expiration,
                                              int fop_con_id, int count = WEEKLY_EXPIRATION_COUNT,
                                              const std::string& dte0_trading_class = {});

// (conId of the futures month chosen, its option expiry), or (0, none). The month in force is the
// rollover's on `as_of` (none: the computer's today). A month in force outside the configured
// cycle gives (0, none); a failing rollover computation throws.
std::pair<int, std::optional<FopExpiration>> try_next_fop_contract_months(
    tws::TwsClient& ib, const InstrumentConfig& instrument, const IbkrContractSpec& spec, const std::string& earliest,
    std::optional<date::year_month_day> as_of = std::nullopt);

}  // namespace pelko
