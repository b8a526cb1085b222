#pragma once
// Fake feeds for the live road's tests: a market-data provider and a futures provider whose every
// answer is a settable member (capabilities, delay, previous close, open interest and its expiry,
// market-data type, streamed strikes, instrument), with a throwing mode per call, and small
// instruments to build them with. Header-only.

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/instruments.h"
#include "data/provider_protocol.h"

namespace pelko::test {

// An index with a futures contract (or without one), on the default session (New York with an
// 18:00 electronic start), strike step 5 and multiplier 100 unless told.
inline InstrumentConfig test_instrument(std::string id = "SPX", std::optional<std::string> futures = "ES",
                                        double strike_step = 5.0, std::string category = "index",
                                        MarketSession session = MarketSession{}) {
    std::optional<FuturesConfig> fut;
    if (futures) fut = FuturesConfig(*futures);
    return InstrumentConfig(id, id + " test instrument", std::move(session), IndexConfig(id),
                            OptionsConfig(id, 100, strike_step), std::move(category), std::move(fut));
}

// The error a throwing fake raises.
class FakeProviderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FakeMarketProvider final : public MarketDataProvider {
public:
    explicit FakeMarketProvider(InstrumentConfig instrument = test_instrument(), bool precomputed = false)
        : instrument_config(std::move(instrument)), capabilities(Capabilities::all(precomputed)) {}

    // ---- settable answers
    InstrumentConfig instrument_config;
    Capabilities capabilities;
    bool delayed = false;
    int delay_minutes = 0;
    std::optional<double> previous_close;
    std::optional<double> implied_volatility;
    std::optional<int> market_data_type = 1;
    std::optional<double> spot;
    Metrics market_metrics;
    bool subscribed_options = false;
    std::set<double> streamed_strikes;
    OiData oi;
    std::optional<std::string> oi_expiration;
    std::function<void()> oi_ready;
    StrikeTablePtr options;

    // ---- throwing mode: the named calls raise FakeProviderError
    bool throw_on_capabilities = false;
    bool throw_on_oi = false;      // has_oi_data / get_oi_data
    bool throw_on_streamed = false;
    bool throw_on_delay = false;
    // A spot the feed sent and the provider refused as implausible.
    std::optional<double> refused_spot;
    // Run at the spot read when set: a test makes the read fail with an error of its choice.
    std::function<void()> on_spot_read;

    // Sets the open-interest store from (strike, call, put) and its expiry.
    void set_oi(std::initializer_list<std::tuple<double, double, double>> rows,
                std::optional<std::string> expiration = std::nullopt) {
        oi.clear();
        for (const auto& [k, c, p] : rows) oi[k] = StrikeOi{c, p};
        if (expiration) oi_expiration = std::move(expiration);
    }

    const InstrumentConfig& instrument() const override { return instrument_config; }
    bool using_delayed_data() const override { return delayed; }
    bool is_connected() const override { return true; }
    void disconnect() override {}
    std::optional<double> get_current_spot_price() const override {
        if (on_spot_read) on_spot_read();
        return spot;
    }
    std::optional<double> refused_spot_price() const override { return refused_spot; }
    std::optional<UtcTime> get_data_time() const override { return std::nullopt; }
    std::optional<double> get_previous_close() const override { return previous_close; }
    std::optional<double> get_implied_volatility() const override { return implied_volatility; }
    std::optional<int> get_market_data_type() const override { return market_data_type; }
    int get_data_delay_minutes() const override {
        if (throw_on_delay) throw FakeProviderError("delay unavailable");
        return delay_minutes;
    }
    std::optional<std::string> get_active_contract_symbol() const override { return std::nullopt; }
    StrikeTablePtr get_current_options_data() override { return options; }
    Metrics get_market_metrics() const override { return market_metrics; }
    bool has_subscribed_options() const override { return subscribed_options; }
    std::set<double> get_streamed_strikes() const override {
        if (throw_on_streamed) throw FakeProviderError("streamed strikes unavailable");
        return streamed_strikes;
    }
    OiData get_oi_data() const override {
        if (throw_on_oi) throw FakeProviderError("open interest unavailable");
        return oi;
    }
    std::optional<std::string> get_oi_expiration() const override { return oi_expiration; }
    bool has_oi_data() const override {
        if (throw_on_oi) throw FakeProviderError("open interest unavailable");
        for (const auto& [strike, side] : oi)
            if (side.call_oi == side.call_oi || side.put_oi == side.put_oi) return true;  // a known side
        return false;
    }
    bool pre_load_oi_from_history() override { return false; }
    void set_oi_ready_callback(std::function<void()> callback) override { oi_ready = std::move(callback); }
    Capabilities get_capabilities() const override {
        if (throw_on_capabilities) throw FakeProviderError("capabilities unavailable");
        return capabilities;
    }
};

class FakeFuturesProvider final : public FuturesDataProvider {
public:
    std::optional<double> price;
    std::optional<int> market_data_type = 1;
    bool available = true;

    bool is_available() const override { return available; }
    std::optional<int> get_market_data_type() const override { return market_data_type; }
    std::optional<double> get_price() const override { return price; }
};

// A broker's live volatility-index ticker view: prices in index points, NaN until delivered.
class FakeQuoteTicker final : public QuoteTicker {
public:
    double last_price = std::numeric_limits<double>::quiet_NaN();
    double close_price = std::numeric_limits<double>::quiet_NaN();
    double last() const override { return last_price; }
    double close() const override { return close_price; }
};

}  // namespace pelko::test
