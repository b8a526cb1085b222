// The heatmap panel's construction, widget tree, title, header, drawer toggle, dock hooks and
// theme pass.
#include "gui/panels/heatmap_panel.h"

#include <algorithm>
#include <cctype>

#include <QHBoxLayout>
#include <QPushButton>

#include "config/config_manager.h"
#include "core/logger.h"
#include "data/providers/factory.h"
#include "gui/charts/heatmap_chart.h"
#include "gui/panels/barchart_spec.h"
#include "gui/panels/chart_legend_pin.h"
#include "gui/panels/chart_panel_parts.h"
#include "gui/panels/panel_header.h"
#include "gui/ui_constants.h"

namespace pelko {

using namespace heatmap_spec;

namespace {

Logger panel_log() { return get_logger("gui.panels.heatmap_panel"); }

// The stored spec text; none when absent, empty or not text.
std::optional<std::string> stored_spec(const std::string& key) {
    const Section::Json value = config::UI_SETTINGS().get(key);
    if (!value.is_string()) return std::nullopt;
    std::string text = value.get<std::string>();
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

// Id and title stay empty because one class serves three slots: the constructor passes the slot's
// id to the base and sets the title once the spec is known.
const PanelClass HeatmapPanel::CLASS = {
    .PANEL_ID = "",
    .PANEL_TITLE = "",
    .USES_FUTURES_SCALE = true,
    .HAS_SETTINGS_COG = true,
    .DOCK_MIN_WIDTH = DOCK_MIN_WIDTH_PX,
};

const FamilySlot& HeatmapPanel::slot_of(std::string_view slot_id) { return family_slot_of(SLOTS, slot_id, "heatmap"); }

// The lookup is a single step: charm gives charm_hist, and no fallback in the table is itself a
// source there, so a result never needs a second lookup.
std::optional<std::string_view> HeatmapPanel::fallback_of(std::string_view source) {
    for (const HeatmapSourceFallback& f : SOURCE_FALLBACKS)
        if (f.source == source) return f.fallback;
    return std::nullopt;
}

bool HeatmapPanel::is_slider_key(std::string_view key) { return std::ranges::find(SLIDER_KEYS, key) != SLIDER_KEYS.end(); }

// slot_of runs inside the base initialiser, so an unknown slot id throws before any member of this
// class is set up. PANEL_ID has to be in place by the time the body runs, since _key builds the
// storage key from it.
HeatmapPanel::HeatmapPanel(std::string_view slot_id, std::optional<std::string> default_source, QWidget* parent)
    : FamilyPanel(VALID_CATEGORIES, CLASS, parent, std::string(slot_of(slot_id).id)) {
    const FamilySlot& slot = slot_of(slot_id);
    if (auto stored = stored_spec(_key("_spec"))) {
        _spec = Spec::from_string(*stored);
    } else {
        // The key is checked before use: heatmap_2 with no stored spec and an unknown
        // default_source starts on charm, its slot's own default.
        const bool known = default_source && find_traits(*default_source) != nullptr;
        _spec = Spec{.source = known ? *default_source : std::string(slot.default_source)};
    }
    // The stored expiry is the intent; every instance starts on 0DTE until that surface is seen.
    _last_user_category = _spec.category;
    // Must follow the copy above. The other way round, the intent would read zero as well and the
    // stored expiry could not come back by itself.
    _spec.category = "zero";
    _traits = find_traits(_spec.source);
    _precomputed = feed_is_precomputed(get_active_feed());
    // Comes last because _title_parts dereferences _traits and reads the source, weighting and
    // expiry from _spec.
    PANEL_TITLE = _full_title();
}

HeatmapPanel::~HeatmapPanel() = default;

// Puts the slot id in front, so heatmap_1 with _spec gives heatmap_1_spec and the three slots
// never share a stored value.
std::string HeatmapPanel::_key(std::string_view suffix) const { return PANEL_ID + std::string(suffix); }


// ---------------------------------------------------------------- widgets

void HeatmapPanel::_init_ui() {
    // The widgets below are new, so what was remembered about the old ones is dropped first. A
    // signature left in place would make the next frame take the lists as unchanged and leave the
    // new drawer unfilled.
    _last_chart_params.reset();
    _last_view.reset();
    _source_labels.clear();
    _source_sig.reset();
    _legend_sig.reset();

    const chart_panel::ContentRow content = chart_panel::add_content_row(main_layout());

    _heatmap_chart = new HeatmapChart(this);
    _heatmap_chart->setMinimumHeight(CHART_MIN_HEIGHT);
    connect(_heatmap_chart, &HeatmapChart::strike_range_step, this, &HeatmapPanel::strike_range_step);
    connect(_heatmap_chart, &HeatmapChart::time_window_step, this, &HeatmapPanel::time_window_step);
    _heatmap_chart->set_traits(_traits, PANEL_ID);
    content.column->addWidget(_heatmap_chart, 1);

    _legend_pinned = chart_panel::stored_flag(_key("_legend_pinned"), DEFAULT_LEGEND_PINNED);
    _legend_pin =
        chart_panel::make_legend_pin(_heatmap_chart, [this](const std::string& name) { _on_pin_row_clicked(name); });

    _level_labels_on = chart_panel::stored_flag(_key("_level_labels"), true);
    _heatmap_chart->set_level_tags_shown(_level_labels_on);
    _push_tag_vocabulary();

    _drawer = new SettingsDrawer([this](const std::string& k, const DrawerValue& d) { return _drawer_get(k, d); },
                                 [this](const std::string& k, const DrawerValue& v) { _drawer_set(k, v); }, this);
    _drawer->add_section("SOURCE");
    const bool precomputed_feed = feed_is_precomputed(get_active_feed());
    std::vector<std::string> sources;
    // Internal sources are never offered. One that needs a pre-computed feed is listed on such a
    // feed, or when it is the current source, so that the dropdown's selected label is always
    // among its entries.
    for (const Traits& t : HEATMAP_TRAITS)
        if (!t.internal && (precomputed_feed || !t.precomputed_only || t.key == _spec.source))
            sources.push_back(_source_label(t.key));
    _drawer->add_dropdown("source", "Source", sources, _source_label(_spec.source));
    _expiry_labels.clear();
    _expiry_sig.reset();
    // Matches the zero category set by the constructor; the other expiries depend on what a frame
    // has recorded, so they are not offered yet.
    _drawer->add_dropdown("expiration", "Expiry", {"0DTE"}, std::string("0DTE"));
    _drawer->add_choice("weighting", "Weight", {"OI", "Vol"}, std::string(_spec.weighting == "oi" ? "OI" : "Vol"));
    // A source without weighting series gets the row hidden rather than left out, so it is there
    // to show again for a source that has them.
    _drawer->set_row_visible("weighting", !_traits->weighting_series.empty());

    _drawer->add_section("Heatmap adjustments");
    std::vector<std::string> styles;
    for (const HeatmapStyle& s : HEATMAP_STYLES) styles.emplace_back(s.label);
    _drawer->add_dropdown("style", "Style", styles, _style_label());
    _drawer->add_toggle("latest_tick", "Latest Tick", _latest_tick());
    _heatmap_chart->set_latest_tick(_latest_tick());
    std::string side = _strike_position();
    // Raises the first letter so that left matches the choice text Left. The cast is needed
    // because toupper is undefined for a negative char; the chart is given the unaltered text
    // instead.
    side[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(side[0])));
    _drawer->add_choice("strike_position", "Strikes", {"Left", "Right"}, side);
    _heatmap_chart->set_strike_label_position(_strike_position());

    // One width that fits every name either dropdown can ever show, so it never jumps.
    std::vector<std::string> samples;
    // Measures every source, including internal ones and those the list above left out for this
    // feed, because the feed can change while the panel lives.
    for (const Traits& t : HEATMAP_TRAITS) samples.emplace_back(t.display_name);
    for (std::string& token : _category_tokens()) samples.push_back(std::move(token));
    _drawer->align_dropdown_widths({"source", "expiration", "weighting", "style", "latest_tick", "strike_position"},
                                   samples);

    // The starting value is resolved under this panel's id, so each slot shows its own setting.
    // The text lambda holds a copy of the slider entry and does not depend on the loop variable.
    for (const HeatmapSlider& s : HEATMAP_SLIDERS)
        _drawer->add_slider(std::string(s.key), std::string(s.label), s.minimum, s.maximum,
                            resolve_setting(_traits, PANEL_ID, s.key), [s](int v) { return s.value_text(v); },
                            std::string(s.tooltip));
    _sync_mode_rows();

    connect(_drawer, &SettingsDrawer::legend_toggled, this,
            [this](const QString& name, bool visible) { _on_legend_toggle(name.toStdString(), visible); });
    connect(_drawer, &SettingsDrawer::legend_mode_changed, this, [this](const QString& name, const QString& mode) {
        _on_legend_mode_changed(name.toStdString(), mode.toStdString());
    });
    connect(_drawer, &SettingsDrawer::legend_pin_toggled, this, [this](bool pinned) { _on_legend_pin_toggled(pinned); });
    _drawer->set_legend_pinned(_legend_pinned);
    connect(_drawer, &SettingsDrawer::legend_labels_toggled, this,
            [this](bool shown) { _on_legend_labels_toggled(shown); });
    _drawer->set_legend_labels(_level_labels_on);

    // With no stored flag the drawer starts closed; _toggle_drawer writes the same key, which
    // carries the state over to the next construction.
    _drawer->setVisible(chart_panel::stored_flag(_key("_drawer_open"), false));
    content.row->addWidget(_drawer, 0);
    _apply_chart_modes();
}

// ---------------------------------------------------------------- title and header

std::vector<std::string> HeatmapPanel::_title_parts() const {
    std::vector<std::string> parts;
    const std::string generic = std::string(_traits->display_name) + " Heatmap";
    // The generic title names the source in the feed's vocabulary ("Classic Heatmap").
    parts.push_back(_traits->panel_title == generic ? _source_label(_spec.source) + " Heatmap"
                                                     : std::string(_traits->panel_title));
    // A source without weighting series yields two parts instead of three. Any weighting other
    // than vol reads as Open Interest.
    if (!_traits->weighting_series.empty()) parts.emplace_back(_spec.weighting == "vol" ? "Volume" : "Open Interest");
    parts.push_back(_token_of(_spec.category));
    return parts;
}

// The base call goes first because it builds the header whose settings button is wired here and
// whose title is then refreshed.
detail::HeaderBar* HeatmapPanel::_create_panel_header() {
    detail::HeaderBar* bar = BasePanel::_create_panel_header();
    chart_panel::wire_drawer_pill(settings_button(), this, [this] { _toggle_drawer(); });
    refresh_title();
    return bar;
}

void HeatmapPanel::_toggle_drawer() {
    if (!_drawer) return;
    const bool open = chart_panel::toggle_stored_drawer(*_drawer, _key("_drawer_open"));
    panel_log()->info("[HEATMAP] {}: drawer {}", PANEL_ID, open ? "open" : "closed");
}

// ---------------------------------------------------------------- dock hooks and theme

std::vector<CrosshairHost*> HeatmapPanel::charts() const {
    // Empty until _init_ui has made the chart, so callers never receive a null entry.
    if (!_heatmap_chart) return {};
    return {_heatmap_chart};
}

// A keyless frame is the placeholder of an instrument switch and has nothing to redraw, so it is
// skipped; otherwise the held frame and view go through the update again.
void HeatmapPanel::redraw_last_frame() {
    if (_last_chart_params && !_last_chart_params->is_keyless()) _rerun();
}

void HeatmapPanel::set_tabified(bool tabified) {
    BasePanel::set_tabified(tabified);
    if (_heatmap_chart) _heatmap_chart->set_tabified(tabified);
}

// The null checks let a theme pass run before _init_ui has created the drawer, the pin and the
// chart. Each of them is told separately, after the base has themed the panel itself.
void HeatmapPanel::_apply_theme() {
    BasePanel::_apply_theme();
    refresh_title();
    if (_drawer) _drawer->apply_theme();
    if (_legend_pin) _legend_pin->apply_theme();
    if (_heatmap_chart) _heatmap_chart->refresh_theme();
}

// The names depend on _precomputed alone, so this has to run again whenever that flag changes, or
// the chart keeps the tags of the previous feed family. The constructor sets the flag before
// _init_ui makes the first call.
void HeatmapPanel::_push_tag_vocabulary() {
    if (!_heatmap_chart) return;
    std::vector<QString> names;
    for (const std::string& name : barchart_spec::axis_tag_vocabulary(_precomputed))
        names.push_back(QString::fromStdString(name));
    _heatmap_chart->set_tag_vocabulary(names);
}

}  // namespace pelko
