// The exposure panel's frame path (the frame update, the expiry view, the empty state and the
// series push), its per-frame overlays, the layout setters of the drawer's PANEL section and
// the fallback calculators.
#include "gui/panels/barchart_panel.h"

#include <algorithm>
#include <array>
#include <string>

#include "config/config_manager.h"
#include "gui/appearance_registry.h"
#include "gui/charts/barchart_chart.h"
#include "gui/panels/chart_legend_pin.h"
#include "gui/theme/chart_colors.h"
#include "gui/ui_constants.h"
#include "managers/chart_params_levels.h"

namespace pelko {

using namespace barchart_spec;

namespace {

// Drawn when a source has no curve; the chart hides the curve, so this colour is never seen.
constexpr std::string_view NO_CURVE_COLOR = "#dcc320";

// Linear search over a small fixed set. The layout setters use it to turn away unknown values
// before anything is stored, saved or sent to the chart.
template <class Set>
bool is_one_of(std::string_view value, const Set& set) {
    return std::ranges::find(set, value) != std::ranges::end(set);
}

constexpr std::array<std::string_view, 3> STRIKE_POSITIONS = {"left", "middle", "right"};

// Copies the values into a new shared, immutable vector, so the chart's column does not depend on
// how long the series lives.
Column column_of(const std::vector<double>& values) { return std::make_shared<const std::vector<double>>(values); }

// An absent optional becomes a null column, which stays distinct from a present but empty one.
Column column_of(const std::optional<std::vector<double>>& values) {
    return values ? column_of(*values) : Column{};
}

// A column of a shared, immutable table, held without copying: it keeps the table alive.
Column table_column(const StrikeTablePtr& table, std::string_view name) {
    // This is the aliasing constructor of shared_ptr: the pointer aims at the column while the
    // reference count is the table's. The table is dereferenced here, so callers must have checked
    // that it is not null and has the column.
    return Column(table, &table->column(name));
}

// Saves the configuration on each call, which is why the setters return early on an unchanged
// value before they get here.
void persist(const std::string& key, const std::string& value) {
    config::UI_SETTINGS().put(key, value);
    config::save_config();
}

}  // namespace

// ---------------------------------------------------------------- the frame path

void BarChartPanel::follow_undrawn_frame(const ChartParamsPtr& chart_params) {
    // Does not record the frame as the last one, so a later _rerun still replays the frame last
    // given to update_data.
    if (chart_params) _refresh_sources(*chart_params);
}

// Runs one frame in a fixed order: remember it, refresh the pickers, drop stale chart data,
// resolve a series, then draw it or show the empty state. The frame is remembered before any early
// return, so _rerun can also replay one that ended empty.
void BarChartPanel::update_data(const ChartParamsPtr& chart_params, const PanelView& view) {
    if (!chart_params) return;
    const ChartParams& base = *chart_params;
    _last_chart_params = chart_params;
    _last_view = view;
    _strike_step_hint = base.instrument.strike_step;

    _refresh_sources(base);
    _refresh_expiries(base);

    // The label is compared with the one last pushed, so the traits are sent again only on a
    // change. Clearing the signature makes the next _refresh_legend rebuild its rows instead of
    // restyling them.
    std::optional<std::string> label = flip_label(_element_ctx());
    if (label != _flip_label_pushed) {
        _flip_label_pushed = std::move(label);
        _apply_chart_traits();
        _legend_sig.reset();
    }

    // A changed key clears the old session's data at once, ahead of the price check and the series
    // lookup, so it cannot linger if this frame draws nothing.
    SessionKey key = session_key(base);
    if (key != _session_key) {
        _session_key = std::move(key);
        if (_chart) _chart->clear_data();
    }

    // Written as a negated comparison so that NaN is turned away along with a missing, zero or
    // negative price; a plain "<= 0.0" would let NaN through.
    if (!base.frame.spot_price || !(*base.frame.spot_price > 0.0)) {
        _show_empty(std::string(WAITING_FOR_DATA));
        return;
    }

    // The calculator is cached across frames, so its multiplier is set again whenever the frame
    // carries one.
    DeltaCurve* calculator = _get_calculator();
    if (calculator && base.instrument.contract_multiplier)
        calculator->contract_multiplier = *base.instrument.contract_multiplier;
    const FallbackCalculator fallback = calculator ? fallback_of(*calculator) : FallbackCalculator{};

    // From here on the frame is the one for the chosen expiry, while the steps above used the full
    // frame. The local pointer keeps it alive for the reference below.
    const ChartParamsPtr view_params = expiry_params(chart_params, _spec);
    const ChartParams& params = *view_params;

    // The traits move to the chosen source only once it resolves. With _spec.exposure at
    // "gex_state" and the traits left on "gex" by an earlier substitution, the first frame that
    // resolves finds the keys different and switches back.
    SeriesResolution resolved = resolve_series(_spec, params, fallback);
    if (resolved.series && _traits->key != _spec.exposure) {
        _traits = find_traits(_spec.exposure);
        _legend_sig.reset();
        _apply_chart_traits();
    }

    // A State source the frame cannot draw shows classic GEX in its place; the choice itself
    // stays, so the State bars return on the first frame that carries them.
    if (!resolved.series && (_spec.exposure == "gex_state" || _spec.exposure == "gamma_state")) {
        // Only the weighting is carried over; the other fields take their defaults. _spec is left
        // untouched, which is what lets the user's choice return.
        const BarChartSpec classic{.exposure = "gex", .weighting = _spec.weighting};
        resolved = resolve_series(classic, params, fallback);
        if (resolved.series && _traits->key != "gex") {
            _traits = find_traits("gex");
            _legend_sig.reset();
            _apply_chart_traits();
        }
    }

    // An empty reason counts as no reason, so the chart gets the waiting text and not a blank
    // message.
    if (!resolved.series) {
        _show_empty(resolved.reason && !resolved.reason->empty() ? *resolved.reason : std::string(WAITING_FOR_DATA));
        return;
    }
    _apply_series(*resolved.series, params, view);
}

// Replays the last frame after a settings change. It does nothing until update_data has stored
// both a frame and a view.
void BarChartPanel::_rerun() {
    if (!_last_chart_params || !_last_view) return;
    // Copies: the update replaces both members while it reads them.
    const ChartParamsPtr params = _last_chart_params;
    const PanelView view = *_last_view;
    update_data(params, view);
}

void BarChartPanel::_show_empty(const std::string& reason) {
    if (_chart) {
        _chart->clear_data();
        _chart->set_empty_message(QString::fromStdString(reason));
    }
    // Without a built legend there are no rows to blank, and the chart has already been cleared
    // above.
    if (!_drawer || !_legend_sig || _legend_sig->empty()) return;
    // The rows stay; only their numbers go, so no earlier frame's value stands beside an empty chart.
    std::vector<std::pair<std::string, std::string>> blanks;
    ChartLegendPin::Values pin_blanks;
    blanks.reserve(_legend_sig->size());
    pin_blanks.reserve(_legend_sig->size());
    for (const auto& [name, label] : *_legend_sig) {
        blanks.emplace_back(name, std::string());
        pin_blanks.emplace_back(name, std::string());
    }
    _drawer->set_legend_values(blanks);
    if (_legend_pin) _legend_pin->set_values(pin_blanks);
}

// Draws a resolved series. Units and bar mode go to the chart before the data, overlays follow the
// data, and the legend comes last.
void BarChartPanel::_apply_series(const ExposureSeries& series, const ChartParams& params, const PanelView& view) {
    if (_chart) {
        _chart->set_instrument_symbols(params.instrument.index_symbol, params.instrument.futures_symbol,
                                       params.instrument.currency_symbol);
        auto [scale, suffix] = params.feed.exposure_units.label_unit(_traits->greek_units, _traits->per_time);
        _chart->set_value_unit(scale, std::move(suffix));
    }

    const SignPresence signs = sign_presence(series);
    _series_has_pos = signs.has_pos;
    _series_has_neg = signs.has_neg;

    // Two separate gates act on the bar mode row. This one depends on the source and the feed and
    // hides the row; the one below depends on the series having both call and put values and only
    // greys it out. Each result is cached so the drawer is touched only on a change.
    const bool supported = _traits->split_columns.has_value() && !params.feed.frame_precomputed();
    if (supported != _split_supported) {
        _split_supported = supported;
        if (_drawer) _drawer->set_row_visible("bar_mode", supported);
    }
    const bool available = series.call_values.has_value() && series.put_values.has_value();
    if (available != _split_available) {
        _split_available = available;
        if (_drawer) _drawer->set_row_enabled("bar_mode", available);
    }
    // A "split" preference draws as net while either side is missing. The preference itself is not
    // changed, so split bars return with the first series that has both.
    const bool split = available && _bar_mode_pref == "split";

    if (_chart) {
        _chart->set_strike_view(view.strike_view.data());
        _chart->set_bar_mode(split ? "split" : "net");
        const SessionKey key = session_key(params);
        _chart->set_data(BarChartData{
            .strikes = column_of(series.strikes),
            .values = column_of(series.values),
            .spot_price = params.frame.spot_price.value_or(0.0),
            .flip_level = series.flip,
            .futures_xf = params.futures.futures_transform.value_or(IDENTITY_TRANSFORM),
            .strike_step_hint = _strike_step_hint,
            .strike_decimals = params.instrument.strike_decimals.value_or(0),
            .futures_price = params.futures.futures_price,
            .call_values = column_of(series.call_values),
            .put_values = column_of(series.put_values),
            // Over the whole ladder, so moving the strike window never rescales the bars.
            .max_abs_override = stable_bar_scale(series, split),
            .strike_count = view.strike_count(),
            .history = !params.frame.is_live_mode,
            .session = StrikeSession{std::to_string(params.frame.data_session_token),
                                     key.index_symbol.value_or(""), key.precomputed},
        });
        _push_overlays(params, view);
    }

    // A rebuild already fills in the values, but a steady frame only restyles the rows, so the
    // values are pushed separately here.
    _refresh_legend(params);
    _update_legend_values(&params);
}

// ---------------------------------------------------------------- overlays

void BarChartPanel::_push_overlays(const ChartParams& params, const PanelView& view) {
    if (!_chart) return;
    const ElementContext ctx = _element_ctx();

    const std::vector<ElementRow> bands = band_elements(ctx);
    // Elements without a band row get an empty label.
    const auto label_of = [&bands](std::string_view name) {
        const auto it = std::ranges::find(bands, name, &ElementRow::element);
        return it != bands.end() ? it->label : std::string();
    };

    std::vector<LevelSpec> levels;
    const std::vector<LevelKey> keys = level_keys(ctx);
    // Room for the level keys plus the two GTBR bounds: 5 keys reserve 7 entries.
    levels.reserve(keys.size() + 2);
    for (const LevelKey& k : keys)
        levels.push_back({std::string(k.element), level_value(ctx, k.value_key, params), chart_color(k.color_key),
                          std::string(k.color_key), label_of(k.element)});
    // Both bounds share one colour and one label but keep their own names, so the chart receives
    // them as two levels.
    if (_traits->has_gtbr) {
        const std::string color = chart_color(GTBR_ELEMENT.color_key);
        for (const std::string& bound : {GTBR_BOUNDS.first, GTBR_BOUNDS.second})
            levels.push_back({bound, pelko::level_value(params, bound), color, GTBR_ELEMENT.color_key,
                              GTBR_ELEMENT.label});
    }
    // Also when empty: the chart hides every level line not named here.
    _chart->set_levels(levels);

    // Pushed in both cases, so a source without an expected move overwrites the bounds of the one
    // before it.
    if (_traits->has_expected_move)
        _chart->set_expected_move(params.levels.expected_move_upper, params.levels.expected_move_lower);
    else
        _chart->set_expected_move(std::nullopt, std::nullopt);

    // A source may name a curve that this frame lacks; curve_at then gives null and an empty curve
    // is pushed with the source's own colour.
    if (_traits->curve_key) {
        const ExposureCurve* curve = curve_at(params, *_traits->curve_key);
        std::optional<SourceCurve> source;
        if (curve) source = SourceCurve{curve->strikes, curve->values};
        _chart->set_source_curve(source, chart_color(_traits->curve_color_key.value_or("")));
    } else {
        _chart->set_source_curve(std::nullopt, std::string(NO_CURVE_COLOR));
    }

    // All three columns must be present and numeric before table_column is called. Otherwise three
    // nulls replace the bars of an earlier frame.
    const StrikeTablePtr& options = params.frame.options_data;
    if (_traits->has_oi_bars && options && !options->empty() && options->has_number("strike") &&
        options->has_number("call_oi") && options->has_number("put_oi"))
        _chart->set_oi_bars(table_column(options, "strike"), table_column(options, "call_oi"),
                            table_column(options, "put_oi"));
    else
        _chart->set_oi_bars(nullptr, nullptr, nullptr);

    // Last: the paths read the bars' scale and the level values just set.
    _chart->update_paths(params.series.day_level_paths, params.frame.snapshot_timestamp, view.time_window());
}

// ---------------------------------------------------------------- layout setters

void BarChartPanel::_set_profile(const std::string& profile) {
    // An unknown or unchanged profile leaves settings and chart alone. A new one is sent straight
    // to the chart, without replaying the frame.
    if (!is_one_of(profile, PROFILES) || profile == _profile) return;
    _profile = profile;
    persist(_baseline_key, profile);
    if (_chart) _chart->set_profile(profile);
    _sync_strike_middle();
}

void BarChartPanel::_set_orientation(bool vertical) {
    if (vertical == _orientation_vertical) return;
    _orientation_vertical = vertical;
    persist(_key("_orientation"), vertical ? "vertical" : "horizontal");
    if (_chart) _chart->set_orientation(vertical);
    if (_drawer) {
        std::vector<std::string> labels;
        // The stored profile value stays the same; only the labels shown for it depend on the
        // orientation, so the choices are renamed after the flag has changed.
        for (const auto& [label, value] : _profile_opts()) labels.emplace_back(label);
        _drawer->relabel_choice("profile", labels, _profile_display());
        // The strike ladder is a Y-axis column, and intraday paths are drawn, only when vertical.
        _drawer->set_row_enabled("strike_position", vertical);
        _drawer->set_legend_modes_enabled(vertical);
    }
    _rerun();
}

void BarChartPanel::_set_strike_position(const std::string& pos) {
    if (!is_one_of(pos, STRIKE_POSITIONS) || pos == _strike_position) return;
    _strike_position = pos;
    persist(_key("_strike_position"), pos);
    if (_chart) _chart->set_strike_label_position(pos);
}

// Depends on _profile, so it must run after that member is updated. It changes only whether the
// option can be picked, not the stored position.
void BarChartPanel::_sync_strike_middle() {
    if (_drawer) _drawer->set_option_enabled("strike_position", "Middle", _profile == "middle");
}

std::span<const ProfileOption> BarChartPanel::_profile_opts() const { return profile_opts(_orientation_vertical); }

std::string BarChartPanel::_profile_display() const {
    return std::string(profile_display(_orientation_vertical, _profile));
}

// Reads the label under the current orientation, so a label must be converted before the
// orientation changes.
std::string BarChartPanel::_profile_from_label(std::string_view label) const {
    return std::string(profile_from_label(_orientation_vertical, label));
}

// Creates each calculator on first use and keeps it by name. The panel owns it and the caller only
// borrows the pointer, which is null when the source names no calculator or none can be made. A
// null result is not cached, so the next call tries again.
DeltaCurve* BarChartPanel::_get_calculator() {
    if (!_traits->calculator || _traits->calculator->empty()) return nullptr;
    const std::string_view name = *_traits->calculator;
    if (const auto it = _calculators.find(name); it != _calculators.end()) return it->second.get();
    std::unique_ptr<DeltaCurve> made = make_calculator(name);
    // Taken before the move below empties "made"; the object itself stays where it is, so the
    // pointer remains valid.
    DeltaCurve* out = made.get();
    if (made) _calculators.emplace(std::string(name), std::move(made));
    return out;
}

}  // namespace pelko
