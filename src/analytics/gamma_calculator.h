#pragma once
// The GEX engine's session calculator: per-strike gamma exposure of the raw feed's chain, the
// session baselines behind synthetic open interest and the wall view, the held walls and flip, and
// the frame's summary metrics. One instance serves one instrument-and-feed session.
//
// Threads, one rule: the whole session state (the tuning, the morning OI, the cumulative volume,
// the gamma warm-up and its count, the session start) is one immutable `Session` value published
// through one slot. Every operation loads it once and works on that value; a change builds the
// successor from the value current under the slot's lock, so the data worker's ticks and the GUI
// thread's baseline replacements and resets never lose one another's changes. Each flip-debounce
// store (`FlipHolds`, the incumbents of flip_from_curve) belongs to one thread: the worker's store,
// with the held walls, lives inside the calculator and is touched only by the worker's calls
// (calculate_gex, calculate_all_metrics, find_zero_gamma_level_enhanced, the store-less
// flip_from_curve and the hold read-outs); the GUI thread passes a store of its own (the
// coordinator owns it) to flip_from_curve. A reset reaches the worker's store through the
// session's generation: the worker drops its holds when it next sees a new one.

#include <cstdint>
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
#include <vector>

#include "analytics/gamma_cumulative_curve.h"
#include "analytics/oi_prep.h"
#include "core/utc_time.h"
#include "contract/feed_contract.h"
#include "contract/strike_table.h"

namespace pelko {

// Least share of strikes with open interest that must carry a gamma (or an IV) for a chain to count
// as measurable; exactly 0.7 passes.
inline constexpr double MIN_GREEK_COVERAGE = 0.7;

// ---- Black-Scholes-Merton gamma (no dividend yield), identical for calls and puts.
// An element is priced when sigma >= 0.02 and strike > 0 (both finite; strikes outside
// [1e-300, 1e300] count as unpriced); every other element, and every element when T or spot is
// not finite and above 0, is 0. Never yields NaN or infinity. Computed by the Black-Scholes unit
// (analytics/black_scholes.h), within its stated bound of the scalar formula.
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
// ("hm_history", source, category). Equal components compare equal; streams never collide.
struct FlipKey {
    std::vector<std::string> components;
    FlipKey() : components{"0dte"} {}
    FlipKey(const char* key) : components{key} {}  // NOLINT(google-explicit-constructor)
    FlipKey(std::string key) : components{std::move(key)} {}  // NOLINT(google-explicit-constructor)
    FlipKey(std::string_view key) : components{std::string(key)} {}  // NOLINT(google-explicit-constructor)
    FlipKey(std::initializer_list<std::string> keys) : components(keys) {}
    // A bundle's (source, expiry category) key.
    FlipKey(const ExpiryBundleKey& bundle) : components{bundle.first, bundle.second} {}  // NOLINT(google-explicit-constructor)
    auto operator<=>(const FlipKey&) const = default;
    bool operator==(const FlipKey&) const = default;
};

struct FlipIncumbent {
    double strike = 0.0;
    double confirmed_at = 0.0;  // wall clock, seconds since the Unix epoch
};

// The incumbent flips of one thread's consumers, by stream. Not thread-safe: one store per thread.
class FlipHolds final {
public:
    std::optional<FlipIncumbent> find(const FlipKey& key) const;
    void hold(const FlipKey& key, FlipIncumbent incumbent) { _holds[key] = incumbent; }
    void drop(const FlipKey& key) { _holds.erase(key); }
    void clear() { _holds.clear(); }
    bool empty() const { return _holds.empty(); }

private:
    std::map<FlipKey, FlipIncumbent> _holds;
};

// The calculator's tuning, part of its session value.
struct GammaTuning {
    int contract_multiplier = 100;
    double strike_step = 5.0;
    int min_warmup_ticks = 3;         // ticks before the gamma baseline may be captured
    double min_valid_gamma_pct = 0.3;  // share of strikes with a gamma the capture needs
    int max_warmup_ticks = 30;         // after this many ticks the capture takes what there is
    bool operator==(const GammaTuning&) const = default;
};

// Which held wall a debounce step updates.
enum class WallSide : std::uint8_t { Call, Put };

namespace detail {

// One immutable value published whole between threads; a reader takes the pointer once per
// operation and keeps working on that value. (A mutex rather than atomic<shared_ptr>, whose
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
    // Publishes `next(current)` under the lock, so concurrent changes apply one after the other;
    // a null result leaves the slot as it is. Returns the value the slot holds afterwards.
    template <class Next>
    std::shared_ptr<const T> update(Next&& next) {
        std::shared_ptr<const T> old;
        std::lock_guard lock(_mutex);
        std::shared_ptr<const T> successor = next(*_value);
        if (successor) {
            old = std::move(_value);  // released after the lock, with `old`
            _value = std::move(successor);
        }
        return _value;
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
    explicit GammaCalculatorEnhanced(GammaTuning tuning, WallClock wall_clock = system_wall_clock());
    GammaCalculatorEnhanced(const GammaCalculatorEnhanced&) = delete;
    GammaCalculatorEnhanced& operator=(const GammaCalculatorEnhanced&) = delete;

    // ---- session state (morning OI, volume snapshot, gamma warm-up); any thread
    void capture_baseline_oi(const OiData& oi_data);
    void refresh_baseline_oi(const OiData& oi_data);
    bool capture_baseline_gamma(const StrikeTable& options_data);
    void update_cumulative_volume(const StrikeTable& options_data);
    void reset_session();
    // Publishes new tuning; the session's data stays.
    void set_tuning(const GammaTuning& tuning);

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
    // The "0dte" stream of the worker's store.
    FlipResult find_zero_gamma_level_enhanced(const StrikeTable& gex_data, double spot_price);
    // The flip of a cumulative curve, held in `holds` (the caller's thread's store).
    std::optional<double> flip_from_curve(FlipHolds& holds, std::span<const double> strikes,
                                          std::span<const double> values, const FlipKey& key = FlipKey{}) const;
    // The same in the worker's store.
    std::optional<double> flip_from_curve(std::span<const double> strikes, std::span<const double> values,
                                          const FlipKey& key = FlipKey{});

    // ---- metrics and gates
    // The frame's summary keys, filled into a metrics store: spot_price, net_gamma, pflip,
    // call_wall, put_wall, gamma_regime, gex_by_oi, gex_by_volume, net_gamma_vol, gex_abs_oi,
    // gex_abs_volume, max_pain (0.0 when there is none), strike_range_min/max, strikes_analyzed.
    // A value that cannot be computed is present as null.
    Metrics calculate_all_metrics_enhanced(const StrikeTable& gex_data, double spot_price);
    Metrics calculate_all_metrics(const StrikeTable& gex_data, double spot_price) {
        return calculate_all_metrics_enhanced(gex_data, spot_price);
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

    // ---- read access to the session value (each returns one consistent snapshot); any thread
    GammaTuning tuning() const;
    int contract_multiplier() const { return tuning().contract_multiplier; }
    double strike_step() const { return tuning().strike_step; }
    bool baseline_captured() const;
    std::optional<UtcTime> session_start_time() const;
    std::shared_ptr<const OiData> baseline_oi() const;
    VolumeMap cumulative_volume() const;
    std::shared_ptr<const GammaMap> baseline_gamma() const;
    int warmup_ticks() const;
    bool warned_missing_oi() const;
    // ---- the worker's holds (the worker's thread only)
    std::optional<double> call_wall_prev() const;
    std::optional<double> put_wall_prev() const;
    std::optional<FlipIncumbent> flip_incumbent(const FlipKey& key = FlipKey{}) const;

    static constexpr double WALL_SWITCH_MARGIN = 0.15;
    static constexpr double FLIP_SWITCH_MARGIN = 0.01;
    static constexpr double FLIP_PERSIST_S = 30.0;

private:
    friend struct GammaCalculatorProbe;

    // ---- walls
    static std::optional<std::vector<double>> _net_oi_exposure(const StrikeTable& gex_data);
    static std::pair<std::optional<double>, std::optional<double>> _walls_from_net(std::span<const double> net,
                                                                                   std::span<const double> strikes);
    // One hold step of the worker's call or put wall.
    std::optional<double> _debounce_wall(std::span<const double> net, std::span<const double> strikes,
                                         std::optional<double> raw_strike, WallSide side);
    double _debounce_flip(FlipHolds& holds, std::span<const double> strikes, std::span<const double> values,
                          double raw_flip, const FlipKey& key = FlipKey{}) const;

    // Sorted flat lookups; a reader keeps the session value it loaded for its whole call.
    struct Flat;
    struct OiState;
    struct GammaState;
    struct Session;

    std::shared_ptr<const Session> session() const { return _session.load(); }
    // An empty session with this tuning.
    static std::shared_ptr<const Session> fresh_session(const GammaTuning& tuning, std::uint64_t generation);
    // The session after this tick's warm-up step and volume merge.
    std::shared_ptr<const Session> _advance_tick(const StrikeTable& chain);
    // Drops the worker's holds when the session was reset since they were taken.
    void _sync_holds(const Session& s);
    bool _holds_current() const;

    WallClock _wall_clock;
    detail::GammaSlot<Session> _session;
    // The worker's holds and the session generation they belong to.
    std::uint64_t _holds_generation = 0;
    std::optional<double> _call_wall_prev;
    std::optional<double> _put_wall_prev;
    FlipHolds _flip_holds;
};

// The name the rest of the system uses.
using GammaCalculator = GammaCalculatorEnhanced;

}  // namespace pelko
