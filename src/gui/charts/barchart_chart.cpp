// Construction, the small view settings and the style resolution of the exposure bar chart.

#include "gui/charts/barchart_chart.h"

#include <QSizePolicy>

#include "core/logger.h"
#include "gui/appearance_registry.h"
#include "gui/ui_constants.h"

namespace pelko {

namespace {

bool is_styled_element(std::string_view element) {
    for (const auto& [name, key] : ELEMENT_STYLE_KEYS)
        if (name == element) return true;
    return false;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>> SHARED_STYLE_ELEMENT = {
    {"spot_price", "spot_price"},
    {"flip", "zero_gamma"},
    {"call_wall", "major_positive"},
    {"put_wall", "major_negative"},
    {"max_pain", "max_pain"},
    {"gtbr", "gtbr"},
    {GTBR_BOUNDS.first, "gtbr"},
    {GTBR_BOUNDS.second, "gtbr"},
    {"cum_gamma", "cumulative_gamma_curve"},
};

// The colour key wins where it leads to a registered element; otherwise the name is looked up in
// the table. "call_wall" without a key gives "major_positive", and a name absent from the table
// gives none.
std::optional<std::string> _style_element(std::string_view name, std::optional<std::string_view> color_key) {
    if (color_key && !color_key->empty()) {
        // A level is styled by its colour key, so two levels of one name from two sources keep
        // their own styles.
        std::string identity = level_style_element(*color_key);
        if (is_styled_element(identity)) return identity;
    }
    for (const auto& [element, style] : SHARED_STYLE_ELEMENT)
        if (element == name) return style;
    return std::nullopt;
}

std::optional<std::string> _element_style_name(std::string_view name, std::optional<std::string_view> color_key) {
    const auto element = _style_element(name, color_key);
    if (!element) return std::nullopt;
    return element_style_name(*element);
}

// Solid for a name that has no style element and for a style missing from LINE_STYLES, so the
// caller needs no fallback of its own.
Qt::PenStyle _element_pen_style(std::string_view name, std::optional<std::string_view> color_key) {
    const auto style = _element_style_name(name, color_key);
    if (style)
        for (const auto& [n, pen_style] : LINE_STYLES)
            if (n == *style) return pen_style;
    return Qt::SolidLine;
}

// ---- construction

BarChart::BarChart(QWidget* parent)
    : CrosshairHost(parent),
      _empty_message(QString::fromUtf8(WAITING_FOR_DATA.data(), static_cast<qsizetype>(WAITING_FOR_DATA.size()))),
      _path_points(std::make_shared<const PathPointsMap>()) {
    _finish_construction();
}

BarChart::~BarChart() = default;

void BarChart::_finish_construction() {
    // _layers owns the overlay and the member pointer only refers to it. The lambda reads the
    // legend state when it is called, so later visibility changes count.
    _em_overlay = &_layers.add("expected_move", std::make_unique<ExpectedMoveOverlay>(),
                               [this] { return _element_shown("expected_move"); });
    _curve_overlay =
        &_layers.add("cum_gamma", std::make_unique<CurveOverlay>(), [this] { return _element_shown("cum_gamma"); });

    // Built in computation order, registered in paint order.
    std::map<std::string_view, std::unique_ptr<PathOverlay>> made;
    for (std::size_t i = 0; i < PATH_ELEMENTS.size(); ++i) {
        const std::string_view name = PATH_ELEMENTS[i];
        auto overlay = std::make_unique<PathOverlay>(name == "spot_price" ? Z_PRICE_PATH : Z_LEVEL_PATHS);
        // The pointer is taken before ownership moves into the map and then the stack. Moving a
        // unique_ptr leaves the overlay where it is, so the pointer stays valid.
        _path_overlays[i] = {name, overlay.get()};
        made.emplace(name, std::move(overlay));
    }
    // Both name lists must hold the same seven elements: at throws for a name that was not made,
    // and a repeated one would hand over an empty pointer. The layers get names such as
    // "flip_path".
    for (const std::string_view name : PATH_LAYER_ORDER)
        _layers.add(std::string(name) + "_path", std::move(made.at(name)));

    // The private view must exist before the next call, where null selects it. It is a child of
    // the chart, so Qt deletes it with the chart.
    _private_view = new StrikeView(this);
    set_strike_view(nullptr);

    _refresh_colors();

    setMinimumHeight(MIN_HEIGHT);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    _crosshair_init(CrosshairClass{.SYNCS_TIME = SYNCS_TIME, .PAINTS_OFF_GUI_THREAD = true});
}

// ---- view settings

void BarChart::set_traits(bool draw_flip, std::optional<std::string> flip_label, const std::string& flip_color_key) {
    _draw_flip = draw_flip;
    _flip_label = std::move(flip_label);
    // Pens and colours are built by _refresh_colors alone, so a new key needs that pass; the other
    // traits need only the repaint below.
    if (flip_color_key != _flip_color_key) {
        _flip_color_key = flip_color_key;
        _refresh_colors();
    }
    update();
}

void BarChart::set_bar_mode(const std::string& mode) {
    // An unknown mode is dropped: the current one stays and no repaint is requested.
    if ((mode != "net" && mode != "split") || mode == _bar_mode) return;
    _bar_mode = mode;
    update();
}

void BarChart::set_orientation(bool vertical) {
    if (vertical == _vertical_orientation) return;
    _vertical_orientation = vertical;
    update();
}

void BarChart::set_strike_label_position(const std::string& pos) {
    if ((pos != "left" && pos != "middle" && pos != "right") || pos == _strike_label_pos) return;
    _strike_label_pos = pos;
    update();
}

void BarChart::set_profile(const std::string& profile) {
    if ((profile != "low" && profile != "middle" && profile != "high") || profile == _profile) return;
    _profile = profile;
    update();
}

void BarChart::set_element_visible(const std::string& name, bool visible) {
    // The key should be a legend name, since _element_shown searches by that.
    _element_visible[name] = visible;
    update();
}

// Looked up under the legend name, so elements that legend_element maps to one name are hidden
// together. A name that was never set counts as shown.
bool BarChart::_element_shown(std::string_view name) const {
    const auto it = _element_visible.find(legend_element(name));
    return it == _element_visible.end() || it->second;
}

void BarChart::set_empty_message(const QString& text) {
    if (text == _empty_message) return;
    _empty_message = text;
    update();
}

}  // namespace pelko
