// The heatmap panel's selection: the Source list and its labels in the frame's vocabulary, the
// stored reset of a State source the active feed can never serve, the Expiry list with the
// intent's fallback to 0DTE and its return, the one-way Weight freeze on OI-only expiries, the
// user's three choices and the stored spec.
#include <algorithm>

#include "config/config_manager.h"
#include "core/logger.h"
#include "gui/charts/heatmap_chart.h"
#include "gui/panels/heatmap_panel.h"
#include "gui/ui_constants.h"

namespace pelko {

using namespace heatmap_spec;

namespace {

Logger selection_log() { return get_logger("gui.panels.heatmap_panel"); }

constexpr std::string_view NO_VOLUME_CAPTION = "No volume for this expiry. OI only.";

bool offers(const std::vector<std::pair<std::string, std::string>>& list, std::string_view key) {
    return std::ranges::any_of(list, [&](const auto& entry) { return entry.second == key; });
}

std::string_view vol_series_key(const HeatmapTraits& traits) {
    for (const WeightingSeries& w : traits.weighting_series)
        if (w.weighting == "vol") return w.series_key;
    return {};
}

}  // namespace

// ---------------------------------------------------------------- sources

std::string HeatmapPanel::_source_label(std::string_view key) const {
    const Traits* t = find_traits(key);
    if (!t) return std::string(key);
    return feed_source_name(t->display_name, _precomputed, t->precomputed_display_name, t->state_prefixed);
}

void HeatmapPanel::_refresh_sources(const ChartParams& chart_params) {
    if (!_drawer) return;
    // The keyless frame names no feed family: the vocabulary stays.
    if (!chart_params.is_keyless()) {
        const bool precomputed = chart_params.feed.frame_precomputed();
        if (precomputed != _precomputed) {
            _precomputed = precomputed;
            refresh_title();
            _legend_sig.reset();
            _push_tag_vocabulary();
        }
    }

    std::vector<std::pair<std::string, std::string>> offered;
    for (const Traits& t : HEATMAP_TRAITS)
        if (!t.internal && source_available(t.key, _spec, chart_params))
            offered.emplace_back(_source_label(t.key), std::string(t.key));

    if (!offers(offered, _spec.source)) {
        const std::optional<std::string_view> fallback = fallback_of(_spec.source);
        // Only a frame that names the active feed as a raw one can retire a State source: that
        // feed never serves it. The keyless frame names no feed.
        const bool raw_feed_active = !chart_params.is_keyless() && !chart_params.feed.provider_precomputed();
        if (fallback && _traits->precomputed_only && raw_feed_active) _reset_source_to_fallback(std::string(*fallback));
        // The list always names what the panel shows, the fallback after a reset included.
        if (!offers(offered, _spec.source)) offered.emplace_back(_source_label(_spec.source), _spec.source);
    }

    if (_source_sig == offered) return;
    _source_labels.clear();
    std::vector<std::string> labels;
    labels.reserve(offered.size());
    for (const auto& [label, key] : offered) {
        labels.push_back(label);
        _source_labels[label] = key;  // a later entry of the same label wins
    }
    _source_sig = std::move(offered);
    _drawer->set_dropdown_options("source", labels, _source_label(_spec.source));
}

void HeatmapPanel::_bind_traits(const Traits& traits) {
    _traits = &traits;
    _legend_sig.reset();
    if (_heatmap_chart) _heatmap_chart->set_traits(_traits, PANEL_ID);
    _apply_chart_modes();
    _sync_slider_rows();
}

void HeatmapPanel::_reset_source_to_fallback(const std::string& fb_source) {
    // Runs inside the frame update, which goes on to resolve the new source in the same frame.
    _spec = Spec{fb_source, _spec.weighting, _spec.category};
    _traits = find_traits(fb_source);
    _persist_spec();
    selection_log()->info("[HEATMAP] {}: source reset to {} (feed lacks State)", PANEL_ID, fb_source);
    refresh_title();
    _bind_traits(*_traits);
    if (_drawer) _drawer->set_row_visible("weighting", !_traits->weighting_series.empty());
}

void HeatmapPanel::_set_source(const std::string& source) {
    const Traits* traits = find_traits(source);
    if (!traits || source == _spec.source) return;
    // The weighting stays in the spec for a source without one; it applies again on return.
    _spec = Spec{source, _spec.weighting, _spec.category};
    _traits = traits;
    _persist_spec();
    selection_log()->info("[HEATMAP] {}: source -> {}", PANEL_ID, source);
    refresh_title();
    if (_drawer) {
        _drawer->refresh("source", _source_label(source));
        _drawer->set_row_visible("weighting", !_traits->weighting_series.empty());
    }
    _bind_traits(*_traits);
    _apply_theme();
    _rerun();
    emit refresh_requested();
}

// ---------------------------------------------------------------- weighting

bool HeatmapPanel::_category_allows_volume(std::string_view category, const ChartParams& chart_params) const {
    if (_traits->weighting_series.empty()) return false;
    if (category == "zero") return true;
    // Only the surface's presence counts, not what it holds.
    const auto& far = chart_params.heatmaps.expiry_heatmap_series;
    return far.contains(ExpirySurfaceKey{std::string(vol_series_key(*_traits)), std::string(category)});
}

void HeatmapPanel::_sync_weight_freeze(const ChartParams& chart_params) {
    if (!_drawer || _traits->weighting_series.empty()) return;
    const bool allows = _category_allows_volume(_spec.category, chart_params);
    if (!allows && _spec.weighting != "oi") {
        // One way: when volume returns, only the user picks "Vol" again.
        _spec = Spec{_spec.source, "oi", _spec.category};
        _persist_spec();
        refresh_title();
    }
    _drawer->set_row_enabled("weighting", allows);
    _drawer->set_row_caption("weighting", allows ? std::string() : std::string(NO_VOLUME_CAPTION));
    _drawer->refresh("weighting", std::string(_spec.weighting == "oi" ? "OI" : "Vol"));
}

void HeatmapPanel::_set_weighting(const std::string& weighting) {
    if ((weighting != "vol" && weighting != "oi") || weighting == _spec.weighting) return;
    static const ChartParams no_frame;
    const ChartParams& frame = _last_chart_params ? *_last_chart_params : no_frame;
    if (weighting == "vol" && !_category_allows_volume(_spec.category, frame)) return;
    _spec = Spec{_spec.source, weighting, _spec.category};
    _persist_spec();
    selection_log()->info("[HEATMAP] {}: weighting -> {}", PANEL_ID, weighting);
    refresh_title();
    if (_heatmap_chart) _heatmap_chart->clear_data();
    _rerun();
}

// ---------------------------------------------------------------- expiry

std::vector<std::string> HeatmapPanel::_available_categories(const ChartParams& chart_params) const {
    std::vector<std::string_view> keys;
    if (!_traits->weighting_series.empty()) {
        for (const WeightingSeries& w : _traits->weighting_series) keys.push_back(w.series_key);
    } else {
        keys.push_back(_traits->series_key);
    }
    std::vector<std::string> out{"zero"};
    const auto& far = chart_params.heatmaps.expiry_heatmap_series;
    for (const ExpiryCategory c : CATEGORY_ORDER) {
        const std::string_view category = to_text(c);
        // A recorded key counts, whatever its series holds and whichever weighting it is.
        const bool recorded = std::ranges::any_of(far, [&](const auto& entry) {
            return entry.first.second == category && std::ranges::find(keys, entry.first.first) != keys.end();
        });
        if (recorded) out.emplace_back(category);
    }
    return out;
}

void HeatmapPanel::_refresh_expiries(const ChartParams& chart_params) {
    if (!_drawer) return;
    std::vector<std::string> offered = _available_categories(chart_params);
    const std::string target =
        std::ranges::find(offered, _last_user_category) != offered.end() ? _last_user_category : std::string("zero");
    if (target != _spec.category) {
        // Display only: nothing stored, nothing logged, the intent untouched.
        _spec = Spec{_spec.source, _spec.weighting, target};
        refresh_title();
    }
    if (_expiry_sig == offered) return;
    _expiry_labels.clear();
    std::vector<std::string> tokens;
    tokens.reserve(offered.size());
    for (const std::string& category : offered) {
        tokens.push_back(_token_of(category));
        _expiry_labels[tokens.back()] = category;
    }
    _expiry_sig = std::move(offered);
    _drawer->set_dropdown_options("expiration", tokens, _token_of(_spec.category));
}

void HeatmapPanel::_set_category(const std::string& category) {
    if (!offered_category(VALID_CATEGORIES, category)) return;
    // The intent follows the choice even when that expiry is already shown.
    _last_user_category = category;
    if (category == _spec.category) return;
    _spec = Spec{_spec.source, _spec.weighting, category};
    _persist_spec();
    selection_log()->info("[HEATMAP] {}: expiry -> {}", PANEL_ID, category);
    refresh_title();
    _legend_sig.reset();
    if (_heatmap_chart) _heatmap_chart->clear_data();
    _rerun();
}

void HeatmapPanel::_persist_spec() {
    // The intent is stored, never the 0DTE shown in its place.
    config::UI_SETTINGS().put(_key("_spec"), Spec{_spec.source, _spec.weighting, _last_user_category}.to_string());
    config::save_config();
}

}  // namespace pelko
