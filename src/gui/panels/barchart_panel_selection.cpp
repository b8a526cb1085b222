// The exposure panel's selection: which sources and expiries a frame offers, the Weight gate,
// and the Source, Expiry, Weight and Bars setters with the spec's persistence.
#include "gui/panels/barchart_panel.h"

#include <algorithm>

#include "config/config_manager.h"
#include "core/logger.h"
#include "gui/charts/barchart_chart.h"

namespace pelko {

using namespace barchart_spec;

namespace {

Logger selection_log() { return get_logger("gui.panels.barchart_panel"); }

constexpr std::string_view NO_VOLUME_CAPTION = "No volume for this expiry. OI only.";

std::string weighting_label(std::string_view weighting) { return weighting == "oi" ? "OI" : "Vol"; }

// The text a category shows in the Expiry dropdown: its token, else the key itself.
std::string expiry_item(std::string_view category) { return std::string(category_token(category).value_or(category)); }

}  // namespace

// ---------------------------------------------------------------- sources

void BarChartPanel::_refresh_sources(const ChartParams& params) {
    if (!_drawer) return;
    // A keyless frame names no feed family: the labels stay as they are.
    if (!params.is_keyless()) {
        const bool precomputed = params.feed.frame_precomputed();
        if (precomputed != _precomputed) {
            _precomputed = precomputed;
            refresh_title();
            _apply_chart_traits();
            if (_chart) {
                std::vector<QString> vocabulary;
                for (const std::string& name : axis_tag_vocabulary(_precomputed))
                    vocabulary.push_back(QString::fromStdString(name));
                _chart->set_tag_vocabulary(vocabulary);
            }
        }
    }

    // The list keeps the source drawn while its data is missing, "gex" after a reset included,
    // so the dropdown always names what the chart shows.
    SourceOffers offered = offered_sources(params, _spec, _precomputed);
    if (offered.reset_to_gex) _reset_source_to_gex();
    if (_source_sig == offered.offers) return;

    std::vector<std::string> labels;
    labels.reserve(offered.offers.size());
    _source_labels.clear();
    for (const SourceOffer& o : offered.offers) {
        labels.push_back(o.label);
        _source_labels[o.label] = std::string(o.key);
    }
    _source_sig = std::move(offered.offers);
    _drawer->set_dropdown_options("source", labels, source_label(_spec.exposure, _precomputed));
}

void BarChartPanel::_persist_spec() {
    // The intent is stored, not the 0DTE fallback on screen.
    const BarChartSpec stored{.exposure = _spec.exposure, .category = _last_user_category, .weighting = _spec.weighting};
    config::UI_SETTINGS().put(_key("_spec"), stored.to_string());
    config::save_config();
}

void BarChartPanel::_reset_source_to_gex() {
    // Runs inside the frame update, which carries on with "gex": no re-render from here.
    _spec = BarChartSpec{.exposure = "gex", .category = _spec.category, .weighting = _spec.weighting};
    _traits = find_traits("gex");
    _persist_spec();
    selection_log()->info("[EXPOSURE] {}: source reset to gex (feed lacks State)", PANEL_ID);
    refresh_title();
    _sync_weighting_for_category();
    _split_available = false;
    _split_supported.reset();
    if (_drawer) {
        _drawer->set_row_enabled("bar_mode", false);
        _drawer->set_row_visible("bar_mode", false);
    }
    _legend_sig.reset();
    _apply_chart_traits();
}

// ---------------------------------------------------------------- expiries and the Weight gate

bool BarChartPanel::_category_allows_volume(std::string_view category, const ChartParams* params) const {
    return category_allows_volume(*_traits, _spec.exposure, category, params);
}

void BarChartPanel::_refresh_expiries(const ChartParams& params) {
    if (!_drawer) return;
    std::vector<std::string> offered = offered_expiries(params, _spec.exposure);

    const std::string_view target = target_category(offered, _last_user_category);
    if (target != _spec.category) {
        _spec = BarChartSpec{.exposure = _spec.exposure, .category = std::string(target), .weighting = _spec.weighting};
        _sync_weighting_for_category();
        refresh_title();
        _drawer->refresh("expiration", _category_token());
    }

    if (_expiry_sig != offered) {
        std::vector<std::string> items;
        items.reserve(offered.size());
        _expiry_labels.clear();
        for (const std::string& category : offered) {
            items.push_back(expiry_item(category));
            _expiry_labels[items.back()] = category;
        }
        _expiry_sig = std::move(offered);
        _drawer->set_dropdown_options("expiration", items, _category_token());
    }

    auto gate = std::make_tuple(_spec.exposure, _spec.category, _category_allows_volume(_spec.category, &params));
    if (_weight_gate_sig != gate) {
        _weight_gate_sig = std::move(gate);
        _sync_weighting_for_category();
    }
}

void BarChartPanel::_sync_weighting_for_category() {
    const bool weighted = !_traits->weighting_columns.empty();
    if (_drawer) _drawer->set_row_visible("weighting", weighted);
    // A source without weightings hides the row and leaves its greying and caption alone.
    if (!weighted) return;

    const bool volume = _category_allows_volume(_spec.category, _last_chart_params.get());
    if (!volume && _spec.weighting != "oi") {
        // Stays "oi" when volume comes back: only the user picks "Vol" again.
        _spec = BarChartSpec{.exposure = _spec.exposure, .category = _spec.category, .weighting = "oi"};
        _persist_spec();
    }
    if (!_drawer) return;
    _drawer->set_row_enabled("weighting", volume);
    _drawer->set_row_caption("weighting", volume ? std::string() : std::string(NO_VOLUME_CAPTION));
    _drawer->refresh("weighting", weighting_label(_spec.weighting));
}

// ---------------------------------------------------------------- setters

void BarChartPanel::_set_exposure(const std::string& exposure) {
    const BarChartTraits* traits = find_traits(exposure);
    if (!traits || exposure == _spec.exposure) return;
    // A new source starts on the intent and open interest; the next frame tests the intent.
    _spec = BarChartSpec{.exposure = exposure, .category = _last_user_category};
    _traits = traits;
    _persist_spec();
    selection_log()->info("[EXPOSURE] {}: source -> {}", PANEL_ID, exposure);
    refresh_title();
    if (_drawer) {
        _drawer->refresh("source", source_label(exposure, _precomputed));
        _drawer->set_row_visible("weighting", !_traits->weighting_columns.empty());
        _drawer->refresh("weighting", weighting_label(_spec.weighting));
    }
    // The series step decides again from the new data whether split bars apply.
    _split_available = false;
    _split_supported.reset();
    if (_drawer) {
        _drawer->set_row_enabled("bar_mode", false);
        _drawer->set_row_visible("bar_mode", false);
        _drawer->refresh("bar_mode", std::string(_bar_mode_pref == "split" ? "Split" : "Net"));
    }
    _apply_theme();
    _apply_chart_traits();
    _legend_sig.reset();
    if (_chart) _chart->clear_data();
    _rerun();
    emit refresh_requested();
}

void BarChartPanel::_set_category(const std::string& category) {
    if (!offered_category(VALID_CATEGORIES, category) || category == _spec.category) return;
    _last_user_category = category;
    _spec = BarChartSpec{.exposure = _spec.exposure, .category = category, .weighting = _spec.weighting};
    _persist_spec();
    selection_log()->info("[EXPOSURE] {}: expiry -> {}", PANEL_ID, category);
    _sync_weighting_for_category();
    refresh_title();
    _apply_chart_traits();
    _legend_sig.reset();
    // The open-interest bars' scale belongs to one expiry.
    if (_chart) _chart->reset_oi_scale();
    _rerun();
}

void BarChartPanel::_set_weighting(const std::string& weighting) {
    if ((weighting != "oi" && weighting != "vol") || weighting == _spec.weighting) return;
    if (weighting == "vol" && !_category_allows_volume(_spec.category, _last_chart_params.get())) return;
    _spec = BarChartSpec{.exposure = _spec.exposure, .category = _spec.category, .weighting = weighting};
    _persist_spec();
    selection_log()->info("[EXPOSURE] {}: weighting -> {}", PANEL_ID, weighting);
    refresh_title();
    _rerun();
}

void BarChartPanel::_set_bar_mode(const std::string& mode) {
    if ((mode != "split" && mode != "net") || mode == _bar_mode_pref) return;
    _bar_mode_pref = mode;
    config::UI_SETTINGS().put(_key("_bar_mode"), mode);
    config::save_config();
    selection_log()->info("[EXPOSURE] {}: bar mode -> {}", PANEL_ID, mode);
    _rerun();
}

}  // namespace pelko
