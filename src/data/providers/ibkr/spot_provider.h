#pragma once
// The raw feed's one market-data line on the instrument's underlying: an index, a stock or fund,
// or (standalone futures) the futures month the rollover rules select. It answers the spot
// price, the previous close, the underlying's 30-day implied volatility (generic tick 106), when
// the last update arrived and whether the data is delayed. It never connects, disconnects or
// changes the connection's market-data type.
//
// Thread rules: subscribe and unsubscribe run on the connection worker's thread, which owns the
// client and its event loop (subscribe runs that loop for one second). Every other member may be
// called from any thread: the getters copy the held ticker out of a slot and read its fields one
// at a time; they never run the loop, wait or call the broker, and a line cancelled meanwhile
// answers from the old ticker or absent.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <date/date.h>

#include "core/instruments.h"
#include "core/utc_time.h"
#include "data/providers/ibkr/contract_spec.h"
#include "data/providers/ibkr/shared_slot.h"
#include "data/providers/ibkr/tws/contract.h"
#include "data/providers/ibkr/tws/ticker.h"

namespace pelko {

namespace tws {
class TwsClient;
}

class SpotProvider final {
public:
    // Today's date for the rollover of a futures underlying; empty: the computer's calendar.
    using DateSource = std::function<date::year_month_day()>;

    // Stores them; no broker call. `ib` is not owned and may be null for a provider that is
    // never subscribed (its getters answer absent).
    SpotProvider(tws::TwsClient* ib, IndexConfig index_config, IbkrIndexContract ibkr_index_spec,
                 DateSource today = {});

    // Qualifies the underlying's contract and opens the line; true when it is open. Does not
    // cancel a line already held: callers unsubscribe first.
    bool subscribe();
    // Cancels the line, if any; the provider ends idle even when the cancel fails.
    void unsubscribe();

    // The market price (last within the quote, else the midpoint, else the last trade), else
    // the previous close: a connect before the regular session still gets a price. A reading
    // no instrument trades at (plausible_spot) is refused as a missing one is.
    std::optional<double> get_price() const;
    // The reading get_price refused as implausible, none when it answered or nothing came.
    std::optional<double> refused_price() const;
    // The localSymbol of the line's contract ("SIH6"), none when empty or no line is held.
    std::optional<std::string> local_symbol() const;
    std::optional<double> get_previous_close() const;
    // Decimal per year, only when above 0.
    std::optional<double> get_implied_volatility() const;
    // When the latest update arrived by the client's clock (not an exchange time stamp).
    std::optional<UtcTime> get_data_time() const;
    // As the broker reports it for this line, unchecked.
    std::optional<int> get_market_data_type() const;
    // Market-data type 3 or more; without a reported type the explicit flag; none without a line.
    std::optional<bool> is_delayed() const;

    std::shared_ptr<tws::Ticker> ticker() const { return _ticker.load(); }
    bool using_delayed_data() const { return _using_delayed_data.load(); }
    void set_using_delayed_data(bool value) { _using_delayed_data.store(value); }
    const std::string& symbol() const { return _index_config.symbol(); }

    // The contract subscribe asks for (the futures month for today); throws when the spec's
    // rollover fields cannot give one.
    tws::Contract build_contract() const;

private:
    tws::TwsClient* _ib;
    IndexConfig _index_config;
    IbkrIndexContract _ibkr;
    DateSource _today;
    SharedSlot<tws::Ticker> _ticker;
    std::atomic<bool> _using_delayed_data{false};
};

}  // namespace pelko
