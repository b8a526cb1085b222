#pragma once
// The far-expiry records of one frame, made from what the expiry axis and the far-expiry
// surfaces hand the assembler, so every panel showing a far expiry reads the same record and none
// rebuilds it:
//   - the exposure panel's view of a bundle: the frame, the bundle's fields over it (a field the
//     bundle carries as null clears the frame's), and none for every same-day-only field;
//   - the heatmap panel's view of a surface: the frame with the walls and the flip of the
//     surface's last sample in the place the surface's levels are read from, no max pain, no
//     level the surface does not carry itself, and none for every same-day-only field.
// The assembler gives each record its own store of views; a view is made on its first request
// and kept there, so it is made at most once per frame and only for an expiry a panel shows.
// The views share every heavy member with the frame and hold no views themselves.
//
// Thread rules: the views are asked for on the GUI thread (the store is locked all the same);
// a view handed out is immutable like the record.

#include <map>
#include <mutex>
#include <string_view>

#include "contract/feed_contract.h"
#include "managers/chart_params.h"

namespace pelko {

// A record field that holds for the same-day expiry only: its name and how it is cleared.
struct SameDayOnlyField {
    std::string_view key;
    void (*clear)(ChartParams&);
};

// The fields a far-expiry view never shows: the expected move and the GTBR band belong to 0DTE.
inline constexpr SameDayOnlyField ZERO_DTE_ONLY_KEYS[] = {
    {"expected_move_upper", [](ChartParams& p) { p.levels.expected_move_upper.reset(); }},
    {"expected_move_lower", [](ChartParams& p) { p.levels.expected_move_lower.reset(); }},
    {"gtbr_upper", [](ChartParams& p) { p.gtbr.upper.reset(); }},
    {"gtbr_lower", [](ChartParams& p) { p.gtbr.lower.reset(); }},
    {"gtbr_forward", [](ChartParams& p) { p.gtbr.forward.clear(); }},
};

// A bundle that carries nothing: no table, no level, no curve.
bool expiry_bundle_is_empty(const ExpiryBundle& bundle);

// The exposure view of one bundle over `frame`.
ChartParams exposure_expiry_view(const ChartParams& frame, const ExpiryBundle& bundle);
// The heatmap view of the far surface under `key` over `frame`; the frame's levels stand where
// the surface is empty.
ChartParams heatmap_expiry_view(const ChartParams& frame, const ExpirySurfaceKey& key,
                                const LiveHeatmapLog::View& surface);

// The store of one record's views; a null view stands for the record itself.
struct FarExpiryViews {
    std::mutex lock;
    std::map<ExpiryBundleKey, ChartParamsPtr> exposure;
    std::map<ExpirySurfaceKey, ChartParamsPtr> heatmap;
};

// Gives the record its own, empty store of views (the assembler's last step).
void attach_expiry_views(ChartParams& params);

// The exposure view of `frame`'s (source, category) bundle; `frame` itself when it holds no such
// bundle or only an empty one. Null for a null frame.
ChartParamsPtr exposure_view(const ChartParamsPtr& frame, const ExpiryBundleKey& key);
// The heatmap view of `frame`'s far surface under (same-day series key, category); `frame`
// itself when it holds no such surface or an empty one. Null for a null frame.
ChartParamsPtr heatmap_view(const ChartParamsPtr& frame, const ExpirySurfaceKey& key);

}  // namespace pelko
