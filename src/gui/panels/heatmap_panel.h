#pragma once
// The heatmap panel: one dock panel class behind the three heatmap slots of the workspace. It
// shows one strike x time surface (a source, a Vol/OI weighting where the source has one, and an
// expiry) in a HeatmapChart, with a settings drawer to its right and a legend card that can be
// pinned over the chart. Every choice is stored per slot under the slot id followed by a suffix:
// the spec, drawer, legend, Latest Tick and strike side in UI_SETTINGS, the style and the five
// sliders in CHART_SETTINGS (the chart reads those itself under the same prefix).
//
// The user's choice is kept apart from what a frame can show. The stored expiry is the intent:
// the display falls back to 0DTE while that expiry has no recorded surface and returns by itself.
// A source whose own series is missing is drawn through its display fallback (State GEX and
// State Gamma through Gamma, the charm projection through the recorded charm) without touching
// the stored spec; only a State source meeting the raw feed as the active feed is replaced for
// good. The keyless frame of an instrument switch routes nothing and resets nothing.
//
// A frame runs one fixed order: keep the frame, reconcile the Source list, the Expiry list and
// the Weight freeze, resolve the series (with the display fallback), take the record's far-expiry
// view when an expiry other than 0DTE is shown, hand everything to the chart, then the legend. The
// lists and the legend rows are rebuilt only when what they list changed.
//
// The implementation is split by concern: heatmap_panel.cpp (construction, title, header, dock
// hooks, theme), heatmap_panel_drawer.cpp (drawer storage and the visual settings),
// heatmap_panel_selection.cpp (source, weighting, expiry, the stored spec),
// heatmap_panel_legend.cpp (legend elements, rows, values, handlers, chart modes),
// heatmap_panel_frame.cpp (the frame update).
//
// GUI thread only; nothing is locked. update_data lets a failure reach its caller, which logs it.

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/charts/heatmap_spec.h"
#include "gui/panels/base_panel.h"
#include "gui/panels/family_panel.h"
#include "gui/panels/panel_view.h"
#include "gui/panels/settings_drawer.h"

namespace pelko {

class ChartLegendPin;
class HeatmapChart;

namespace detail {
struct HeatmapPanelProbe;
}

// The source drawn while a source's own series is missing.
struct HeatmapSourceFallback {
    std::string_view source;
    std::string_view fallback;
};

// One legend row of the panel: element name, label shown, appearance colour key.
struct HeatmapLegendElement {
    std::string name;
    std::string label;
    std::string color_key;
    bool operator==(const HeatmapLegendElement&) const = default;
};

class HeatmapPanel final : public FamilyPanel<BasePanel> {
    Q_OBJECT

public:
    using Traits = heatmap_spec::HeatmapTraits;
    using Spec = heatmap_spec::HeatmapSpec;

    static constexpr std::array<FamilySlot, 3> SLOTS = {{
        {"heatmap_1", "gamma"},
        {"heatmap_2", "charm"},
        {"heatmap_3", "gamma"},
    }};
    // The keys the drawer treats as per-instance slider settings: those of HEATMAP_SLIDERS.
    static constexpr std::array<std::string_view, heatmap_spec::HEATMAP_SLIDERS.size()> SLIDER_KEYS = [] {
        std::array<std::string_view, heatmap_spec::HEATMAP_SLIDERS.size()> out{};
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = heatmap_spec::HEATMAP_SLIDERS[i].key;
        return out;
    }();
    // The State sources exist only on pre-computed frames, the charm projection only on a real
    // chain at 0DTE; their fallbacks are recorded on every feed.
    static constexpr std::array<HeatmapSourceFallback, 3> SOURCE_FALLBACKS = {{
        {"gex_state", "gamma"},
        {"gamma_state", "gamma"},
        {"charm", "charm_hist"},
    }};
    static constexpr int DOCK_MIN_WIDTH_PX = 220;
    static constexpr int CHART_MIN_HEIGHT = 80;

    // The slot of `slot_id`; throws FamilyPanelError for any other text.
    static const FamilySlot& slot_of(std::string_view slot_id);
    // The display fallback of `source`; none for a source without one.
    static std::optional<std::string_view> fallback_of(std::string_view source);
    static bool is_slider_key(std::string_view key);

    // `default_source` serves a slot without a stored spec; a key the traits table lacks, and
    // none, give the slot's own default.
    explicit HeatmapPanel(std::string_view slot_id, std::optional<std::string> default_source = std::nullopt,
                          QWidget* parent = nullptr);
    ~HeatmapPanel() override;

    void update_data(const ChartParamsPtr& chart_params, const PanelView& view) override;
    void follow_undrawn_frame(const ChartParamsPtr& chart_params) override;
    void set_tabified(bool tabified) override;
    std::vector<CrosshairHost*> charts() const override;
    void redraw_last_frame() override;

protected:
    void _init_ui() override;
    std::vector<std::string> _title_parts() const override;
    void _apply_theme() override;
    detail::HeaderBar* _create_panel_header() override;

private:
    friend struct detail::HeatmapPanelProbe;

    static const PanelClass CLASS;

    // ---- construction, title, header (heatmap_panel.cpp)
    std::string _key(std::string_view suffix) const;
    void _toggle_drawer();

    // ---- drawer storage and visual settings (heatmap_panel_drawer.cpp)
    DrawerValue _drawer_get(const std::string& key, const DrawerValue& default_value) const;
    void _drawer_set(const std::string& key, const DrawerValue& value);
    bool _latest_tick() const;
    std::string _strike_position() const;
    std::string _style_label() const;
    void _apply_style(const std::string& label);
    void _sync_slider_rows();
    void _sync_mode_rows();
    // Stores one chart setting and schedules the save.
    static void _put(const std::string& cfg_key, int value);
    static void _put(const std::string& cfg_key, const std::string& value);

    // ---- source, weighting, expiry (heatmap_panel_selection.cpp)
    std::string _source_label(std::string_view key) const;
    void _refresh_sources(const ChartParams& chart_params);
    void _reset_source_to_fallback(const std::string& fb_source);
    void _set_source(const std::string& source);
    void _set_weighting(const std::string& weighting);
    bool _category_allows_volume(std::string_view category, const ChartParams& chart_params) const;
    void _sync_weight_freeze(const ChartParams& chart_params);
    std::vector<std::string> _available_categories(const ChartParams& chart_params) const;
    void _refresh_expiries(const ChartParams& chart_params);
    void _set_category(const std::string& category);
    void _persist_spec();
    // Binds `traits` to the panel and the chart: a full chart reset, the stored modes and the
    // slider handles of the new source, and a legend rebuild at the next frame.
    void _bind_traits(const Traits& traits);
    // The frame's feed family for the axis tags' vocabulary.
    void _push_tag_vocabulary();

    // ---- legend (heatmap_panel_legend.cpp)
    std::string _element_label(std::string_view name, std::string_view default_label) const;
    std::vector<HeatmapLegendElement> _candidate_elements(const ChartParams& cp) const;
    bool _element_has_data(std::string_view name, const ChartParams& cp) const;
    std::optional<double> _level_value(std::string_view name, const ChartParams& cp) const;
    std::string _element_value_str(std::string_view name, const ChartParams& cp) const;
    static std::string _color_of(std::string_view color_key);
    static std::string _legend_symbol(std::string_view name, std::string_view color_key);
    std::string _path_mode(std::string_view name) const;
    void _refresh_legend(const ChartParams& chart_params);
    void _update_legend_values(const ChartParams& chart_params);
    void _on_legend_toggle(const std::string& name, bool visible);
    void _on_legend_mode_changed(const std::string& name, const std::string& mode);
    void _on_pin_row_clicked(const std::string& name);
    void _on_legend_pin_toggled(bool pinned);
    void _on_legend_labels_toggled(bool shown);
    PathColumnMap _pathable_columns() const;
    void _apply_chart_modes();

    // ---- frame (heatmap_panel_frame.cpp)
    // Runs the frame update again on the last frame and view, when one is held.
    void _rerun();

    // ---- state (initial values: construction and _init_ui)
    Spec _spec;
    const Traits* _traits = nullptr;  // never null once constructed
    bool _precomputed = false;

    ChartParamsPtr _last_chart_params;    // the frame as handed in, never the far-expiry view
    std::optional<PanelView> _last_view;  // the view that came with it
    ChartParamsPtr _last_legend_params;   // what the legend last read: the frame or its far-expiry view
    std::map<std::string, std::string, std::less<>> _source_labels;  // label -> source key
    std::optional<std::vector<std::pair<std::string, std::string>>> _source_sig;  // (label, key)
    std::optional<std::vector<std::pair<std::string, std::string>>> _legend_sig;  // (name, label)
    HeatmapChart* _heatmap_chart = nullptr;
    bool _legend_pinned = false;
    ChartLegendPin* _legend_pin = nullptr;  // a child of the chart
    bool _level_labels_on = true;
    SettingsDrawer* _drawer = nullptr;
};

}  // namespace pelko
