// The strike-axis tags and the element modes of the heatmap chart.

#include <cmath>

#include "gui/appearance_registry.h"
#include "gui/charts/heatmap_chart.h"
#include "gui/legend/constants.h"
#include "gui/number_format.h"

namespace pelko {

void HeatmapChart::refresh_theme() {
    CrosshairHost::refresh_theme();  // the crosshair's colours, _refresh_colors, repaint
    _axis.refresh_theme();
}

// Accepts exactly "left" or "right". Other text leaves the current side in place, and setting the
// same side again costs no repaint.
void HeatmapChart::set_strike_label_position(const std::string& side) {
    if ((side != "left" && side != "right") || side == _axis_side) return;
    _axis_side = side;
    update();
}

// The repaint hangs on the result of set_vocabulary, so a call that returns false leaves the chart
// as painted.
void HeatmapChart::set_tag_vocabulary(const std::vector<QString>& names) {
    if (_tags.set_vocabulary(names)) update();
}

void HeatmapChart::set_level_tags_shown(bool shown) {
    if (shown == _level_tags_shown) return;
    _level_tags_shown = shown;
    update();
}

// Replaces the whole map instead of merging into it: a name absent from the new labels falls back
// to the later steps of _level_label.
void HeatmapChart::set_level_labels(const std::map<std::string, std::string, std::less<>>& labels) {
    if (labels == _level_labels) return;
    _level_labels = labels;
    update();
}

}  // namespace pelko

// ---- texts, tags and modes

namespace pelko {

namespace {
// The length is passed along because a string_view need not end in a null byte.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
bool in_window(double v, double lo, double hi) { return lo <= v && v <= hi; }  // NaN lies in none
}  // namespace

// Only the text goes through _futures_xf; tags keep their position in the untransformed strike
// scale. A negative decimal count is read as 0.
QString HeatmapChart::_value_text(double v) const {
    return format_fixed_q(_s._futures_xf.to_display(v), std::max(0, _s._strike_decimals));
}

QString HeatmapChart::_spot_text(double v) const { return qs(format_spot(_s._futures_xf.to_display(v))); }

// The first match wins: a label set through set_level_labels, then the label in the traits' level
// elements, then the name itself. An empty label in the map still counts as a match.
std::string HeatmapChart::_level_label(std::string_view name) const {
    if (const auto it = _level_labels.find(name); it != _level_labels.end()) return it->second;
    if (_traits)
        for (const MarketLevel& el : heatmap_spec::level_elements_of(*_traits))
            if (el.element == name) return std::string(el.label);
    return std::string(name);
}

// Current levels come first, then overlay paths whose name has no current level, so a name held by
// both is listed from _levels alone.
std::vector<std::string> HeatmapChart::_drawable_levels() const {
    std::vector<std::string> out;
    for (const auto& [name, v] : _s._levels) out.push_back(name);
    for (const auto& [name, path] : _s._overlay_levels)
        if (!_s._levels.count(name)) out.push_back(name);
    return out;
}

// The lookup key is legend_element(name), so names that map to one legend element share its mode.
// Without an entry the mode is "line".
std::string HeatmapChart::_mode(std::string_view name) const {
    const auto it = _display_modes.find(legend_element(name));
    return it == _display_modes.end() ? std::string("line") : it->second;
}

// A mode other than "line", "both" or "path" draws no line.
bool HeatmapChart::_shows_line(std::string_view name, bool path_drawn) const {
    const std::string mode = _mode(name);
    if (mode == "line" || mode == "both") return true;
    // A path-only element whose path could not be drawn keeps its line, so it never draws nothing.
    if (mode == "path") return !path_drawn;
    return false;
}

// Builds the tags in a fixed order: spot, plain levels, expected move bounds, then the GTBR
// bounds. Positions outside s_min to s_max get no tag; the two ends themselves count as inside.
std::vector<LevelTag> HeatmapChart::_axis_tags(double s_min, double s_max, bool show_spot) const {
    const State& s = _s;
    std::vector<LevelTag> out;
    // The spot tag does not depend on _level_tags_shown, which only empties its name.
    if (show_spot && s._spot_price > 0.0 && in_window(s._spot_price, s_min, s_max))
        out.push_back(LevelTag{.pos = s._spot_price,
                               .value = _spot_text(s._spot_price),
                               .color = _spot_label_color,
                               .label = _level_tags_shown ? qs(SPOT_TAG_NAME) : QString(),
                               .long_value = true,
                               .solid = true});
    if (!_level_tags_shown) return out;

    std::vector<LevelTag> band_tags;
    for (const std::string& name : _drawable_levels()) {
        const auto pen = _pens.find(name);
        const auto lv = s._levels.find(name);
        // A name known only from an overlay path has no entry in _levels and drops out here, as
        // does a level without a pen.
        if (pen == _pens.end() || lv == s._levels.end()) continue;
        const double v = lv->second;
        // Written as !(v > 0.0) so that NaN is skipped together with zero and negative values.
        if (!(v > 0.0) || !in_window(v, s_min, s_max) || !_visible(name)) continue;
        const bool gtbr = name == GTBR_BOUNDS.first || name == GTBR_BOUNDS.second;
        if (gtbr) {
            QString label;
            for (const auto& [el, tag] : GTBR_TAG_NAMES)
                if (el == name) label = qs(tag);
            // Held back in band_tags so both bounds follow the other tags; the shared band key
            // marks them as a pair.
            band_tags.push_back(LevelTag{.pos = v, .value = _value_text(v), .color = pen->second.color(),
                                         .label = label, .band = QStringLiteral("gtbr")});
        } else {
            out.push_back(LevelTag{.pos = v, .value = _value_text(v), .color = pen->second.color(),
                                   .label = qs(axis_tag_name(_level_label(name)))});
        }
    }
    if (_traits && _traits->has_expected_move && _visible("expected_move")) {
        // Each bound is tested separately, so one missing or out of the window leaves the other's
        // tag in place.
        const std::pair<std::optional<double>, const std::string*> ems[] = {
            {s._em_upper, &EXPECTED_MOVE_TAG_NAMES.first}, {s._em_lower, &EXPECTED_MOVE_TAG_NAMES.second}};
        for (const auto& [em, label] : ems)
            if (em && *em > 0.0 && in_window(*em, s_min, s_max))
                out.push_back(LevelTag{.pos = *em, .value = _value_text(*em), .color = _em_marker_color,
                                       .label = qs(*label), .band = QStringLiteral("expected_move")});
    }
    out.insert(out.end(), band_tags.begin(), band_tags.end());
    return out;
}

// Passes sample texts beside the tags themselves, so the column widths can allow for more than the
// values now shown.
TagColumns HeatmapChart::_tag_columns(std::span<const LevelTag> sized, double spot, double s_min, double s_max,
                                      double w) {
    std::optional<std::pair<QString, QString>> spot_sample;
    // A spot of 0 gives no long sample. The name is empty under the same condition as in
    // _axis_tags, so sample and painted tag agree.
    if (spot != 0.0)
        spot_sample = std::pair{_level_tags_shown ? qs(SPOT_TAG_NAME) : QString(), _spot_text(spot)};
    // The value sample is the window end of larger magnitude: a window of 95 to 105 is measured
    // with the text for 105.
    return _tags.stable_columns(sized, LevelTags::StableArgs{.named = _level_tags_shown,
                                                            .value_sample = _value_text(std::max(std::fabs(s_min),
                                                                                                 std::fabs(s_max))),
                                                            .long_sample = spot_sample,
                                                            .chart_w = w});
}

}  // namespace pelko
