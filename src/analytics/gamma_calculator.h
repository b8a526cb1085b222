#pragma once
// The GEX engine's session calculator: per-strike gamma exposure of the raw feed's chain, the
// session baselines behind synthetic open interest and the wall view, the held walls and flip, and
// the frame's summary metrics. One instance serves one instrument-and-feed session; the data worker
// computes on it while the GUI thread replaces its session maps.

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "analytics/gamma_cumulative_curve.h"
#include "analytics/oi_prep.h"
#include "core/utc_time.h"
#include "data/feed_contract.h"
#include "data/strike_table.h"

namespace pelko {

// Least share of strikes with open interest that must carry a gamma (or an IV) for a chain to count
// as measurable; exactly 0.7 passes.
inline constexpr double MIN_GREEK_COVERAGE = 0.7;

// ---- Black-Scholes-Merton gamma (no dividend yield), identical for calls and puts.
// An element is priced when sigma >= 0.02 and strike > 0 (both finite; strikes outside
// [1e-300, 1e300] count as unpriced); every other element, and every element when T <= 0 or
// spot <= 0, is 0. Never yields NaN or infinity.
double bsm_gamma(double spot, double strike, double T, double sigma, double r = 0.05);
// `strike` and `sigma` broadcast: a one-element side pairs with every element of the other; two
// longer sides must be of equal length (std::invalid_argument otherwise).
std::vector<double> bsm_gamma(double spot, std::span<const double> strike, double T, std::span<const double> sigma,
                              double r = 0.05);
std::vector<double> bsm_gamma(double spot, std::span<const double> strike, double T, double sigma, double r = 0.05);
// The kernel: n strikes against n sigmas, written to `out`.
void bsm_gamma_into(double spot, const double* strike, const double* sigma, std::size_t n, double T, double r,
                    double* out);

// A bad table or spot handed to calculate_gamma_exposure.
class GammaCalculatorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The volume a strike has traded today (contracts) and the gamma captured at the end of warm-up.
struct VolumeRecord {
    double call_vol = 0.0;
    double put_vol = 0.0;
};
struct GammaRecord {
    double call_gamma = 0.0;
    double put_gamma = 0.0;
};
using VolumeMap = std::map<double, VolumeRecord>;
using GammaMap = std::map<double, GammaRecord>;

// The consumer stream of a flip hold: "0dte", a bundle's (source, category), or
// ("hm_history", source, category). Equal parts compare equal; streams never collide.
struct FlipKey {
    std::vector<std::string> parts;
    FlipKey() : parts{"0dte"} {}
    FlipKey(const char* key) : parts{key} {}  // NOLINT(google-explicit-constructor)
    FlipKey(std::string key) : parts{std::move(key)} {}  // NOLINT(google-explicit-constructor)
    FlipKey(std::string_view key) : parts{std::string(key)} {}  // NOLINT(google-explicit-constructor)
    FlipKey(std::initializer_list<std::string> keys) : parts(keys) {}
    // A bundle's (source, expiry category) key.
    FlipKey(const ExpiryBundleKey& bundle) : parts{bundle.first, bundle.second} {}  // NOLINT(google-explicit-constructor)
    auto operator<=>(const FlipKey&) const = default;
    bool operator==(const FlipKey&) const = default;
};

struct FlipIncumbent {
    double strike = 0.0;
    double confirmed_at = 0.0;  // wall clock, seconds since the Unix epoch
};

// The summary of one raw-feed tick.
struct GEXMetrics {
    double spot_price = 0.0;
    std::optional<double> net_gamma;
    std::optional<double> zero_gamma;
    std::optional<double> call_wall;
    std::optional<double> put_wall;
    std::string regime = "unknown";
    double max_pain = 0.0;
    std::optional<double> gex_by_oi;
    std::optional<double> gex_by_volume;
    std::optional<double> gex_abs_oi;
    std::optional<double> gex_abs_volume;
    double strike_range_min = 0.0;
    double strike_range_max = 0.0;
    int strikes_analyzed = 0;
};

// The twelve-key map the data worker reads, one field per key in the map's order. Absent values
// stay absent; only max_pain reports "none" as 0.0.
struct GexMetricsMap {
    double spot_price = 0.0;
    std::optional<double> net_gamma;
    std::optional<double> zero_gamma;
    std::optional<double> call_wall;
    std::optional<double> put_wall;
    std::string regime = "unknown";
    std::optional<double> gex_by_oi;
    std::optional<double> gex_by_volume;
    std::optional<double> net_gamma_vol;
    std::optional<double> gex_abs_oi;
    std::optional<double> gex_abs_volume;
    double max_pain = 0.0;

    static GexMetricsMap from(const GEXMetrics& m);
    using Entry = std::variant<std::monostate, double, std::string>;
    // (key, value) in the map's order; monostate is an absent (null) value.
    std::vector<std::pair<std::string_view, Entry>> items() const;
};

namespace detail {

// One immutable object published whole between threads; a reader takes the pointer once per
// operation and keeps working on that object. (A mutex rather than atomic<shared_ptr>, whose
// libstdc++ lock bit the thread sanitizer cannot follow.)
template <class T>
class GammaSlot {
public:
    explicit GammaSlot(std::shared_ptr<const T> value) : _value(std::move(value)) {}
    std::shared_ptr<const T> load() const {
        std::lock_guard lock(_mutex);
        return _value;
    }
    void store(std::shared_ptr<const T> value) {
        std::lock_guard lock(_mutex);
        _value.swap(value);  // the old object is released after the lock
    }
    // Publishes `desired` only while the slot still holds `expected`; else loads the current one.
    bool compare_exchange_strong(std::shared_ptr<const T>& expected, std::shared_ptr<const T> desired) {
        std::lock_guard lock(_mutex);
        if (_value != expected) {
            expected = _value;
            return false;
        }
        _value.swap(desired);
        return true;
    }

private:
    mutable std::mutex _mutex;
    std::shared_ptr<const T> _value;
};

}  // namespace detail

class GammaCalculatorEnhanced final {
public:
    explicit GammaCalculatorEnhanced(int contract_multiplier = 100, double strike_step = 5.0,
                                     WallClock wall_clock = system_wall_clock());
    GammaCalculatorEnhanced(const GammaCalculatorEnhanced&) = delete;
    GammaCalculatorEnhanced& operator=(const GammaCalculatorEnhanced&) = delete;

    // ---- session state (morning OI, volume snapshot, gamma warm-up)
    void capture_baseline_oi(const OiData& oi_data);
    void refresh_baseline_oi(const OiData& oi_data);
    bool capture_baseline_gamma(const StrikeTable& options_data);
    void update_cumulative_volume(const StrikeTable& options_data);
    void reset_session();

    // ---- per-strike gamma exposure (the data worker's hot path)
    // Throws GammaCalculatorError on missing required columns or an unusable spot (none, <= 0, NaN).
    StrikeTable calculate_gamma_exposure(const StrikeTable& options_data, std::optional<double> spot_price);
    StrikeTable calculate_gex(const StrikeTable& options_data, std::optional<double> spot_price) {
        return calculate_gamma_exposure(options_data, spot_price);
    }

    // ---- flip
    struct FlipResult {
        std::optional<double> level;
        std::string regime;
        std::map<std::string, std::string> metadata;
    };
    FlipResult find_zero_gamma_level_enhanced(const StrikeTable& gex_data, double spot_price);
    std::optional<double> flip_from_curve(std::span<const double> strikes, std::span<const double> values,
                                          const FlipKey& key = FlipKey{});

    // ---- metrics and gates
    GEXMetrics calculate_all_metrics_enhanced(const StrikeTable& gex_data, double spot_price);
    GexMetricsMap calculate_all_metrics(const StrikeTable& gex_data, double spot_price) {
        return GexMetricsMap::from(calculate_all_metrics_enhanced(gex_data, spot_price));
    }
    static bool has_greeks(const StrikeTable* frame);
    static bool has_greeks(const StrikeTable& frame) { return has_greeks(&frame); }
    static std::optional<double> greek_coverage(const StrikeTable* frame, std::span<const double> strikes);
    static std::optional<double> greek_coverage(const StrikeTable& frame, std::span<const double> strikes) {
        return greek_coverage(&frame, strikes);
    }
    // The provider's streamed strikes come as a set.
    static std::optional<double> greek_coverage(const StrikeTable* frame, const std::set<double>& strikes) {
        const std::vector<double> flat(strikes.begin(), strikes.end());
        return greek_coverage(frame, std::span<const double>(flat));
    }
    static std::optional<double> greek_coverage(const StrikeTable& frame, const std::set<double>& strikes) {
        return greek_coverage(&frame, strikes);
    }

    // ---- walls
    static std::optional<std::vector<double>> _net_oi_exposure(const StrikeTable& gex_data);
    static std::pair<std::optional<double>, std::optional<double>> _walls_from_net(std::span<const double> net,
                                                                                   std::span<const double> strikes);
    std::optional<double> _debounce_wall(std::span<const double> net, std::span<const double> strikes,
                                         std::optional<double> raw_strike, std::string_view prev_attr);
    double _debounce_flip(std::span<const double> strikes, std::span<const double> values, double raw_flip,
                          const FlipKey& key = FlipKey{});

    // ---- read access (each returns one consistent snapshot)
    int contract_multiplier;
    double strike_step;
    bool baseline_captured() const { return _baseline_captured.load(); }
    std::optional<UtcTime> session_start_time() const;
    std::shared_ptr<const OiData> baseline_oi() const;
    VolumeMap cumulative_volume() const;
    std::shared_ptr<const GammaMap> baseline_gamma() const;
    int warmup_ticks() const { return _warmup_ticks.load(); }
    bool warned_missing_oi() const { return _warned_missing_oi.load(); }
    std::optional<double> call_wall_prev() const;
    std::optional<double> put_wall_prev() const;
    std::optional<FlipIncumbent> flip_incumbent(const FlipKey& key = FlipKey{}) const;

    static constexpr double _WALL_SWITCH_MARGIN = 0.15;
    static constexpr double _FLIP_SWITCH_MARGIN = 0.01;
    static constexpr double _FLIP_PERSIST_S = 30.0;

    int _min_warmup_ticks = 3;
    double _min_valid_gamma_pct = 0.3;
    int _max_warmup_ticks = 30;

private:
    // Sorted flat lookups published whole; a reader keeps the pointer it loaded for its whole call.
    struct Flat;
    struct OiState;
    // Publishes a copy of `oi_data` with its flat columns as the session baseline.
    void _publish_baseline_oi(const OiData& oi_data);
    struct GammaState;

    WallClock _wall_clock;
    std::atomic<bool> _warned_missing_oi{false};
    detail::GammaSlot<OiState> _baseline_oi;
    detail::GammaSlot<Flat> _cumulative_volume;
    detail::GammaSlot<GammaState> _baseline_gamma;
    mutable std::mutex _session_mutex;  // session_start_time
    std::optional<UtcTime> _session_start_time;
    std::atomic<bool> _baseline_captured{false};
    std::atomic<int> _warmup_ticks{0};
    static constexpr double NO_WALL = std::numeric_limits<double>::quiet_NaN();
    std::atomic<double> _call_wall_prev{NO_WALL};
    std::atomic<double> _put_wall_prev{NO_WALL};
    mutable std::mutex _flip_mutex;  // held for one lookup, store or removal
    std::map<FlipKey, FlipIncumbent> _flip_incumbents;
};

// The name the rest of the system uses.
using GammaCalculator = GammaCalculatorEnhanced;

}  // namespace pelko
