#pragma once
// The one place that maps a feed id to the feed behind it: its classes, its exposure units and
// which instruments it serves. The factory holds no feed state: every call reads the
// configuration afresh, so a feed chosen in the settings takes effect at the next call.
//
// Concrete feeds are reached through builders registered here (main() registers the shipped
// feeds at start-up); nothing of a feed is built until create_provider or
// create_connection_manager is asked for that feed, so a session on one feed never brings up
// the other feed's machinery.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/instruments.h"
#include "contract/feed_contract.h"
#include "data/provider_protocol.h"
#include "data/todays_oi_source.h"

namespace pelko {

// FEED_IBKR, FEED_GEXBOT, SUPPORTED_FEEDS, feed_is_precomputed and feed_exposure_units live in
// the feed contract (contract/feed_contract.h) so the history writer can use them without Qt.

// A builder asked for a feed it cannot build: an unknown id, an instrument the feed does not
// serve, or a feed whose implementation is not registered.
class FactoryError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Where the raw feed's broker session listens: the fixed local host and the configured port and
// client id, passed as stored (the connection manager checks them at connect).
struct BrokerConfig {
    std::string host = "127.0.0.1";
    int port = 7497;
    int client_id = 5;
    bool operator==(const BrokerConfig&) const = default;
};

// What the raw feed's provider is built from: its broker session, the instrument, and today's
// open interest of the live day file (the history store, through its narrow read seam).
struct RawFeedArgs {
    BrokerConfig broker;
    const InstrumentConfig* instrument = nullptr;
    std::shared_ptr<TodaysOiSource> history_manager;
};

// What the pre-computed feed's provider is built from: the vault's key (empty when none is
// stored; the connect then fails with a message of its own) and the instrument's ticker.
struct PrecomputedFeedArgs {
    std::string api_key;
    std::string ticker;
    const InstrumentConfig* instrument = nullptr;
};

using RawProviderBuilder = std::function<std::shared_ptr<MarketDataProvider>(const RawFeedArgs&)>;
using PrecomputedProviderBuilder = std::function<std::shared_ptr<MarketDataProvider>(const PrecomputedFeedArgs&)>;
using ConnectionManagerBuilder = std::function<std::shared_ptr<FeedConnectionManager>(
    std::shared_ptr<MarketDataProvider> provider, std::shared_ptr<FuturesDataProvider> futures_provider)>;

// Whether the raw feed's contract file describes an instrument id.
using ContractSpecLookup = std::function<bool(std::string_view instrument_id)>;

// Registration point of the concrete feeds. A builder may throw; its error passes through.
// Registering again replaces; an empty builder unregisters.
void register_raw_feed(RawProviderBuilder provider, ConnectionManagerBuilder manager);
void register_precomputed_feed(PrecomputedProviderBuilder provider, ConnectionManagerBuilder manager);
// `take_registry` returns the lookup over the raw feed's contract registry (loading it on first
// use); it may throw, and so may the lookup.
void register_raw_contract_registry(std::function<ContractSpecLookup()> take_registry);
// Drops every registration (tests).
void clear_feed_registrations();

// "active_feed" of DATA_FEEDS; "ibkr" when missing, empty or not text. Returned as stored.
std::string get_active_feed();

// Every instrument of the catalogue the feed can serve, in catalogue order (none or empty:
// the active feed). An unknown id lists the whole catalogue.
std::vector<InstrumentConfig> list_instruments_for_feed(std::optional<std::string_view> feed = std::nullopt);
// The same over a given catalogue (tests and callers holding a private registry).
std::vector<InstrumentConfig> list_instruments_for_feed(const InstrumentRegistry& registry,
                                                        std::optional<std::string_view> feed);

// The feed's MarketDataProvider for the instrument (none or empty feed: the active feed).
std::shared_ptr<MarketDataProvider> create_provider(const InstrumentConfig& instrument,
                                                    std::shared_ptr<TodaysOiSource> history_manager,
                                                    std::optional<std::string_view> feed = std::nullopt);

// The feed's FeedConnectionManager around a provider built for the same feed.
std::shared_ptr<FeedConnectionManager> create_connection_manager(
    std::shared_ptr<MarketDataProvider> provider, std::shared_ptr<FuturesDataProvider> futures_provider = nullptr,
    std::optional<std::string_view> feed = std::nullopt);

}  // namespace pelko
