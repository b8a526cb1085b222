#pragma once
// IBKRClient: the raw feed's provider, the one object through which the rest of the program
// reads the Interactive Brokers feed (as a MarketDataProvider, never by name). It makes no
// connection and sends no request itself: it answers every getter from the objects of the
// current connection (the client, the spot line, the option window) and from the day's
// open-interest store, which it creates once and keeps for its whole life. Until the first
// hand-off it holds a client that never connects and providers built on it, so every getter
// answers "nothing yet".
//
// Threads: GUI thread only; no lock. After a hand-off the connection worker's thread keeps
// updating the lines the getters read (each read is one whole value) and runs the window's
// recentres posted to it. The facade never pumps the client's loop: the only call it makes on
// the client is isConnected. It holds the connection's objects without owning the connection:
// the worker cancels their lines and closes the socket on its own thread, so `disconnect` only
// forgets.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "core/instruments.h"
#include "data/provider_protocol.h"
#include "data/providers/ibkr/connection_worker.h"
#include "data/providers/ibkr/contract_spec.h"
#include "data/providers/ibkr/oi_manager.h"
#include "data/providers/ibkr/options_subscription.h"
#include "data/providers/ibkr/spot_provider.h"
#include "data/providers/ibkr/tws/tws_client.h"
#include "data/todays_oi_source.h"

namespace pelko {

class IBKRClient final : public MarketDataProvider {
public:
    // Throws std::invalid_argument when contracts.json has no entry for the instrument. `options`
    // supplies the contract registry, the default instrument and the line budget (tests).
    explicit IBKRClient(std::string host = "127.0.0.1", int port = 7497, int client_id = 1,
                        std::optional<InstrumentConfig> instrument = std::nullopt,
                        std::shared_ptr<TodaysOiSource> history_manager = nullptr, const WorkerOptions& options = {});
    ~IBKRClient() override;

    // --- connection lifecycle (the connection manager) ------------------------------------
    void accept_connection_result(std::shared_ptr<tws::TwsClient> ib, std::shared_ptr<SpotProvider> spot_provider,
                                  std::shared_ptr<OptionsSubscriptionManager> options_manager, bool using_delayed);
    void accept_oi_from_worker(const OiData& oi_data, const std::optional<std::string>& oi_expiration);
    void update_connection_config(std::string host, int port, int client_id);

    // --- MarketDataProvider -----------------------------------------------------------------
    const InstrumentConfig& instrument() const override { return _instrument; }
    bool using_delayed_data() const override { return _spot && _spot->using_delayed_data(); }
    void set_using_delayed_data(bool value);
    bool is_connected() const override;
    void disconnect() override;
    std::optional<double> get_current_spot_price() const override;
    std::optional<double> refused_spot_price() const override;
    std::optional<UtcTime> get_data_time() const override;
    std::optional<double> get_previous_close() const override;
    std::optional<double> get_implied_volatility() const override;
    std::optional<int> get_market_data_type() const override;
    int get_data_delay_minutes() const override;
    std::optional<std::string> get_active_contract_symbol() const override;
    StrikeTablePtr get_current_options_data() override;
    Metrics get_market_metrics() const override;
    bool has_subscribed_options() const override;
    std::set<double> get_streamed_strikes() const override;
    OiData get_oi_data() const override;
    std::optional<std::string> get_oi_expiration() const override;
    bool has_oi_data() const override;
    bool pre_load_oi_from_history() override;
    void set_oi_ready_callback(std::function<void()> callback) override { on_oi_ready = std::move(callback); }
    Capabilities get_capabilities() const override { return Capabilities{}; }

    // --- the feed's own accessors ---------------------------------------------------------
    const std::shared_ptr<tws::TwsClient>& ib() const { return _ib; }
    const std::shared_ptr<SpotProvider>& spot() const { return _spot; }
    const std::shared_ptr<OptionsSubscriptionManager>& options() const { return _options; }
    const std::shared_ptr<TodaysOiSource>& history() const { return _history; }
    const std::shared_ptr<OIManager>& oi_manager() const { return _oi_manager; }
    const IbkrContractSpec& contract_spec() const { return *_contract_spec; }
    // Lines kept out of the option window: the spot line, paired futures, the vol-index line.
    int reserved_lines() const { return _reserved_lines; }
    bool fop() const { return _is_fop; }
    const std::string& fop_exchange() const { return _fop_exchange; }

    std::string host;
    int port;
    int client_id;
    // Told on the GUI thread, inside get_current_options_data, when live ticks changed the store.
    std::function<void()> on_oi_ready;

private:
    void _on_oi_manager_complete();

    bool _connected = false;
    std::shared_ptr<tws::TwsClient> _ib;
    // Declared before the objects that refer to them, so they go last.
    std::shared_ptr<tws::TwsClient> _spot_ib;     // the client `_spot` was built on
    std::shared_ptr<tws::TwsClient> _options_ib;  // the client `_options` was built on
    InstrumentConfig _instrument;
    IbkrContractSpecPtr _contract_spec;
    std::shared_ptr<SpotProvider> _spot;
    std::shared_ptr<OIManager> _oi_manager;
    std::shared_ptr<OptionsSubscriptionManager> _options;
    std::shared_ptr<TodaysOiSource> _history;
    int _reserved_lines = 1;
    bool _is_fop = false;
    std::string _fop_exchange;
};

struct RawFeedArgs;
// The factory's builder of the raw feed's provider.
std::shared_ptr<MarketDataProvider> build_ibkr_provider(const RawFeedArgs& args);

// The provider interface's second name for the raw feed's facade.
using IBKRProvider = IBKRClient;

}  // namespace pelko
