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

ExpiryLevelKind level_kind_of(std::string_view series_key) {
    for (const ExpiryHeatmapTarget& t : EXPIRY_HEATMAP_TARGETS)
        if (t.series_key == series_key) return t.levels;
    return ExpiryLevelKind::None;
}

}  // namespace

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

void attach_expiry_views(ChartParams& params) {
    params.expiry.bundle_views.clear();
    params.heatmaps.expiry_views.clear();
    std::map<ExpiryBundleKey, ChartParamsPtr> bundle_views;
    if (params.expiry.expiry_bundles)
        for (const auto& [key, bundle] : *params.expiry.expiry_bundles)
            if (bundle && !expiry_bundle_is_empty(*bundle))
                bundle_views.emplace(key, std::make_shared<const ChartParams>(exposure_expiry_view(params, *bundle)));
    std::map<ExpirySurfaceKey, ChartParamsPtr> surface_views;
    for (const auto& [key, surface] : params.heatmaps.expiry_heatmap_series)
        if (surface && !surface->empty())
            surface_views.emplace(key, std::make_shared<const ChartParams>(heatmap_expiry_view(params, key, *surface)));
    params.expiry.bundle_views = std::move(bundle_views);
    params.heatmaps.expiry_views = std::move(surface_views);
}

}  // namespace pelko
