// The time-series family panel's construction, stored spec, SOURCE section, drawer routing and
// title.
#include "gui/panels/timeseries_panel.h"

#include "gui/panels/chart_panel_parts.h"

#include <QVBoxLayout>

#include "config/config_manager.h"
#include "gui/charts/timeseries_family_chart.h"
#include "gui/ui_constants.h"

namespace pelko {

const FamilySlot& TimeseriesPanel::slot_of(std::string_view slot_id) {
    return family_slot_of(SLOTS, slot_id, "time-series");
}

TimeseriesPanel::TimeseriesPanel(std::string_view slot_id, std::optional<std::string> default_source, QWidget* parent)
    : FamilyPanel(VALID_CATEGORIES, std::string(FAMILY_TITLE), parent, std::string(slot_of(slot_id).id)) {
    const FamilySlot& slot = slot_of(slot_id);
    const bool known = default_source && find_traits(*default_source) != nullptr;
    _default_source = known ? *default_source : std::string(slot.default_source);

    _spec = _load_spec();
    _traits = *find_traits(_spec.source);
    _intent_source = _spec.source;
    _last_user_category = _spec.category;
    // The display starts on the nearest expiry; the remembered one re-engages once recorded.
    _spec.category = "zero";
    PANEL_TITLE = _full_title();
}

TimeseriesPanel::~TimeseriesPanel() = default;

// ---------------------------------------------------------------- stored spec

TimeseriesSpec TimeseriesPanel::_load_spec() const {
    const Section::Json stored = config::UI_SETTINGS().get(_spec_key());
    // A stored value that is not text reads as nothing stored.
    return TimeseriesSpec::from_string(stored.is_string() ? stored.get<std::string>() : _default_source);
}

void TimeseriesPanel::_persist_spec() {
    // The intent with the category on display: a display fallback never changes the stored source.
    config::UI_SETTINGS().put(_spec_key(), TimeseriesSpec{_intent_source, _spec.category}.to_string());
    config::save_config();
}


// ---------------------------------------------------------------- widgets

void TimeseriesPanel::_init_ui() {
    _source_labels.clear();
    _source_sig.reset();
    _expiry_labels.clear();
    _expiry_sig.reset();
    _init_timeseries_state();

    const chart_panel::ContentRow content = chart_panel::add_content_row(main_layout());
    content.column->addWidget(_create_chart(CHART_MIN_HEIGHT), 1);
    _create_drawer(content.row);
}

void TimeseriesPanel::_build_drawer_sections() {
    _drawer->add_section("SOURCE");
    _drawer->add_dropdown("source", "Source", {_traits.display_name}, _traits.display_name);
    _source_labels = {{_traits.display_name, _spec.source}};
    _drawer->add_dropdown("expiration", "Expiry", {"0DTE"}, std::string("0DTE"));
    // One width that fits every name either dropdown can ever show, so it never jumps.
    std::vector<std::string> samples;
    for (const TimeseriesTraits& t : TIMESERIES_TRAITS) samples.push_back(t.display_name);
    for (std::string& token : _category_tokens()) samples.push_back(std::move(token));
    _drawer->align_dropdown_widths({"source", "expiration"}, samples);
    _drawer->set_row_visible("expiration", _has_expiry_choice());
}

DrawerValue TimeseriesPanel::_drawer_get(const std::string& key, const DrawerValue& default_value) const {
    if (key == "source") return _traits.display_name;
    if (key == "expiration") return _category_token();
    return default_value;
}

void TimeseriesPanel::_drawer_set(const std::string& key, const DrawerValue& value) {
    const std::string text = drawer_text(value);
    if (key == "source") {
        if (auto it = _source_labels.find(text); it != _source_labels.end()) _set_source(it->second);
    } else if (key == "expiration") {
        auto it = _expiry_labels.find(text);
        _set_category(it != _expiry_labels.end() ? it->second : "zero");
    }
}

// ---------------------------------------------------------------- title and legend gate

std::vector<std::string> TimeseriesPanel::_title_parts() const {
    std::vector<std::string> parts{_traits.display_name};
    // A single-expiry source could only ever say "0DTE": it gets no token.
    if (_has_expiry_choice()) parts.push_back(_category_token());
    return parts;
}

std::string TimeseriesPanel::_legend_signature() const { return _spec.source; }

}  // namespace pelko
