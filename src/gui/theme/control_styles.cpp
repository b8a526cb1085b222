/*
 * Builds Qt style sheet text for sliders and segment buttons from theme colours. The slider path
 * takes its tokens from the caller's map or the current theme and hands rules to a QssWriter,
 * while the segment path reads the current theme by name and joins one string. Both derive softer
 * shades with blend_toward, so a theme supplies just the base colours. Nothing is kept between
 * calls, so widgets need a fresh string after a theme change.
 */
#include "gui/theme/control_styles.h"

#include <cmath>

#include <QFont>

#include "gui/fonts.h"
#include "gui/theme/color_math.h"
#include "gui/theme/qss.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"

namespace pelko {

namespace {
// The centre colour holds out to 0.35 of the radius and the ring starts at 0.45; the short blend
// between them softens the edge of the dot.
std::string handle_gradient(const std::string& centre, const std::string& ring) {
    return "qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0.0 " + centre + ", stop:0.35 " + centre +
           ", stop:0.45 " + ring + ", stop:1.0 " + ring + ")";
}
}  // namespace

std::string slider_qss(std::string_view accent_in, const TokenMap* colors, bool include_pressed) {
    const TokenMap& c = (colors && !colors->empty()) ? *colors : get_theme_manager().get_current_theme().colors;
    const std::string accent(accent_in);
    const std::string groove = blend_toward(c.at("ui_panel_border"), "#ffffff", 0.2);
    const std::string& bg = c.at("bg_main");
    const std::string& core = c.at("text_secondary");
    const std::string& core_hover = c.at("text_primary");
    const std::string hover_border = blend_toward(accent, "#ffffff", 0.1);

    QssWriter w;
    w.rule("QSlider::groove:horizontal", {{"background", groove}, {"height", "2px"}, {"border-radius", "1px"}});
    w.rule("QSlider::sub-page:horizontal", {{"background", accent}, {"height", "2px"}, {"border-radius", "1px"}});
    // With its 2px border the 14px handle is 18px across, hence the 9px radius for a full circle.
    // The -8px margins let it overhang the 2px groove: 8 + 2 + 8 = 18.
    w.rule("QSlider::handle:horizontal", {{"width", "14px"},
                                          {"height", "14px"},
                                          {"border", "2px solid " + accent},
                                          {"border-radius", "9px"},
                                          {"margin", "-8px 0"},
                                          {"background", handle_gradient(core, bg)}});
    w.rule("QSlider::handle:horizontal:hover",
           {{"border-color", hover_border}, {"background", handle_gradient(core_hover, bg)}});
    // Comes after the hover rule because a pressed handle is also hovered, and Qt lets the later
    // of two equally specific rules win.
    if (include_pressed)
        w.rule("QSlider::handle:horizontal:pressed",
               {{"border-color", accent},
                {"background", "qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0.0 " + accent +
                                   ", stop:0.50 " + accent + ", stop:0.55 " + bg + ", stop:1.0 " + bg + ")"}});
    return w.take();
}

QFont segmented_button_font(int font_size) { return ui_font(font_size); }

std::string segmented_button_qss(bool selected, bool disabled, int font_size, std::string_view padding,
                                 double min_width) {
    const std::string accent = get_theme_color("accent");
    const std::string border = get_theme_color("ui_panel_border");
    const std::string text = get_theme_color("text_secondary");
    const std::string bg = get_theme_color("bg_main");
    std::string fill, fg, edge;
    // Selected and disabled combine into four looks. A selected segment stays recognisable when
    // disabled: its accent tint drops from 0.18 to 0.09 and its text and edge fade halfway to the
    // background.
    if (selected && !disabled) {
        fill = blend_toward(bg, accent, 0.18);
        fg = edge = accent;
    } else if (selected) {
        fill = blend_toward(bg, accent, 0.09);
        fg = edge = blend_toward(accent, bg, 0.5);
    } else if (disabled) {
        fill = "transparent";
        fg = blend_toward(text, bg, 0.5);
        edge = blend_toward(border, bg, 0.5);
    } else {
        fill = "transparent";
        fg = text;
        edge = border;
    }
    // Cuts the fraction so the sheet gets a whole pixel count: 40.9 becomes 40.
    const long width = static_cast<long>(std::trunc(min_width));
    std::string out = "QPushButton { background: " + fill + "; color: " + fg + "; border: 1px solid " + edge +
                      "; border-radius: " + std::to_string(CONTROL_BORDER_RADIUS) + "px; padding: ";
    out.append(padding);
    out += "; min-width: " + std::to_string(width) + "px; font-size: " + std::to_string(font_size) +
           "px; font-weight: " + (selected ? "600" : "400") + "; font-family: ";
    out.append(FONT_FAMILY_CSS);
    out += "; }";
    return out;
}

}  // namespace pelko
