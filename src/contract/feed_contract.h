#pragma once
// The feed contract: what every market-data feed hands over on each tick and in which units,
// the column registries from which the day file's tables, public views and column dictionary
// are generated, and the per-tick payload (`DataPackage`) with its metrics store.
//
// Everything here is standard C++ and depends on no other part of the program, so providers,
// calculators and the history store can all use it. The registries are constexpr data: they
// exist before any static initialiser runs and never change at run time.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/utc_time.h"
#include "contract/strike_table.h"

namespace pelko {

// ============================================================================================
// Small value types
// ============================================================================================

// A reading that may be text, a number, a boolean or nothing (none).
class Value {
public:
    using Storage = std::variant<std::monostate, bool, double, std::string>;

    Value() = default;
    Value(std::nullopt_t) {}
    Value(bool b) : _v(b) {}
    Value(double d) : _v(d) {}
    Value(int i) : _v(static_cast<double>(i)) {}
    Value(long i) : _v(static_cast<double>(i)) {}
    Value(long long i) : _v(static_cast<double>(i)) {}
    Value(std::string s) : _v(std::move(s)) {}
    Value(std::string_view s) : _v(std::string(s)) {}
    Value(const char* s) : _v(std::string(s)) {}

    bool is_none() const { return std::holds_alternative<std::monostate>(_v); }
    bool is_number() const { return std::holds_alternative<double>(_v); }

    // The typed content, none when the value holds another kind.
    std::optional<bool> as_bool() const;
    std::optional<double> as_number() const;
    std::optional<std::string> as_text() const;

    const Storage& storage() const { return _v; }
    bool operator==(const Value& other) const = default;

private:
    Storage _v;
};

// Literal form of a value: 'text', 1.5, True, None.
std::string to_literal(const Value& v);

// The truth of a reading: none, false, 0 and the empty text are false; everything else is true
// (a stored flag of 1 reads as true).
bool truthy(const Value& v);

// A field that tells "absent" (the key is not there) from "present but null" and from a value.
template <typename T>
class Tri {
public:
    enum class State : std::uint8_t { Absent, Null, Set };

    Tri() = default;
    Tri(std::nullopt_t) : _state(State::Null) {}
    Tri(T value) : _state(State::Set), _value(std::move(value)) {}
    // From an optional: none becomes null (the key is present).
    static Tri from_optional(const std::optional<T>& v) { return v ? Tri(*v) : Tri(std::nullopt); }
    static Tri null() { return Tri(std::nullopt); }

    State state() const { return _state; }
    bool absent() const { return _state == State::Absent; }
    bool present() const { return _state != State::Absent; }
    bool is_null() const { return _state == State::Null; }
    bool has_value() const { return _state == State::Set; }
    explicit operator bool() const { return has_value(); }

    const T& value() const {
        if (_state != State::Set) throw std::logic_error("Tri holds no value");
        return _value;
    }
    const T& operator*() const { return value(); }
    T value_or(T fallback) const { return has_value() ? _value : std::move(fallback); }
    std::optional<T> opt() const { return has_value() ? std::optional<T>(_value) : std::nullopt; }

    Tri& operator=(T v) { _state = State::Set; _value = std::move(v); return *this; }
    Tri& operator=(std::nullopt_t) { _state = State::Null; _value = T{}; return *this; }
    void set_null() { *this = std::nullopt; }
    void clear() { _state = State::Absent; _value = T{}; }

    bool operator==(const Tri& o) const {
        return _state == o._state && (_state != State::Set || _value == o._value);
    }

private:
    State _state = State::Absent;
    T _value{};
};

// ============================================================================================
// Frame vocabulary
// ============================================================================================

// Per-strike columns every feed fills.
inline constexpr std::array<std::string_view, 2> REQUIRED_GEX_COLUMNS = {"strike", "net_gex"};
// Filled where the feed supplies the underlying data.
inline constexpr std::array<std::string_view, 12> FEED_DEPENDENT_GEX_COLUMNS = {
    "call_gex", "put_gex", "call_gamma", "put_gamma", "call_oi", "put_oi",
    "call_iv", "put_iv", "call_delta", "put_delta", "call_volume", "put_volume"};
// Intermediate columns of the raw feed's per-strike calculation; a frame without them is complete.
inline constexpr std::array<std::string_view, 10> OPTIONAL_GEX_COLUMNS = {
    "synthetic_call_oi", "synthetic_put_oi", "normalized_call_gamma", "normalized_put_gamma",
    "wall_call_gex", "wall_put_gex", "has_call_data", "has_put_data", "is_near_spot", "gex_magnitude"};

// Metrics keys a feed provides itself. "zero_gamma" here is the flip level as the feed computes
// or publishes it (in `Metrics`: `pflip`, and on the pre-computed feed also `feed_zero_gamma`).
inline constexpr std::array<std::string_view, 8> FEED_METRIC_KEYS = {
    "spot_price", "net_gamma", "zero_gamma", "call_wall", "put_wall", "atm_iv", "max_pain", "gamma_regime"};
// Metrics keys the live frame pipeline adds.
inline constexpr std::array<std::string_view, 18> ENRICHMENT_METRIC_KEYS = {
    "vpr", "vrp_global", "vrp_zscore", "session_rv", "hv20", "vol_index_price",
    "daily_change_pct", "expected_move", "expected_move_upper", "expected_move_lower",
    "futures_price", "futures_mult", "futures_additive", "futures_drift",
    "atm_straddle", "atm_theta", "call_sell_pct", "put_sell_pct"};

// The unit in which a feed's greek exposure columns (vex, dex, charm, gamma_state) are stored.
struct ExposureUnits {
    double dollars_per_unit = 1.0;   // dollars one stored unit stands for
    std::string_view charm_per = "day";  // time unit of charm, without a slash

    // (scale, suffix) with which a display labels one source. The stored value is never
    // rescaled: a display multiplies by scale only to write its label.
    std::pair<double, std::string> label_unit(bool greek, bool per_time) const {
        return {greek ? dollars_per_unit : 1.0, per_time ? "/" + std::string(charm_per) : std::string()};
    }
    constexpr bool operator==(const ExposureUnits&) const = default;
};

// Dollars; charm per calendar day: everything computed from a raw option chain.
inline constexpr ExposureUnits RAW_EXPOSURE_UNITS{1.0, "day"};
// Millions of dollars; charm per hour: the pre-computed feed's greek exposure as it arrives.
inline constexpr ExposureUnits PRECOMPUTED_EXPOSURE_UNITS{1000000.0, "hr"};

// Feed ids, stored in the configuration and in every recording and compared exactly.
inline constexpr std::string_view FEED_IBKR = "ibkr";      // the raw option-chain feed
inline constexpr std::string_view FEED_GEXBOT = "gexbot";  // the pre-computed feed
inline constexpr std::array<std::string_view, 2> SUPPORTED_FEEDS = {FEED_IBKR, FEED_GEXBOT};

// No instrument trades at or above this; a spot there is a broken feed, not a price.
inline constexpr double SPOT_PLAUSIBLE_MAX = 1e7;
// A spot a feed may hand on: a finite number above 0 and below SPOT_PLAUSIBLE_MAX. Every road
// (the broker's spot line, the quality gate) refuses the same readings.
constexpr bool plausible_spot(double spot) { return spot > 0.0 && spot < SPOT_PLAUSIBLE_MAX; }
// What the window says of a spot the feed sent but no road takes.
inline constexpr std::string_view IMPLAUSIBLE_SPOT_TEXT = "Implausible spot price from the feed";

// Whether a feed's recordings carry pre-computed exposure: true exactly for "gexbot"; none and
// unknown ids count as raw. Pure, so the history writer thread may call it.
constexpr bool feed_is_precomputed(std::optional<std::string_view> feed) {
    return feed.has_value() && *feed == FEED_GEXBOT;
}
// The units a feed's greek exposure is stored in (RAW_EXPOSURE_UNITS for none or unknown ids).
constexpr ExposureUnits feed_exposure_units(std::optional<std::string_view> feed) {
    return feed_is_precomputed(feed) ? PRECOMPUTED_EXPOSURE_UNITS : RAW_EXPOSURE_UNITS;
}

// The two feed families: the raw option chain the program computes from, or exposure that
// arrives computed.
enum class FeedFamily : std::uint8_t { Raw, Precomputed };
constexpr FeedFamily feed_family(std::optional<std::string_view> feed) {
    return feed_is_precomputed(feed) ? FeedFamily::Precomputed : FeedFamily::Raw;
}

// The curves an expiry bundle (or a pre-computed frame) carries, by kind. Each prints and is
// stored under its name (to_string): "_cached_vanna_curve", "_cached_charm_curve",
// "_cached_delta_curve", "_cached_cum_gamma_curve".
enum class CurveKey : std::uint8_t { Vanna, Charm, Delta, CumGamma };
inline constexpr std::array<CurveKey, 4> CURVE_KEYS = {CurveKey::Vanna, CurveKey::Charm, CurveKey::Delta,
                                                       CurveKey::CumGamma};

constexpr std::string_view to_string(CurveKey key) {
    switch (key) {
        case CurveKey::Vanna: return "_cached_vanna_curve";
        case CurveKey::Charm: return "_cached_charm_curve";
        case CurveKey::Delta: return "_cached_delta_curve";
        case CurveKey::CumGamma: return "_cached_cum_gamma_curve";
    }
    return {};
}
// The key a printed name stands for; none for any other text.
constexpr std::optional<CurveKey> curve_key_from_name(std::string_view name) {
    for (CurveKey k : CURVE_KEYS)
        if (to_string(k) == name) return k;
    return std::nullopt;
}

// One exposure source of an expiry bundle: its kind, the expiry_strikes column that records a
// curve source, and the bundle curve under which the curve travels.
struct ExpirySource {
    std::string_view source;
    std::string_view kind;                           // "gex", "state", "frame" or "curve"
    std::optional<std::string_view> stored_column;   // curve sources only
    std::optional<CurveKey> curve;                   // curve sources only
};

inline constexpr std::array<ExpirySource, 6> EXPIRY_SOURCE_SPEC = {{
    {"gex", "gex", std::nullopt, std::nullopt},
    {"gex_state", "state", std::nullopt, std::nullopt},
    {"gamma_state", "frame", std::nullopt, std::nullopt},
    {"vanna", "curve", "vex", CurveKey::Vanna},
    {"charm", "curve", "charm", CurveKey::Charm},
    {"delta", "curve", "dex", CurveKey::Delta},
}};
static_assert([] {
    for (const auto& s : EXPIRY_SOURCE_SPEC)
        if ((s.kind == "curve") != (s.curve.has_value() && s.stored_column.has_value())) return false;
    return true;
}());

// The entry of a source, none for a name the map lacks.
const ExpirySource* find_expiry_source(std::string_view source);

// ============================================================================================
// Column registries
// ============================================================================================

// "—" (U+2014) in unit, perspective or model means none; the dictionary publishes it as NULL.
inline constexpr std::string_view NO_VALUE = "\u2014";

struct ColumnSpec {
    std::string_view name;
    std::string_view sql_type;   // "TEXT", "REAL" or "INTEGER"
    std::string_view category;   // key, market, exposure, level, volatility, enrichment, meta, flow, raw
    std::string_view unit = NO_VALUE;
    bool nullable = true;
    // The value a reader or row builder fills in memory where a row lacks the column. It is
    // never declared as an SQL default: on disk an unknown value stays NULL.
    double default_value = 0.0;
    std::string_view perspective = NO_VALUE;  // "dealer", "customer" or none
    std::string_view model = NO_VALUE;        // "naive", "classified" or none
    std::string_view description = {};
    constexpr bool operator==(const ColumnSpec&) const = default;
};

// A registry looked up by name (a registry holds at most a few dozen columns).
class SpecMap {
public:
    constexpr SpecMap() = default;
    constexpr explicit SpecMap(std::span<const ColumnSpec> specs) : _specs(specs) {}
    constexpr const ColumnSpec* find(std::string_view name) const {
        for (const auto& s : _specs) {
            if (s.name == name) return &s;
        }
        return nullptr;
    }
    constexpr bool contains(std::string_view name) const {
        for (const auto& s : _specs) {
            if (s.name == name) return true;
        }
        return false;
    }
    // Throws std::out_of_range for a name the registry lacks.
    const ColumnSpec& at(std::string_view name) const;
    constexpr std::size_t size() const { return _specs.size(); }
    constexpr auto begin() const { return _specs.begin(); }
    constexpr auto end() const { return _specs.end(); }
    constexpr std::span<const ColumnSpec> specs() const { return _specs; }

private:
    std::span<const ColumnSpec> _specs;
};

// The in-memory fill value of each column of a registry (STRIKE_GREEKS_DEFAULTS and the like).
class ColumnDefaults {
public:
    constexpr explicit ColumnDefaults(std::span<const ColumnSpec> specs) : _specs(specs) {}
    constexpr bool contains(std::string_view name) const { return SpecMap(_specs).contains(name); }
    // Throws std::out_of_range for a name the registry lacks.
    double at(std::string_view name) const;
    constexpr std::size_t size() const { return _specs.size(); }

private:
    std::span<const ColumnSpec> _specs;
};

namespace detail {
template <std::size_t N>
constexpr std::array<std::string_view, N> names_of(const std::array<ColumnSpec, N>& specs) {
    std::array<std::string_view, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = specs[i].name;
    return out;
}
}  // namespace detail

// ---- The registries. Their order is the stored column order and the order of every row
// written to the table. Units name what is really stored: GEX and order-flow values are
// dollars on every feed ("$/1%", "$"), raw-feed charm is dollars per day ("$/day"); "feed"
// is the recording feed's own unit, described by its ExposureUnits.

inline constexpr std::array<ColumnSpec, 69> SNAPSHOTS_SCHEMA = {{
    {.name = "timestamp", .sql_type = "TEXT", .category = "key", .nullable = false, .description = "Tick time, UTC ISO-8601 (converted at the write boundary for every feed)"},
    {.name = "spot_price", .sql_type = "REAL", .category = "market", .unit = "index_pts", .nullable = false, .description = "Underlying index price"},
    {.name = "net_gamma", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .model = "naive", .description = "Net gamma exposure of the chain, weighted by open interest: gex_oi summed over the strikes, dollars per 1% move of the underlying"},
    {.name = "pflip", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "dealer", .model = "naive", .description = "The displayed gamma flip (PFlip), index points: the strike at the minimum of the running sum, from the lowest strike up, of net gamma exposure weighted by (open interest + session volume), see pflip_curve. The raw feed computes it from the chain's greeks, the pre-computed feed from its two published weightings (gex_oi + gex_vol). A positioning level, not the spot price at which the book's total gamma would change sign. Where it is NULL the replay shows zero_gamma"},
    {.name = "call_wall", .sql_type = "REAL", .category = "level", .unit = "index_pts", .description = "Call wall, index points: on the raw feed the strike with the largest positive net gamma exposure by open interest (another strike takes over only once it leads by a margin); on the pre-computed feed its published call wall by open interest"},
    {.name = "put_wall", .sql_type = "REAL", .category = "level", .unit = "index_pts", .description = "Put wall, index points: on the raw feed the strike with the most negative net gamma exposure by open interest (another strike takes over only once it leads by a margin); on the pre-computed feed its published put wall by open interest"},
    {.name = "atm_iv", .sql_type = "REAL", .category = "volatility", .unit = "decimal", .description = "At-the-money implied volatility of the front expiry, decimal, by one rule on every feed: call and put IV averaged per priced strike, the priced strike nearest spot weighted 50% and its two priced neighbours 25% each"},
    {.name = "vrp_intraday", .sql_type = "REAL", .category = "enrichment", .unit = "decimal", .description = "Intraday volatility risk premium, decimal: atm_iv minus session_rv"},
    {.name = "vrp_global", .sql_type = "REAL", .category = "enrichment", .unit = "decimal", .description = "Daily volatility risk premium, decimal: the vol index as a decimal (vol_index_price / 100) minus hv20"},
    {.name = "vrp_zscore", .sql_type = "REAL", .category = "enrichment", .description = "vrp_global as a z-score against the daily premiums (vol-index close minus HV20) of the daily history loaded at connect"},
    {.name = "atm_straddle", .sql_type = "REAL", .category = "market", .unit = "index_pts", .description = "At-the-money straddle price, index points: the call plus put mid where the feed quotes options and the quote is fresh; otherwise derived from atm_iv, as the expected move to the close × √(2/π)"},
    {.name = "atm_theta", .sql_type = "REAL", .category = "market", .unit = "index_pts_per_day", .description = "Decay of atm_straddle per day, index points (negative): the quoted call and put thetas summed, or for a derived straddle −atm_straddle / (2 × days to the close)"},
    {.name = "daily_change_pct", .sql_type = "REAL", .category = "market", .unit = "%", .description = "Change of spot_price from the previous session's close, percent"},
    {.name = "max_pain", .sql_type = "REAL", .category = "level", .unit = "index_pts", .description = "Max-pain strike, index points: the expiry price at which the options' total intrinsic value, weighted by open interest, is least. NULL on the pre-computed feed, which publishes none"},
    {.name = "expected_move", .sql_type = "REAL", .category = "volatility", .unit = "index_pts", .description = "One-day 1σ expected move, index points: the previous close × the vol index's previous close / 100 / √252. The same all day"},
    {.name = "expected_move_upper", .sql_type = "REAL", .category = "level", .unit = "index_pts", .description = "The previous close plus expected_move, index points"},
    {.name = "expected_move_lower", .sql_type = "REAL", .category = "level", .unit = "index_pts", .description = "The previous close minus expected_move, index points"},
    {.name = "futures_price", .sql_type = "REAL", .category = "market", .unit = "index_pts", .description = "Price of the index's futures contract (ES, NQ, …), index points; on a feed that publishes only the conversion, index × futures_mult + futures_additive"},
    {.name = "futures_mult", .sql_type = "REAL", .category = "enrichment", .description = "Index-to-futures conversion, multiplier: futures = index × futures_mult + futures_additive, locked for the session at its first value. The raw feed takes futures / index at that moment (additive 0); the pre-computed feed publishes its own"},
    {.name = "futures_additive", .sql_type = "REAL", .category = "enrichment", .unit = "index_pts", .description = "Index-to-futures conversion, additive term, index points (0 on the raw feed)"},
    {.name = "futures_drift", .sql_type = "REAL", .category = "enrichment", .unit = "index_pts", .description = "How far the live futures-to-index relation has moved from the locked conversion, smoothed, index points: index × Δmult + Δadditive"},
    {.name = "oi_expiration", .sql_type = "TEXT", .category = "meta", .description = "The expiry the row's chain belongs to (YYYYMMDD), the same for the open-interest ladder and the live strikes; it sets the days-to-expiry display and the greeks' time to expiry. NULL for a feed that names none"},
    {.name = "vol_index_price", .sql_type = "REAL", .category = "volatility", .unit = "%", .description = "Level of the volatility index (VIX for SPX) in its own points: 18.5 means 18.5%"},
    {.name = "hv20", .sql_type = "REAL", .category = "volatility", .unit = "decimal", .description = "20-day historical volatility of the index's daily closes, annualised, decimal"},
    {.name = "session_rv", .sql_type = "REAL", .category = "volatility", .unit = "decimal", .description = "Realised volatility of the last 60 minutes of one-minute spot prices, annualised, decimal"},
    {.name = "call_sell_pct", .sql_type = "REAL", .category = "flow", .unit = "decimal", .description = "Share of the calls' recent traded volume that was selling, 0 to 1 despite the name: each strike's volume split by where its last price sits between its high and low. Raw feed only"},
    {.name = "put_sell_pct", .sql_type = "REAL", .category = "flow", .unit = "decimal", .description = "Share of the puts' recent traded volume that was selling, 0 to 1 (see call_sell_pct). Raw feed only"},
    {.name = "state_call_wall", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "Call wall of the pre-computed feed's flow-classified (State) profile, index points"},
    {.name = "state_put_wall", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "Put wall of the pre-computed feed's flow-classified (State) profile, index points"},
    {.name = "state_net_gamma", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "customer", .model = "classified", .description = "Total flow-classified (State) gamma exposure as the pre-computed feed publishes it, dollars per 1% move"},
    {.name = "charm_total", .sql_type = "REAL", .category = "exposure", .unit = "$/day", .perspective = "dealer", .description = "Net charm of the chain at spot: the per-strike charm column summed, dollars per day; the value the sidebar shows. Raw feed only"},
    {.name = "data_quality", .sql_type = "TEXT", .category = "meta", .description = "The feed's market-data mode when the row was captured: 'realtime' or 'delayed'; NULL when unknown. Lets an analysis weight or drop delayed rows"},
    {.name = "zero_gamma", .sql_type = "REAL", .category = "level", .unit = "index_pts", .model = "naive", .description = "The pre-computed feed's own zero-gamma level, index points: kept for analysis, not displayed (pflip is the displayed flip; the replay falls back to this only where pflip is NULL). A different measure from pflip, so each has its own column"},
    {.name = "of_agg_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Delta order flow of the front expiry, cumulative over the session, dollars (the feed's `agg_dex`): 0 at the open; `dexoflow` is its per-second change. The feed sends the running total, so a late connect still holds the whole day"},
    {.name = "of_zgr", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Gamma order flow of the front expiry, cumulative over the session, dollars (the feed's `zgr`); `gexoflow` is its per-second change. A running total despite the name, not a ratio"},
    {.name = "of_zcvr", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Convexity order flow of the front expiry, cumulative over the session, dollars (the feed's `zcvr`; \"cvr\" stands for convexity, not a call-to-volume ratio); `cvroflow` is its per-second change"},
    {.name = "of_one_agg_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Delta order flow of the next expiry, cumulative over the session, dollars (the feed's `one_agg_dex`); `one_dexoflow` is its per-second change"},
    {.name = "of_ogr", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Gamma order flow of the next expiry, cumulative over the session, dollars (the feed's `ogr`); `one_gexoflow` is its per-second change"},
    {.name = "of_ocvr", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Convexity order flow of the next expiry, cumulative over the session, dollars (the feed's `ocvr`); `one_cvroflow` is its per-second change"},
    {.name = "of_agg_call_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Delta order flow of the front expiry's calls, cumulative, dollars (the feed's `agg_call_dex`)"},
    {.name = "of_agg_put_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Delta order flow of the front expiry's puts, cumulative, dollars (the feed's `agg_put_dex`). With of_agg_call_dex it tells whether the delta flow came from calls or from puts"},
    {.name = "of_one_agg_call_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Delta order flow of the next expiry's calls, cumulative, dollars (the feed's `one_agg_call_dex`)"},
    {.name = "of_one_agg_put_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Delta order flow of the next expiry's puts, cumulative, dollars (the feed's `one_agg_put_dex`)"},
    {.name = "of_net_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "The feed's `net_dex` for the front expiry, dollars. Not the running total of the delta order flow (that is of_agg_dex): the feed does not say what it measures, so it is stored as received and nothing displayed is built on it"},
    {.name = "of_net_call_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "The feed's `net_call_dex`, the call side of of_net_dex, dollars; undefined by the feed like of_net_dex"},
    {.name = "of_net_put_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "The feed's `net_put_dex`, the put side of of_net_dex, dollars; undefined by the feed like of_net_dex"},
    {.name = "of_one_net_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "The feed's `one_net_dex`, of_net_dex for the next expiry, dollars; undefined by the feed like of_net_dex"},
    {.name = "of_one_net_call_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "The feed's `one_net_call_dex`, the call side of of_one_net_dex, dollars; undefined by the feed like of_net_dex"},
    {.name = "of_one_net_put_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "The feed's `one_net_put_dex`, the put side of of_one_net_dex, dollars; undefined by the feed like of_net_dex"},
    {.name = "of_z_mlgamma", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "Major long-gamma level of the front expiry, a price in index points (the feed's `z_mlgamma`; without an order-flow response, the same level from the State responses' `major_long_gamma`)"},
    {.name = "of_z_msgamma", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "Major short-gamma level of the front expiry, a price in index points (the feed's `z_msgamma`; without an order-flow response, the State responses' `major_short_gamma`)"},
    {.name = "of_o_mlgamma", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "Major long-gamma level of the next expiry, a price in index points (the feed's `o_mlgamma`)"},
    {.name = "of_o_msgamma", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "Major short-gamma level of the next expiry, a price in index points (the feed's `o_msgamma`)"},
    {.name = "of_zero_mcall", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "Major call strike of the front expiry, index points (the feed's `zero_mcall`; without an order-flow response, the State responses' `major_positive`)"},
    {.name = "of_zero_mput", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "Major put strike of the front expiry, index points (the feed's `zero_mput`; without an order-flow response, the State responses' `major_negative`)"},
    {.name = "of_one_mcall", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "Major call strike of the next expiry, index points (the feed's `one_mcall`)"},
    {.name = "of_one_mput", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "Major put strike of the next expiry, index points (the feed's `one_mput`)"},
    {.name = "of_zvanna", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Vanna order flow of the front expiry, cumulative over the session, dollars (the feed's `zvanna`, which it shows as net vanna): 0 at the open and accumulating like the other order flows"},
    {.name = "of_ovanna", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Vanna order flow of the next expiry, cumulative over the session, dollars (the feed's `ovanna`)"},
    {.name = "of_zcharm", .sql_type = "REAL", .category = "flow", .unit = "$/hr", .perspective = "customer", .model = "classified", .description = "Charm order flow of the front expiry, cumulative over the session, dollars per hour (the feed's `zcharm`, which it shows as net charm): 0 at the open. Charm grows without bound as the expiry nears, so in the last minutes the value can run far beyond its range of the day; it is stored as received, never clamped"},
    {.name = "of_ocharm", .sql_type = "REAL", .category = "flow", .unit = "$/hr", .perspective = "customer", .model = "classified", .description = "Charm order flow of the next expiry, cumulative over the session, dollars per hour (the feed's `ocharm`); that expiry is not expiring, so it has no such run at the close"},
    {.name = "of_delta_risk_reversal", .sql_type = "REAL", .category = "flow", .perspective = "customer", .model = "classified", .description = "Never written, always NULL: the feed no longer maintains its `delta_risk_reversal` field. The column stays so the table keeps its layout; do not build on it"},
    {.name = "net_gamma_vol", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .model = "naive", .description = "Net gamma exposure of the chain weighted by the session's volume: gex_vol summed over the strikes, dollars per 1% move, on both feeds. net_gamma + net_gamma_vol is the total of the weighting the pflip is found on"},
    {.name = "call_wall_vol", .sql_type = "REAL", .category = "level", .unit = "index_pts", .description = "Call wall by the session's volume, index points (the pre-computed feed's `major_pos_vol`). Stored only: the displayed walls are call_wall and put_wall, by open interest"},
    {.name = "put_wall_vol", .sql_type = "REAL", .category = "level", .unit = "index_pts", .description = "Put wall by the session's volume, index points (the pre-computed feed's `major_neg_vol`). Stored only, like call_wall_vol"},
    {.name = "gtbr_sigma", .sql_type = "REAL", .category = "volatility", .unit = "decimal", .perspective = "dealer", .model = "naive", .description = "Implied volatility of the front expiry's book weighted by gamma exposure, decimal: the square root of the |gex_oi|-weighted mean of the strikes' implied variance, unpriced strikes skipped. The volatility that sets the gamma-theta breakeven range"},
    {.name = "gtbr_anchor", .sql_type = "REAL", .category = "level", .unit = "index_pts", .description = "Price the breakeven range is centred on, index points: today's open from the daily bars, else the first spot price within 5 minutes of the open. NULL until one is known, so a late connect without either has no range"},
    {.name = "gtbr_upper", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "dealer", .model = "naive", .description = "Upper bound of the gamma-theta breakeven range at this tick, index points: gtbr_anchor + gtbr_anchor × gtbr_sigma × √(seconds to the close / 86400 / 365). It narrows to the anchor at the close"},
    {.name = "gtbr_lower", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "dealer", .model = "naive", .description = "Lower bound of the gamma-theta breakeven range at this tick, index points (see gtbr_upper). The range is the book's implied move from the open, weighted by where the gamma sits: a positioning range, not a hedging signal"},
}};

inline constexpr std::array<ColumnSpec, 19> STRIKE_GREEKS_SCHEMA = {{
    {.name = "strike", .sql_type = "REAL", .category = "key", .unit = "index_pts", .nullable = false, .description = "Absolute strike price"},
    {.name = "gex_oi_call", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .description = "Call gamma exposure at the strike, weighted by open interest, dollars per 1% move. Raw feed only"},
    {.name = "gex_oi_put", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .description = "Put gamma exposure at the strike (negative), weighted by open interest, dollars per 1% move. Raw feed only"},
    {.name = "gex_oi", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .description = "Net gamma exposure at the strike, weighted by open interest, dollars per 1% move; summed over the strikes it is net_gamma"},
    {.name = "call_iv", .sql_type = "REAL", .category = "volatility", .unit = "decimal", .description = "Call implied volatility, decimal. NULL where the feed priced no call at this strike: never filled with a placeholder, so every value is a measured one"},
    {.name = "put_iv", .sql_type = "REAL", .category = "volatility", .unit = "decimal", .description = "Put implied volatility, decimal. NULL where the feed priced no put at this strike (see call_iv)"},
    {.name = "call_delta", .sql_type = "REAL", .category = "market", .unit = "decimal", .description = "Call delta, 0 to 1. Raw feed only"},
    {.name = "put_delta", .sql_type = "REAL", .category = "market", .unit = "decimal", .description = "Put delta, −1 to 0. Raw feed only"},
    {.name = "gex_vol", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .description = "Net gamma exposure at the strike, weighted by the session's volume, dollars per 1% move; summed over the strikes it is net_gamma_vol"},
    {.name = "gex_state", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "customer", .model = "classified", .description = "Flow-classified (State) net gamma exposure at the strike as the pre-computed feed publishes it, dollars per 1% move. Pre-computed feed only"},
    {.name = "vex", .sql_type = "REAL", .category = "exposure", .unit = "feed", .perspective = "dealer", .description = "Dealer vanna exposure at the strike, in the recording feed's unit as received: dollars on the raw feed, millions of dollars on the pre-computed feed"},
    {.name = "charm", .sql_type = "REAL", .category = "exposure", .unit = "feed", .perspective = "dealer", .description = "Dealer charm exposure at the strike, in the recording feed's unit as received: dollars per calendar day on the raw feed, millions of dollars per hour on the pre-computed feed"},
    {.name = "dex", .sql_type = "REAL", .category = "exposure", .unit = "feed", .perspective = "dealer", .description = "Dealer delta exposure at the strike, in the recording feed's unit as received: dollars on the raw feed, millions of dollars on the pre-computed feed"},
    {.name = "pflip_curve", .sql_type = "REAL", .category = "exposure", .perspective = "dealer", .description = "Running sum, from the lowest strike up, of net gamma × (open interest + session volume) × the contract multiplier; its minimum is the pflip strike. Raw feed only: for a pre-computed file the program rebuilds it when reading, as the running sum of gex_oi + gex_vol"},
    {.name = "gex_vol_call", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .description = "Call gamma exposure at the strike, weighted by the session's volume, dollars per 1% move. Raw feed only"},
    {.name = "gex_vol_put", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .description = "Put gamma exposure at the strike (negative), weighted by the session's volume, dollars per 1% move. Raw feed only"},
    {.name = "call_volume", .sql_type = "REAL", .category = "raw", .unit = "contracts", .description = "Calls traded at the strike this session, contracts. Raw feed only; recorded so a replay holds the day's activity per strike"},
    {.name = "put_volume", .sql_type = "REAL", .category = "raw", .unit = "contracts", .description = "Puts traded at the strike this session, contracts. Raw feed only (see call_volume)"},
    {.name = "gamma_state", .sql_type = "REAL", .category = "exposure", .unit = "feed", .perspective = "customer", .model = "classified", .description = "State gamma at the strike as the pre-computed feed publishes it, in its unit as received (millions of dollars). Pre-computed feed only"},
}};

inline constexpr std::array<ColumnSpec, 3> OPEN_INTEREST_SCHEMA = {{
    {.name = "strike", .sql_type = "REAL", .category = "key", .unit = "index_pts", .nullable = false, .description = "Absolute strike price"},
    {.name = "call_oi", .sql_type = "INTEGER", .category = "raw", .unit = "contracts", .description = "Call open interest at the strike for the expiry in oi_expiration, contracts: the exchange's end-of-day figure, one ladder per file, not a time series. NULL when the feed never delivered it, which is not the same as 0 open contracts"},
    {.name = "put_oi", .sql_type = "INTEGER", .category = "raw", .unit = "contracts", .description = "Put open interest at the strike for the expiry in oi_expiration, contracts (see call_oi). NULL when never delivered, distinct from 0"},
}};

inline constexpr std::array<ColumnSpec, 7> EXPIRY_LEVELS_SCHEMA = {{
    {.name = "timestamp", .sql_type = "TEXT", .category = "key", .nullable = false, .description = "Fetch time of this multi-expiry sample, UTC ISO-8601 — its as-of key (a slider tick shows the latest sample at-or-before the tick)"},
    {.name = "source", .sql_type = "TEXT", .category = "key", .nullable = false, .description = "Exposure source this bundle overrides: 'gex' | 'gex_state' | 'vanna' | 'charm' | 'delta' | 'gamma_state'"},
    {.name = "category", .sql_type = "TEXT", .category = "key", .nullable = false, .description = "Expiry view: 'next' | 'weekly' (raw feed) | '90d' (pre-computed feed)"},
    {.name = "call_wall", .sql_type = "REAL", .category = "level", .unit = "index_pts", .description = "Classic call/resistance wall for this expiry (source=gex)"},
    {.name = "put_wall", .sql_type = "REAL", .category = "level", .unit = "index_pts", .description = "Classic put/support wall for this expiry (source=gex)"},
    {.name = "state_call_wall", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "State call wall for this expiry (source=gex_state)"},
    {.name = "state_put_wall", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "State put wall for this expiry (source=gex_state)"},
}};

inline constexpr std::array<ColumnSpec, 12> EXPIRY_STRIKES_SCHEMA = {{
    {.name = "strike", .sql_type = "REAL", .category = "key", .unit = "index_pts", .nullable = false, .description = "Absolute strike price"},
    {.name = "gex_oi", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .description = "Net gamma exposure by open interest (source=gex), dollars per 1% move"},
    {.name = "gex_vol", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .description = "Net gamma exposure by the session's volume (source=gex), dollars per 1% move"},
    {.name = "gex_state", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "customer", .model = "classified", .description = "Flow-classified (State) net gamma exposure (source=gex_state), dollars per 1% move"},
    {.name = "gamma_state", .sql_type = "REAL", .category = "exposure", .unit = "feed", .perspective = "customer", .model = "classified", .description = "State gamma at the strike (source=gamma_state), in the recording feed's unit as received (millions of dollars on the pre-computed feed)"},
    {.name = "vex", .sql_type = "REAL", .category = "exposure", .unit = "feed", .perspective = "dealer", .description = "Dealer vanna exposure curve (source=vanna), in the recording feed's unit as received: dollars on the raw feed, millions of dollars on the pre-computed feed"},
    {.name = "charm", .sql_type = "REAL", .category = "exposure", .unit = "feed", .perspective = "dealer", .description = "Dealer charm exposure curve (source=charm), in the recording feed's unit as received: dollars per calendar day on the raw feed, millions of dollars per hour on the pre-computed feed"},
    {.name = "dex", .sql_type = "REAL", .category = "exposure", .unit = "feed", .perspective = "dealer", .description = "Dealer delta exposure curve (source=delta), in the recording feed's unit as received: dollars on the raw feed, millions of dollars on the pre-computed feed"},
    {.name = "gex_oi_call", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .description = "Call gamma exposure by open interest (source=gex), dollars per 1% move; filled by the raw feed only"},
    {.name = "gex_oi_put", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .description = "Put gamma exposure by open interest (source=gex), dollars per 1% move; filled by the raw feed only"},
    {.name = "call_oi", .sql_type = "REAL", .category = "raw", .unit = "contracts", .description = "Call open interest for this expiry, contracts (the far-expiry open-interest bars); filled by the raw feed only"},
    {.name = "put_oi", .sql_type = "REAL", .category = "raw", .unit = "contracts", .description = "Put open interest for this expiry, contracts (the far-expiry open-interest bars); filled by the raw feed only"},
}};

inline constexpr std::array<ColumnSpec, 3> EVENTS_SCHEMA = {{
    {.name = "timestamp", .sql_type = "TEXT", .category = "key", .nullable = false, .description = "Event time, UTC ISO-8601"},
    {.name = "kind", .sql_type = "TEXT", .category = "meta", .nullable = false, .description = "Event kind: session_start | session_end | connection_lost | planned_reconnect (expiry roll, data lost) | oi_ready | data_gap (detail = reason) | data_resumed | recording_stopped"},
    {.name = "detail", .sql_type = "TEXT", .category = "meta", .description = "Free-form context (feed, instrument, counts)"},
}};

// Names in registry order, and lookup by name.
inline constexpr auto SNAPSHOTS_COLUMNS = detail::names_of(SNAPSHOTS_SCHEMA);
inline constexpr SpecMap SNAPSHOTS_SPECS{SNAPSHOTS_SCHEMA};
inline constexpr auto STRIKE_GREEKS_COLUMNS = detail::names_of(STRIKE_GREEKS_SCHEMA);
inline constexpr SpecMap STRIKE_GREEKS_SPECS{STRIKE_GREEKS_SCHEMA};
inline constexpr ColumnDefaults STRIKE_GREEKS_DEFAULTS{STRIKE_GREEKS_SCHEMA};
inline constexpr auto OPEN_INTEREST_COLUMNS = detail::names_of(OPEN_INTEREST_SCHEMA);
inline constexpr SpecMap OPEN_INTEREST_SPECS{OPEN_INTEREST_SCHEMA};
inline constexpr auto EXPIRY_LEVELS_COLUMNS = detail::names_of(EXPIRY_LEVELS_SCHEMA);
inline constexpr SpecMap EXPIRY_LEVELS_SPECS{EXPIRY_LEVELS_SCHEMA};
inline constexpr auto EXPIRY_STRIKES_COLUMNS = detail::names_of(EXPIRY_STRIKES_SCHEMA);
inline constexpr SpecMap EXPIRY_STRIKES_SPECS{EXPIRY_STRIKES_SCHEMA};
inline constexpr ColumnDefaults EXPIRY_STRIKES_DEFAULTS{EXPIRY_STRIKES_SCHEMA};
inline constexpr auto EVENTS_COLUMNS = detail::names_of(EVENTS_SCHEMA);
inline constexpr SpecMap EVENTS_SPECS{EVENTS_SCHEMA};

// ---- Feed families: a day file records one feed, and its family decides its columns.

// snapshots columns only a raw-feed file holds.
inline constexpr std::array<std::string_view, 1> SNAPSHOTS_RAW_ONLY = {"charm_total"};
// The pre-computed feed's order-flow fields, "of_" + the feed's field name.
inline constexpr std::array<std::string_view, 29> ORDERFLOW_COLUMNS = {
    "of_agg_dex", "of_zgr", "of_zcvr", "of_one_agg_dex", "of_ogr", "of_ocvr",
    "of_agg_call_dex", "of_agg_put_dex", "of_one_agg_call_dex", "of_one_agg_put_dex",
    "of_net_dex", "of_net_call_dex", "of_net_put_dex", "of_one_net_dex", "of_one_net_call_dex",
    "of_one_net_put_dex", "of_z_mlgamma", "of_z_msgamma", "of_o_mlgamma", "of_o_msgamma",
    "of_zero_mcall", "of_zero_mput", "of_one_mcall", "of_one_mput", "of_zvanna", "of_ovanna",
    "of_zcharm", "of_ocharm", "of_delta_risk_reversal"};
// snapshots columns only a pre-computed-feed file holds.
inline constexpr std::array<std::string_view, 35> SNAPSHOTS_PRECOMPUTED_ONLY = {
    "state_call_wall", "state_put_wall", "state_net_gamma", "zero_gamma", "call_wall_vol", "put_wall_vol",
    "of_agg_dex", "of_zgr", "of_zcvr", "of_one_agg_dex", "of_ogr", "of_ocvr",
    "of_agg_call_dex", "of_agg_put_dex", "of_one_agg_call_dex", "of_one_agg_put_dex",
    "of_net_dex", "of_net_call_dex", "of_net_put_dex", "of_one_net_dex", "of_one_net_call_dex",
    "of_one_net_put_dex", "of_z_mlgamma", "of_z_msgamma", "of_o_mlgamma", "of_o_msgamma",
    "of_zero_mcall", "of_zero_mput", "of_one_mcall", "of_one_mput", "of_zvanna", "of_ovanna",
    "of_zcharm", "of_ocharm", "of_delta_risk_reversal"};
// strike_greeks columns only a raw-feed file holds, and only a pre-computed-feed file holds.
inline constexpr std::array<std::string_view, 9> STRIKE_GREEKS_RAW_ONLY = {
    "gex_oi_call", "gex_oi_put", "call_delta", "put_delta", "pflip_curve",
    "gex_vol_call", "gex_vol_put", "call_volume", "put_volume"};
inline constexpr std::array<std::string_view, 2> STRIKE_GREEKS_PRECOMPUTED_ONLY = {"gex_state", "gamma_state"};

// ---- In-memory names and stored names.
//
// "zero_gamma" means three things in this program: in a live frame and its metrics it is the
// flip level (stored as `pflip`; `Metrics::pflip` in code); in the snapshots table it is the
// pre-computed feed's own published level (`Metrics::feed_zero_gamma`); in a curve record it
// is that curve's level. The map is keyed by in-memory names only, so a stored name is never
// passed through it.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 13> CANONICAL_NAMES = {{
    {"net_gex", "gex_oi"},
    {"net_gex_vol", "gex_vol"},
    {"net_gex_state", "gex_state"},
    {"call_gex", "gex_oi_call"},
    {"put_gex", "gex_oi_put"},
    {"call_gex_vol", "gex_vol_call"},
    {"put_gex_vol", "gex_vol_put"},
    {"net_vanna", "vex"},
    {"net_delta", "dex"},
    {"net_charm", "charm"},
    {"vpr", "vrp_intraday"},
    {"zero_gamma", "pflip"},
    {"cum_gamma", "pflip_curve"},
}};

// The stored name of an in-memory name (the name itself when the map has no entry).
constexpr std::string_view canonical(std::string_view name) {
    for (const auto& [mem, stored] : CANONICAL_NAMES) {
        if (mem == name) return stored;
    }
    return name;
}

// The in-memory name of a stored per-strike column (the inverse map; unchanged when absent).
constexpr std::string_view in_memory_name(std::string_view stored) {
    for (const auto& [mem, st] : CANONICAL_NAMES) {
        if (st == stored) return mem;
    }
    return stored;
}

namespace detail {
constexpr std::array<std::string_view, STRIKE_GREEKS_SCHEMA.size()> live_gex_columns() {
    std::array<std::string_view, STRIKE_GREEKS_SCHEMA.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = in_memory_name(STRIKE_GREEKS_SCHEMA[i].name);
    return out;
}
}  // namespace detail

// The per-strike column set of a live frame: the strike_greeks registry under in-memory names.
inline constexpr auto LIVE_GEX_COLUMNS = detail::live_gex_columns();

// The fill value of each live column: the default of its registry column.
class LiveGexDefaults {
public:
    constexpr bool contains(std::string_view name) const {
        for (auto n : LIVE_GEX_COLUMNS) {
            if (n == name) return true;
        }
        return false;
    }
    // Throws std::out_of_range for a name outside LIVE_GEX_COLUMNS.
    double at(std::string_view name) const;
    constexpr std::size_t size() const { return LIVE_GEX_COLUMNS.size(); }
};
inline constexpr LiveGexDefaults LIVE_GEX_DEFAULTS{};

// Completes a per-strike table to LIVE_GEX_COLUMNS, in their order: a missing contract column
// is added filled with its LIVE_GEX_DEFAULTS value, and NaN cells of contract columns take that
// value too. The table's further columns follow, kept as they are.
void complete_live_gex_columns(StrikeTable& table);

// ---- Family selection

// snapshots columns a file of the family persists, in registry order (34 raw, 68 pre-computed).
const std::vector<std::string_view>& snapshots_columns_for(bool precomputed_gex);
// strike_greeks columns a file of the family persists, in registry order (17 raw, 10 pre-computed).
const std::vector<std::string_view>& strike_greeks_columns_for(bool precomputed_gex);

// ---- Start-up invariants

// A registry that breaks an invariant; the program refuses to start with it.
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A name the SQL text may carry: ^[a-z_][a-z0-9_]*$.
bool is_safe_identifier(std::string_view name);

// Throws RegistryError "<table> schema registry has duplicate column(s): ['x', 'y']".
void check_unique_columns(std::string_view table, std::span<const ColumnSpec> registry);
// Throws RegistryError "<table> schema registry has invalid column name(s): ['X-1']".
void check_identifiers(std::string_view table, std::span<const ColumnSpec> registry);

struct ExtensionList {
    std::span<const ColumnSpec> registry;
    std::span<const std::string_view> names;
};
// Throws RegistryError "extension column(s) missing from the registry: ['a', 'b']" with every
// missing name of every list, sorted, each once.
void check_extensions(std::span<const ExtensionList> lists);

// Runs every check on the compiled-in registries (once; later calls return at once). The
// family selectors, the view generator and the dictionary call it before they first answer.
void verify_feed_registries();

// ---- SQL generation (every identifier comes from the registries above)

// `name` in double quotes; throws RegistryError when it is not a safe identifier.
std::string quote_identifier(std::string_view name);

// The column lines of a CREATE TABLE for a registry table of the family: "\"name\" TYPE",
// with " NOT NULL" for a column that is not nullable. Per-strike tables declare no column
// default: a value the feed did not deliver stays NULL. `table` is one of "snapshots",
// "strike_greeks", "expiry_levels", "expiry_strikes", "open_interest", "events".
std::vector<std::string> column_declarations(std::string_view table, bool precomputed_gex);

// ("v_levels", statement), ("v_profile", statement) for the family.
std::vector<std::pair<std::string, std::string>> view_sql(bool precomputed_gex);

struct DictionaryRow {
    std::string table_name;
    std::string column_name;
    std::string category;
    std::optional<std::string> unit;
    std::optional<std::string> perspective;
    std::optional<std::string> model;
    int nullable = 1;
    std::string description;
    bool operator==(const DictionaryRow&) const = default;
};

// Every column_dictionary row of the family (135 raw, 189 pre-computed).
std::vector<DictionaryRow> column_dictionary_rows(bool precomputed_gex);

// ============================================================================================
// The per-tick payload
// ============================================================================================

// A curve of exposure over strikes, or over hypothetical spot prices, as a feed ships it or a
// calculator builds it: every greek curve by strike, the cumulative gamma curve and the
// profiles over hypothetical spots share it. `level` is the curve's own level (the
// "zero_gamma" key of a curve record: the PFlip of the cumulative gamma curve, the zero cross
// of the delta curve, the vanna flip of a profile), none where the curve has none.
// `net_at_spot` is filled by the delta curve and the profiles only. The empty curve carries
// spot 0.0, not the spot that was passed.
struct ExposureCurve {
    std::vector<double> strikes;
    std::vector<double> values;
    std::optional<double> level;
    double spot_price = 0.0;
    std::optional<double> net_at_spot;

    bool empty() const { return strikes.empty(); }
    bool operator==(const ExposureCurve&) const = default;
};
using ExposureCurvePtr = std::shared_ptr<const ExposureCurve>;

// Curves by key.
using CurveMap = std::map<CurveKey, ExposureCurvePtr>;

// The state model's levels of one expiry (the pre-computed feed); all four keys always present.
struct StateLevels {
    std::optional<double> zero_gamma;  // the state model's own published level
    std::optional<double> call_wall;
    std::optional<double> put_wall;
    std::optional<double> net_gamma;   // dollars per 1 %
    bool operator==(const StateLevels&) const = default;
};

// Numbers under open keys, in delivery order (order-flow fields, state greek levels).
using NumberFields = std::vector<std::pair<std::string, double>>;
std::optional<double> find_field(const NumberFields& fields, std::string_view key);

// The pre-computed feed's published index-to-futures conversion.
struct FuturesConversion {
    double mult = 0.0;
    double additive = 0.0;
    std::optional<std::string> contract;
    bool operator==(const FuturesConversion&) const = default;
};

// The scalar session metrics of one frame, filled by the calculators and the feeds' mappings
// directly. Numbers are Tri: absent (never set on this frame), null (the key is there without a
// value) or a value.
struct Metrics {
    // Feed keys.
    Tri<double> spot_price;
    Tri<double> net_gamma;          // dollars per 1 % move, dealers' side
    Tri<double> pflip;              // the flip level shown (in-memory key "zero_gamma", stored `pflip`)
    Tri<double> feed_zero_gamma;    // the pre-computed feed's own level (stored `zero_gamma`)
    Tri<double> call_wall;
    Tri<double> put_wall;
    Tri<double> atm_iv;
    Tri<double> max_pain;
    Tri<std::string> gamma_regime;  // "positive", "negative" or "unknown" (the calculators' `regime`)
    // Further keys of the calculators and the pre-computed mapping.
    Tri<double> net_gamma_vol;
    Tri<double> call_wall_vol;
    Tri<double> put_wall_vol;
    Tri<double> gex_by_oi;
    Tri<double> gex_by_volume;
    Tri<double> gex_abs_oi;
    Tri<double> gex_abs_volume;
    Tri<double> strike_range_min;
    Tri<double> strike_range_max;
    Tri<double> strikes_analyzed;
    Tri<double> charm_total;
    std::optional<StateLevels> state_levels;
    std::optional<NumberFields> state_greek_levels;
    std::optional<NumberFields> orderflow;
    // Enrichment keys of the live pipeline.
    Tri<double> vpr;                // stored `vrp_intraday`
    Tri<double> vrp_global;
    Tri<double> vrp_zscore;
    Tri<double> session_rv;
    Tri<double> hv20;
    Tri<double> vol_index_price;
    Tri<double> daily_change_pct;
    Tri<double> expected_move;
    Tri<double> expected_move_upper;
    Tri<double> expected_move_lower;
    Tri<double> futures_price;
    Tri<double> futures_mult;
    Tri<double> futures_additive;
    Tri<double> futures_drift;
    Tri<double> atm_straddle;
    Tri<double> atm_theta;
    Tri<double> call_sell_pct;
    Tri<double> put_sell_pct;
    Tri<double> gtbr_sigma;
    Tri<double> gtbr_anchor;
    Tri<double> gtbr_upper;
    Tri<double> gtbr_lower;
    // The PFlip computed from a pre-computed-feed frame's two shipped weightings (key
    // "pelko_flip"); absent on the raw feed, whose engine flip is `pflip` itself.
    Tri<double> pelko_flip;
    Tri<std::string> data_quality;  // "realtime" | "delayed"

    // Keys no field models yet, by their in-memory name.
    std::map<std::string, Value, std::less<>> extra;

    // A numeric field by its in-memory key ("zero_gamma" is the flip, `pflip`); nullptr for a
    // key that is not a numeric field. For code that walks key lists (row builders).
    const Tri<double>* number(std::string_view key) const;
    Tri<double>* number(std::string_view key);
    // The same by a stored snapshots column name: `pflip` is the flip, `zero_gamma` the
    // pre-computed feed's own level, `vrp_intraday` the in-memory `vpr`.
    const Tri<double>* stored_number(std::string_view column) const;
    Tri<double>* stored_number(std::string_view column);
    bool operator==(const Metrics&) const = default;
};
// Metrics handed across threads are immutable.
using MetricsPtr = std::shared_ptr<const Metrics>;

// One expiry bundle: the overrides an exposure display lays over the front-expiry parameters
// while the user has selected another expiry view.
struct ExpiryBundle {
    StrikeTablePtr gex_data;
    StrikeTablePtr options_data;
    Tri<double> call_wall;
    Tri<double> put_wall;
    Tri<double> pflip;            // the flip derived for this expiry
    Tri<double> feed_zero_gamma;  // the pre-computed feed's own level of this expiry
    Tri<double> max_pain;
    std::optional<StateLevels> state_levels;
    std::optional<NumberFields> state_greek_levels;
    CurveMap curves;
};
using ExpiryBundlePtr = std::shared_ptr<const ExpiryBundle>;
// (category, expiry key), e.g. ("gex", "next").
using ExpiryBundleKey = std::pair<std::string, std::string>;

// Open interest of one strike; a side that is unknown is NaN, never a guessed 0.
struct StrikeOi {
    double call_oi = std::numeric_limits<double>::quiet_NaN();
    double put_oi = std::numeric_limits<double>::quiet_NaN();
};
using OiData = std::map<double, StrikeOi>;

// Where a frame comes from: a live tick of a feed, or a snapshot read back from a day file.
enum class FrameOrigin : std::uint8_t { Live, Replay };

// The frame of one tick (`data_package`): built by the data worker (raw feed), the
// pre-computed feed's provider, or the history store's readers (a replayed snapshot). Once
// built it is shared read-only (`DataPackagePtr`) across threads; the scalar levels (spot,
// flip, walls, net gamma, the futures conversion values) live in `metrics` only. A stage that
// adds to a frame (the live pipeline's enrichment) builds its own value with `with_changes`.
struct DataPackage {
    FrameOrigin origin = FrameOrigin::Live;
    std::optional<UtcTime> timestamp;
    StrikeTablePtr gex_data;
    StrikeTablePtr options_data;
    MetricsPtr metrics;
    std::optional<OiData> oi_data;
    std::optional<std::string> oi_expiration;
    // The pre-computed feed's extras.
    std::optional<FuturesConversion> futures_conversion;
    CurveMap provided_curves;
    std::map<ExpiryBundleKey, ExpiryBundlePtr> expiry_bundles;
    std::map<std::string, std::vector<std::string>, std::less<>> available_expiries;
    std::map<ExpiryBundleKey, UtcTime> expiry_stamps;
    // Verdicts the live pipeline reaches on the frame.
    std::optional<bool> chain_ok;
    std::optional<long long> chain_nz;
    std::optional<std::string> unfit_reason;
    Tri<double> cached_atm_iv;
    // The live pipeline's answer: this frame became a new row of the day file.
    bool snapshot_saved = false;
    // Keys no field models yet.
    std::map<std::string, Value, std::less<>> extra;

    // The frame's metrics, or an empty store when it has none.
    const Metrics& metrics_or_empty() const;
};
using DataPackagePtr = std::shared_ptr<const DataPackage>;

// A new frame: a copy of `base` with `change` applied to the copy and to a copy of its metrics
// (an empty store when `base` has none). The copy already holds the copied store while `change`
// runs, so a step that reads the frame's metrics sees what earlier steps wrote. `base` is never
// touched, so threads still reading it are unaffected; the tables and bundles are shared, not
// copied. An exception of `change` leaves nothing behind.
template <class Change>
    requires std::invocable<Change&, DataPackage&, Metrics&>
DataPackagePtr with_changes(const DataPackage& base, Change&& change) {
    auto frame = std::make_shared<DataPackage>(base);
    auto metrics = std::make_shared<Metrics>(base.metrics_or_empty());
    frame->metrics = metrics;
    change(*frame, *metrics);
    return frame;
}

}  // namespace pelko
