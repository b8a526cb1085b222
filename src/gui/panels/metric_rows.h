#pragma once
// Compact metric rows (NAME, stretch, VALUE) and the style sheet of a metric value label, with
// the record a panel keeps per row. The panels fill the rows on every frame and compare style
// texts, so equal inputs give equal texts.
//
// GUI thread only.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "gui/widgets/parts_label.h"

namespace pelko {

struct ChartParams;

// What a row's formatter returns: the text and a semantic key ("green", "red", "gray",
// "neutral") or a "#rrggbb" colour. A text of several parts names where each part after the
// first starts (byte offsets, ascending): a header too narrow for the whole text leaves out whole
// parts from its end (PartsLabel).
struct FormattedValue {
    std::string text;
    std::string color;
    std::vector<std::size_t> part_starts{};
};
using MetricFormatter = std::function<FormattedValue(double raw, const std::string& key, const ChartParams& params)>;

// One entry of a panel's metric rows. The fields after `last_style` belong to the panels that use
// them (condensed headers, the metrics sidebar).
struct MetricRow {
    QPointer<QLabel> name;
    QPointer<QLabel> value;
    MetricFormatter format;
    bool compact_row = false;
    std::optional<int> hero_font_size;  // panels read it with 16 when absent
    std::optional<std::string> last_style;
    std::optional<std::string> last_text;
    std::optional<std::string> last_color_type;
    QPointer<PartsLabel> full_value;
    QPointer<PartsLabel> full_name;
    std::optional<std::string> last_full_style;
};

struct MetricDescriptor {
    std::string key;
    std::string label;
    MetricFormatter fmt_func;
    std::string tooltip;
};

// (resolved colour, font size, bold, centered) -> style text.
using ValueStyleKey = std::tuple<std::string, int, bool, bool>;
using ValueStyleCache = std::map<ValueStyleKey, std::string>;

// The style of a compact row's name label in muted text `muted`.
std::string compact_name_style(const std::string& muted);
// The value style text for an already resolved colour; an empty colour names none (the label
// then draws a colour of its own, CachedTextLabel::set_text_colour).
std::string value_style_text(const std::string& color, int font_size, bool bold, bool centered);
// The grey style a value label gets when its colour cannot be resolved.
std::string value_style_fallback(int font_size);

// Builds the row widget (not placed in a layout) and its record. The record's formatter gives
// ("--", "gray") for a text that would hold a number that is not finite.
std::pair<QWidget*, MetricRow> make_compact_row(const std::string& key, const std::string& label,
                                                MetricFormatter fmt_func, const std::string& tooltip,
                                                int font_size);

}  // namespace pelko
