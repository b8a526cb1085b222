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
    bool is_bool() const { return std::holds_alternative<bool>(_v); }
    bool is_number() const { return std::holds_alternative<double>(_v); }
    bool is_text() const { return std::holds_alternative<std::string>(_v); }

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
    {.name = "spot_price", .sql_type = "REAL", .category = "market", .unit = "index_pts", .nullable = false, .description = "Underlying price"},
    {.name = "net_gamma", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .model = "naive", .description = "GEX total (Σ per-strike); \"Net GEX (G1%)\""},
    {.name = "pflip", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "dealer", .model = "naive", .description = "PELKO Flip (PFlip): strike at the MINIMUM of the synthetic cumulative net-GEX curve (γ·(OI+cum volume)) — a flow-adjusted positioning flip, NOT the textbook hypothetical-spot zero-crossing. THE displayed flip on EVERY feed (2026-07-24 ruling): raw feeds compute it from raw greeks; pre-computed feeds compute the SAME model from their two shipped weightings (gex_oi + gex_vol ≡ γ·(OI+cumVol)). Pre-computed files recorded 2026-07-17..23 stored the feed's spline here instead (readers fall back via zero_gamma when NULL)"},
    {.name = "call_wall", .sql_type = "REAL", .category = "level", .unit = "index_pts", .description = "Call / resistance wall"},
    {.name = "put_wall", .sql_type = "REAL", .category = "level", .unit = "index_pts", .description = "Put / support wall"},
    {.name = "atm_iv", .sql_type = "REAL", .category = "volatility", .unit = "decimal", .description = "ATM 0DTE implied vol, one definition on every feed: from the per-strike IVs of the same frame, call and put averaged per strike, the nearest PRICED strike and its two priced neighbours weighted 50/25/25 (analytics.atm_expected_move.weighted_atm_iv). Files written before 1.5.6.1 hold the nearest strike only (IBKR: call/put average; GexBot: the larger side)"},
    {.name = "vrp_intraday", .sql_type = "REAL", .category = "enrichment", .unit = "decimal", .description = "VRP intraday (ATM IV − session RV)"},
    {.name = "vrp_global", .sql_type = "REAL", .category = "enrichment", .unit = "decimal", .description = "VRP global (VIX − HV20)"},
    {.name = "vrp_zscore", .sql_type = "REAL", .category = "enrichment", .description = "VRP z-score vs 100d"},
    {.name = "atm_straddle", .sql_type = "REAL", .category = "market", .unit = "index_pts", .description = "ATM 0DTE straddle price. Call+put mid where the feed quotes options; derived from the 3-strike smoothed ATM IV where it does not (P = sigma_move * sqrt(2/pi)). One basis either way — see meta.data_provider for which"},
    {.name = "atm_theta", .sql_type = "REAL", .category = "market", .unit = "index_pts_per_day", .description = "Per-day decay of atm_straddle. Quoted alongside the price, or derived as -P/(2*T_days) — exact for an ATM straddle"},
    {.name = "daily_change_pct", .sql_type = "REAL", .category = "market", .unit = "%", .description = "Session change %"},
    {.name = "max_pain", .sql_type = "REAL", .category = "level", .unit = "index_pts", .description = "Max-pain strike"},
    {.name = "expected_move", .sql_type = "REAL", .category = "volatility", .unit = "index_pts", .description = "1σ expected move"},
    {.name = "expected_move_upper", .sql_type = "REAL", .category = "level", .unit = "index_pts", .description = "Expected-move upper bound"},
    {.name = "expected_move_lower", .sql_type = "REAL", .category = "level", .unit = "index_pts", .description = "Expected-move lower bound"},
    {.name = "futures_price", .sql_type = "REAL", .category = "market", .unit = "index_pts", .description = "Futures price (ES/NQ/…)"},
    {.name = "futures_mult", .sql_type = "REAL", .category = "enrichment", .description = "Affine futures conversion, multiplier: display = index × mult + additive. Raw feeds lock mult = futures/index at calibration (additive 0 — the old ratio as the affine special case); pre-computed feeds store their endpoint's published multiplier"},
    {.name = "futures_additive", .sql_type = "REAL", .category = "enrichment", .unit = "index_pts", .description = "Affine futures conversion, additive term (the basis in points — CME convention: futures − cash)"},
    {.name = "futures_drift", .sql_type = "REAL", .category = "enrichment", .unit = "index_pts", .description = "Futures basis drift: index × Δmult + Δadditive vs the locked calibration"},
    {.name = "oi_expiration", .sql_type = "TEXT", .category = "meta", .description = "The expiry the row's chain is about (YYYYMMDD): the OI ladder's and the live window's, one per connect; drives the DTE display and the greeks' time to expiry. NULL for a feed that names none"},
    {.name = "vol_index_price", .sql_type = "REAL", .category = "volatility", .unit = "decimal", .description = "Vol index (VIX) decimal"},
    {.name = "hv20", .sql_type = "REAL", .category = "volatility", .unit = "decimal", .description = "20-day historical vol"},
    {.name = "session_rv", .sql_type = "REAL", .category = "volatility", .unit = "decimal", .description = "Intraday realized vol"},
    {.name = "call_sell_pct", .sql_type = "REAL", .category = "flow", .unit = "%", .description = "Call sell-pressure proxy"},
    {.name = "put_sell_pct", .sql_type = "REAL", .category = "flow", .unit = "%", .description = "Put sell-pressure proxy"},
    {.name = "state_call_wall", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "GexBot State call wall"},
    {.name = "state_put_wall", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "GexBot State put wall"},
    {.name = "state_net_gamma", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "customer", .model = "classified", .description = "GexBot State total (Σ net_gex_state); derive-on-read in clean-v1"},
    {.name = "charm_total", .sql_type = "REAL", .category = "exposure", .unit = "$/day", .perspective = "dealer", .description = "Net charm at spot — the sidebar Net Charm, derived from the frame by the raw feed's compute stage (the sidebar reads the same value). RAW feeds only. Files from before 1.6.0 carry no per-strike charm, so this scalar is their only charm"},
    {.name = "data_quality", .sql_type = "TEXT", .category = "meta", .description = "Row provenance: 'realtime' | 'delayed' — the feed's market-data mode when this row was captured. NULL = unknown (files from before this column). Lets analysis/backtests weight or exclude delayed rows"},
    {.name = "zero_gamma", .sql_type = "REAL", .category = "level", .unit = "index_pts", .model = "naive", .description = "Feed-published zero gamma (the pre-computed feed's own spline) — stored for ANALYSIS only, never displayed since the 2026-07-24 PFlip ruling (supersedes ADR-0008; the spline proved regime-bistable). Different NATURE from pflip; separate columns keep both"},
    {.name = "of_agg_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Session-cumulative DELTA orderflow, latest expiry (GexBot `agg_dex`). Starts at 0 at the open; `dexoflow` is its per-second delta. Arrives complete regardless of connect time, so a late start still sees the full day"},
    {.name = "of_zgr", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Session-cumulative GAMMA orderflow, latest expiry (GexBot `zgr`); `gexoflow` is its per-second delta. Despite the name it is a running total, not a bounded ratio"},
    {.name = "of_zcvr", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Session-cumulative CONVEXITY orderflow, latest expiry (GexBot `zcvr`); `cvroflow` is its per-second delta. \"cvr\" = convexity ratio per GexBot 2026-08-03 — their OpenAPI's \"call-to-volume ratio\" description is wrong"},
    {.name = "of_one_agg_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Session-cumulative delta orderflow, NEXT expiry (GexBot `one_agg_dex`); `one_dexoflow` is its per-second delta"},
    {.name = "of_ogr", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Session-cumulative gamma orderflow, NEXT expiry (GexBot `ogr`); `one_gexoflow` is its per-second delta"},
    {.name = "of_ocvr", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Session-cumulative convexity orderflow, NEXT expiry (GexBot `ocvr`); `one_cvroflow` is its per-second delta"},
    {.name = "of_agg_call_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Cumulative delta orderflow, CALL side, latest expiry (GexBot `agg_call_dex`)"},
    {.name = "of_agg_put_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Cumulative delta orderflow, PUT side, latest expiry (GexBot `agg_put_dex`). Call/put split answers whether bullish delta came from calls or puts"},
    {.name = "of_one_agg_call_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Cumulative delta orderflow, call side, NEXT expiry (GexBot `one_agg_call_dex`)"},
    {.name = "of_one_agg_put_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Cumulative delta orderflow, put side, NEXT expiry (GexBot `one_agg_put_dex`)"},
    {.name = "of_net_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "GexBot `net_dex`, latest expiry. NOT the integral of dexoflow (measured corr 0.62 vs 1.0 for agg_dex) — a distinct net measure whose exact definition is UNCONFIRMED with GexBot. Stored verbatim; do not build a displayed metric on it until confirmed"},
    {.name = "of_net_call_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "GexBot `net_call_dex`, call side of net_dex (definition unconfirmed — see of_net_dex)"},
    {.name = "of_net_put_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "GexBot `net_put_dex`, put side of net_dex (definition unconfirmed — see of_net_dex)"},
    {.name = "of_one_net_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "GexBot `one_net_dex`, NEXT expiry (definition unconfirmed — see of_net_dex)"},
    {.name = "of_one_net_call_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "GexBot `one_net_call_dex` (definition unconfirmed — see of_net_dex)"},
    {.name = "of_one_net_put_dex", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "GexBot `one_net_put_dex` (definition unconfirmed — see of_net_dex)"},
    {.name = "of_z_mlgamma", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "Money-LONG gamma level, latest expiry (GexBot `z_mlgamma`; every state/{greek} response ships the same level one tier lower — the write path falls back to it when no orderflow response) — a PRICE, never unit-scaled"},
    {.name = "of_z_msgamma", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "Money-SHORT gamma level, latest expiry (GexBot `z_msgamma`; also on every state/{greek} response — state fallback at write) — a price"},
    {.name = "of_o_mlgamma", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "Money-long gamma level, NEXT expiry (GexBot `o_mlgamma`) — a price"},
    {.name = "of_o_msgamma", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "Money-short gamma level, NEXT expiry (GexBot `o_msgamma`) — a price"},
    {.name = "of_zero_mcall", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "Market call strike, latest expiry (GexBot `zero_mcall`; also on every state/{greek} response — state fallback at write) — a strike"},
    {.name = "of_zero_mput", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "Market put strike, latest expiry (GexBot `zero_mput`; also on every state/{greek} response — state fallback at write) — a strike"},
    {.name = "of_one_mcall", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "Market call strike, NEXT expiry (GexBot `one_mcall`) — a strike"},
    {.name = "of_one_mput", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "customer", .model = "classified", .description = "Market put strike, NEXT expiry (GexBot `one_mput`) — a strike"},
    {.name = "of_zvanna", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Session-cumulative VANNA orderflow, latest expiry (GexBot `zvanna`; their UI: \"net vanna\"). Was categorised `exposure` until 2026-08-31; measured on a full recorded session it starts at exactly 0.00 at the open and accumulates like the other of_ flows, so it is a flow, not a level. GexBot flags their vanna/charm BETA and Pelko labels the source accordingly"},
    {.name = "of_ovanna", .sql_type = "REAL", .category = "flow", .unit = "$", .perspective = "customer", .model = "classified", .description = "Session-cumulative vanna orderflow, NEXT expiry (GexBot `ovanna`) — see of_zvanna"},
    {.name = "of_zcharm", .sql_type = "REAL", .category = "flow", .unit = "$/hr", .perspective = "customer", .model = "classified", .description = "Session-cumulative CHARM orderflow, latest expiry (GexBot `zcharm`; their UI: \"net charm\"). Same 0.00-at-open accumulation as of_zvanna. EXPECT a terminal divergence: charm blows up as T->0, and the 2026-07-07 SPX session ended at -676,586 against its own +882 intraday max, tripling in the last three seconds. Stored and plotted as shipped — no clamp (plot don't recompute); the unit is GexBot-asserted"},
    {.name = "of_ocharm", .sql_type = "REAL", .category = "flow", .unit = "$/hr", .perspective = "customer", .model = "classified", .description = "Session-cumulative charm orderflow, NEXT expiry (GexBot `ocharm`) — no terminal divergence, the next expiry is not expiring"},
    {.name = "of_delta_risk_reversal", .sql_type = "REAL", .category = "flow", .perspective = "customer", .model = "classified", .description = "DEPRECATED — never written since 2026-08-05 (always NULL). GexBot confirmed `delta_risk_reversal` is a dead legacy field (\"stopped actively developing/supporting... i would ignore it\"). The column stays per the additive-only freeze; rows before 2026-08-05 may carry the unsupported values. Do not build anything on it"},
    {.name = "net_gamma_vol", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .model = "naive", .description = "Aggregate VOLUME-weighted GEX — the vol-weighted analogue of net_gamma. Both families since 2026-09-03 (GexBot maps `sum_gex_vol`; a raw feed publishes its calculator's gex_by_volume — the live compute always had it, only the raw file skipped it, leaving the Regime panel empty on replay). Feeds the Regime panel; net_gamma_vol + net_gamma = the synthetic aggregate γ·(OI+cumVol). NULL on raw-family rows recorded before the change"},
    {.name = "call_wall_vol", .sql_type = "REAL", .category = "level", .unit = "index_pts", .description = "Call wall by VOLUME (GexBot `major_pos_vol`) — stored for losslessness only since the 2026-08-04 ruling made the OI majors THE displayed classic walls (call_wall/put_wall). Not plotted"},
    {.name = "put_wall_vol", .sql_type = "REAL", .category = "level", .unit = "index_pts", .description = "Put wall by VOLUME (GexBot `major_neg_vol`) — stored for losslessness only; see call_wall_vol"},
    {.name = "gtbr_sigma", .sql_type = "REAL", .category = "volatility", .unit = "decimal", .perspective = "dealer", .model = "naive", .description = "GEX-weighted implied vol of the 0DTE book (sqrt of the |gex_oi|-weighted mean of per-strike implied variance; unpriced strikes skipped). The vol that sets the Gamma-Theta Breakeven Range"},
    {.name = "gtbr_anchor", .sql_type = "REAL", .category = "level", .unit = "index_pts", .description = "Session-open price the breakeven range is centred on (today's daily-bar open, else the first spot print within 5 min of the open). NULL until observable — a late connect without either draws no band"},
    {.name = "gtbr_upper", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "dealer", .model = "naive", .description = "Gamma-Theta Breakeven Range, upper bound at this tick: gtbr_anchor + gtbr_anchor × gtbr_sigma × sqrt(seconds to session close / 86400 / 365) — the same clock as the chain-IV expected move. Narrows to the anchor at the close"},
    {.name = "gtbr_lower", .sql_type = "REAL", .category = "level", .unit = "index_pts", .perspective = "dealer", .model = "naive", .description = "Gamma-Theta Breakeven Range, lower bound at this tick (see gtbr_upper). The band is the 0DTE book's implied move from the open, weighted by where the gamma sits — a positioning-weighted range, NOT a hedging trigger: the four-state Hedging read once derived from it was removed 2026-09-18 (vault Reference/Positioning_And_Volatility_Research)"},
}};

inline constexpr std::array<ColumnSpec, 19> STRIKE_GREEKS_SCHEMA = {{
    {.name = "strike", .sql_type = "REAL", .category = "key", .unit = "index_pts", .nullable = false, .description = "Absolute strike price"},
    {.name = "gex_oi_call", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .description = "Call GEX split, OI-weighted → gex_oi_call"},
    {.name = "gex_oi_put", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .description = "Put GEX split, OI-weighted → gex_oi_put"},
    {.name = "gex_oi", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .description = "Net per-strike GEX, OI-weighted (Σ = net_gamma) → gex_oi"},
    {.name = "call_iv", .sql_type = "REAL", .category = "volatility", .unit = "decimal", .description = "Call IV (skew + BS heatmap). NULL = the feed never priced this strike — NOT write-filled (a 0.20 placeholder was indistinguishable from a measured 20% vol and replayed as a fabricated flat smile, fixed 2026-08-18). Computes needing a number substitute their own. READING AN OLD FILE: rows written BEFORE 2026-08-18 may still carry 0.20 placeholders that are indistinguishable from a real 20% vol"},
    {.name = "put_iv", .sql_type = "REAL", .category = "volatility", .unit = "decimal", .description = "Put IV (skew + BS heatmap). NULL = never priced — see call_iv, including the pre-2026-08-18 placeholder caveat for old files"},
    {.name = "call_delta", .sql_type = "REAL", .category = "market", .unit = "decimal", .description = "Call delta (25Δ skew, delta-adj vanna)"},
    {.name = "put_delta", .sql_type = "REAL", .category = "market", .unit = "decimal", .description = "Put delta"},
    {.name = "gex_vol", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .description = "Volume-weighted GEX → gex_vol"},
    {.name = "gex_state", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "customer", .model = "classified", .description = "Flow-classified GEX → gex_state (GexBot)"},
    {.name = "vex", .sql_type = "REAL", .category = "exposure", .unit = "feed", .perspective = "dealer", .description = "Vanna exposure dish → vex. In the recording feed's unit as received (ExposureUnits: $ on a raw feed, $MM on GexBot)"},
    {.name = "charm", .sql_type = "REAL", .category = "exposure", .unit = "feed", .perspective = "dealer", .description = "Charm exposure dish → charm. In the recording feed's unit as received (ExposureUnits: $ on a raw feed, $MM on GexBot); per calendar day on a raw feed, per hour on GexBot"},
    {.name = "dex", .sql_type = "REAL", .category = "exposure", .unit = "feed", .perspective = "dealer", .description = "Delta exposure dish → dex. In the recording feed's unit as received (ExposureUnits: $ on a raw feed, $MM on GexBot)"},
    {.name = "pflip_curve", .sql_type = "REAL", .category = "exposure", .perspective = "dealer", .description = "PFlip Curve: the plotted cumulative net-GEX curve at this strike (synthetic γ·(OI+cum volume) weighting — its minimum IS the PFlip; raw feeds cook it at save, overlay-normalized on render). Pre-computed feeds omit it (curve = cumsum(net_gex + net_gex_vol) on read)"},
    {.name = "gex_vol_call", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .description = "Call GEX split, volume-weighted (the Vol-mode split bars) → gex_vol_call"},
    {.name = "gex_vol_put", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .description = "Put GEX split, volume-weighted → gex_vol_put"},
    {.name = "call_volume", .sql_type = "REAL", .category = "raw", .unit = "contracts", .description = "Call session volume — minimal-ingredient exception (like IV/OI/delta): recorded so a replay holds the session activity per strike (charm weighted strikes by OI + 0.5·volume until 1.6.0, raw OI since — ADR-0069)"},
    {.name = "put_volume", .sql_type = "REAL", .category = "raw", .unit = "contracts", .description = "Put session volume — see call_volume"},
    {.name = "gamma_state", .sql_type = "REAL", .category = "exposure", .unit = "feed", .perspective = "customer", .model = "classified", .description = "State Gamma ladder (GexBot state/gamma per-strike gamma) → gamma_state. In the recording feed's unit as received (ExposureUnits: $ on a raw feed, $MM on GexBot)"},
}};

inline constexpr std::array<ColumnSpec, 3> OPEN_INTEREST_SCHEMA = {{
    {.name = "strike", .sql_type = "REAL", .category = "key", .unit = "index_pts", .nullable = false, .description = "Absolute strike price"},
    {.name = "call_oi", .sql_type = "INTEGER", .category = "raw", .unit = "contracts", .description = "Call open interest (EOD OPRA settlement figure — not a time series). NULL = the feed never delivered it (unknown), distinct from 0 = no open contracts. Files written before 2026-09-30 may carry 0 for a side that was never received"},
    {.name = "put_oi", .sql_type = "INTEGER", .category = "raw", .unit = "contracts", .description = "Put open interest (EOD). NULL = never delivered (unknown), distinct from 0; see call_oi for rows written before 2026-09-30"},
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
    {.name = "gex_oi", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .description = "Classic net GEX, OI-weighted (source=gex)"},
    {.name = "gex_vol", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .description = "Classic net GEX, volume-weighted (source=gex)"},
    {.name = "gex_state", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "customer", .model = "classified", .description = "Flow-classified GEX (source=gex_state)"},
    {.name = "gamma_state", .sql_type = "REAL", .category = "exposure", .unit = "feed", .perspective = "customer", .model = "classified", .description = "State Gamma ladder (source=gamma_state). In the recording feed's unit as received (ExposureUnits: $ on a raw feed, $MM on GexBot)"},
    {.name = "vex", .sql_type = "REAL", .category = "exposure", .unit = "feed", .perspective = "dealer", .description = "Vanna exposure curve (source=vanna). In the recording feed's unit as received (ExposureUnits: $ on a raw feed, $MM on GexBot)"},
    {.name = "charm", .sql_type = "REAL", .category = "exposure", .unit = "feed", .perspective = "dealer", .description = "Charm exposure curve (source=charm). In the recording feed's unit as received (ExposureUnits: $ on a raw feed, $MM on GexBot); per calendar day on a raw feed, per hour on GexBot"},
    {.name = "dex", .sql_type = "REAL", .category = "exposure", .unit = "feed", .perspective = "dealer", .description = "Delta exposure curve (source=delta). In the recording feed's unit as received (ExposureUnits: $ on a raw feed, $MM on GexBot)"},
    {.name = "gex_oi_call", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .description = "Call GEX split, OI-weighted (source=gex, raw feed far-expiry)"},
    {.name = "gex_oi_put", .sql_type = "REAL", .category = "exposure", .unit = "$/1%", .perspective = "dealer", .description = "Put GEX split, OI-weighted (source=gex, raw feed far-expiry)"},
    {.name = "call_oi", .sql_type = "REAL", .category = "raw", .unit = "contracts", .description = "Call open interest for this expiry (far-expiry OI bars; raw feed)"},
    {.name = "put_oi", .sql_type = "REAL", .category = "raw", .unit = "contracts", .description = "Put open interest for this expiry (far-expiry OI bars; raw feed)"},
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
