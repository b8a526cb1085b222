/*
 * Builds a complete set of feed objects around one client in the constructor, so the getters have
 * something to ask before a connection exists, and then swaps in the connection's own objects at
 * hand-off. Prices, times and the delayed flag are read from the spot provider, strikes and
 * straddle values from the option window, and open interest from the store. That store is carried
 * over from one hand-off to the next, and each accepted option window is attached to it.
 * Disconnecting clears flags but leaves the objects in place.
 */
#include "data/providers/ibkr/client.h"

#include <exception>
#include <stdexcept>

#include "data/providers/ibkr/futures_provider.h"
#include "data/providers/factory.h"
#include "config/config_manager.h"
#include "core/logger.h"

namespace pelko {
namespace {

Logger client_log() { return get_logger("data.providers.ibkr.client"); }

// Takes the first source that yields an instrument: the caller's, then the options' default
// function, then the registry. A default function that returns none falls through to the registry.
InstrumentConfig resolve_instrument(std::optional<InstrumentConfig> given, const WorkerOptions& options) {
    if (given) return std::move(*given);
    if (options.default_instrument) {
        if (auto d = options.default_instrument()) return std::move(*d);
    }
    return get_registry().get_default();
}

// An explicit limit in the options wins, and the settings are then not read at all.
int line_limit(const WorkerOptions& options) {
    if (options.market_data_line_limit) return *options.market_data_line_limit;
    try {
        return config::APP_SETTINGS().value<int>("market_data_line_limit", 100);
    } catch (const std::exception&) {
        return 100;  // no configuration store: the default
    }
}

}  // namespace

IBKRClient::IBKRClient(std::string host_, int port_, int client_id_, std::optional<InstrumentConfig> instrument,
                       std::shared_ptr<TodaysOiSource> history_manager, const WorkerOptions& options)
    : host(std::move(host_)),
      port(port_),
      client_id(client_id_),
      _ib(std::make_shared<tws::TwsClient>(options.client)),
      _instrument(resolve_instrument(std::move(instrument), options)),
      _history(std::move(history_manager)) {
    // The lookup comes before the providers are built, because they take their contract data from
    // this spec.
    _contract_spec = options.contract_registry ? options.contract_registry->get(_instrument.id())
                                               : get_contract_registry().get(_instrument.id());
    if (!_contract_spec) {
        throw std::invalid_argument("No IBKR contract spec for instrument '" + _instrument.id() +
                                       "' (missing from data/providers/ibkr/contracts.json)");
    }
    _spot = std::make_shared<SpotProvider>(_ib.get(), _instrument.index(), _contract_spec->index);
    _is_fop = _instrument.is_standalone_futures();
    _fop_exchange = _is_fop ? _contract_spec->index.exchange : std::string();
    _oi_manager = std::make_shared<OIManager>(_history);
    // The spot line always counts. An instrument with futures and a volatility index reserves 3
    // lines, but only 2 when the contract spec has no volatility index entry.
    _reserved_lines = 1;
    if (_instrument.has_futures()) ++_reserved_lines;
    if (_instrument.has_volatility_index() && _contract_spec->volatility_index) ++_reserved_lines;
    OptionsSubscriptionArgs args;
    args.max_data_lines = line_limit(options);
    args.reserved_lines = _reserved_lines;
    args.currency = _instrument.index().currency();
    args.is_fop = _is_fop;
    args.fop_exchange = _fop_exchange;
    _options = std::make_shared<OptionsSubscriptionManager>(*_ib, _instrument.options(), _contract_spec->options,
                                                            _oi_manager, std::move(args));
    // The callback captures this object, so the destructor has to clear it. It is set on the
    // store, not on the window, and so survives a change of window.
    _oi_manager->on_oi_complete = [this] { _on_oi_manager_complete(); };
    _spot_ib = _ib;
    _options_ib = _ib;
}

IBKRClient::~IBKRClient() {
    // The store may outlive the facade in a consumer's hands: it must not call back into it.
    _oi_manager->on_oi_complete = nullptr;
}

void IBKRClient::accept_connection_result(std::shared_ptr<tws::TwsClient> ib, std::shared_ptr<SpotProvider> spot_provider,
                                          std::shared_ptr<OptionsSubscriptionManager> options_manager,
                                          bool using_delayed) {
    // The spot provider and the option window refer to the client they were built on: each
    // keeps that client alive for as long as the facade holds it, also when only one is replaced.
    if (ib) _ib = std::move(ib);
    // The client was replaced first, so the new provider is paired with the new client, or with
    // the current one if none was passed. The old provider is let go before its client reference
    // is overwritten, so it is not left pointing at a destroyed client.
    if (spot_provider) {
        _spot = std::move(spot_provider);
        _spot_ib = _ib;
    }
    _connected = true;
    // The delayed flag lives in the spot provider, so it is set after the swap; earlier it would
    // land on the provider being replaced.
    set_using_delayed_data(using_delayed);
    if (options_manager) {
        // Attached before the window is stored, so its open interest goes to the store whose
        // completion callback leads back here.
        options_manager->set_oi_manager(_oi_manager);
        _options = std::move(options_manager);
        _options_ib = _ib;
        client_log()->info("[IBKR] Options manager accepted ({} strikes)", _options->subscribed_strikes().size());
    }
}

// Takes the worker's open interest. A non-empty ladder is merged under its expiration. An empty
// one matters only when it names another expiration than the one held: with A held, an empty
// result for B replaces A, while an empty result for A or for no expiration leaves the store
// untouched.
void IBKRClient::accept_oi_from_worker(const OiData& oi_data, const std::optional<std::string>& oi_expiration) {
    if (!oi_data.empty()) {
        _oi_manager->merge_oi(oi_data, oi_expiration);
        client_log()->info("[OI] Accepted {} strikes from worker (exp={})", oi_data.size(),
                           oi_expiration ? *oi_expiration : "None");
        return;
    }
    // Copied before the merge, because the warning below names the expiration that was held until
    // then.
    const auto held = _oi_manager->current_expiration();
    if (oi_expiration && oi_expiration != held) {
        _oi_manager->merge_oi({}, oi_expiration);
        client_log()->warn("[OI] No OI delivered for {}: the {} ladder is dropped - OI unknown until it streams",
                           *oi_expiration, held ? *held : "previous");
    }
}

// Changes only the stored address; the current client and its connection state are not touched.
void IBKRClient::update_connection_config(std::string host_, int port_, int client_id_) {
    host = std::move(host_);
    port = port_;
    client_id = client_id_;
}

void IBKRClient::set_using_delayed_data(bool value) {
    if (_spot) _spot->set_using_delayed_data(value);
}

// Needs both this object's own flag and the client's state: after disconnect() it is false even
// while the client's socket is still open.
bool IBKRClient::is_connected() const { return _connected && _ib && _ib->isConnected(); }

// A repeated call does nothing. The spot provider and option window stay, so getters can still
// return their last values; check is_connected() to tell whether they are live.
void IBKRClient::disconnect() {
    if (!_connected) return;
    _connected = false;
    set_using_delayed_data(false);
    client_log()->info("[DISCONNECT] Connection released");
}

std::optional<double> IBKRClient::get_current_spot_price() const { return _spot ? _spot->get_price() : std::nullopt; }
std::optional<double> IBKRClient::refused_spot_price() const {
    return _spot ? _spot->refused_price() : std::nullopt;
}
std::optional<UtcTime> IBKRClient::get_data_time() const { return _spot ? _spot->get_data_time() : std::nullopt; }
std::optional<double> IBKRClient::get_previous_close() const {
    return _spot ? _spot->get_previous_close() : std::nullopt;
}
std::optional<double> IBKRClient::get_implied_volatility() const {
    return _spot ? _spot->get_implied_volatility() : std::nullopt;
}
std::optional<int> IBKRClient::get_market_data_type() const {
    return _spot ? _spot->get_market_data_type() : std::nullopt;
}
int IBKRClient::get_data_delay_minutes() const {
    return using_delayed_data() ? _contract_spec->index.delayed_minutes : 0;
}
std::optional<std::string> IBKRClient::get_active_contract_symbol() const {
    return _spot ? _spot->local_symbol() : std::nullopt;
}

StrikeTablePtr IBKRClient::get_current_options_data() { return _options->get_current_data(get_current_spot_price()); }

// A missing or zero spot price gives default metrics, as does a window with no quote. Otherwise
// three fields are filled and the rest keep their defaults.
Metrics IBKRClient::get_market_metrics() const {
    const auto spot = get_current_spot_price();
    if (!spot || *spot == 0.0) return {};
    const auto quote = _options->get_market_metrics(*spot);
    if (!quote) return {};
    Metrics m;
    m.spot_price = quote->spot_price;
    m.atm_straddle = Tri<double>::from_optional(quote->atm_straddle);
    m.atm_theta = Tri<double>::from_optional(quote->atm_theta);
    return m;
}

bool IBKRClient::has_subscribed_options() const { return !_options->subscribed_strikes().empty(); }
std::set<double> IBKRClient::get_streamed_strikes() const { return _options->subscribed_strikes(); }

OiData IBKRClient::get_oi_data() const {
    const auto ladder = _oi_manager->oi_data();
    return ladder ? *ladder : OiData{};
}

// The store's expiration comes first, since it belongs to the ladder get_oi_data() returns; the
// window's is used when the store's is missing or empty.
std::optional<std::string> IBKRClient::get_oi_expiration() const {
    if (auto held = _oi_manager->current_expiration(); held && !held->empty()) return held;
    return _options->current_expiration();
}

bool IBKRClient::has_oi_data() const { return _oi_manager->has_oi_data(); }
bool IBKRClient::pre_load_oi_from_history() { return _history ? _oi_manager->pre_load_from_history() : false; }

// Looks the callback up at call time, so one set or replaced after construction is still honoured.
void IBKRClient::_on_oi_manager_complete() {
    if (on_oi_ready) on_oi_ready();
}

// The constructor's exception for an instrument without a contract spec passes through to the
// caller.
std::shared_ptr<MarketDataProvider> build_ibkr_provider(const RawFeedArgs& args) {
    std::optional<InstrumentConfig> instrument;
    if (args.instrument) instrument = *args.instrument;
    return std::make_shared<IBKRClient>(args.broker.host, args.broker.port, args.broker.client_id,
                                        std::move(instrument), args.history_manager);
}

}  // namespace pelko
