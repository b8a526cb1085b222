#pragma once
// The three interfaces through which the rest of the program talks to a feed. Consumers hold
// these types, never a feed's class, and never branch on a feed's name: where behaviour
// differs they read a capability flag from get_capabilities() (or ask the provider factory
// about a recorded feed id).
//
// Every operation is called on the GUI thread; the getters are cheap reads of the latest
// state and never wait on the network or the broker. Feeds do blocking work on their own
// threads and reach the GUI thread through queued signals (data_ready) or marshalled callbacks.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QMetaType>
#include <QObject>

#include <nlohmann/json.hpp>

#include "core/instruments.h"
#include "core/utc_time.h"
#include "contract/feed_contract.h"
#include "contract/strike_table.h"

class QThread;

namespace pelko {

// The four flags every feed reports, in this order.
enum class Capability : std::uint8_t {
    PrecomputedGex,             // frames carry per-strike GEX and its levels already computed
    PrecomputedGreeks,          // vanna, charm and delta exposure arrive computed
    PrecomputedOrderflow,       // classified order flow arrives computed
    ProvidesFuturesConversion,  // frames carry the index-to-futures conversion parameters
};
inline constexpr std::array<Capability, 4> CAPABILITIES = {
    Capability::PrecomputedGex, Capability::PrecomputedGreeks, Capability::PrecomputedOrderflow,
    Capability::ProvidesFuturesConversion};

// The name a flag prints and is stored under ("precomputed_gex", ...).
constexpr std::string_view to_string(Capability c) {
    switch (c) {
        case Capability::PrecomputedGex: return "precomputed_gex";
        case Capability::PrecomputedGreeks: return "precomputed_greeks";
        case Capability::PrecomputedOrderflow: return "precomputed_orderflow";
        case Capability::ProvidesFuturesConversion: return "provides_futures_conversion";
    }
    return {};
}
// The flag a name stands for; none for any other text.
std::optional<Capability> capability_from_name(std::string_view name);

// The names of the four flags, in their order.
inline constexpr std::array<std::string_view, 4> CAPABILITY_KEYS = {
    to_string(Capability::PrecomputedGex), to_string(Capability::PrecomputedGreeks),
    to_string(Capability::PrecomputedOrderflow), to_string(Capability::ProvidesFuturesConversion)};

// The flags a feed has; a flag not set is false.
class Capabilities final {
public:
    constexpr Capabilities() = default;
    constexpr Capabilities(std::initializer_list<Capability> set) {
        for (Capability c : set) _bits |= bit(c);
    }
    // Every flag set to `value`.
    static constexpr Capabilities all(bool value = true) {
        Capabilities c;
        if (value) c._bits = (1u << CAPABILITIES.size()) - 1u;
        return c;
    }

    constexpr bool has(Capability c) const { return (_bits & bit(c)) != 0; }
    constexpr void set(Capability c, bool value = true) { _bits = value ? (_bits | bit(c)) : (_bits & ~bit(c)); }
    constexpr bool operator==(const Capabilities&) const = default;

private:
    static constexpr std::uint8_t bit(Capability c) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(c)); }
    std::uint8_t _bits = 0;
};

// ---------------------------------------------------------------------------------------------

// A futures price source for the index-to-futures conversion.
class FuturesDataProvider {
public:
    virtual ~FuturesDataProvider() = default;
    // A usable futures price exists (the raw feed's: a price above 0).
    virtual bool is_available() const = 0;
    // 1 live, 2 frozen, 3 delayed, 4 delayed-frozen; none = unknown.
    virtual std::optional<int> get_market_data_type() const = 0;
    // The latest futures price; read for each raw-feed frame and by the resync action.
    virtual std::optional<double> get_price() const = 0;
    // The contract's symbol and month ("202612") for the live status line, when known.
    virtual std::optional<std::string> get_contract_symbol() const { return std::nullopt; }
    virtual std::optional<std::string> get_contract_month() const { return std::nullopt; }
};

// ---------------------------------------------------------------------------------------------

// A feed's data: spot, data time, option chain, open interest, quotes and capabilities. None of
// the getters raises for missing data: they answer none, empty, false or 0 until delivered.
class MarketDataProvider {
public:
    virtual ~MarketDataProvider() = default;

    // ---- attributes
    virtual const InstrumentConfig& instrument() const = 0;
    virtual bool using_delayed_data() const = 0;

    // ---- operations
    virtual bool is_connected() const = 0;
    virtual void disconnect() = 0;
    // Latest underlying price, index points.
    virtual std::optional<double> get_current_spot_price() const = 0;
    // A spot the feed sent that get_current_spot_price refused as implausible (none otherwise):
    // a feed that hands its spot on unjudged leaves it to the quality gate.
    virtual std::optional<double> refused_spot_price() const { return std::nullopt; }
    // When the latest data was current.
    virtual std::optional<UtcTime> get_data_time() const = 0;
    virtual std::optional<double> get_previous_close() const = 0;
    // The underlying's implied volatility, decimal per year (instruments without a vol index).
    virtual std::optional<double> get_implied_volatility() const = 0;
    // 1 live, 2 frozen, 3 delayed, 4 delayed-frozen; 3 and above count as delayed.
    virtual std::optional<int> get_market_data_type() const = 0;
    // Minutes the data lags market time; frames are back-dated by it.
    virtual int get_data_delay_minutes() const = 0;
    virtual std::optional<std::string> get_active_contract_symbol() const = 0;
    // The current chain, one row per strike; none before anything is subscribed.
    virtual StrikeTablePtr get_current_options_data() = 0;
    // Quote scalars of the feed (spot_price, atm_straddle, atm_theta where quoted).
    virtual Metrics get_market_metrics() const = 0;
    virtual bool has_subscribed_options() const = 0;
    // Strikes whose greeks stream live; empty for a feed that ships exposure computed.
    virtual std::set<double> get_streamed_strikes() const = 0;
    // Open interest of the live expiry, a new map on every call; an unknown side is NaN.
    virtual OiData get_oi_data() const = 0;
    virtual std::optional<std::string> get_oi_expiration() const = 0;
    virtual bool has_oi_data() const = 0;
    // Loads today's open interest from the day file before the live fetch; true when any was.
    virtual bool pre_load_oi_from_history() = 0;
    // Run on the GUI thread whenever the open-interest store changes mid-session.
    virtual void set_oi_ready_callback(std::function<void()> callback) = 0;
    // The feed's flags (see Capability).
    virtual Capabilities get_capabilities() const = 0;
};

// ---------------------------------------------------------------------------------------------

// A live volatility-index quote; a price not delivered is NaN.
class QuoteTicker {
public:
    virtual ~QuoteTicker() = default;
    virtual double last() const = 0;
    virtual double close() const = 0;
};

// One daily bar of the index.
struct DailyBar {
    std::string date;  // "YYYY-MM-DD"
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    bool operator==(const DailyBar&) const = default;
};

// Per-side facts of one strike of a later expiry; unknown is NaN.
struct ExpiryChainStrike {
    double call_oi = std::numeric_limits<double>::quiet_NaN();
    double put_oi = std::numeric_limits<double>::quiet_NaN();
    double call_iv = std::numeric_limits<double>::quiet_NaN();
    double put_iv = std::numeric_limits<double>::quiet_NaN();
    double call_gamma = std::numeric_limits<double>::quiet_NaN();
    double put_gamma = std::numeric_limits<double>::quiet_NaN();
};
// Expiration "YYYYMMDD" → strike → facts.
using WeeklyGexData = std::map<std::string, std::map<double, ExpiryChainStrike>>;

// A feed's connection lifecycle, driven by the main window. A QObject so that a feed's worker
// threads can hand frames over with a queued `data_ready`. A connect never raises to its
// caller: the outcome arrives through on_progress, then on_connection_success or
// on_connection_failed.
//
// connect() and disconnect() keep their feed-facing names and so hide QObject's of the same
// name inside subclasses: wire signals there with QObject::connect explicitly.
class FeedConnectionManager : public QObject {
    Q_OBJECT

public:
    using Json = nlohmann::ordered_json;

    explicit FeedConnectionManager(QObject* parent = nullptr);
    ~FeedConnectionManager() override;

    // ---- declared state
    virtual bool is_connected() const = 0;
    virtual bool auto_reconnect_enabled() const = 0;
    virtual bool is_connecting() const { return false; }

    // ---- callback slots: empty when unset, called only when set, always on the GUI thread.
    std::function<void()> on_connection_success;
    std::function<void(const std::string& message)> on_connection_failed;
    std::function<void()> on_disconnected;
    std::function<void()> on_connection_lost;
    std::function<void()> on_futures_disabled;
    std::function<void()> on_daily_references_late;
    std::function<void(int percent, const std::string& message)> on_progress;
    std::function<void()> on_greeks_unavailable;
    std::function<void(const std::string& reason)> on_planned_reconnect;
    // The connection is up but the service has nothing for the instrument; the user's words.
    std::function<void(const std::string& message)> on_feed_notice;
    // The connection is up but its requests get no answer (the service cannot be reached, or
    // they time out); the user's words, for the note shown once the feed is stale.
    std::function<void(const std::string& message)> on_feed_unanswered;
    // Asked by the manager: is the multi-expiry chain still held / due to be fetched again?
    std::function<bool()> weekly_gex_in_memory;
    std::function<bool()> expiry_chain_retake_due;
    // Empties every slot (the owner, when it releases the manager).
    void clear_callbacks();

    // Position on the reconnect ladder; the owner resets it on an instrument switch.
    int reconnect_attempts = 0;

    // The futures line of the live connection (none until a connect hands one over, or the one
    // given at construction).
    std::shared_ptr<FuturesDataProvider> futures_provider() const { return _futures_provider; }

    // ---- daily reference fields (all start empty)
    std::vector<double> index_daily_closes;
    std::vector<std::string> index_daily_dates;  // "YYYY-MM-DD", aligned with the closes
    std::vector<DailyBar> index_daily_ohlc;
    std::vector<double> vol_index_daily_closes;  // decimals
    std::vector<std::string> vol_daily_dates;
    std::shared_ptr<QuoteTicker> vol_index_ticker;
    WeeklyGexData weekly_gex_data;
    std::vector<std::string> weekly_expirations;

    // ---- operations
    // Starts connecting and returns at once. With no settings the manager reads its own feed's.
    // Feeds implement start_connect().
    void connect(const std::optional<Json>& api_config = std::nullopt) { start_connect(api_config); }
    // Stops timers, releases the connection, calls on_disconnected; false when the release failed.
    virtual bool disconnect() = 0;
    // Brings the daily fields up to a new trading day, then calls done() on the GUI thread.
    virtual void refresh_daily_references(std::function<void()> done) = 0;
    // Worker threads still running; the owner keeps the manager alive while any is listed.
    virtual std::vector<QThread*> running_threads() const = 0;
    // Harmless when no connect is in progress.
    virtual void cancel_connection() = 0;
    virtual void cancel_reconnect() {}
    virtual void start_connection_monitoring() {}
    virtual void stop_connection_monitoring() {}
    // The connection settings in force, compared before and after the settings dialog. Never
    // holds a secret (it reaches logs and dialogs).
    virtual Json get_api_config() const = 0;
    // The poll interval, for feeds that poll (see supports_refresh_rate()).
    virtual bool supports_refresh_rate() const { return false; }
    virtual void set_refresh_rate(double /*seconds*/) {}

signals:
    // One frame per delivered snapshot (feeds that push frames), received on the GUI thread. The
    // frame is shared read-only from here on.
    void data_ready(pelko::DataPackagePtr package);

protected:
    // The feed's connect (see connect()).
    virtual void start_connect(const std::optional<Json>& api_config) = 0;

    std::shared_ptr<FuturesDataProvider> _futures_provider;
};

}  // namespace pelko

Q_DECLARE_METATYPE(pelko::DataPackagePtr)
