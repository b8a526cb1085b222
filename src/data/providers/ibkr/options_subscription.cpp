/*
 * Keeps a window of live option lines around spot, a call and a put per strike, and turns them
 * into the strike table of each frame. `subscribe` opens the window and records centre and
 * expiration, which later rolls need. `get_current_data` then rolls the window if spot has moved
 * far enough, passes live open interest to the store, and joins the streamed strikes with the
 * store's ladder. `_tickers_lock` guards the line table, `_state_lock` the expiration, trading
 * class and thread poster, `_volume_lock` the remembered volumes; the centre is read and written
 * without a lock.
 */
#include "data/providers/ibkr/options_subscription.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "data/providers/ibkr/expiry_discovery.h"
#include "data/providers/ibkr/strike_window.h"
#include "data/providers/ibkr/tick_values.h"
#include "core/literal.h"
#include "core/logger.h"

namespace pelko {

namespace {

Logger options_log() { return get_logger("data.providers.ibkr.options_subscription"); }

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Marks "no centre yet". NaN equals nothing, itself included, so the centre has to be tested with
// `std::isnan`, not with `==`.
constexpr double NO_CENTER = std::numeric_limits<double>::quiet_NaN();

// Puts a comma wherever the number of digits still to write is a multiple of three: 1234567 has 7
// digits, so commas go in before positions 1 and 4, giving 1,234,567. The sign is added last so
// that it does not count as a digit.
std::string grouped(double total) {
    std::string digits = fmt::format("{:.0f}", std::abs(total));
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return total < 0 ? "-" + out : out;
}

// A missing ticker and a ticker without model greeks read the same: no value.
std::optional<tws::OptionComputation> greeks_of(const tws::Ticker* t) {
    return t ? t->modelGreeks() : std::nullopt;
}

// A greek that was not delivered becomes 0.0 here, so in the frame it cannot be told from a true
// zero. Quotes are treated differently: they become NaN.
double greek_or_zero(const std::optional<tws::OptionComputation>& g, double tws::OptionComputation::*field) {
    if (!g) return 0.0;
    return delivered_greek(TickValue{(*g).*field}).value_or(0.0);
}

struct Greeks {
    double call_gamma, put_gamma, call_iv, put_iv, call_delta, put_delta;
};
Greeks _extract_greeks(const tws::Ticker* call, const tws::Ticker* put) {
    const auto c = greeks_of(call), p = greeks_of(put);
    using OC = tws::OptionComputation;
    // Filled by position, so this order must follow the field order of `Greeks`; a swap would
    // compile and silently exchange call and put values.
    return {greek_or_zero(c, &OC::gamma),      greek_or_zero(p, &OC::gamma), greek_or_zero(c, &OC::impliedVol),
            greek_or_zero(p, &OC::impliedVol), greek_or_zero(c, &OC::delta), greek_or_zero(p, &OC::delta)};
}

// Unlike the greeks, an undelivered size stays NaN, so a reader of the frame can tell it from a
// delivered 0.
double size_or_nan(const tws::Ticker* t, tws::TickerField f) {
    return t ? delivered_size(TickValue{t->get(f)}).value_or(NaN) : NaN;
}
double price_or_nan(const tws::Ticker* t, tws::TickerField f) {
    return t ? delivered_price(TickValue{t->get(f)}).value_or(NaN) : NaN;
}

}  // namespace

// The last initialisers read the members `_options_config` and `_ibkr`, because the parameters
// have been moved from by then. This relies on the class declaring those two members before the
// ones computed from them, since members are initialised in declaration order.
OptionsSubscriptionManager::OptionsSubscriptionManager(tws::TwsClient& ib, OptionsConfig options_config,
                                                       IbkrOptionsContract ibkr_options_spec,
                                                       std::shared_ptr<OIManager> oi_manager,
                                                       OptionsSubscriptionArgs args)
    : _ib(ib),
      _options_config(std::move(options_config)),
      _ibkr(std::move(ibkr_options_spec)),
      _oi_manager(std::move(oi_manager)),
      _max_data_lines(args.max_data_lines),
      _currency(std::move(args.currency)),
      _is_fop(args.is_fop),
      _fop_exchange(std::move(args.fop_exchange)),
      _underlying_con_id(args.underlying_con_id),
      _underlying_sec_type(std::move(args.underlying_sec_type)),
      _timing(args.timing),
      _clock(args.clock ? std::move(args.clock) : system_monotonic_clock()),
      _request_line(std::move(args.request_line)),
      _current_center(NO_CENTER),
      _strike_step(_options_config.strike_step()),
      _oi_range(_ibkr.oi_range),
      _reserved_lines(args.reserved_lines),
      _strike_range(calculate_subscription_range(args.max_data_lines, _options_config.strike_step(),
                                                 args.reserved_lines, _ibkr.subscription_range)) {}

// Lines for both the connect-time window and the rolls are opened here, so an injected
// `_request_line` replaces the direct request on both paths. The two false flags ask for a
// continuing stream, not a snapshot.
std::shared_ptr<tws::Ticker> OptionsSubscriptionManager::request_live_line(const tws::Contract& contract) {
    if (_request_line) return _request_line(_ib, contract);
    return _ib.reqMktData(contract, LIVE_OPTION_TICKS, false, false);
}

// --- model ---------------------------------------------------------------------------------

std::vector<double> OptionsSubscriptionManager::window_strikes(double spot_price) const {
    // A NaN or infinite spot would spread into both window edges. `subscribe` catches this
    // exception and returns false.
    if (!std::isfinite(spot_price)) throw std::invalid_argument(fmt::format("spot price {} is not a number", literal(spot_price)));
    // Each edge is rounded to the strike grid on its own. With spot 5003, range 50 and step 5, the
    // low edge is 4953 / 5 = 990.6, rounded to 991, so 4955; the high edge is 5053 / 5 = 1010.6,
    // rounded to 1011, so 5055.
    const double lowest = std::nearbyint((spot_price - _strike_range) / _strike_step) * _strike_step;
    const double highest = std::nearbyint((spot_price + _strike_range) / _strike_step) * _strike_step;
    // The namespace is spelled out because the member `_strike_range`, the half width of the
    // window, hides the free function of the same name inside the class.
    return pelko::_strike_range(lowest, highest, _strike_step);
}

// The call comes first and the put second. The flat contract list in `subscribe` and the ticker
// pairs in the line table depend on that order. The two contracts differ in their right alone.
std::pair<tws::Contract, tws::Contract> OptionsSubscriptionManager::_make_option_pair(
    const std::string& symbol, const std::string& expiration, double strike, int multiplier,
    const std::string& trading_class) const {
    const std::string mult = std::to_string(multiplier);
    if (_is_fop) {
        return {tws::FuturesOption(symbol, expiration, strike, "C", _fop_exchange, _currency, mult, trading_class),
                tws::FuturesOption(symbol, expiration, strike, "P", _fop_exchange, _currency, mult, trading_class)};
    }
    return {tws::Option(symbol, expiration, strike, "C", _ibkr.exchange, _currency, mult, trading_class),
            tws::Option(symbol, expiration, strike, "P", _ibkr.exchange, _currency, mult, trading_class)};
}

// A futures option uses the class recorded by `subscribe`, falling back to the configured one when
// none was given; other options use the configured one. It takes `_state_lock` itself, so
// `subscribe` calls it after closing its own lock scope.
std::string OptionsSubscriptionManager::_resolve_trading_class() const {
    std::lock_guard lock(_state_lock);
    if (_is_fop && _fop_trading_class && !_fop_trading_class->empty()) return *_fop_trading_class;
    return _ibkr.trading_class;
}

// The copy shares the ticker objects, so the set of strikes is frozen while the values inside the
// tickers go on changing with the feed.
OptionsSubscriptionManager::LineTable OptionsSubscriptionManager::subscribed_tickers() const {
    std::lock_guard lock(_tickers_lock);
    return _subscribed_tickers;
}

std::set<double> OptionsSubscriptionManager::subscribed_strikes() const {
    std::lock_guard lock(_tickers_lock);
    std::set<double> out;
    for (const auto& [strike, pair] : _subscribed_tickers) out.insert(strike);
    return out;
}

std::optional<std::string> OptionsSubscriptionManager::current_expiration() const {
    std::lock_guard lock(_state_lock);
    return _current_expiration;
}

// The centre is loaded once, so the value tested for NaN is the value returned even if a roll
// stores a new one meanwhile.
std::optional<double> OptionsSubscriptionManager::current_center() const {
    const double c = _current_center.load();
    return std::isnan(c) ? std::nullopt : std::optional<double>(c);
}

// --- connect-time subscription ------------------------------------------------------------------

bool OptionsSubscriptionManager::subscribe(double spot_price, const std::optional<std::string>& expiration,
                                           const std::optional<std::string>& trading_class) {
    try {
        // NaN passes this test, since comparing it with 0 is false; `window_strikes` then rejects
        // it and the catch at the end turns that into false.
        if (spot_price <= 0) {
            options_log()->error("[OPTIONS] Invalid spot price: {}", literal(spot_price));
            return false;
        }
        if (!expiration || expiration->empty()) {
            options_log()->error("[OPTIONS] No expiration to subscribe");
            return false;
        }
        // Recorded before `_resolve_trading_class` runs below, so this connect already uses it. A
        // call without a class leaves the earlier one in place.
        if (_is_fop && trading_class && !trading_class->empty()) {
            std::lock_guard lock(_state_lock);
            _fop_trading_class = trading_class;
        }
        const std::string& symbol = _options_config.underlying_symbol();
        const int multiplier = _options_config.multiplier();
        const std::string tc = _resolve_trading_class();
        const std::vector<double> strikes = window_strikes(spot_price);
        // The log line that follows reads the first and last strike, which an empty list does not
        // have.
        if (strikes.empty()) throw std::runtime_error("the window holds no strike");
        options_log()->info("[{}] Subscription Window: {} to {} (\u00b1{} pts)", symbol, literal(strikes.front()),
                            literal(strikes.back()), literal(_strike_range));
        _current_center.store(spot_price);
        {
            std::lock_guard lock(_tickers_lock);
            // Open lines are left as they are and the call counts as a success. A new window at
            // connect needs `unsubscribe_all` first, which empties the table.
            if (!_subscribed_tickers.empty()) {
                options_log()->info("[OPTIONS] Already subscribed to options chain");
                return true;
            }
        }
        options_log()->info("[OPTIONS] Subscribing to {} {} strikes (tc={}, exp={})", strikes.size(), symbol, tc,
                            *expiration);

        // This lookup serves the log alone: it compares the chain's strike step with the
        // configured one and changes neither the step nor the window. A failure therefore ends in
        // a warning and the subscription goes on.
        if (!_is_fop && _underlying_con_id > 0) {
            try {
                const std::vector<tws::OptionChain> chains =
                    _ib.reqSecDefOptParams(symbol, "", _underlying_sec_type, _underlying_con_id);
                for (const tws::OptionChain& c : chains) {
                    // The first chain that matches both the trading class and the expiration
                    // decides; the loop stops there, whether or not a step could be inferred.
                    if (c.tradingClass != tc) continue;
                    if (std::find(c.expirations.begin(), c.expirations.end(), *expiration) == c.expirations.end()) continue;
                    const std::optional<double> chain_step = _infer_strike_step(c.strikes);
                    if (chain_step && *chain_step != 0 && *chain_step != _strike_step) {
                        options_log()->info("[OPTIONS] OPT chain step={} (config={}, keeping config) tc={}, {} strikes",
                                            literal(*chain_step), literal(_strike_step), c.tradingClass, c.strikes.size());
                    }
                    break;
                }
                if (chains.empty()) {
                    options_log()->warn("[OPTIONS] reqSecDefOptParams returned empty for {} {} conId={}", symbol,
                                        _underlying_sec_type, _underlying_con_id);
                }
            } catch (const std::exception& e) {
                options_log()->warn("[OPTIONS] Chain discovery failed: {}", e.what());
            }
        }

        // Flat list with each strike's call directly followed by its put; `index` holds the
        // position of the call. If no creation fails, the third strike has its call at 4 and its
        // put at 5.
        std::vector<tws::Contract> contracts;
        std::vector<std::pair<double, std::size_t>> index;
        for (double strike : strikes) {
            try {
                // The pair is built before anything is pushed, so a strike that fails here leaves
                // no lone call to shift the positions after it.
                auto [call, put] = _make_option_pair(symbol, *expiration, strike, multiplier, tc);
                contracts.push_back(std::move(call));
                contracts.push_back(std::move(put));
                index.emplace_back(strike, contracts.size() - 2);
            } catch (const std::exception& e) {
                options_log()->warn("[OPTIONS] Strike {} creation failed: {}", literal(strike), e.what());
            }
        }
        const std::size_t total = contracts.size();
        if (total > 0) {
            const tws::Contract& c = contracts.front();
            options_log()->info(
                "[OPTIONS] Sample contract: symbol={} exp={} strike={} right={} exchange={} currency={} mult={} tc={} "
                "secType={}",
                c.symbol, c.lastTradeDateOrContractMonth, literal(c.strike), c.right, c.exchange, c.currency,
                c.multiplier, c.tradingClass, c.secType);
        }
        options_log()->info("[OPTIONS] Qualifying {} contracts in batch...", total);
        // Qualifying fills in `conId` on the contracts themselves, and the filter below reads it.
        // When the batch throws, each contract is tried alone so that one bad contract does not
        // cost the others their ids.
        try {
            _ib.qualifyContracts(contracts);
        } catch (const std::exception& e) {
            options_log()->error("[OPTIONS] Batch qualification failed: {}", e.what());
            for (tws::Contract& c : contracts) {
                try {
                    _ib.qualifyContracts(c);
                } catch (const std::exception&) {
                    // That contract stays without an id and its strike is dropped below.
                }
            }
        }

        std::vector<tws::Contract> kept_contracts;
        std::vector<std::pair<double, std::size_t>> kept_index;
        // A strike survives only with both ids. Positions are counted anew because the kept list
        // is shorter: with calls at 0, 2 and 4 and the middle strike dropped, the last strike's
        // call moves from 4 to 2.
        for (const auto& [strike, i] : index) {
            if (contracts[i].conId != 0 && contracts[i + 1].conId != 0) {
                kept_index.emplace_back(strike, kept_contracts.size());
                kept_contracts.push_back(contracts[i]);
                kept_contracts.push_back(contracts[i + 1]);
            }
        }
        const std::size_t kept = kept_contracts.size();
        // Both figures count contracts, and strikes are dropped in pairs, so one contract without
        // an id adds 2 to the difference.
        if (total > kept) {
            options_log()->warn("[OPTIONS] Qualification: {}/{} contracts qualified ({} failed \u2014 conId=0)", kept, total,
                                total - kept);
        } else {
            options_log()->info("[OPTIONS] All {} contracts qualified", total);
        }
        _subscribe_to_strikes(kept_contracts, kept_index);
        {
            // Set once the lines have been requested. Rolls build their contracts for this
            // expiration, and live open interest is handed to the store under it.
            std::lock_guard lock(_state_lock);
            _current_expiration = expiration;
        }
        std::size_t streamed = 0;
        {
            // This can be lower than the number of qualified strikes, because a strike whose line
            // request failed is logged and left out of the table.
            std::lock_guard lock(_tickers_lock);
            streamed = _subscribed_tickers.size();
        }
        options_log()->info("[OPTIONS] Volume streaming started ({} strikes)", streamed);
        return true;
    } catch (const std::exception& e) {
        options_log()->error("[OPTIONS] Subscription error: {}", e.what());
        return false;
    }
}

// --- lines ---------------------------------------------------------------------------------------

void OptionsSubscriptionManager::_subscribe_to_strikes(
    const std::vector<tws::Contract>& contracts, const std::vector<std::pair<double, std::size_t>>& strike_to_contract_index) {
    const std::size_t total = strike_to_contract_index.size();
    std::size_t count = 0;
    // Each strike stands alone: an error is logged and the loop goes on to the next.
    // `_tickers_lock` is taken just for the append, not during the requests, so a reader may see
    // the table while it is still growing.
    for (const auto& [strike, i] : strike_to_contract_index) {
        try {
            // Checking the put's position covers the call's as well, which is one lower.
            if (i + 1 >= contracts.size()) {
                throw std::out_of_range(fmt::format("contract position {} outside the list of {}", i + 1, contracts.size()));
            }
            TickerPtr call = request_live_line(contracts[i]);
            TickerPtr put;
            try {
                put = request_live_line(contracts[i + 1]);
            } catch (...) {
                // A call line without its put would never be cancelled: close it at once.
                try {
                    // An error while cancelling is swallowed so that the put's original error is
                    // the one rethrown and logged for this strike.
                    _ib.cancelMktData(contracts[i]);
                } catch (const std::exception&) {
                }
                throw;
            }
            {
                std::lock_guard lock(_tickers_lock);
                // The row is added after both requests have returned, so readers do not meet a
                // strike with just its call requested.
                _subscribed_tickers.emplace_back(strike, TickerPair{std::move(call), std::move(put)});
            }
            ++count;
            if (count % 10 == 0) options_log()->debug("[OPTIONS] Progress: {}/{}", count, total);
        } catch (const std::exception& e) {
            options_log()->warn("[OPTIONS] Strike {} subscription failed: {}", literal(strike), e.what());
        }
    }
}

// Cancels from a copy so that the lock is not held during the client calls, then empties the
// table. Each cancel has its own catch, so one failure does not leave the remaining lines open.
void OptionsSubscriptionManager::_cancel_all_subscriptions() {
    LineTable copy;
    {
        std::lock_guard lock(_tickers_lock);
        if (_subscribed_tickers.empty()) return;
        copy = _subscribed_tickers;
    }
    options_log()->info("[OPTIONS] Cancelling {} subscriptions...", copy.size());
    for (const auto& [strike, pair] : copy) {
        if (pair.first) {
            try {
                _ib.cancelMktData(pair.first->contract());
            } catch (const std::exception& e) {
                options_log()->debug("[OPTIONS] Cancel call error: {}", e.what());
            }
        }
        if (pair.second) {
            try {
                _ib.cancelMktData(pair.second->contract());
            } catch (const std::exception& e) {
                options_log()->debug("[OPTIONS] Cancel put error: {}", e.what());
            }
        }
    }
    {
        std::lock_guard lock(_tickers_lock);
        _subscribed_tickers.clear();
    }
    // Remembered volumes are keyed by strike and right, without the expiration. Kept, they would
    // show up as the volume of the same strike after subscribing to another expiration.
    std::lock_guard lock(_volume_lock);
    _last_volume.clear();
}

void OptionsSubscriptionManager::unsubscribe_all() { _cancel_all_subscriptions(); }

// --- rolling window ------------------------------------------------------------------------------

void OptionsSubscriptionManager::set_ib_thread(tws::LoopPoster post) {
    // With a poster set, rolls triggered by a frame are handed to it; with an empty one they run
    // directly on the thread that asked for the frame.
    std::lock_guard lock(_state_lock);
    _ib_thread_call = std::move(post);
}

bool OptionsSubscriptionManager::auto_recenter_if_needed(double current_spot) {
    const double center = _current_center.load();
    // Without a centre there is nothing to measure from; this is the state before the first
    // `subscribe`.
    if (std::isnan(center) || center == 0) return false;
    const double distance = std::abs(current_spot - center);
    // The larger of five strikes and 0.5% of spot. With step 5, spot 6000 gives max(25, 30) = 30
    // points, while spot 4000 gives max(25, 20) = 25. A move of exactly the threshold already
    // rolls.
    const double threshold = std::max(5 * _strike_step, 0.005 * current_spot);
    if (distance < threshold) return false;
    tws::LoopPoster post;
    {
        // The poster is copied out and called after the lock is released, because the roll it
        // leads to takes `_state_lock` again for the trading class and expiration.
        std::lock_guard lock(_state_lock);
        post = _ib_thread_call;
    }
    if (!post) return _update_rolling_window(current_spot);
    // Frames that follow measure from the new centre, so one crossing posts one move.
    _current_center.store(current_spot);
    try {
        // A posted task may run after this object is gone, so it holds a weak reference and then
        // does nothing. The reference is already expired when no `shared_ptr` owns the object; in
        // that case the task captures `this`, and the owner must keep the object alive until it
        // has run.
        std::weak_ptr<OptionsSubscriptionManager> weak = weak_from_this();
        if (weak.expired()) {
            post([this, current_spot] { _update_rolling_window(current_spot); });
        } else {
            post([weak, current_spot] {
                if (auto self = weak.lock()) self->_update_rolling_window(current_spot);
            });
        }
    } catch (const std::runtime_error& e) {
        options_log()->debug("[ROLLING] Window shift dropped: {}", e.what());
        return false;
    }
    // True here means the move was posted, not that it has been carried out. On the direct path
    // above, the result says whether the window really changed.
    return true;
}

bool OptionsSubscriptionManager::_update_rolling_window(double new_center_spot) {
    try {
        // The edges must be computed exactly as in `window_strikes`, otherwise a roll would swap
        // strikes though spot had not moved. With half 50 and step 5, going from 5000 to 5030
        // turns the edges 4950 and 5050 into 4980 and 5080.
        const double half = _strike_range, step = _strike_step;
        const double lo = std::nearbyint((new_center_spot - half) / step) * step;
        const double hi = std::nearbyint((new_center_spot + half) / step) * step;
        const std::vector<double> target_list = pelko::_strike_range(lo, hi, step);
        const std::set<double> target(target_list.begin(), target_list.end());
        std::set<double> current;
        {
            std::lock_guard lock(_tickers_lock);
            for (const auto& [strike, pair] : _subscribed_tickers) current.insert(strike);
        }
        // The differences compare doubles exactly. That works because the strikes in the table
        // came out of the same rounding and the same range function as the target.
        std::set<double> to_remove, to_add;
        std::set_difference(current.begin(), current.end(), target.begin(), target.end(),
                            std::inserter(to_remove, to_remove.end()));
        std::set_difference(target.begin(), target.end(), current.begin(), current.end(),
                            std::inserter(to_add, to_add.end()));
        // Spot may have moved without changing any strike; the centre is then not stored here.
        if (to_remove.empty() && to_add.empty()) return false;
        options_log()->info("[ROLLING] Price moved ~{:.0f}pts (~5 strikes). Shift: -{} / +{} strikes", 5 * step,
                            to_remove.size(), to_add.size());
        {
            // Old lines are closed before new ones are opened, so the number of lines in use does
            // not first climb above the window's own. Readers of the table wait until the removals
            // are done.
            std::lock_guard lock(_tickers_lock);
            for (double strike : to_remove) {
                const auto it = std::find_if(_subscribed_tickers.begin(), _subscribed_tickers.end(),
                                             [&](const auto& row) { return row.first == strike; });
                // The lock was released after `current` was read, so the row may have gone in the
                // meantime.
                if (it == _subscribed_tickers.end()) continue;
                const TickerPair pair = it->second;
                if (pair.first) _ib.cancelMktData(pair.first->contract());
                if (pair.second) _ib.cancelMktData(pair.second->contract());
                _subscribed_tickers.erase(it);
            }
        }
        if (!to_add.empty()) _add_new_strikes(to_add);
        // Needed for the direct path, where the centre has not been moved yet; on the posted path
        // `auto_recenter_if_needed` stored the same value beforehand.
        _current_center.store(new_center_spot);
        return true;
    } catch (const std::exception& e) {
        options_log()->error("[ROLLING] Error: {}", e.what());
        return false;
    }
}

// Contracts are built before `_tickers_lock` is taken, so a strike that cannot be built is skipped
// without affecting the others. New rows go to the end of the table, which is therefore not sorted
// by strike after a roll.
void OptionsSubscriptionManager::_add_new_strikes(const std::set<double>& strikes_to_add) {
    const std::string& symbol = _options_config.underlying_symbol();
    const int multiplier = _options_config.multiplier();
    const std::string tc = _resolve_trading_class();
    const std::optional<std::string> expiration = current_expiration();
    std::vector<std::pair<double, std::pair<tws::Contract, tws::Contract>>> built;
    for (double strike : strikes_to_add) {
        try {
            // Thrown for each strike when nothing was subscribed, so `built` stays empty and no
            // line is requested.
            if (!expiration) throw std::runtime_error("no streamed expiration");
            built.emplace_back(strike, _make_option_pair(symbol, *expiration, strike, multiplier, tc));
        } catch (const std::exception& e) {
            options_log()->debug("[ROLLING] Failed to create contract for strike {}: {}", literal(strike), e.what());
        }
    }
    if (built.empty()) return;
    {
        // Held across the requests: a reader sees the table either before the additions or with
        // the whole batch that was requested.
        std::lock_guard lock(_tickers_lock);
        for (const auto& [strike, pair] : built) {
            TickerPtr call = request_live_line(pair.first);
            TickerPtr put = request_live_line(pair.second);
            _subscribed_tickers.emplace_back(strike, TickerPair{std::move(call), std::move(put)});
        }
    }
    options_log()->info("[ROLLING] Subscribed to {} new strikes", built.size());
}

// --- the options frame ---------------------------------------------------------------------------

double OptionsSubscriptionManager::_volume(double strike, const std::string& right, const tws::Ticker* ticker) {
    // A delivered volume is remembered and returned; otherwise the last delivered one stands in,
    // or 0.0 if there was none. So 120 followed by a missing reading still gives 120, and the
    // volume does not drop out of the frame between ticks.
    const double raw = ticker ? ticker->volume() : NaN;
    const std::optional<double> delivered = delivered_size(TickValue{raw});
    const auto key = std::pair{strike, right};
    std::lock_guard lock(_volume_lock);
    if (delivered) {
        _last_volume[key] = *delivered;
        return *delivered;
    }
    // `insert` reports true the first time a key goes in, so a side that keeps sending
    // placeholders is logged once. The order of the two tests matters: the key must not be stored
    // unless the value really was refused.
    if (refused_size(TickValue{raw}) && _placeholders_logged.insert(key).second) {
        options_log()->info("[OPTIONS] {:g}{}: TWS sent a placeholder volume ({}) - kept the last delivered one", strike,
                            right, literal(raw));
    }
    const auto it = _last_volume.find(key);
    return it == _last_volume.end() ? 0.0 : it->second;
}

// Returns null when no line is open, but an empty table when lines are open and no strike is worth
// a row. Rolling and absorbing open interest come before the table is built, so the frame can
// already show their effect.
StrikeTablePtr OptionsSubscriptionManager::get_current_data(std::optional<double> spot_price) {
    {
        std::lock_guard lock(_tickers_lock);
        if (_subscribed_tickers.empty()) {
            // `exchange` returns the earlier flag, so a stretch without subscriptions warns once;
            // the reset below arms the warning again as soon as lines exist.
            if (!_warned_no_subscriptions.exchange(true)) options_log()->warn("[OPTIONS] Not subscribed to any options");
            return nullptr;
        }
        _warned_no_subscriptions.store(false);
    }
    // A missing spot becomes 0, which below means "unknown": no recentring, and no limit on how
    // far the ladder's strikes may lie from spot.
    const double spot = spot_price.value_or(0.0);
    if (spot != 0 && current_center()) {
        try {
            auto_recenter_if_needed(spot);
        } catch (const std::exception& e) {
            options_log()->warn("[OPTIONS] Recenter error: {}", e.what());
        }
    }
    LineTable copy;
    {
        // Copied after the recentring so that a roll done directly on this thread is already
        // included.
        std::lock_guard lock(_tickers_lock);
        copy = _subscribed_tickers;
    }
    _absorb_live_oi(copy);

    static const OiData no_oi;
    // Holding the pointer keeps this ladder alive and unchanged for the whole frame, even if the
    // store publishes a new one meanwhile. `no_oi` is static so that `ladder` has something to
    // refer to when there is no open interest.
    OIManager::OiDataPtr held;
    if (const auto store = _oi_manager.load(); store && store->has_oi_data()) held = store->oi_data();
    const OiData& ladder = held ? *held : no_oi;
    if (held && !_oi_quality_logged.exchange(true)) {
        int calls = 0, puts = 0;
        double call_total = 0, put_total = 0;
        for (const auto& [strike, e] : ladder) {
            // The check keeps the unknown marker out of the totals; the comma joins the count and
            // the sum under the one condition.
            if (oi_known_positive(e.call_oi)) ++calls, call_total += e.call_oi;
            if (oi_known_positive(e.put_oi)) ++puts, put_total += e.put_oi;
        }
        options_log()->info("[OPTIONS] OI snapshot: {} strikes | Call: {} strikes ({}) | Put: {} strikes ({})",
                            ladder.size(), calls, grouped(call_total), puts, grouped(put_total));
    }

    // Streamed strikes in ascending order, merged with the ladder's strikes within reach of spot.
    std::vector<std::pair<double, const TickerPair*>> streamed;
    // These rows point into `copy`, which must stay untouched until the merge below has finished.
    streamed.reserve(copy.size());
    for (const auto& [strike, pair] : copy) streamed.emplace_back(strike, &pair);
    // The merge needs ascending strikes, and rolled strikes were appended at the end of the table.
    std::sort(streamed.begin(), streamed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const bool limit_oi = spot != 0 && _oi_range != 0;

    std::array<std::vector<double>, OPTIONS_FRAME_COLUMNS.size()> cols;
    // Upper bound on rows: each row uses up at least one streamed or ladder strike.
    const std::size_t cap = streamed.size() + ladder.size();
    for (auto& c : cols) c.reserve(cap);
    std::size_t rows = 0;

    // `pair` is null for a strike known from the ladder alone, `oi` is null for a streamed strike
    // the ladder lacks. Without a pair, volumes and greeks are 0 and the quotes NaN.
    const auto add_strike_row = [&](double strike, const TickerPair* pair, const StrikeOi* oi) {
        const tws::Ticker* call = pair ? pair->first.get() : nullptr;
        const tws::Ticker* put = pair ? pair->second.get() : nullptr;
        const double call_oi = oi ? oi->call_oi : UNKNOWN_OI;
        const double put_oi = oi ? oi->put_oi : UNKNOWN_OI;
        double cv = 0, pv = 0;
        Greeks g{0, 0, 0, 0, 0, 0};
        if (pair) {
            cv = _volume(strike, "C", call);
            pv = _volume(strike, "P", put);
            g = _extract_greeks(call, put);
        }
        // A row needs volume, gamma or open interest on at least one side. Quotes, implied
        // volatility and delta do not count, so a strike that is merely quoted is left out.
        const bool keep = cv > 0 || pv > 0 || std::abs(g.call_gamma) > 1e-9 || std::abs(g.put_gamma) > 1e-9 ||
                          call_oi > 0 || put_oi > 0;
        if (!keep) return;
        using F = tws::TickerField;
        // Matched by position with `OPTIONS_FRAME_COLUMNS` when the table is filled, so a column
        // added there needs its value at the same place here; the loop below reads one value per
        // column.
        const double values[] = {strike,
                                 cv,
                                 pv,
                                 call_oi,
                                 put_oi,
                                 g.call_gamma,
                                 g.put_gamma,
                                 g.call_iv,
                                 g.put_iv,
                                 g.call_delta,
                                 g.put_delta,
                                 size_or_nan(call, F::bidSize),
                                 size_or_nan(call, F::askSize),
                                 size_or_nan(put, F::bidSize),
                                 size_or_nan(put, F::askSize),
                                 price_or_nan(call, F::open),
                                 price_or_nan(call, F::high),
                                 price_or_nan(call, F::low),
                                 price_or_nan(call, F::last),
                                 price_or_nan(put, F::open),
                                 price_or_nan(put, F::high),
                                 price_or_nan(put, F::low),
                                 price_or_nan(put, F::last)};
        for (std::size_t i = 0; i < cols.size(); ++i) cols[i].push_back(values[i]);
        ++rows;
    };

    auto s = streamed.begin();
    auto o = ladder.begin();
    // Decides whether a ladder strike may form a row of its own. With spot 5000 and a reach of
    // 100, strike 4890 is 110 away and is passed over.
    const auto oi_candidate = [&](const OiData::const_iterator& it) {
        return !limit_oi || std::abs(it->first - spot) <= _oi_range;
    };
    // Walks both ascending lists together and advances whichever is lower, or both when equal.
    // Streamed 100 and 105 with ladder 105 and 110 give 100 from the tickers, 105 from both and
    // 110 from the ladder.
    while (s != streamed.end() || o != ladder.end()) {
        if (o != ladder.end() && !oi_candidate(o)) {
            ++o;
            continue;
        }
        // When the ladder is used up, the loop condition guarantees a streamed strike is left, so
        // `s` can be read.
        if (o == ladder.end() || (s != streamed.end() && s->first < o->first)) {
            const auto it = ladder.find(s->first);  // a ladder strike outside the OI reach still lends its OI
            add_strike_row(s->first, s->second, it == ladder.end() ? nullptr : &it->second);
            ++s;
        } else if (s == streamed.end() || o->first < s->first) {
            add_strike_row(o->first, nullptr, &o->second);
            ++o;
        } else {
            add_strike_row(s->first, s->second, &o->second);
            ++s;
            ++o;
        }
    }

    StrikeTable table;
    if (rows > 0) {
        table = StrikeTable(rows);
        for (std::size_t i = 0; i < cols.size(); ++i) table.set_column(OPTIONS_FRAME_COLUMNS[i], std::move(cols[i]));
    }
    return share(std::move(table));
}

// --- live open interest --------------------------------------------------------------------------

void OptionsSubscriptionManager::_absorb_live_oi(const LineTable& tickers_snapshot) {
    // The store pointer is loaded once, so the comparison and the merge work on the same store
    // even if it is replaced in between.
    const std::shared_ptr<OIManager> store = _oi_manager.load();
    if (!store) return;
    const OIManager::OiDataPtr held = store->oi_data();
    // Holds just the sides that differ from the ladder, so a frame without news does not touch the
    // store.
    OiData readings;
    int carried = 0;
    for (const auto& [strike, pair] : tickers_snapshot) {
        const auto it = held->find(strike);
        const StrikeOi& entry = it == held->end() ? UNKNOWN_ENTRY : it->second;
        // NaN: nothing delivered on that side (no reading, a placeholder, a negative size).
        const double call = pair.first ? delivered_size(TickValue{pair.first->callOpenInterest()}).value_or(NaN) : NaN;
        const double put = pair.second ? delivered_size(TickValue{pair.second->putOpenInterest()}).value_or(NaN) : NaN;
        if (!std::isnan(call)) {
            ++carried;
            // An unchanged side still counts as carried but is not passed on. Writing one side
            // leaves the other at its unknown default, and the store's merge does not let an
            // unknown erase a known value.
            if (!(call == entry.call_oi)) readings[strike].call_oi = std::trunc(call);
        }
        if (!std::isnan(put)) {
            ++carried;
            if (!(put == entry.put_oi)) readings[strike].put_oi = std::trunc(put);
        }
    }
    if (!readings.empty()) store->absorb_live_oi(readings, current_expiration());
    // Two sides per strike, call and put, whether or not they delivered anything.
    _report_live_oi(carried, static_cast<int>(2 * tickers_snapshot.size()));
}

// Logs once. It waits until every side carries open interest or the configured time since the
// first frame has passed: with 60 strikes, 118 of 120 sides are not reported before that time, 120
// of 120 at once. Frames without lines do not start the clock.
void OptionsSubscriptionManager::_report_live_oi(int carried, int total) {
    if (_live_oi_reported.load() || total == 0) return;
    const double now = _clock();
    if (!_live_oi_first_frame) _live_oi_first_frame = now;
    const double wait = now - *_live_oi_first_frame;
    if (carried < total && wait < _timing.live_oi_report_after_s) return;
    _live_oi_reported.store(true);
    options_log()->info("[OI] Live subscriptions carry OI on {}/{} sides ({:.0f}s after the first frame)", carried, total, wait);
}

// --- straddle ------------------------------------------------------------------------------------

std::optional<StraddleQuote> OptionsSubscriptionManager::get_market_metrics(double spot_price) const {
    LineTable copy;
    {
        std::lock_guard lock(_tickers_lock);
        if (_subscribed_tickers.empty()) return std::nullopt;
        copy = _subscribed_tickers;
    }
    try {
        // The table was checked to be non-empty, so the first row is a valid start. The strict
        // comparison keeps the earlier row on a tie: with 5000 listed before 5005 and spot 5002.5,
        // 5000 is used.
        const auto* atm = &copy.front();
        for (const auto& row : copy) {
            if (std::abs(row.first - spot_price) < std::abs(atm->first - spot_price)) atm = &row;
        }
        const tws::Ticker* call = atm->second.first.get();
        const tws::Ticker* put = atm->second.second.get();
        const auto price = [](const tws::Ticker* t, tws::TickerField f) -> std::optional<double> {
            return t ? delivered_price(TickValue{t->get(f)}) : std::nullopt;
        };
        using F = tws::TickerField;
        const auto cb = price(call, F::bid), ca = price(call, F::ask), pb = price(put, F::bid), pa = price(put, F::ask);
        StraddleQuote q;
        q.spot_price = spot_price;
        // Sum of the two mid prices, set only when all four quotes are there and neither side is
        // crossed. Call 10 / 12 and put 8 / 9 give 11 + 8.5 = 19.5.
        if (cb && ca && pb && pa && *ca >= *cb && *pa >= *pb) q.atm_straddle = (*cb + *ca) / 2 + (*pb + *pa) / 2;
        const auto theta = [](const tws::Ticker* t) -> std::optional<double> {
            const auto g = greeks_of(t);
            if (!g) return std::nullopt;
            return delivered_greek(TickValue{g->theta}, GREEK_NOT_COMPUTED);
        };
        const auto ct = theta(call), pt = theta(put);
        // One theta alone would pass for the whole straddle's decay, so the field is left unset
        // unless both were delivered.
        if (ct && pt) q.atm_theta = *ct + *pt;
        return q;
    } catch (const std::exception& e) {
        options_log()->debug("[OPTIONS] Error getting market metrics: {}", e.what());
        return std::nullopt;
    }
}

}  // namespace pelko
