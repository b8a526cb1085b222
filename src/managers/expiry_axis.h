#pragma once
// The exposure panel's Expiration axis beside 0DTE: the NEXT and WEEKLY views and the bundles a
// frame carries. Two sources exist, and the axis routes on what the frame carries and whether it
// holds a manager, never on a feed's name:
//   - a frame with its own expiry bundles (every pre-computed frame, and a replayed snapshot whose
//     day file recorded expiry dishes): the bundles pass through, only their PFlip is derived
//     again from each bundle's own curve;
//   - the raw feed's live frames: the multi-expiry manager built once per connect from the chain
//     the connection fetched gives the NEXT and WEEKLY views.
// A replayed row without recorded dishes shows no richer expiry: the manager holds today's chain,
// not that moment's.
//
// Each bundle key debounces its PFlip against its own incumbent (the flip function the owner
// hands in keeps one per key), so alternating curves never hold each other's basins and the
// recorded 0DTE flip is never disturbed.
//
// Thread rules: GUI thread only (the display step, the window's session steps, the connection
// manager's health check); no lock. Bundles and tables handed out are immutable and shared.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/gamma_calculator.h"
#include "contract/feed_contract.h"
#include "core/instruments.h"
#include "data/multi_expiry_manager.h"
#include "data/provider_protocol.h"
#include "core/market_time.h"

namespace pelko {

using ExpiryBundleMap = std::map<ExpiryBundleKey, ExpiryBundlePtr>;
// Source -> offered categories, "zero" first.
using OfferedExpiries = std::map<std::string, std::vector<std::string>, std::less<>>;

// The source under which the raw feed's views are offered and recorded.
inline constexpr std::string_view EXPIRY_SOURCE = "gex";

// The categories the raw feed builds, in this order, with the manager's group of each.
struct RawExpiryCategory {
    std::string_view category;
    ExpiryGroup mode;
};
inline constexpr RawExpiryCategory RAW_EXPIRY_CATEGORIES[] = {{"next", ExpiryGroup::Next},
                                                           {"weekly", ExpiryGroup::Weekly}};

// The flip of a cumulative curve (strikes ascending, running sums), debounced for `key` alone;
// none for an empty or all-zero curve. The coordinator binds the shared gamma calculator's
// flip_from_curve with its own GUI-thread flip store.
using BundleFlipFn =
    std::function<std::optional<double>(std::span<const double>, std::span<const double>, const FlipKey&)>;

// The contract multiplier of the instrument facts: 100 when missing or 0.
int expiry_contract_multiplier(std::optional<int> instrument_contract_multiplier);

// A bundle of the manager's profile for one category: `gex_data` the profile, the walls from the
// metrics, `options_data` a copy of its strike, call_oi and put_oi columns. Nothing else set: the
// recorded dish; the live view adds its own keys.
ExpiryBundle expiry_profile_bundle(const StrikeTablePtr& profile, const ExpiryProfileMetrics& metrics);

// The PFlip of a bundle's per-strike table (`gex_data`): the minimum of the running sum of
// net_gex (plus net_gex_vol strike by strike when present; an unknown value adds nothing) in
// ascending strike order, debounced for `key` by `flip`. None without a table, rows, either
// column or a flip function; never throws (a failure logs "[EXPIRY] bundle PFlip error: …" at
// debug level). The expiry axis and the expiry heatmap surfaces both take a bundle's flip here.
std::optional<double> bundle_pflip(const BundleFlipFn& flip, const StrikeTable* frame, const FlipKey& key);

// What the axis writes into the chart parameters.
struct ExpiryAxisParams {
    std::optional<ExpiryBundleMap> expiry_bundles;  // none: the key is absent
    OfferedExpiries available_expiries;
    // The live manager, for readers that only read it (the skew panel's IV surface); null when
    // the key is absent.
    std::shared_ptr<const MultiExpiryManager> expiry_manager;
};

class ExpiryAxis final {
public:
    // An empty `flip` means no calculator: bundles keep the flip they came with. `wall_clock`
    // is the managers' "now" (empty: the system clock). `replay_flip` derives a replayed frame's
    // bundle flips (empty: `flip`); it must hold no state across calls, so a replayed tick shows
    // the same flip whichever ticks were viewed before it.
    explicit ExpiryAxis(BundleFlipFn flip = {}, WallClock wall_clock = {}, BundleFlipFn replay_flip = {});

    // ---- the manager's lifecycle
    // A new manager from the connect's chain (expiration -> strike -> facts), its profile cache
    // warmed once when `spot` is above 0; it replaces the current one. False for an empty chain,
    // which leaves the current manager in place. Failures reach the caller (the current manager
    // stays). Logs "[EXPIRY] Manager initialized: N expirations".
    bool build_expiry_manager(const WeeklyGexData& chain_data, std::optional<double> spot, int contract_multiplier,
                              std::optional<MarketSession> market_session);
    // The chain was taken while the options did not quote: no open interest on the live
    // expirations, or too few of those strikes priced. False without a manager.
    bool expiry_chain_is_thin() const;
    // Take the chain again: the latest live frame passed the gate, the chain is thin, and the
    // instrument is within the hours it should deliver data, checked in this order.
    bool expiry_chain_retake_due(bool last_frame_usable, const InstrumentConfig* instrument) const;
    // The feed disconnected: the manager is dropped (the recording clocks are elsewhere and stay).
    void reset_expiry_state() { _expiry_manager.reset(); }
    const std::shared_ptr<MultiExpiryManager>& expiry_manager() const { return _expiry_manager; }

    // ---- the axis of one displayed frame
    // `frame_bundles` / `frame_available` what the frame carries; `spot` its spot; `ref` its
    // timestamp (none: now); `live` the window shows live frames; `build_views` an exposure panel
    // is open (or the panels are unknown).
    ExpiryAxisParams apply_expiry_axis(const ExpiryBundleMap& frame_bundles, const OfferedExpiries& frame_available,
                                       double spot, std::optional<UtcTime> ref, bool live = true,
                                       bool build_views = true);
    // The live NEXT and WEEKLY views into `params`, each category contained on its own
    // (a failure logs "[EXPIRY] <category> bundle build failed: …" and the other is still built).
    void build_expiry_bundles(ExpiryAxisParams& params, double spot, std::optional<UtcTime> ref);

    // bundle_pflip with this axis's flip function.
    std::optional<double> bundle_pflip(const StrikeTable* frame, const FlipKey& key) const {
        return pelko::bundle_pflip(_flip, frame, key);
    }

private:
    BundleFlipFn _flip;
    WallClock _wall_clock;
    BundleFlipFn _replay_flip;
    std::shared_ptr<MultiExpiryManager> _expiry_manager;
};

}  // namespace pelko
