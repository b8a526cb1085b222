#pragma once
// A made-up but plausible index option chain, for the shipped demo day: the spot walks a seeded
// geometric Brownian motion whose volatility is U-shaped over the session (busy open and close,
// quiet lunch), the implied volatility carries an index-like skew (puts richer than calls), open
// interest is fixed for the day and peaks on round strikes, and a futures line trades about 20
// points over the index. Each strike that trades in a step prints its last at the bid (a sale) or
// the ask (a purchase) of its model price, and keeps the session's high and low of those prints:
// sales grow into the close, and puts are sold more while the index falls below its recent trend.
// The same seed gives the same day on every machine: the random numbers come from 64-bit Mersenne
// Twisters turned normal by Box-Muller, no library distribution; the prints draw from their own
// generator, so the walk is the same with or without them.
//
// Threads: a plain object of the GUI thread, like every provider; `advance_to` moves it on.

#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/instruments.h"
#include "data/provider_protocol.h"

namespace pelko {

struct SyntheticChainOptions {
    std::uint64_t seed = 20250314;
    double opening_spot = 5600.0;
    double annual_vol = 0.15;       // the session's mean volatility of the walk, decimal per year
    double atm_iv = 0.16;           // at-the-money implied volatility at the open
    double futures_basis = 20.0;    // futures over index, points
    int strikes_each_side = 50;     // strikes below and above the opening spot
};

// The moment the session opens and closes, as instants; the walk starts at `open`.
struct SyntheticSession {
    UtcTime open;
    UtcTime close;
};

class SyntheticChainProvider final : public MarketDataProvider, public FuturesDataProvider {
public:
    SyntheticChainProvider(InstrumentConfig instrument, SyntheticSession session, SyntheticChainOptions options = {});

    // Walks the spot forward to `t` (a time before the current one changes nothing) and builds
    // the chain of that moment.
    void advance_to(UtcTime t);
    // The expiry of the chain, "YYYYMMDD" (the session's own day).
    const std::string& expiration() const { return _expiration; }
    const SyntheticChainOptions& options() const { return _options; }

    // ---- MarketDataProvider
    const InstrumentConfig& instrument() const override { return _instrument; }
    bool using_delayed_data() const override { return false; }
    bool is_connected() const override { return true; }
    void disconnect() override {}
    std::optional<double> get_current_spot_price() const override { return _spot; }
    std::optional<UtcTime> get_data_time() const override { return _now; }
    std::optional<double> get_previous_close() const override { return _options.opening_spot; }
    std::optional<double> get_implied_volatility() const override { return _options.atm_iv; }
    std::optional<int> get_market_data_type() const override { return 1; }
    int get_data_delay_minutes() const override { return 0; }
    std::optional<std::string> get_active_contract_symbol() const override { return std::nullopt; }
    StrikeTablePtr get_current_options_data() override { return _chain; }
    Metrics get_market_metrics() const override;
    bool has_subscribed_options() const override { return true; }
    std::set<double> get_streamed_strikes() const override;
    OiData get_oi_data() const override { return _oi; }
    std::optional<std::string> get_oi_expiration() const override { return _expiration; }
    bool has_oi_data() const override { return !_oi.empty(); }
    bool pre_load_oi_from_history() override { return false; }
    void set_oi_ready_callback(std::function<void()> /*callback*/) override {}
    Capabilities get_capabilities() const override { return {}; }

    // ---- FuturesDataProvider
    bool is_available() const override { return true; }
    std::optional<double> get_price() const override { return _spot + _basis; }

    // The volatility multiplier of the walk at `fraction` of the session (0 open, 1 close):
    // highest at both ends, lowest mid-day, averaging 1 over the session.
    static double intraday_vol_shape(double fraction);
    // The implied volatility of `strike` with the spot at `spot` and the at-the-money level `atm`.
    static double skewed_iv(double strike, double spot, double atm);
    // The chance that a print of a step is a sale, at `fraction` of the session with the index
    // `down` (0 at or above its recent trend, 1 a move of 0.15 % or more below it).
    static double call_sale_chance(double fraction);
    static double put_sale_chance(double fraction, double down);

private:
    double _normal();
    // Prints a trade on each strike whose volume grew by the step (`traded`), then builds the chain.
    void _build_chain(const std::vector<bool>& call_traded, const std::vector<bool>& put_traded);

    InstrumentConfig _instrument;
    SyntheticSession _session;
    SyntheticChainOptions _options;
    std::mt19937_64 _rng;
    std::optional<double> _spare_normal;
    std::string _expiration;
    std::vector<double> _strikes;
    OiData _oi;
    std::vector<double> _call_volume;
    std::vector<double> _put_volume;
    // The prints: last, and the session's high and low of them, per strike.
    std::mt19937_64 _print_rng;
    std::vector<double> _call_last, _call_high, _call_low;
    std::vector<double> _put_last, _put_high, _put_low;
    double _spot_trend;  // the index smoothed over about a quarter of an hour
    UtcTime _now;
    double _spot;
    double _basis;
    double _atm_iv;
    StrikeTablePtr _chain;
};

}  // namespace pelko
