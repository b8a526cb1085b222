/*
 * Replaces live feeds with objects that answer from memory, so tests need no network or worker
 * threads. A test drives them by hand: deliver gives the provider a table and marks it connected,
 * start_connect runs the manager's callbacks on the calling thread, and push emits a frame as a
 * signal. Public members hold the inputs a test may change and the arguments it may inspect. The
 * catalogue at the end supplies instruments that differ in whether their ticker is filled, empty
 * or absent.
 */
#pragma once
// Fake feeds that speak the provider interfaces: a provider with fixed answers, a source of
// today's open interest, and a connection manager that records what the owner asked of it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/provider_protocol.h"
#include "data/todays_oi_source.h"

namespace pelko::test {

// Most answers are constants. Only the table, the connection flag and the public members change,
// and the table alone decides whether a spot price exists.
class FakeProvider final : public MarketDataProvider {
public:
    FakeProvider(InstrumentConfig instrument, bool precomputed)
        : _instrument(std::move(instrument)), _precomputed(precomputed) {}

    const InstrumentConfig& instrument() const override { return _instrument; }
    bool using_delayed_data() const override { return false; }

    bool is_connected() const override { return _connected; }
    // Drops the flag but keeps the table, so spot price and options data remain readable after a
    // disconnect.
    void disconnect() override { _connected = false; }
    std::optional<double> get_current_spot_price() const override { return _table ? std::optional(5800.0) : std::nullopt; }
    std::optional<UtcTime> get_data_time() const override { return std::nullopt; }
    std::optional<double> get_previous_close() const override { return std::nullopt; }
    std::optional<double> get_implied_volatility() const override { return std::nullopt; }
    std::optional<int> get_market_data_type() const override { return market_data_type; }
    int get_data_delay_minutes() const override { return 0; }
    std::optional<std::string> get_active_contract_symbol() const override { return std::nullopt; }
    StrikeTablePtr get_current_options_data() override { return _table; }
    Metrics get_market_metrics() const override { return {}; }
    // Stricter than the spot price: after delivering a table without rows there is a spot price of
    // 5800 but no subscribed options.
    bool has_subscribed_options() const override { return _table && !_table->empty(); }
    std::set<double> get_streamed_strikes() const override { return {}; }
    // Returns by value, so a caller that edits the result leaves the member alone.
    OiData get_oi_data() const override { return oi; }
    std::optional<std::string> get_oi_expiration() const override { return std::nullopt; }
    // Fixed, and independent of what a test puts into oi.
    bool has_oi_data() const override { return false; }
    bool pre_load_oi_from_history() override { return false; }
    // Only stored; nothing in this class calls it. A test can fire it through oi_ready, which must
    // have been set first, as calling an empty std::function throws.
    void set_oi_ready_callback(std::function<void()> cb) override { oi_ready = std::move(cb); }
    // The constructor flag switches the whole set, so a provider has either all capabilities or
    // none.
    Capabilities get_capabilities() const override { return Capabilities::all(_precomputed); }

    void deliver(StrikeTable t) {
        // Puts a new table behind the pointer instead of changing the old one, so a caller still
        // holding an earlier table keeps its contents.
        _table = share(std::move(t));
        _connected = true;
    }

    std::optional<int> market_data_type = 1;
    OiData oi;
    std::function<void()> oi_ready;

private:
    InstrumentConfig _instrument;
    bool _precomputed;
    bool _connected = false;
    StrikeTablePtr _table;
};

// Today's open interest as a fixed answer: one strike of the live expiry.
class FakeTodaysOi final : public TodaysOiSource {
public:
    std::pair<OiData, std::optional<std::string>> get_todays_oi() override {
        return {OiData{{5800.0, StrikeOi{100.0, 200.0}}}, std::string("20261216")};
    }
};

// Connects and disconnects at once on the calling thread, so a test can check the outcome on the
// next line without waiting.
class FakeManager final : public FeedConnectionManager {
public:
    FakeManager(std::shared_ptr<MarketDataProvider> provider, std::shared_ptr<FuturesDataProvider> futures,
                bool auto_reconnect)
        : provider(std::move(provider)), _auto_reconnect(auto_reconnect) {
        // Assigned in the body because the member belongs to the base class, and a derived
        // constructor cannot name it in its initializer list.
        _futures_provider = std::move(futures);
    }

    bool is_connected() const override { return _connected; }
    bool auto_reconnect_enabled() const override { return _auto_reconnect; }
    void start_connect(const std::optional<Json>& api_config) override {
        last_api_config = api_config;
        if (on_progress) on_progress(10, "Connecting...");
        // Set between the two callbacks: a progress handler still sees the manager unconnected,
        // while a success handler can rely on is_connected().
        _connected = true;
        if (on_connection_success) on_connection_success();
    }
    bool disconnect() override {
        // Remembers the old state so that on_disconnected fires only on a real change. A second
        // disconnect is silent and still returns true. The flag is cleared first, so the handler
        // already sees the manager as disconnected.
        const bool was = _connected;
        _connected = false;
        if (was && on_disconnected) on_disconnected();
        return true;
    }
    // Runs done immediately and without a check, so the caller has to pass a callable function.
    void refresh_daily_references(std::function<void()> done) override { done(); }
    std::vector<QThread*> running_threads() const override { return {}; }
    void cancel_connection() override {}
    Json get_api_config() const override { return Json{{"host", "127.0.0.1"}}; }

    // Hands a frame over the way a feed's worker does.
    void push(DataPackagePtr package) { emit data_ready(std::move(package)); }

    std::shared_ptr<MarketDataProvider> provider;
    // Overwritten by each start_connect. An empty value means either that no connect has happened
    // or that the last one came without a config.
    std::optional<Json> last_api_config;

private:
    bool _auto_reconnect;
    bool _connected = false;
};

class FakeFutures final : public FuturesDataProvider {
public:
    std::optional<double> price;
    std::optional<int> type = 1;
    // A price must be present and above zero. Setting 0.0, a negative number or NaN makes the feed
    // unavailable, while get_price still returns that value as it is.
    bool is_available() const override { return price && *price > 0.0; }
    std::optional<int> get_market_data_type() const override { return type; }
    std::optional<double> get_price() const override { return price; }
};

// A small catalogue: SPX (pre-computed ticker), XYZ (empty ticker), NOTK (no ticker at all).
inline const char* FAKE_CATALOGUE = R"({
  "default_instrument": "SPX",
  "instruments": {
    "SPX": {"description": "S&P 500", "category": "index",
            "market_session": {"timezone": "America/New_York"},
            "index": {"symbol": "SPX", "gexbot_ticker": "SPX"},
            "options": {"multiplier": 100, "strike_step": 5}},
    "XYZ": {"description": "Empty ticker", "category": "index",
            "market_session": {"timezone": "America/New_York"},
            "index": {"symbol": "XYZ", "gexbot_ticker": ""},
            "options": {"multiplier": 100, "strike_step": 1}},
    "NOTK": {"description": "No ticker", "category": "index",
             "market_session": {"timezone": "America/New_York"},
             "index": {"symbol": "NOTK"},
             "options": {"multiplier": 100, "strike_step": 1}}
  }
})";

}  // namespace pelko::test
