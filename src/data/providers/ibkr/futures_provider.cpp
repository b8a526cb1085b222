/*
 * Keeps one market data line open on the futures month that the rollover rules choose, and reads
 * prices off its ticker. subscribe builds a fresh contract, drops a line held on another month,
 * lets TWS qualify the new contract, then publishes contract and ticker in two shared slots. The
 * price and status getters work from those slots alone, so they answer absent until a line has
 * been opened and again after unsubscribe. Once the provider is built, standard exceptions met
 * while opening or cancelling a line become log entries and a false or empty result.
 */
#include "data/providers/ibkr/futures_provider.h"

#include <exception>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "data/providers/ibkr/futures_rollover.h"
#include "data/providers/ibkr/tick_values.h"
#include "data/providers/ibkr/tws/tws_client.h"
#include "core/logger.h"

namespace pelko {
namespace {

Logger futures_log() { return get_logger("data.providers.ibkr.futures_provider"); }

constexpr double FIRST_TICKS_WAIT_SECONDS = 2.0;

// The contract month "YYYYMM" of a contract's expiry text. Qualification may replace the month
// we asked for with the full last trading date ("20250321"), which is still the same month.
std::string_view month_of(const std::string& expiry) { return std::string_view(expiry).substr(0, 6); }

std::string futures_symbol(const InstrumentConfig& instrument) {
    // Callers build a provider only for an instrument with paired futures; the index symbol
    // only keeps log lines readable otherwise.
    return instrument.futures() ? instrument.futures()->symbol() : instrument.index().symbol();
}

// Throws while the constructor's initializer list runs, so no provider exists without a spec and
// the methods can dereference `_contract_spec` unchecked.
IbkrContractSpecPtr require_spec(const IbkrContractRegistry& registry, const InstrumentConfig& instrument) {
    auto spec = registry.get(instrument.id());
    if (!spec) {
        throw MissingContractSpecError("No IBKR contract spec for instrument '" + instrument.id() +
                                       "' (missing from " + CONTRACTS_FILE + ")");
    }
    return spec;
}

}  // namespace

FuturesProvider::FuturesProvider(tws::TwsClient* ib, InstrumentConfig instrument)
    : FuturesProvider(ib, std::move(instrument), get_contract_registry()) {}

// `_symbol` and `_contract_spec` are built from the member `_instrument`, since the parameter has
// been moved from by then. Members initialize in declaration order, so `_instrument` must stay
// declared ahead of both.
FuturesProvider::FuturesProvider(tws::TwsClient* ib, InstrumentConfig instrument, const IbkrContractRegistry& registry,
                                 DateSource today)
    : _ib(ib),
      _instrument(std::move(instrument)),
      _symbol(futures_symbol(_instrument)),
      _contract_spec(require_spec(registry, _instrument)),
      _today(std::move(today)) {
    futures_log()->info("[FUTURES] Initialized for {}", _symbol);
}

// Works the month out anew on each call without asking the broker, which is how a later subscribe
// notices that a rollover is due.
std::optional<tws::Contract> FuturesProvider::get_contract() const {
    try {
        const auto& futures = _contract_spec->futures;
        // A spec can exist without a futures section; this throw lands in the catch below and
        // becomes an empty result.
        if (!futures) throw std::runtime_error("no futures section in the contract spec of " + _instrument.id());
        const std::string month = get_active_contract_month(
            _instrument, *_contract_spec, _today ? std::optional<date::year_month_day>(_today()) : std::nullopt);
        tws::Contract contract =
            tws::Future(_symbol, month, futures->exchange, futures->currency, std::to_string(futures->multiplier));
        futures_log()->debug("[FUTURES] {} contract: {} ({})", _symbol, month, futures->exchange);
        return contract;
    } catch (const std::exception& e) {
        futures_log()->error("[FUTURES] Failed to create contract: {}", e.what());
        return std::nullopt;
    }
}

bool FuturesProvider::subscribe() {
    auto log = futures_log();
    if (_ib == nullptr || !_ib->isConnected()) {
        log->warn("[FUTURES] Cannot subscribe {} - not connected", _symbol);
        return false;
    }
    try {
        auto fresh = get_contract();
        if (!fresh) {
            log->error("[FUTURES] Cannot subscribe {} - no contract", _symbol);
            return false;
        }
        const std::string& month = fresh->lastTradeDateOrContractMonth;
        // Only the held side needs cutting to six digits, because the fresh month is always
        // "YYYYMM". A held "20250321" compares as "202503", so a fresh "202506" rolls and a fresh
        // "202503" does not.
        if (auto held = _contract.load(); held && month_of(held->lastTradeDateOrContractMonth) != month) {
            log->info("[FUTURES] {}: Rolling from {} to {}", _symbol, month_of(held->lastTradeDateOrContractMonth), month);
            // Empties both slots even if the cancel fails, so the ticker check below finds nothing
            // and a new line is opened. Until then the getters report no price.
            unsubscribe();
        }
        // The same month keeps its line: no second line, no broker call.
        if (auto ticker = _ticker.load(); ticker && month_of(ticker->contract().lastTradeDateOrContractMonth) == month) {
            // True means the line exists, not that it has delivered a price.
            return true;
        }

        log->info("[FUTURES] Qualifying {} {}...", _symbol, month);
        // Qualification fills in this copy. `month` refers into `fresh`, so it keeps its six
        // digits for the log lines below.
        tws::Contract contract = *fresh;
        _ib->qualifyContracts(contract);
        if (contract.conId == 0) {
            // A line for it would only draw error 200: there is no futures price this time.
            log->warn("[FUTURES] TWS does not know {} {} on {} - no futures line, no futures price", _symbol, month,
                      contract.exchange);
            return false;
        }
        // Readers on other threads share this immutable copy, and one they have already loaded
        // stays valid after the slot is emptied or replaced. If the request on the next line
        // throws, the contract stays held without a ticker, and a later subscribe goes on to
        // request a line again.
        _contract.store(std::make_shared<const tws::Contract>(contract));
        _ticker.store(_ib->reqMktData(contract, "", false, false));

        log->info("[FUTURES] Waiting for {} data...", _symbol);
        // Waits through the client because that runs its event loop, which brings in the first
        // ticks; blocking the thread any other way would leave the ticker empty.
        _ib->sleep(FIRST_TICKS_WAIT_SECONDS);

        // The price only decides which message is logged. A quiet market still leaves the line
        // open and counts as success.
        const auto price = get_price();
        if (price && *price > 0.0) {
            log->info("[FUTURES] Subscribed to {} ({}): {:.2f}", _symbol, month, *price);
        } else {
            const auto ticker = _ticker.load();
            log->warn("[FUTURES] Subscribed to {} but no initial data. Ticker: last={}, bid={}, ask={}", _symbol,
                      ticker ? ticker->last() : std::numeric_limits<double>::quiet_NaN(),
                      ticker ? ticker->bid() : std::numeric_limits<double>::quiet_NaN(),
                      ticker ? ticker->ask() : std::numeric_limits<double>::quiet_NaN());
        }
        return true;
    } catch (const tws::TwsConnectionError&) {
        log->warn("[FUTURES] {} subscription aborted - not connected", _symbol);
        return false;
    } catch (const std::exception& e) {
        log->error("[FUTURES] Failed to subscribe {}: {}", _symbol, e.what());
        return false;
    }
}

void FuturesProvider::unsubscribe() {
    auto ticker = _ticker.load();
    if (!ticker) return;  // a held contract stays
    try {
        // Thrown only to reach the catch below, so that a missing client is logged and the slots
        // are still emptied.
        if (_ib == nullptr) throw std::runtime_error("no broker connection");
        _ib->cancelMktData(ticker->contract());
        futures_log()->info("[FUTURES] Unsubscribed from {}", _symbol);
    } catch (const std::exception& e) {
        futures_log()->error("[FUTURES] Error unsubscribing {}: {}", _symbol, e.what());
    }
    // Reached after a failed cancel too; otherwise subscribe would take the old ticker for a line
    // that is still running and keep it.
    _ticker.reset();
    _contract.reset();
}

std::optional<double> FuturesProvider::get_price() const {
    // The local pointer keeps the ticker alive through all the reads below, even if the worker
    // thread empties the slot meanwhile.
    auto ticker = _ticker.load();
    if (!ticker) return std::nullopt;
    if (auto last = delivered_price(ticker->last())) return last;
    if (auto market = delivered_market_price(*ticker)) return market;
    if (auto bid = delivered_price(ticker->bid())) return bid;
    return delivered_price(ticker->ask());
}

bool FuturesProvider::is_available() const {
    if (!_ticker.load()) return false;
    // get_price loads the slot again, so a line dropped since the check above gives no price here
    // and the answer is false.
    const auto price = get_price();
    return price && *price > 0.0;
}

std::optional<int> FuturesProvider::get_market_data_type() const {
    auto ticker = _ticker.load();
    if (!ticker) return std::nullopt;
    return ticker->marketDataType();
}

// TWS numbers its data types 1 live, 2 frozen, 3 delayed and 4 delayed frozen, so 2 gives false
// and 4 gives true. Without a line the answer is absent rather than false.
std::optional<bool> FuturesProvider::is_delayed() const {
    const auto type = get_market_data_type();
    if (!type) return std::nullopt;
    // From the type alone: tick time stamps are times of receipt, not exchange times.
    const bool delayed = *type >= 3;
    futures_log()->debug("[FUTURES] {} marketDataType={} (delayed={})", _symbol, *type, delayed ? "True" : "False");
    return delayed;
}

std::optional<std::string> FuturesProvider::get_contract_symbol() const {
    auto c = _contract.load();
    if (!c || c->localSymbol.empty()) return std::nullopt;
    return c->localSymbol;
}

// Returns the text as qualification left it, so it may be a full date such as "20250321" rather
// than "202503".
std::optional<std::string> FuturesProvider::get_contract_month() const {
    auto c = _contract.load();
    if (!c || c->lastTradeDateOrContractMonth.empty()) return std::nullopt;
    return c->lastTradeDateOrContractMonth;
}

}  // namespace pelko
