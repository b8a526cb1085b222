/*
 * Turns per-expiry bundles into heatmap items and keeps them in two maps of logs, one for the
 * history side and one for the live side. Both sides go through expiry_hm_points: load_history
 * first rebuilds a bundle from a recorded sample and looks up its spot, while accumulate takes
 * finished bundles with their fetch stamps. seed_live and take_up_recorded carry items from
 * history to live, so they have something to carry only after load_history has run. The flip
 * function may debounce against earlier calls under the same key, so the bundles of one key should
 * pass through in time order.
 */
#include "managers/expiry_heatmap.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_map>

namespace pelko {
namespace {

// Lets load_history and accumulate drop a source without targets before a bundle is rebuilt or a
// stamp is used up.
bool has_targets(std::string_view source) {
    return std::any_of(EXPIRY_HEATMAP_TARGETS.begin(), EXPIRY_HEATMAP_TARGETS.end(),
                       [&](const ExpiryHeatmapTarget& t) { return t.source == source; });
}

// A recorded dish stores a column its feed never delivered as NULL: a column of unknowns is no
// data, so a replayed raw-feed dish (no volume weighting) shows the same surfaces as it did live.
bool column_has_data(const std::vector<double>* column) {
    // A null column and one without rows both count as no data, since any_of over nothing is
    // false. One known value is enough, even 0; the all-zero test comes later, in
    // expiry_hm_points.
    return column && std::any_of(column->begin(), column->end(), [](double v) { return !std::isnan(v); });
}

// Strikes paired with values in order, up to the shorter list; a repeated strike keeps its first
// place and its later value; NaN strikes dropped.
void pair_strike_values(std::span<const double> strikes, std::span<const double> values, std::vector<double>& ks,
                        std::vector<double>& vs) {
    const std::size_t n = std::min(strikes.size(), values.size());
    // expiry_hm_points passes the same two vectors for each target, so the previous target's
    // contents must go first.
    ks.clear();
    vs.clear();
    ks.reserve(n);
    vs.reserve(n);
    std::unordered_map<double, std::size_t> seen;
    for (std::size_t i = 0; i < n; ++i) {
        // NaN never equals itself, so as a map key it would count as a new strike each time.
        if (std::isnan(strikes[i])) continue;
        // Ascending tables (the usual case) never repeat a strike: no lookup needed.
        if (!ks.empty() && strikes[i] > ks.back() && seen.empty()) {
            ks.push_back(strikes[i]);
            vs.push_back(values[i]);
            continue;
        }
        if (seen.empty())
            for (std::size_t j = 0; j < ks.size(); ++j) seen.emplace(ks[j], j);
        // emplace leaves an existing entry alone and returns its index. Strikes 100, 105, 100 with
        // values 1, 2, 3 end as strikes 100, 105 with values 3, 2.
        const auto [it, fresh] = seen.emplace(strikes[i], ks.size());
        if (fresh) {
            ks.push_back(strikes[i]);
            vs.push_back(values[i]);
        } else {
            vs[it->second] = values[i];
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Spot lookup

HistorySpotLookup::HistorySpotLookup(std::span<const HeatmapItem> gex_history,
                                     std::span<const HeatmapItem> gex_history_oi) {
    // The choice holds for the whole lookup: a single volume-weighted item is enough to shut the
    // other series out, and the two are never mixed.
    const std::span<const HeatmapItem> source = gex_history.empty() ? gex_history_oi : gex_history;
    _epochs.reserve(source.size());
    _spots.reserve(source.size());
    for (const HeatmapItem& item : source) {
        _epochs.push_back(item.epoch);
        _spots.push_back(item.spot);
    }
}

double HistorySpotLookup::operator()(double epoch) const {
    if (_epochs.empty()) return 0.0;
    // Needs the epochs ascending. With epochs 100, 200, 300, a query at 200 lands on 300 and steps
    // back to the spot of 200; a query at 50 lands on the first entry and takes its spot.
    const auto it = std::upper_bound(_epochs.begin(), _epochs.end(), epoch);
    if (it == _epochs.begin()) return _spots.front();
    return _spots[static_cast<std::size_t>(it - _epochs.begin()) - 1];
}

// ---------------------------------------------------------------------------------------------
// Surfaces

ExpiryHeatmapSurfaces::ExpiryHeatmapSurfaces(BundleFlipFn flip) : _flip(std::move(flip)) {}

std::vector<std::pair<std::string_view, LiveHeatmapItem>> ExpiryHeatmapSurfaces::expiry_hm_points(
    std::string_view source, const ExpiryBundle* bundle, double epoch, double spot, const FlipKey& flip_key) {
    std::vector<std::pair<std::string_view, LiveHeatmapItem>> out;
    if (bundle == nullptr) return out;
    const StrikeTable* frame = bundle->gex_data.get();
    const ExpirySource* spec = find_expiry_source(source);
    // The outer optional records whether the flip was asked for, the inner one holds the answer,
    // so an answer of none is not computed again.
    std::optional<std::optional<double>> gamma_flip;  // one PFlip per bundle serves both weightings
    std::vector<double> ks, vs;
    for (const ExpiryHeatmapTarget& target : EXPIRY_HEATMAP_TARGETS) {
        if (target.source != source) continue;
        std::span<const double> strikes, values;
        if (target.frame_column && frame && frame->has_number("strike") &&
            column_has_data(frame->find(*target.frame_column))) {
            strikes = frame->column("strike");
            values = frame->column(*target.frame_column);
        } else if (spec && spec->curve) {
            // Also the fallback for a target that names a column, when the table lacks it or holds
            // only unknowns there.
            const auto it = bundle->curves.find(*spec->curve);
            if (it != bundle->curves.end() && it->second) {
                strikes = it->second->strikes;
                values = it->second->values;
            }
        }
        if (strikes.empty()) continue;
        pair_strike_values(strikes, values, ks, vs);
        // A NaN counts as a value: only a column of zeros is nothing to show.
        if (ks.empty() || std::all_of(vs.begin(), vs.end(), [](double v) { return v == 0.0; })) continue;

        // Stays empty for ExpiryLevelKind::None. A State bundle without state levels still gets a
        // levels object, with all three members none.
        std::optional<LiveHeatmapLevels> levels;
        switch (target.levels) {
            case ExpiryLevelKind::Gamma:
                // Reached only once a target has values to show, so a bundle that yields no Gamma
                // item leaves the debounce of its key untouched.
                if (!gamma_flip) gamma_flip = bundle_pflip(_flip, frame, flip_key);
                levels = LiveHeatmapLevels{*gamma_flip, bundle->call_wall.opt(), bundle->put_wall.opt()};
                break;
            case ExpiryLevelKind::State:
                levels = LiveHeatmapLevels{std::nullopt,
                                           bundle->state_levels ? bundle->state_levels->call_wall : std::nullopt,
                                           bundle->state_levels ? bundle->state_levels->put_wall : std::nullopt};
                break;
            case ExpiryLevelKind::None: break;
        }
        out.emplace_back(target.series_key, make_heatmap_item(_axes, epoch, spot, ks, vs, std::move(levels)));
    }
    return out;
}

void ExpiryHeatmapSurfaces::clear_logs(Logs& logs) {
    // The keys stay in the map with empty logs, which is why surfaces() tests for emptiness and
    // not just for presence.
    for (auto& [key, log] : logs) log.clear();
}

void ExpiryHeatmapSurfaces::load_history(const ExpirySampleIndex& samples, std::span<const HeatmapItem> gex_history,
                                         std::span<const HeatmapItem> gex_history_oi) {
    // Comes before the early return, so a file without samples does not keep showing the previous
    // file's surfaces.
    clear_logs(_history_expiry_heatmap_series);
    if (samples.empty()) return;
    const HistorySpotLookup spot_at(gex_history, gex_history_oi);
    for (const auto& [key, series] : samples) {
        const auto& [source, category] = key;
        if (!has_targets(source)) continue;
        const FlipKey flip_key{"hm_history", source, category};
        const std::size_t n = std::min(series.timestamps.size(), series.samples.size());
        for (std::size_t i = 0; i < n; ++i) {
            const std::optional<UtcTime> at = parse_utc(series.timestamps[i]);
            if (!at || !series.samples[i]) continue;
            const double epoch = at->seconds();
            // Without same-day items this is 0.0 and the sample is still processed, whereas
            // accumulate turns such a spot away.
            const double spot = spot_at(epoch);
            try {
                const ExpiryBundlePtr bundle = history_readers::reconstruct_expiry_bundle(source, *series.samples[i], spot);
                if (!bundle) continue;
                // The whole list is computed before the first append, so a failure while computing
                // adds no item of this sample.
                for (auto& [series_key, item] : expiry_hm_points(source, bundle.get(), epoch, spot, flip_key))
                    _history_expiry_heatmap_series[{std::string(series_key), category}].append(std::move(item));
            } catch (const std::exception&) {
                // A sample that cannot be rebuilt is skipped; the rest of the day still loads.
            }
        }
    }
}

void ExpiryHeatmapSurfaces::accumulate(const ExpiryBundleMap& bundles, const ExpiryStampMap& stamps, double epoch,
                                       double spot) {
    // Written as a negated comparison so that a NaN spot is turned away too.
    if (bundles.empty() || stamps.empty() || !(spot > 0.0)) return;
    for (const auto& [key, bundle] : bundles) {
        if (!has_targets(key.first)) continue;
        const auto stamp = stamps.find(key);
        if (stamp == stamps.end()) continue;
        const auto last = _expiry_hm_last_stamp.find(key);
        // Only the latest stamp is compared. Rows stamped 10:00, 10:00, 10:05 pass at the first
        // and third row.
        if (last != _expiry_hm_last_stamp.end() && last->second == stamp->second) continue;  // this fetch is in
        _expiry_hm_last_stamp[key] = stamp->second;
        // The live flip stream is keyed by the (source, category) pair alone, which keeps it apart
        // from load_history's three-part key.
        for (auto& [series_key, item] : expiry_hm_points(key.first, bundle.get(), epoch, spot, FlipKey(key)))
            _expiry_heatmap_series[{std::string(series_key), key.second}].append(std::move(item));
    }
}

ExpirySurfaceViews ExpiryHeatmapSurfaces::surfaces(bool is_live_mode, bool viewing_external_file) const {
    ExpirySurfaceViews out;
    auto choose = [&](const ExpirySurfaceKey& key, const LiveHeatmapLog* live, const LiveHeatmapLog* history) {
        // `live` is null for a key only the history holds, so live mode leaves that key out
        // instead of falling back.
        const LiveHeatmapLog* chosen = is_live_mode            ? live
                                       : viewing_external_file ? history
                                       : live && !live->empty() ? live
                                                                : history;
        if (chosen && !chosen->empty()) out.emplace(key, chosen->view());
    };
    for (const auto& [key, live] : _expiry_heatmap_series) {
        const auto h = _history_expiry_heatmap_series.find(key);
        choose(key, &live, h == _history_expiry_heatmap_series.end() ? nullptr : &h->second);
    }
    // Second pass for keys the live map lacks; those in both maps were settled above.
    for (const auto& [key, history] : _history_expiry_heatmap_series)
        if (!_expiry_heatmap_series.count(key)) choose(key, nullptr, &history);
    return out;
}

void ExpiryHeatmapSurfaces::seed_live(double today_start_epoch, bool seed_external) {
    clear_logs(_expiry_heatmap_series);
    for (const auto& [key, history] : _history_expiry_heatmap_series) {
        // The entry is created before the check, so an external file still leaves an empty live
        // log under each history key.
        LiveHeatmapLog& live = _expiry_heatmap_series[key];
        if (seed_external) continue;
        for (const LiveHeatmapItem& item : *history.view())
            if (item.epoch >= today_start_epoch) live.append(item);
    }
}

void ExpiryHeatmapSurfaces::take_up_recorded(double today_start_epoch) {
    for (const auto& [key, history] : _history_expiry_heatmap_series) {
        std::vector<LiveHeatmapItem> items;
        for (const LiveHeatmapItem& item : *history.view())
            if (item.epoch >= today_start_epoch) items.push_back(item);
        LiveHeatmapLog& live = _expiry_heatmap_series[key];
        const LiveHeatmapLog::ViewPtr own = live.view();
        const bool any = !items.empty();
        // Relies on the history being in time order. With nothing recorded today the 0.0 is not
        // used, because `any` lets the live items through.
        const double last = any ? items.back().epoch : 0.0;
        // Recorded items at 10:00 and 10:05 with live ones at 10:05 and 10:10 give 10:00, 10:05,
        // 10:10, the 10:05 item being the recorded one.
        for (const LiveHeatmapItem& item : *own)
            if (!any || item.epoch > last) items.push_back(item);
        live.assign(items);
    }
}

void ExpiryHeatmapSurfaces::clear_history() { clear_logs(_history_expiry_heatmap_series); }

void ExpiryHeatmapSurfaces::reset_live() {
    clear_logs(_expiry_heatmap_series);
    // Without this, a bundle still carrying the last stamp would be skipped and the emptied log
    // would wait for the next fetch.
    _expiry_hm_last_stamp.clear();
}

}  // namespace pelko
