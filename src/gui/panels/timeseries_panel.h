#pragma once
// The time-series family panel: one dock panel class behind the three time-series slots of the
// workspace. It plots one flow series of the session (options activity on the raw feed, the
// per-greek flows and their rates on the pre-computed feed) at one expiry, chosen in the drawer's
// SOURCE section, and stores the choice per slot as "source/category" under the slot id followed
// by "_spec".
//
// The user's choice (the intent) is kept apart from what is displayed. A frame of the other feed
// family, which can never carry the intent, shows the intent's family fallback; the panel returns
// to the intent by itself in the first frame that serves it again. A far expiry the frame has not
// recorded shows as 0DTE and re-engages when its points land. Which sources a frame serves is
// read from its data only; the fallback is routed on the frame's feed family, and the keyless
// frame of an instrument switch routes nothing.
//
// A frame runs one fixed order: keep the frame, settle the displayed source, then the expiry,
// then hand the series to the chart and the legend (timeseries_panel_base.h). The series is
// resolved once per frame and spec: the memo holds the frame it resolved, so a freed frame whose
// address comes back is never taken for it.
//
// The implementation: timeseries_panel.cpp (construction, spec, drawer section, title),
// timeseries_panel_frame.cpp (reconciliation, the user's choices, the memo, the frame update).
//
// GUI thread only; nothing is locked.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/panels/family_panel.h"
#include "gui/panels/timeseries_panel_base.h"

namespace pelko {

namespace detail {
struct TimeseriesPanelProbe;
}

class TimeseriesPanel final : public FamilyPanel<TimeseriesPanelBase> {
    Q_OBJECT

public:
    static constexpr std::string_view FAMILY_TITLE = "Options Activity";
    static constexpr std::array<FamilySlot, 3> SLOTS = {{
        {"timeseries_1", "sell_pressure", "T", "TS"},
        {"timeseries_2", "sell_pressure", "T", "TS"},
        {"timeseries_3", "sell_pressure", "T", "TS"},
    }};
    // The slot of `slot_id`; throws FamilyPanelError for any other text.
    static const FamilySlot& slot_of(std::string_view slot_id);

    // `default_source` serves a slot without a stored spec; a key the traits table lacks, and
    // none, give the slot's own default.
    explicit TimeseriesPanel(std::string_view slot_id, std::optional<std::string> default_source = std::nullopt,
                             QWidget* parent = nullptr);
    ~TimeseriesPanel() override;

    void update_data(const ChartParamsPtr& chart_params, const PanelView& view) override;
    void follow_undrawn_frame(const ChartParamsPtr& chart_params) override;

protected:
    void _init_ui() override;
    std::vector<std::string> _title_parts() const override;
    std::string _legend_signature() const override;
    void _build_drawer_sections() override;
    TimeseriesRowsPtr _resolve_series(const ChartParamsPtr& chart_params) override;
    DrawerValue _drawer_get(const std::string& key, const DrawerValue& default_value) const override;
    void _drawer_set(const std::string& key, const DrawerValue& value) override;

private:
    friend struct detail::TimeseriesPanelProbe;

    // ---- spec, drawer, title (timeseries_panel.cpp)
    std::string _spec_key() const { return _key("_spec"); }
    TimeseriesSpec _load_spec() const;
    void _persist_spec();
    // The token of the displayed category.
    std::string _category_token() const { return _token_of(_spec.category); }
    bool _has_expiry_choice() const { return _traits.expiry_categories.size() > 1; }

    // ---- reconciliation and choices (timeseries_panel_frame.cpp)
    void _adopt_source(const std::string& source);
    void _set_source(const std::string& source);
    void _set_category(const std::string& category);
    void _refresh_expiries(const ChartParams& chart_params);
    std::string _displayed_source_for(const std::vector<std::string>& avail, const ChartParams& chart_params) const;
    void _refresh_sources(const ChartParams& chart_params);
    // Runs the frame update again on the last frame and view, when one is held.
    void _rerun();

    // ---- state
    std::string _default_source;
    TimeseriesSpec _spec;
    std::string _intent_source;
    std::map<std::string, std::string, std::less<>> _source_labels;  // display name -> source key
    std::optional<std::vector<std::string>> _source_sig;

    // The memo: the frame last resolved (held, compared by identity), its spec and its series.
    ChartParamsPtr _resolved_cp;
    std::optional<TimeseriesSpec> _resolved_spec;
    TimeseriesRowsPtr _resolved_series = std::make_shared<const TimeseriesRows>();
    std::uint64_t _resolutions = 0;  // calls of resolve_series so far
};

}  // namespace pelko
