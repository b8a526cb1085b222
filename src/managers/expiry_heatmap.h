#pragma once
// The heatmap panel's far-expiry surfaces (NEXT, WEEKLY, 90D): built from the multi-expiry
// bundles, not from the frames. A pre-computed feed ships a bundle per (source, category) with its
// frames and the raw feed computes them for recording; the store records each new fetch beside
// its row and the exposure panel replays them as of each tick. Building the surfaces from the same
// bundles, rebuilt the same way, makes a column at a category equal the exposure panel's bars for
// that category at that moment.
//
// Two sides per surface key (same-day series key, category): the history side, built once per
// history reload from the open file's recorded samples, and the live side, one item per recorded
// row whose bundle carries a fetch stamp not seen before. The getter chooses per key as the
// same-day heatmaps do. No surface holds the same-day category.
//
// Items are the live heatmap items (shared strike axes, immutable), and surfaces are SeriesLogs
// handing out views, so a getter never copies a day. A log is emptied in place, never replaced, so
// a reader comparing views never sees one version for two contents.
//
// Thread rules: GUI thread only (the history reload, the recorder on the live frame path, the
// chart step); no lock.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/feed_contract.h"
#include "data/history_readers.h"
#include "managers/expiry_axis.h"
#include "managers/live_heatmap.h"
#include "managers/raw_expiry_record.h"

namespace pelko {

// The levels an item of a target carries: the bundle's own flip and walls, the flow-classified
// walls (no flip), or none.
enum class ExpiryLevelKind : std::uint8_t { Gamma, State, None };

// One surface a bundle source feeds: the same-day series key it extends, the bundle table's
// column it reads (none: the source's curve in the bundle), and its levels.
struct ExpiryHeatmapTarget {
    std::string_view source;
    std::string_view series_key;
    std::optional<std::string_view> frame_column;
    ExpiryLevelKind levels;
};

// Per source in this order; `charm` feeds no surface.
inline constexpr std::array<ExpiryHeatmapTarget, 6> EXPIRY_HEATMAP_TARGETS = {{
    {"gex", "gex_heatmap_series", "net_gex_vol", ExpiryLevelKind::Gamma},
    {"gex", "gex_heatmap_series_oi", "net_gex", ExpiryLevelKind::Gamma},
    {"gex_state", "gex_heatmap_series_state", "net_gex_state", ExpiryLevelKind::State},
    {"gamma_state", "gamma_state_heatmap_series", "gamma_state", ExpiryLevelKind::None},
    {"vanna", "vanna_heatmap_series", std::nullopt, ExpiryLevelKind::None},
    {"delta", "delta_heatmap_series", std::nullopt, ExpiryLevelKind::None},
}};

// (same-day series key, expiry category)
using ExpirySurfaceKey = std::pair<std::string, std::string>;
using ExpirySurfaceViews = std::map<ExpirySurfaceKey, LiveHeatmapLog::ViewPtr>;

// The same-day history's spot at an epoch: recorded samples store no spot, every expiry rides
// the same-day path. From the volume-weighted series, else the open-interest-weighted one; the
// spot of the last item not after the epoch, the first item's before it, 0.0 without items.
class HistorySpotLookup final {
public:
    HistorySpotLookup(std::span<const HeatmapItem> gex_history, std::span<const HeatmapItem> gex_history_oi);
    double operator()(double epoch) const;

private:
    std::vector<double> _epochs;
    std::vector<double> _spots;
};

class ExpiryHeatmapSurfaces final {
public:
    // `flip` debounces each bundle's PFlip in the stream it is given (the same function the
    // expiry axis uses); empty leaves every item's zero_gamma none.
    explicit ExpiryHeatmapSurfaces(BundleFlipFn flip = {});

    // The items one bundle contributes at one moment, in target order: a target takes its table
    // column when the bundle's table has it with at least one known value, else the source's
    // curve; a target without strikes or whose values are all 0 adds nothing. One PFlip per call, in `flip_key`'s stream, serves both
    // GEX weightings.
    std::vector<std::pair<std::string_view, LiveHeatmapItem>> expiry_hm_points(std::string_view source,
                                                                              const ExpiryBundle* bundle, double epoch,
                                                                              double spot, const FlipKey& flip_key);

    // Rebuilds the history side from the open file's recorded samples (emptied first), the spots
    // taken from that file's same-day GEX heatmap series, which the reload reads just before.
    // A timestamp that does not parse or a sample without strikes is skipped. The PFlips run in a
    // stream of their own per pair ("hm_history", source, category): a whole day passes through
    // the debounce at once and must not overwrite the flip the live view holds.
    void load_history(const ExpirySampleIndex& samples, std::span<const HeatmapItem> gex_history,
                      std::span<const HeatmapItem> gex_history_oi);

    // One recorded row's bundles and fetch stamps (the pre-computed frame's own, or the raw
    // feed's record): at most one item per (source, category) whose stamp differs from the last
    // one appended. The stamp is used up before the items are computed, so a bundle without items
    // still consumes it. Nothing at all without bundles, stamps or a spot above 0. `epoch` is the
    // row's time.
    void accumulate(const ExpiryBundleMap& bundles, const ExpiryStampMap& stamps, double epoch, double spot);

    // The surfaces for the mode shown, the whole day each (the widget clips at the cursor): in
    // live mode the live side; otherwise, while the store views a file other than the live
    // session's own, the history side; otherwise the live side when it holds items, else the
    // history side. Keys whose chosen surface is empty are left out.
    ExpirySurfaceViews surfaces(bool is_live_mode, bool viewing_external_file) const;

    // Session start: the live side takes, per history key, the items at or after
    // `today_start_epoch` (nothing when the open file is another session's). The stamps stay.
    void seed_live(double today_start_epoch, bool seed_external);
    // The live day file read again once another program let it go: per history key, today's
    // items as `seed_live` takes them, then the live side's own items stamped after their last.
    void take_up_recorded(double today_start_epoch);
    // The viewed day changed: the history side empties.
    void clear_history();
    // A file or date switch, a new trading day: the live side and its stamps empty.
    void reset_live();

    const std::map<ExpiryBundleKey, UtcTime>& last_stamps() const { return _expiry_hm_last_stamp; }

private:
    using Logs = std::map<ExpirySurfaceKey, LiveHeatmapLog>;
    static void clear_logs(Logs& logs);

    BundleFlipFn _flip;
    StrikeAxisPool _axes;
    Logs _history_expiry_heatmap_series;
    Logs _expiry_heatmap_series;
    std::map<ExpiryBundleKey, UtcTime> _expiry_hm_last_stamp;
};

}  // namespace pelko
