#pragma once
// The exposure panel: one dock panel class behind the three exposure slots of the workspace. It
// plots one source (classic or State GEX, State Gamma, vanna, delta, charm) by strike at one
// expiry, from the dealer's side, with the source's levels, bands, curve, open-interest bars and
// intraday paths, and a legend shown both in its settings drawer and on a card pinned over the
// plot. What it shows is picked in the drawer; every choice is stored per slot in UI_SETTINGS
// under the slot id followed by a suffix.
//
// Everything it draws comes from the frame the workspace hands it, seen through the selected
// expiry; it never asks the data coordinator. A frame runs one fixed order: keep the frame,
// refresh the Source and Expiry choices, reset the chart on a new instrument or feed family,
// resolve the series, then push bars, overlays and legend, or show the empty state and its
// reason. The drawer, the legend and the chart are written only when their input changed.
//
// The panel keeps two expiries apart: the one shown (_spec.category) and the one the user chose
// (_last_user_category). It shows 0DTE while the source cannot serve the choice, persists the
// choice, and returns to it on the first frame that offers it again.
//
// The implementation is split by concern: barchart_panel.cpp (construction, title, header,
// drawer routing, theme), barchart_panel_selection.cpp (source, expiry, weighting, bar mode),
// barchart_panel_legend.cpp (legend, values, handlers, chart traits), barchart_panel_frame.cpp
// (frame update, series, overlays, layout setters, calculators).
//
// GUI thread only; nothing is locked. update_data lets a failure reach its caller, which logs it.

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "analytics/delta_curve.h"
#include "gui/panels/barchart_elements.h"
#include "gui/panels/barchart_frame.h"
#include "gui/panels/barchart_spec.h"
#include "gui/panels/base_panel.h"
#include "gui/panels/family_panel.h"
#include "gui/panels/panel_view.h"
#include "gui/panels/settings_drawer.h"

namespace pelko {

class BarChart;
class ChartLegendPin;

namespace detail {
struct BarChartPanelProbe;
}

class BarChartPanel final : public FamilyPanel<BasePanel> {
    Q_OBJECT

public:
    // Each slot names the key of its stored profile.
    static constexpr std::array<FamilySlot, 3> SLOTS = {{
        {"exposure_1", "vanna", "V", "VEX", "exposure_1_baseline_mode"},
        {"exposure_2", "delta", "\u0394", "DEX", "exposure_2_baseline_mode"},
        {"exposure_3", "vanna", "E", "EXP", "exposure_3_baseline_mode"},
    }};
    // The slot of `slot_id`; throws FamilyPanelError for any other text.
    static const FamilySlot& slot_of(std::string_view slot_id);

    // `default_exposure` serves a slot without a stored spec; a key the traits table lacks, and
    // none, give the slot's own default.
    explicit BarChartPanel(std::string_view slot_id, std::optional<std::string> default_exposure = std::nullopt,
                           QWidget* parent = nullptr);
    ~BarChartPanel() override;

    void update_data(const ChartParamsPtr& chart_params, const PanelView& view) override;
    void follow_undrawn_frame(const ChartParamsPtr& chart_params) override;
    void set_tabified(bool tabified) override;
    std::vector<CrosshairHost*> charts() const override;
    CrosshairHost* main_chart() const override;
    void redraw_last_frame() override;

protected:
    void _init_ui() override;
    std::vector<std::string> _title_parts() const override;
    void _apply_theme() override;
    detail::HeaderBar* _create_panel_header() override;

private:
    friend struct detail::BarChartPanelProbe;

    static const PanelClass CLASS;
    static constexpr int DOCK_MIN_WIDTH_PX = 160;
    static constexpr int CHART_MIN_HEIGHT = 80;

    // ---- construction, title, header, drawer routing (barchart_panel.cpp)
    // The slot's key in UI_SETTINGS: the slot id followed by `suffix`.
    std::string _key(std::string_view suffix) const;
    // The vocabulary's view of the panel's state.
    barchart_spec::ElementContext _element_ctx() const;
    void _toggle_drawer();
    DrawerValue _drawer_get(const std::string& key, const DrawerValue& default_value) const;
    void _drawer_set(const std::string& key, const DrawerValue& value);
    // The token of the category shown; "0DTE" for a category without one.
    std::string _category_token() const { return _token_of(_spec.category); }

    // ---- selection (barchart_panel_selection.cpp)
    void _refresh_sources(const ChartParams& params);
    void _persist_spec();
    void _reset_source_to_gex();
    // `params` null reads as a frame without bundles.
    bool _category_allows_volume(std::string_view category, const ChartParams* params) const;
    void _refresh_expiries(const ChartParams& params);
    void _sync_weighting_for_category();
    void _set_exposure(const std::string& exposure);
    void _set_category(const std::string& category);
    void _set_weighting(const std::string& weighting);
    void _set_bar_mode(const std::string& mode);

    // ---- legend, values, handlers, chart traits (barchart_panel_legend.cpp)
    void _refresh_legend(const ChartParams& params);
    // `params` null reads as an empty frame.
    void _update_legend_values(const ChartParams* params);
    void _on_legend_toggle(const std::string& name, bool visible);
    void _on_pin_row_clicked(const std::string& name);
    void _on_legend_pin_toggled(bool pinned);
    void _on_legend_labels_toggled(bool shown);
    void _on_legend_mode_changed(const std::string& name, const std::string& mode);
    void _apply_chart_traits();
    // The stored display mode of a path-able element: "line", "path" or "both".
    std::string _path_mode(std::string_view name) const;

    // ---- frame path, overlays, layout (barchart_panel_frame.cpp)
    // Runs the frame update again on the last frame and view, when one is held.
    void _rerun();
    void _show_empty(const std::string& reason);
    // `params`: the expiry view.
    void _apply_series(const barchart_spec::ExposureSeries& series, const ChartParams& params, const PanelView& view);
    void _push_overlays(const ChartParams& params, const PanelView& view);
    void _set_profile(const std::string& profile);
    void _set_orientation(bool vertical);
    void _set_strike_position(const std::string& pos);
    void _sync_strike_middle();
    std::span<const barchart_spec::ProfileOption> _profile_opts() const;
    std::string _profile_display() const;
    std::string _profile_from_label(std::string_view label) const;
    // The current source's fallback calculator, made once per name; null for a source without one.
    DeltaCurve* _get_calculator();

    // ---- state (initial values: construction and _init_ui)
    std::string _baseline_key;
    barchart_spec::BarChartSpec _spec;
    const barchart_spec::BarChartTraits* _traits = nullptr;  // never null once built
    bool _precomputed = false;

    BarChart* _chart = nullptr;                 // a child; null only before _init_ui
    ChartLegendPin* _legend_pin = nullptr;      // a child of the chart
    SettingsDrawer* _drawer = nullptr;          // a child
    ChartParamsPtr _last_chart_params;          // the base frame, not its expiry view
    std::optional<PanelView> _last_view;        // the view that came with it
    std::map<std::string, std::unique_ptr<DeltaCurve>, std::less<>> _calculators;

    std::map<std::string, std::string, std::less<>> _source_labels;  // label -> source key
    std::optional<std::vector<barchart_spec::SourceOffer>> _source_sig;
    std::optional<std::tuple<std::string, std::string, bool>> _weight_gate_sig;  // (source, category, vol allowed)

    std::string _profile = "middle";
    bool _orientation_vertical = true;
    std::string _strike_position = "left";
    std::string _bar_mode_pref = "split";

    bool _split_available = false;
    std::optional<bool> _split_supported;
    std::optional<double> _strike_step_hint;
    std::optional<std::vector<std::pair<std::string, std::string>>> _legend_sig;  // (name, label) in legend order
    bool _series_has_pos = false;
    bool _series_has_neg = false;
    std::optional<barchart_spec::SessionKey> _session_key;
    std::optional<std::string> _flip_label_pushed;
    bool _legend_pinned = false;
    bool _level_labels_on = true;
};

}  // namespace pelko
