/*
 * Holds the latest values of one market-data line in atomics and runs the handlers that follow it.
 * The loop stores values through the setters and then calls notify_update, which walks the handler
 * list by index. Detaching only empties a handler's function; the entry itself is erased once no
 * dispatch runs, so the indexes of a running dispatch stay valid. NaN, NO_TYPE and NO_TIME mark
 * what has not arrived yet, and the readers turn the last two into an empty optional.
 */
#include "data/providers/ibkr/tws/ticker.h"

#include <algorithm>
#include <exception>
#include <string>

#include <fmt/format.h>

#include "core/logger.h"

namespace pelko::tws {

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

void log_handler_failure(const Contract& c, const std::string& what) {
    const std::string line = c.right.empty() ? fmt::format("{} {}", c.secType, c.symbol)
                                             : fmt::format("{} {} {} {} {}", c.secType, c.symbol,
                                                           c.lastTradeDateOrContractMonth, c.strike, c.right);
    get_logger("data.providers.ibkr.tws.wrapper")
        ->error("[TWS] Update handler of the {} line failed: {} (its further failures are not logged)", line, what);
}
}  // namespace

Ticker::Ticker(Contract contract) : _contract(std::move(contract)) {
    for (auto& f : _fields) f.store(NaN, std::memory_order_relaxed);
    for (auto& g : _greeks) g.store(NaN, std::memory_order_relaxed);
}

std::optional<int> Ticker::marketDataType() const {
    const int t = _market_data_type.load(std::memory_order_relaxed);
    if (t == NO_TYPE) return std::nullopt;
    return t;
}

std::optional<UtcTime> Ticker::time() const {
    const std::int64_t us = _time_us.load(std::memory_order_relaxed);
    if (us == NO_TIME) return std::nullopt;
    return UtcTime{us};
}

std::optional<OptionComputation> Ticker::modelGreeks() const {
    // Pairs with the release store in set_model_greeks: a reader that sees the flag also sees at
    // least the first full set. Later sets overwrite the fields in place, so one result may mix
    // two updates.
    if (!_has_greeks.load(std::memory_order_acquire)) return std::nullopt;
    OptionComputation g;
    g.tickAttrib = _greeks_attrib.load(std::memory_order_relaxed);
    g.impliedVol = _greeks[0].load(std::memory_order_relaxed);
    g.delta = _greeks[1].load(std::memory_order_relaxed);
    g.optPrice = _greeks[2].load(std::memory_order_relaxed);
    g.pvDividend = _greeks[3].load(std::memory_order_relaxed);
    g.gamma = _greeks[4].load(std::memory_order_relaxed);
    g.vega = _greeks[5].load(std::memory_order_relaxed);
    g.theta = _greeks[6].load(std::memory_order_relaxed);
    g.undPrice = _greeks[7].load(std::memory_order_relaxed);
    return g;
}

void Ticker::set_model_greeks(const OptionComputation& g) {
    _greeks_attrib.store(g.tickAttrib, std::memory_order_relaxed);
    _greeks[0].store(g.impliedVol, std::memory_order_relaxed);
    _greeks[1].store(g.delta, std::memory_order_relaxed);
    _greeks[2].store(g.optPrice, std::memory_order_relaxed);
    _greeks[3].store(g.pvDividend, std::memory_order_relaxed);
    _greeks[4].store(g.gamma, std::memory_order_relaxed);
    _greeks[5].store(g.vega, std::memory_order_relaxed);
    _greeks[6].store(g.theta, std::memory_order_relaxed);
    _greeks[7].store(g.undPrice, std::memory_order_relaxed);
    // Must stay the last store: raised earlier, it would let another thread read the NaN start
    // values as greeks.
    _has_greeks.store(true, std::memory_order_release);
}

int Ticker::add_update_handler(UpdateHandler handler) {
    const int id = _next_handler_id++;
    _handlers.push_back(Handler{id, std::move(handler), false});
    ++_live_handlers;
    return id;
}

void Ticker::remove_update_handler(int id) {
    for (Handler& h : _handlers) {
        // The test of h.fn keeps a second removal of the same id, made while a dispatch runs, from
        // lowering _live_handlers twice.
        if (h.id == id && h.fn) {
            h.fn = nullptr;  // compacted once no dispatch runs
            --_live_handlers;
        }
    }
    if (_dispatch_depth == 0) {
        std::erase_if(_handlers, [](const Handler& h) { return !h.fn; });
    }
}

void Ticker::notify_update() {
    if (_live_handlers == 0) return;
    // Counts nested dispatches: when a handler calls notify_update itself, the inner call returns
    // with the depth still at 1 and leaves the erasing to the outer one.
    ++_dispatch_depth;
    // Index loop: a handler may attach others (appended, run from the next update on).
    const std::size_t n = _handlers.size();
    for (std::size_t i = 0; i < n && i < _handlers.size(); ++i) {
        if (!_handlers[i].fn) continue;
        // The copy keeps the callable alive while it runs, even if its entry is emptied or an
        // attach reallocates the vector.
        auto fn = _handlers[i].fn;  // a handler may detach itself while it runs
        std::optional<std::string> failure;
        try {
            fn(*this);
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown exception";
        }
        // Index again: the handler may have attached others and moved the vector.
        if (failure && i < _handlers.size() && !_handlers[i].failure_logged) {
            // The flag lives in the entry, so a handler that is detached and attached again gets
            // one more logged failure.
            _handlers[i].failure_logged = true;
            log_handler_failure(_contract, *failure);
        }
    }
    if (--_dispatch_depth == 0) {
        std::erase_if(_handlers, [](const Handler& h) { return !h.fn; });
    }
}

}  // namespace pelko::tws
