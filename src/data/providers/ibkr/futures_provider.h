#pragma once
// The streaming line on the futures contract paired with an index instrument (ES for SPX): the
// latest futures price for the index-to-futures conversion, and whether the line is real-time.
// Its month follows the rollover rules; every price it reports is a delivered one. One provider
// per broker connection; a reconnect builds a new one.
//
// Thread rules: the constructor, subscribe and unsubscribe run on the connection worker's thread,
// which owns the client and its event loop (subscribe runs that loop for 2 s). The getters
// (is_available, get_price, get_market_data_type, is_delayed, contract, ticker) may run on any
// thread: they copy the current line out of a slot and read the ticker's fields one at a time,
// never calling the broker or waiting; a line cancelled meanwhile answers from the old ticker
// or absent.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <date/date.h>

#include "core/instruments.h"
#include "data/provider_protocol.h"
#include "data/providers/ibkr/contract_spec.h"
#include "data/providers/ibkr/shared_slot.h"
#include "data/providers/ibkr/tws/contract.h"
#include "data/providers/ibkr/tws/ticker.h"

namespace pelko {

namespace tws {
class TwsClient;
}

// The instrument has no entry in contracts.json.
class MissingContractSpecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FuturesProvider final : public FuturesDataProvider {
public:
    // Today's date for the rollover rules; empty: the computer's local calendar.
    using DateSource = std::function<date::year_month_day()>;

    // Looks the spec up by instrument id in the process registry (or `registry`); throws
    // MissingContractSpecError when there is none. `ib` is not owned.
    FuturesProvider(tws::TwsClient* ib, InstrumentConfig instrument);
    FuturesProvider(tws::TwsClient* ib, InstrumentConfig instrument, const IbkrContractRegistry& registry,
                    DateSource today = {});

    // The futures root symbol ("ES"); every log line names the futures by it.
    const std::string& symbol() const { return _symbol; }
    const InstrumentConfig& instrument() const { return _instrument; }

    // A fresh, unqualified contract for the active month; none (logged) when it cannot be built.
    std::optional<tws::Contract> get_contract() const;
    // Opens the line, keeps it when the month is unchanged, or rolls it to a new month. False
    // when not connected or when TWS does not know the month's contract (logged; no line).
    bool subscribe();
    // Cancels the line, if any, and forgets contract and ticker.
    void unsubscribe();

    // Last trade, else the market price of the quote, else the bid, else the ask.
    std::optional<double> get_price() const override;
    bool is_available() const override;
    std::optional<int> get_market_data_type() const override;
    std::optional<bool> is_delayed() const;
    // The qualified contract's local symbol ("ESZ6") and month, for the status line.
    std::optional<std::string> get_contract_symbol() const override;
    std::optional<std::string> get_contract_month() const override;

    // The current line's contract as qualification completed it, and its ticker.
    std::shared_ptr<const tws::Contract> contract() const { return _contract.load(); }
    std::shared_ptr<tws::Ticker> ticker() const { return _ticker.load(); }

private:
    tws::TwsClient* _ib;
    InstrumentConfig _instrument;
    std::string _symbol;
    IbkrContractSpecPtr _contract_spec;
    DateSource _today;
    SharedSlot<const tws::Contract> _contract;
    SharedSlot<tws::Ticker> _ticker;
};

}  // namespace pelko
