#pragma once
// Which expiry a connection streams: the nearest one on the instrument's configured weekdays by
// the exchange's clock (no request), and for futures options the expiry, trading class and
// exchange that TWS lists, never before that date (after the close TWS may still list the day's
// expired contract). Also the usual spacing of a chain's strikes.
//
// Threads: `nearest_expiration_date` and `_infer_strike_step` are pure, any thread.
// `find_fop_expiration` and `_query_fop_chains` make waiting requests of the TWS client and run
// on the thread that owns it, outside its loop callbacks.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/utc_time.h"
#include "data/providers/ibkr/tws/contract.h"
#include "core/market_time.h"

namespace pelko {

namespace tws {
class TwsClient;
}

// TWS may list a future's options under another exchange of the same group.
inline const std::vector<std::string> CME_GROUP = {"CME", "GLOBEX", "CBOT", "ECBOT"};
const std::vector<std::pair<std::string, std::vector<std::string>>>& fop_exchange_fallbacks();

// "YYYYMMDD" of the first configured expiry weekday that trades, from the first live expiry date
// on, within fourteen days; none (after a WARNING) when no such day comes.
std::optional<std::string> nearest_expiration_date(const std::vector<int>& expiration_days, SessionRef session = {},
                                                   Moment now = {}, const WallClock& clock = {});

// The chains of a futures underlying on one exchange (empty: every exchange); never throws.
std::vector<tws::OptionChain> _query_fop_chains(tws::TwsClient& ib, const std::string& symbol,
                                                int underlying_con_id, const std::string& exchange);

// The gap between neighbouring strikes that occurs most often (rounded to 4 decimals; the first
// met wins a tie); none for fewer than 3 strikes or no gap above 0.
std::optional<double> _infer_strike_step(std::vector<double> strikes);

struct FopExpiration {
    std::string expiration;  // "YYYYMMDD", never before `earliest`
    std::string trading_class;
    std::string exchange;
    bool operator==(const FopExpiration&) const = default;
};

// The futures-option expiry to stream; none after a WARNING. Throws std::invalid_argument when
// the probe needs `earliest` as a date and it is none.
std::optional<FopExpiration> find_fop_expiration(tws::TwsClient& ib, const std::string& symbol, int underlying_con_id,
                                                 const std::string& earliest, const std::string& exchange = {},
                                                 const std::string& currency = "USD");

}  // namespace pelko
