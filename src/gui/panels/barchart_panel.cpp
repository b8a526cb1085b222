// The exposure panel's construction, title, header, drawer routing and theme pass.
#include "gui/panels/barchart_panel.h"

#include <algorithm>
#include <cctype>

#include <QPushButton>

#include "config/config_manager.h"
#include "core/logger.h"
#include "data/providers/factory.h"
#include "gui/charts/barchart_chart.h"
#include "gui/panels/chart_legend_pin.h"
#include "gui/panels/chart_panel_parts.h"
#include "gui/panels/panel_header.h"
#include "gui/ui_constants.h"
#include "utils/text.h"

namespace pelko {

using namespace barchart_spec;

namespace {

Logger panel_log() { return get_logger("gui.panels.barchart_panel"); }

// "left" -> "Left"
std::string capitalised(std::string text) {
    // The cast to unsigned char matters: toupper has undefined behaviour for a negative char,
    // which a non-ASCII byte can be. Only the first byte changes.
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

std::string upper(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool is_one_of(std::string_view value, std::initializer_list<std::string_view> set) {
    return std::ranges::find(set, value) != set.end();
}

// The stored spec of a slot: the text, none for an absent or empty value. Any other kind of
// value cannot be read and fails the construction, so the workspace can reset the slot.
std::optional<std::string> stored_spec(const std::string& key) {
    const auto value = config::UI_SETTINGS().get(key);
    if (value.is_null()) return std::nullopt;
    // Thrown while the constructor runs, so no half-built panel is left behind.
    if (!value.is_string()) throw FamilyPanelError("stored spec '" + key + "' is not text");
    std::string text = value.get<std::string>();
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

// The id and title are blank because one class serves three slots: the constructor hands the slot
// id to the base and fills in PANEL_TITLE itself.
const PanelClass BarChartPanel::CLASS = {
    .PANEL_ID = "",
    .PANEL_TITLE = "",
    .USES_FUTURES_SCALE = true,
    .HAS_SETTINGS_COG = true,
    .DOCK_MIN_WIDTH = DOCK_MIN_WIDTH_PX,
};

const FamilySlot& BarChartPanel::slot_of(std::string_view slot_id) { return family_slot_of(SLOTS, slot_id, "exposure"); }

// The slot lookup in the base initialiser runs first, so an unknown id throws before a setting is
// read. The body then settles the spec, the traits row and the feed flag in that order, because
// the title at the end reads all three.
BarChartPanel::BarChartPanel(std::string_view slot_id, std::optional<std::string> default_exposure, QWidget* parent)
    : FamilyPanel(VALID_CATEGORIES, CLASS, parent, std::string(slot_of(slot_id).id)) {
    const FamilySlot& slot = slot_of(slot_id);
    _baseline_key = std::string(slot.baseline_key);

    // A stored spec wins over `default_exposure`, which counts only for a slot with nothing
    // stored.
    if (auto stored = stored_spec(_key("_spec"))) {
        _spec = BarChartSpec::from_string(*stored);
    } else {
        const bool known = default_exposure && find_traits(*default_exposure) != nullptr;
        _spec = BarChartSpec{.exposure = known ? *default_exposure : std::string(slot.default_source)};
    }
    // Every panel opens on 0DTE; a far expiry stored earlier lasts until the next persist.
    _spec.category = "zero";
    // The user's choice starts at "zero" as well; otherwise the panel would jump back to the
    // stored far expiry on the first frame that offers it.
    _last_user_category = _spec.category;
    // Looked up only once the exposure is final. Later code such as `_title_parts` dereferences
    // the row unchecked, so the exposure must be a key the table holds.
    _traits = find_traits(_spec.exposure);
    _precomputed = feed_is_precomputed(get_active_feed());
    PANEL_TITLE = _full_title();
}

BarChartPanel::~BarChartPanel() = default;

std::string BarChartPanel::_key(std::string_view suffix) const { return PANEL_ID + std::string(suffix); }

ElementContext BarChartPanel::_element_ctx() const {
    return {.traits = _traits,
            .category = _spec.category,
            .precomputed = _precomputed,
            .series_has_pos = _series_has_pos,
            .series_has_neg = _series_has_neg};
}

// ---------------------------------------------------------------- widgets

void BarChartPanel::_init_ui() {
    Section& ui = config::UI_SETTINGS();
    // Stored texts are checked against the accepted values, so an unknown one falls back to its
    // default. The profile is read under the slot's own baseline key, while the other settings go
    // through `_key`, for example "exposure_1_orientation".
    const std::string profile = ui.value<std::string>(_baseline_key, "middle");
    _profile = is_one_of(profile, {"low", "middle", "high"}) ? profile : "middle";
    // Any text but "horizontal" reads as vertical.
    _orientation_vertical = ui.value<std::string>(_key("_orientation"), "vertical") != "horizontal";
    const std::string pos = ui.value<std::string>(_key("_strike_position"), "left");
    _strike_position = is_one_of(pos, {"left", "middle", "right"}) ? pos : "left";
    const std::string bar_mode = ui.value<std::string>(_key("_bar_mode"), "split");
    _bar_mode_pref = is_one_of(bar_mode, {"split", "net"}) ? bar_mode : "split";

    // The chart goes into the column with stretch 1 and the drawer into the row with stretch 0, so
    // spare width goes to the plot.
    const chart_panel::ContentRow content = chart_panel::add_content_row(main_layout());

    _chart = new BarChart(this);
    _chart->setMinimumHeight(CHART_MIN_HEIGHT);
    _chart->set_profile(_profile);
    _chart->set_orientation(_orientation_vertical);
    _chart->set_strike_label_position(_strike_position);
    connect(_chart, &BarChart::strike_range_step, this, &BarChartPanel::strike_range_step);
    connect(_chart, &BarChart::time_window_step, this, &BarChartPanel::time_window_step);
    _apply_chart_traits();
    content.column->addWidget(_chart, 1);

    _legend_pinned = chart_panel::stored_flag(_key("_legend_pinned"), false);
    _legend_pin = chart_panel::make_legend_pin(_chart, [this](const std::string& name) { _on_pin_row_clicked(name); });

    _level_labels_on = chart_panel::stored_flag(_key("_level_labels"), true);
    _chart->set_level_tags_shown(_level_labels_on);
    std::vector<QString> vocabulary;
    for (const std::string& name : axis_tag_vocabulary(_precomputed)) vocabulary.push_back(QString::fromStdString(name));
    _chart->set_tag_vocabulary(vocabulary);

    // The drawer reads and writes through these two callbacks, and the panel's members stay the
    // source of the values. The row keys used below must match the strings that `_drawer_get` and
    // `_drawer_set` compare.
    _drawer = new SettingsDrawer([this](const std::string& k, const DrawerValue& d) { return _drawer_get(k, d); },
                                 [this](const std::string& k, const DrawerValue& v) { _drawer_set(k, v); }, this);
    _drawer->add_section("SOURCE");
    // The first list, before a frame arrives, goes by the feed alone. The current source stays in
    // it even when it is pre-computed only and the feed is raw, so the dropdown's selected text is
    // one of its options.
    std::vector<std::string> sources;
    for (const BarChartTraits& t : BARCHART_TRAITS)
        if (!t.precomputed_only || _precomputed || t.key == _spec.exposure)
            sources.push_back(source_label(t.key, _precomputed));
    _drawer->add_dropdown("source", "Source", sources, source_label(_spec.exposure, _precomputed));
    // Only the current token is known here; the frame update refreshes the choices later.
    _drawer->add_dropdown("expiration", "Expiry", {_category_token()}, _category_token());
    _drawer->add_choice("weighting", "Weight", {"OI", "Vol"}, _spec.weighting == "oi" ? "OI" : "Vol");
    _drawer->add_choice("bar_mode", "Bars", {"Split", "Net"}, _bar_mode_pref == "split" ? "Split" : "Net");
    // Widths are measured on the display names of all sources and on the category tokens, not just
    // on the options listed now, so that later options are allowed for.
    std::vector<std::string> samples;
    for (const BarChartTraits& t : BARCHART_TRAITS) samples.emplace_back(t.display_name);
    for (std::string& token : _category_tokens()) samples.push_back(std::move(token));
    _drawer->align_dropdown_widths({"source", "expiration", "weighting", "bar_mode"}, samples);
    // No series has been resolved yet, so whether it splits into calls and puts is unknown; the
    // row starts disabled and hidden, in step with `_split_available` being false.
    _drawer->set_row_enabled("bar_mode", false);
    _drawer->set_row_visible("bar_mode", false);

    _drawer->add_section("PANEL");
    _drawer->add_choice("orientation", "Chart", {"Vertical", "Horizontal"},
                        _orientation_vertical ? "Vertical" : "Horizontal", /*stacked=*/true);
    std::vector<std::string> profile_labels;
    for (const auto& [label, value] : _profile_opts()) profile_labels.emplace_back(label);
    _drawer->add_choice("profile", "Profile", profile_labels, _profile_display(), /*stacked=*/true);
    _drawer->add_choice("strike_position", "Strikes", {"Left", "Middle", "Right"}, capitalised(_strike_position),
                        /*stacked=*/true);
    // Strike label placement can be changed only in the vertical layout, so the row is disabled in
    // the horizontal one.
    _drawer->set_row_enabled("strike_position", _orientation_vertical);
    _sync_strike_middle();
    _sync_weighting_for_category();

    // Passing `this` as context makes Qt drop the connection when the panel is destroyed, so the
    // lambda cannot run on a dead panel. The handlers take std::string, hence the conversions
    // here.
    connect(_drawer, &SettingsDrawer::legend_toggled, this,
            [this](const QString& name, bool visible) { _on_legend_toggle(name.toStdString(), visible); });
    connect(_drawer, &SettingsDrawer::legend_mode_changed, this, [this](const QString& name, const QString& mode) {
        _on_legend_mode_changed(name.toStdString(), mode.toStdString());
    });
    connect(_drawer, &SettingsDrawer::legend_pin_toggled, this, [this](bool pinned) { _on_legend_pin_toggled(pinned); });
    connect(_drawer, &SettingsDrawer::legend_labels_toggled, this,
            [this](bool shown) { _on_legend_labels_toggled(shown); });
    _drawer->set_legend_pinned(_legend_pinned);
    _drawer->set_legend_labels(_level_labels_on);
    _drawer->set_legend_modes_enabled(_orientation_vertical);

    // The same key is written by `_toggle_drawer`, so the drawer comes back as it was left;
    // without a stored flag it starts closed.
    _drawer->setVisible(chart_panel::stored_flag(_key("_drawer_open"), false));
    content.row->addWidget(_drawer, 0);
}

// ---------------------------------------------------------------- title and header

std::vector<std::string> BarChartPanel::_title_parts() const {
    std::vector<std::string> parts;
    const std::string generic = std::string(_traits->display_name) + " Exposure";
    // A panel title that is just the display name plus " Exposure" is rebuilt from the source
    // label, which depends on the feed family. A row named "Vanna" and titled "Vanna Exposure"
    // takes this path; any other title is used as written.
    parts.push_back(_traits->panel_title == generic ? source_label(_spec.exposure, _precomputed) + " Exposure"
                                                     : std::string(_traits->panel_title));
    // Sources without weightings get no such part, so the title has two parts or three.
    if (!_traits->weighting_columns.empty()) parts.emplace_back(_spec.weighting == "vol" ? "Volume" : "Open Interest");
    parts.push_back(_category_token());
    return parts;
}

detail::HeaderBar* BarChartPanel::_create_panel_header() {
    // The base call comes first because the wiring below needs the header's settings button.
    detail::HeaderBar* bar = BasePanel::_create_panel_header();
    chart_panel::wire_drawer_pill(settings_button(), this, [this] { _toggle_drawer(); });
    refresh_title();
    return bar;
}

void BarChartPanel::_toggle_drawer() {
    const bool open = chart_panel::toggle_stored_drawer(*_drawer, _key("_drawer_open"));
    panel_log()->info("[EXPOSURE] {}: drawer {}", PANEL_ID, open ? "open" : "closed");
}

// ---------------------------------------------------------------- drawer storage

DrawerValue BarChartPanel::_drawer_get(const std::string& key, const DrawerValue& default_value) const {
    // Each answer must be spelled exactly like one of the row's options, since `_drawer_set` maps
    // the same texts back. An unknown key gives the caller's default.
    if (key == "source") return source_label(_spec.exposure, _precomputed);
    if (key == "expiration") return _category_token();
    if (key == "weighting") return std::string(_spec.weighting == "oi" ? "OI" : "Vol");
    if (key == "bar_mode") return std::string(_bar_mode_pref == "split" ? "Split" : "Net");
    if (key == "profile") return _profile_display();
    if (key == "orientation") return std::string(_orientation_vertical ? "Vertical" : "Horizontal");
    if (key == "strike_position") return capitalised(_strike_position);
    return default_value;
}

void BarChartPanel::_drawer_set(const std::string& key, const DrawerValue& value) {
    const std::string text = drawer_text(value);
    if (key == "source") {
        std::optional<std::string> exposure;
        // The label map is tried first; the table scan covers a label the map lacks, such as
        // before the map is filled. In the scan the first row with that label wins.
        if (auto it = _source_labels.find(text); it != _source_labels.end()) {
            exposure = it->second;
        } else {
            for (const BarChartTraits& t : BARCHART_TRAITS)
                if (source_label(t.key, _precomputed) == text) {
                    exposure = std::string(t.key);
                    break;
                }
        }
        // An unknown label leaves the source alone, unlike the expiry below, where an unknown
        // label selects "zero".
        if (exposure) _set_exposure(*exposure);
    } else if (key == "expiration") {
        auto it = _expiry_labels.find(text);
        _set_category(it != _expiry_labels.end() ? it->second : "zero");
    } else if (key == "weighting") {
        // Compared without regard to case, and any text other than "OI" means volume.
        _set_weighting(upper(text) == "OI" ? "oi" : "vol");
    } else if (key == "bar_mode") {
        _set_bar_mode(text == "Split" ? "split" : "net");
    } else if (key == "profile") {
        _set_profile(_profile_from_label(text));
    } else if (key == "orientation") {
        _set_orientation(text == "Vertical");
    } else if (key == "strike_position") {
        // Undoes `capitalised`: "Left" is stored as "left".
        _set_strike_position(ascii_lower(text));
    }
}

// ---------------------------------------------------------------- dock hooks and theme

std::vector<CrosshairHost*> BarChartPanel::charts() const {
    if (!_chart) return {};
    return {_chart};
}

CrosshairHost* BarChartPanel::main_chart() const { return _chart; }

void BarChartPanel::redraw_last_frame() {
    // Does nothing before the first frame or when the held frame is keyless. Otherwise the whole
    // update runs again on the base frame, so the expiry view is derived afresh.
    if (_last_chart_params && !_last_chart_params->is_keyless()) _rerun();
}

void BarChartPanel::set_tabified(bool tabified) {
    BasePanel::set_tabified(tabified);
    // The chart is null until `_init_ui` has run, hence the check here and in `charts`.
    if (_chart) _chart->set_tabified(tabified);
}

// The base pass runs first, then the title and the child widgets. The null checks let the pass run
// before those widgets exist.
void BarChartPanel::_apply_theme() {
    BasePanel::_apply_theme();
    refresh_title();
    if (_drawer) _drawer->apply_theme();
    if (_legend_pin) _legend_pin->apply_theme();
    if (_chart) _chart->refresh_theme();
}

}  // namespace pelko
