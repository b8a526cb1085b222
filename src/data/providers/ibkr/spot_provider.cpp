/*
 * Turns the contract spec into one market-data line and reads prices, volatility and data status
 * off the ticker that line fills. Subscribing builds a contract, qualifies it, requests data and
 * puts the ticker in a shared slot; the getters copy that pointer out first, so a concurrent
 * unsubscribe cannot free the ticker they are reading. An empty slot makes the market-data getters
 * answer absent. Errors thrown while subscribing or cancelling are caught and logged here, so
 * callers see a bool or nothing at all.
 */
#include "data/providers/ibkr/spot_provider.h"

#include <exception>
#include <stdexcept>

#include "contract/feed_contract.h"
#include "data/providers/ibkr/futures_rollover.h"
#include "data/providers/ibkr/tick_values.h"
#include "data/providers/ibkr/tws/tws_client.h"
#include "core/logger.h"

namespace pelko {
namespace {

Logger spot_log() { return get_logger("data.providers.ibkr.spot_provider"); }

constexpr double FIRST_TICKS_WAIT_SECONDS = 1.0;
// Generic tick 106: the underlying's 30-day option-implied volatility.
constexpr const char* IMPLIED_VOL_TICKS = "106";

// Folds an implausible reading into the absent case, so callers need one test to move on to their
// next source.
std::optional<double> plausible(std::optional<double> price) {
    return price && plausible_spot(*price) ? price : std::nullopt;
}

}  // namespace

SpotProvider::SpotProvider(tws::TwsClient* ib, IndexConfig index_config, IbkrIndexContract ibkr_index_spec,
                           DateSource today)
    : _ib(ib), _index_config(std::move(index_config)), _ibkr(std::move(ibkr_index_spec)), _today(std::move(today)) {}

tws::Contract SpotProvider::build_contract() const {
    const std::string& sym = _index_config.symbol();
    // Only futures need a month; an empty date source passes no date on to the rollover helper.
    // Any security type other than FUT or STK ends up as an index.
    if (_ibkr.sec_type == "FUT") {
        const std::string month = get_active_contract_month_raw(
            _ibkr.expiration_months.value_or(std::vector<int>{}), _ibkr.rollover_days_before_expiry, _ibkr.expiry_rule,
            _today ? std::optional<date::year_month_day>(_today()) : std::nullopt);
        // Without a multiplier in the spec, qualification fills it in.
        const std::string multiplier = _ibkr.multiplier ? std::to_string(*_ibkr.multiplier) : std::string();
        return tws::Future(sym, month, _ibkr.exchange, _index_config.currency(), multiplier);
    }
    if (_ibkr.sec_type == "STK") return tws::Stock(sym, _ibkr.exchange, _index_config.currency());
    // An index gets no currency: qualification completes it.
    return tws::Index(sym, _ibkr.exchange);
}

bool SpotProvider::subscribe() {
    auto log = spot_log();
    const std::string& sym = _index_config.symbol();
    try {
        // Thrown inside the try so that a null client takes the same logged false path as a broker
        // error.
        if (_ib == nullptr) throw std::runtime_error("no broker connection");
        tws::Contract contract = build_contract();
        if (_ib->qualifyContracts(contract).empty()) {
            log->error("[SPOT] Contract qualification failed for {} ({} on {}). Check IBKR market data subscriptions.",
                       sym, _ibkr.sec_type, _ibkr.exchange);
            return false;
        }
        // Stored before the wait, so other threads can read ticks as they arrive, and a throw
        // during the wait leaves the line in the slot for unsubscribe to cancel. The wait checks
        // nothing: true does not mean a price has come.
        _ticker.store(_ib->reqMktData(contract, IMPLIED_VOL_TICKS, false, false));
        _ib->sleep(FIRST_TICKS_WAIT_SECONDS);
        log->info("[SPOT] Subscribed to {} spot price (conId={}, localSymbol={})", sym, contract.conId,
                  contract.localSymbol);
        return true;
    } catch (const std::exception& e) {
        log->error("[SPOT] Subscription failed for {}: {}", sym, e.what());
        return false;
    }
}

void SpotProvider::unsubscribe() {
    auto ticker = _ticker.load();
    if (!ticker) return;
    try {
        if (_ib == nullptr) throw std::runtime_error("no broker connection");
        _ib->cancelMktData(ticker->contract());
        spot_log()->info("[SPOT] Unsubscribed from {}", _index_config.symbol());
    } catch (const std::exception& e) {
        // The connection may already be gone: normal at teardown.
        spot_log()->debug("[SPOT] Unsubscribe error (expected): {}", e.what());
    }
    // Sits after the try block so the slot empties on both paths, including a null client.
    _ticker.reset();
}

std::optional<double> SpotProvider::get_price() const {
    auto ticker = _ticker.load();
    if (!ticker) return std::nullopt;
    // An implausible market price does not end the search: the close is still tried, under the
    // same check.
    if (auto price = plausible(delivered_market_price(*ticker))) return price;
    return plausible(delivered_price(ticker->close()));
}

std::optional<double> SpotProvider::refused_price() const {
    auto ticker = _ticker.load();
    // The market reading goes before the close here too, so when both are implausible the market
    // one is reported.
    if (!ticker || get_price()) return std::nullopt;
    if (auto price = delivered_market_price(*ticker)) return price;
    return delivered_price(ticker->close());
}

std::optional<std::string> SpotProvider::local_symbol() const {
    auto ticker = _ticker.load();
    if (!ticker || ticker->contract().localSymbol.empty()) return std::nullopt;
    return ticker->contract().localSymbol;
}

std::optional<double> SpotProvider::get_previous_close() const {
    auto ticker = _ticker.load();
    if (!ticker) return std::nullopt;
    // Unlike the fallback in get_price, this close skips the plausibility check.
    return delivered_price(ticker->close());
}

std::optional<double> SpotProvider::get_implied_volatility() const {
    auto ticker = _ticker.load();
    if (!ticker) return std::nullopt;
    auto iv = delivered_greek(ticker->impliedVolatility());
    // A zero volatility counts as not delivered.
    if (iv && *iv > 0.0) return iv;
    return std::nullopt;
}

std::optional<UtcTime> SpotProvider::get_data_time() const {
    auto ticker = _ticker.load();
    if (!ticker) return std::nullopt;
    return ticker->time();
}

std::optional<int> SpotProvider::get_market_data_type() const {
    auto ticker = _ticker.load();
    if (!ticker) return std::nullopt;
    return ticker->marketDataType();
}

std::optional<bool> SpotProvider::is_delayed() const {
    auto ticker = _ticker.load();
    if (!ticker) return std::nullopt;  // unknown, whatever the explicit flag says
    const auto type = ticker->marketDataType();
    // The flag is only a fallback: a type reported on the ticker overrides it, so type 2 gives
    // false even with the flag set, and type 3 gives true with it clear.
    if (!type) return _using_delayed_data.load();
    const bool delayed = *type >= 3;
    spot_log()->debug("[SPOT] {} marketDataType={} (delayed={})", _index_config.symbol(), *type,
                      delayed ? "True" : "False");
    return delayed;
}

}  // namespace pelko
