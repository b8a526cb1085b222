/*
 * Turns one displayed frame into the records that panels showing a far expiry draw, without
 * touching the frame. A request through `exposure_view` or `heatmap_view` goes to `cached_view`,
 * which looks in the frame's own store and on a miss runs the matching builder over a copy of the
 * frame. Where there is no usable bundle or surface, the caller gets the frame pointer back. The
 * store must be attached before the first request for anything to be kept.
 */
#include "managers/chart_expiry_views.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "managers/expiry_heatmap.h"

namespace pelko {
namespace {

// A key the bundle carries replaces the frame's: a present null clears it.
void overlay(std::optional<double>& field, const Tri<double>& value) {
    if (value.present()) field = value.opt();
}

// A null member pointer means the key has no curve slot in the record; the caller tests for it and
// skips that curve.
ExposureCurvePtr ChartCurves::*curve_member(CurveKey key) {
    switch (key) {
        case CurveKey::Vanna: return &ChartCurves::vanna_curve;
        case CurveKey::Charm: return &ChartCurves::charm_curve;
        case CurveKey::Delta: return &ChartCurves::delta_curve;
        case CurveKey::CumGamma: return &ChartCurves::cum_gamma_curve;
    }
    return nullptr;
}

void clear_same_day_only(ChartParams& p) {
    for (const SameDayOnlyField& f : ZERO_DTE_ONLY_KEYS) f.clear(p);
}

// A key missing from the target table gives None, which sends the surface's levels to
// `state_greek_levels`.
ExpiryLevelKind level_kind_of(std::string_view series_key) {
    for (const ExpiryHeatmapTarget& t : EXPIRY_HEATMAP_TARGETS)
        if (t.series_key == series_key) return t.levels;
    return ExpiryLevelKind::None;
}

}  // namespace

// Levels are tested for absent, not for null: a bundle holding just a null call wall is not empty,
// because it still has to clear the frame's wall.
bool expiry_bundle_is_empty(const ExpiryBundle& b) {
    return !b.gex_data && !b.options_data && b.call_wall.absent() && b.put_wall.absent() && b.pflip.absent() &&
           b.feed_zero_gamma.absent() && b.max_pain.absent() && !b.state_levels && !b.state_greek_levels &&
           b.curves.empty();
}

ChartParams exposure_expiry_view(const ChartParams& frame, const ExpiryBundle& b) {
    ChartParams p = frame;
    if (b.gex_data) p.frame.gex_data = b.gex_data;
    if (b.options_data) p.frame.options_data = b.options_data;
    overlay(p.levels.call_wall, b.call_wall);
    overlay(p.levels.put_wall, b.put_wall);
    overlay(p.levels.zero_gamma, b.pflip);  // the displayed flip of this expiry
    overlay(p.levels.max_pain, b.max_pain);
    if (b.state_levels) p.levels.state_levels = b.state_levels;
    if (b.state_greek_levels) p.levels.state_greek_levels = b.state_greek_levels;
    for (const auto& [key, curve] : b.curves)
        if (const auto member = curve_member(key)) p.curves.*member = curve;
    clear_same_day_only(p);
    return p;
}

ChartParams heatmap_expiry_view(const ChartParams& frame, const ExpirySurfaceKey& key,
                                const LiveHeatmapLog::View& surface) {
    ChartParams p = frame;
    LiveHeatmapLevels embedded;
    // If the last sample has no levels, `embedded` stays blank, so the Gamma case below clears
    // both walls instead of keeping the same day's.
    if (!surface.empty() && surface.back().levels) embedded = *surface.back().levels;
    ChartLevels& levels = p.levels;
    // A far surface carries no max pain, and the same day's flip must not stand in for one it
    // lacks; the same-day walls stay only where the surface's own are read from elsewhere.
    levels.max_pain.reset();
    levels.zero_gamma.reset();
    switch (level_kind_of(key.first)) {
        case ExpiryLevelKind::Gamma:
            levels.zero_gamma = embedded.zero_gamma;
            levels.call_wall = embedded.call_wall;
            levels.put_wall = embedded.put_wall;
            break;
        case ExpiryLevelKind::State:
            levels.state_levels = StateLevels{embedded.zero_gamma, embedded.call_wall, embedded.put_wall, std::nullopt};
            break;
        case ExpiryLevelKind::None: {
            NumberFields fields;
            // A missing level gets no entry. With a flip of 5010, no call wall and a put wall of
            // 4950, the list holds zero_gamma and put_wall, and it replaces the frame's list
            // whole.
            for (const auto& [name, v] : {std::pair{"zero_gamma", embedded.zero_gamma},
                                          std::pair{"call_wall", embedded.call_wall},
                                          std::pair{"put_wall", embedded.put_wall}})
                if (v) fields.emplace_back(name, *v);
            levels.state_greek_levels = std::move(fields);
            break;
        }
    }
    clear_same_day_only(p);
    return p;
}

void attach_expiry_views(ChartParams& params) { params.far_views = std::make_shared<FarExpiryViews>(); }

namespace {

// The view under `key` in `store`, made by `make` (a record, or none for the frame itself) on the
// first request; uncached for a record without a store. The store keeps the frame itself as null:
// the record's own store holding the record would keep it alive for ever.
template <class Key, class Make>
ChartParamsPtr cached_view(const ChartParamsPtr& frame, std::map<Key, ChartParamsPtr> FarExpiryViews::*store,
                           const Key& key, Make make) {
    const auto build = [&]() -> ChartParamsPtr {
        std::optional<ChartParams> view = make();
        if (!view) return nullptr;
        // The copy brought the frame's store pointer along; kept, the store would own a view that
        // owns the store, and neither would be freed.
        view->far_views.reset();
        return std::make_shared<const ChartParams>(std::move(*view));
    };
    const auto or_frame = [&](const ChartParamsPtr& view) { return view ? view : frame; };
    FarExpiryViews* views = frame->far_views.get();
    if (!views) return or_frame(build());
    // The lock is held while `make` runs and is not recursive, so `make` must not ask the same
    // record for a view.
    const std::lock_guard hold(views->lock);
    auto& cache = views->*store;
    auto it = cache.find(key);
    // A null result is stored too, so a key without a view is looked up in the frame once; this
    // relies on the record not changing afterwards.
    if (it == cache.end()) it = cache.emplace(key, build()).first;
    return or_frame(it->second);
}

}  // namespace

ChartParamsPtr exposure_view(const ChartParamsPtr& frame, const ExpiryBundleKey& key) {
    if (!frame) return frame;
    return cached_view(frame, &FarExpiryViews::exposure, key, [&]() -> std::optional<ChartParams> {
        const auto& bundles = frame->expiry.expiry_bundles;
        if (!bundles) return std::nullopt;
        const auto it = bundles->find(key);
        // An empty bundle must stop here: the builder would still clear the same-day-only fields
        // and return a changed copy instead of the frame.
        if (it == bundles->end() || !it->second || expiry_bundle_is_empty(*it->second)) return std::nullopt;
        return exposure_expiry_view(*frame, *it->second);
    });
}

ChartParamsPtr heatmap_view(const ChartParamsPtr& frame, const ExpirySurfaceKey& key) {
    if (!frame) return frame;
    return cached_view(frame, &FarExpiryViews::heatmap, key, [&]() -> std::optional<ChartParams> {
        const auto& surfaces = frame->heatmaps.expiry_heatmap_series;
        const auto it = surfaces.find(key);
        if (it == surfaces.end() || !it->second || it->second->empty()) return std::nullopt;
        return heatmap_expiry_view(*frame, key, *it->second);
    });
}

}  // namespace pelko
