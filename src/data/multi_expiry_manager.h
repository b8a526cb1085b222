#pragma once
// The option chains of several consecutive expirations, fetched once at a raw-feed connect and
// held in memory for the session, and the Black-Scholes exposure profile over a chosen group of
// them (the NEXT, WEEKLY and five-nearest views) with its own levels. GUI thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "core/instruments.h"
#include "core/utc_time.h"
#include "data/provider_protocol.h"
#include "contract/strike_table.h"
#include "core/market_clock.h"

namespace pelko {

// Strike -> per-side facts of one expiration (unknown OI and unpriced IV as NaN or 0).
using ExpiryStrikeData = std::map<double, ExpiryChainStrike>;

// The group of expirations a profile sums: the next one after the live expiry, those of the
// current week, or the five nearest. Each prints under its name ("next", "weekly", "5dte").
enum class ExpiryGroup : std::uint8_t { Next, Weekly, FiveDte };
constexpr std::string_view to_string(ExpiryGroup group) {
    switch (group) {
        case ExpiryGroup::Next: return "next";
        case ExpiryGroup::Weekly: return "weekly";
        case ExpiryGroup::FiveDte: return "5dte";
    }
    return {};
}

// The levels of the last profile.
struct ExpiryProfileMetrics {
    std::optional<double> zero_gamma;
    std::optional<double> call_wall;
    std::optional<double> put_wall;
    std::string regime = "unknown";
    std::optional<double> net_gamma;
    std::optional<UtcTime> last_update;
    double iv_coverage = 0.0;  // percent
};

class MultiExpiryManager final {
public:
    explicit MultiExpiryManager(int contract_multiplier = 100, MarketClock clock = {});

    // ---- the store
    void store_expiration(const std::string& expiration, ExpiryStrikeData strike_data);
    bool has_data() const { return !_data.empty(); }
    void clear();
    std::vector<std::string> filter_expirations_weekly(Moment reference_time = {}) const;
    std::vector<std::string> filter_expirations_5dte(Moment reference_time = {}) const;
    std::vector<std::string> filter_expirations_next(Moment reference_time = {}) const;
    bool iv_coverage_is_low(Moment reference_time = {}) const;
    std::map<std::string, std::vector<std::pair<double, double>>> get_iv_surface() const;

    // The five chain arrays of one expiration, in the strike map's order.
    struct ChainArrays {
        std::vector<double> strikes;
        std::vector<double> call_iv;
        std::vector<double> put_iv;
        std::vector<double> call_oi;
        std::vector<double> put_oi;
    };

    // ---- the profile
    // Columns strike, call_gex, put_gex, net_gex, call_oi, put_oi, abs_gex, ascending strikes;
    // empty when there is nothing to show. The table is shared read-only (never null).
    StrikeTablePtr compute_gex_profile(double spot, ExpiryGroup mode = ExpiryGroup::FiveDte, double r = 0.05,
                                       Moment reference_time = {});
    ExpiryProfileMetrics get_metrics(double spot) const;

    static constexpr double LOW_IV_COVERAGE_PCT = 70.0;  // 100 x MIN_GREEK_COVERAGE

    // ---- read access
    const std::vector<std::string>& expirations() const { return _expirations; }
    const ExpiryStrikeData* strike_data(const std::string& expiration) const;
    long long data_version() const { return _data_version; }
    StrikeTablePtr cached_profile() const { return _cached_profile; }
    std::optional<UtcTime> last_compute_time() const { return _last_compute_time; }
    double iv_coverage_pct() const { return _iv_coverage_pct; }
    int contract_multiplier() const { return _contract_multiplier; }

private:
    friend struct MultiExpiryManagerProbe;

    std::vector<std::string> _live_expirations(Moment reference_time = {}) const;
    std::pair<int, int> _iv_counts(const std::vector<std::string>& exps) const;
    std::shared_ptr<const ChainArrays> _expiration_arrays(const std::string& expiration);
    double _time_to_expiry(const std::string& expiration, Moment reference_time = {}) const;

    StrikeTable _compute_single_expiration(const std::string& expiration, double spot, double r,
                                           Moment reference_time = {});
    static std::optional<double> _find_zero_gamma(const StrikeTable& profile, double spot);
    void _log_profile_shape(ExpiryGroup mode, int n_strikes, int n_active, int n_exps,
                            const std::vector<std::string>& skipped, int iv_present, int total_oi);

    using MemoKey = std::tuple<double, long long, long long>;  // spot (4 dp), second, version
    struct MemoEntry {
        MemoKey key;
        StrikeTablePtr table;
        double coverage = 0.0;
    };
    using Shape = std::tuple<int, int, int, std::vector<std::string>, bool>;
    // Union of the strikes of one group of expirations and, per expiration, each stored row's
    // position in it: built once per group and data version.
    struct Grouping {
        std::vector<std::string> exps;
        long long version = -1;
        std::vector<double> strikes;
        std::vector<std::vector<std::size_t>> rows;
    };

    const Grouping& grouping_for(const std::vector<std::string>& active);
    UtcTime instant_of(Moment reference_time) const;

    std::map<std::string, ExpiryStrikeData> _data;
    MarketClock _clock;
    std::vector<std::string> _expirations;
    int _contract_multiplier;
    StrikeTablePtr _cached_profile;
    std::optional<UtcTime> _last_compute_time;
    double _iv_coverage_pct = 0.0;
    long long _data_version = 0;
    std::map<ExpiryGroup, MemoEntry> _profile_memo;
    std::map<std::string, std::pair<long long, std::shared_ptr<const ChainArrays>>> _arrays;
    std::map<ExpiryGroup, Shape> _logged_shape;
    Grouping _grouping;
    // The coverage counts of the last group asked for, valid for one data version.
    struct CountsMemo {
        std::vector<std::string> exps;
        long long version = -1;
        std::pair<int, int> counts;
    };
    mutable CountsMemo _counts_memo;
};

}  // namespace pelko
