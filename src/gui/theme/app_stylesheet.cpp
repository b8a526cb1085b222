/*
 * Builds the application's style sheet as one text from a theme's colour tokens. sheet_colours
 * first mixes the in-between tones the tokens lack; generate_app_stylesheet then writes rule after
 * rule into a single QssWriter, from the global reset through the standard controls to the
 * push-button roles, and closes with the component and docking sections. No state is held here
 * between calls, so another theme means building the text again. Where two rules of equal weight
 * set the same property, Qt takes the later one, so the order of writing is part of the result.
 */
#include "gui/theme/app_stylesheet.h"

#include <QColor>
#include <QString>

#include "core/resource_path.h"
#include "gui/theme/docking_style.h"
#include "gui/theme/color_math.h"
#include "gui/theme/control_styles.h"
#include "gui/theme/qss_color.h"

namespace pelko {

// Depends on the token map alone. The result also goes to the component sections, so a tone used
// in several places is mixed once and stays the same in all of them.
SheetColours sheet_colours(const TokenMap& c) {
    SheetColours d;
    d.menu_border_blend = blend_toward(c.at("ui_panel_border"), c.at("accent"), 0.3);
    d.menu_hover_blend = blend_toward(c.at("bg_overlay_secondary"), c.at("accent"), 0.15);
    d.chip_pressed = blend_toward(c.at("button_hover"), "#ffffff", 0.2);
    d.drawer_bg = blend_toward(c.at("bg_overlay"), c.at("bg_main"), 0.25);
    d.drawer_caption = blend_toward(c.at("text_secondary"), c.at("bg_main"), 0.3);
    // Mixing towards bg_main, not towards a fixed black or white, lets a disabled tone sink into
    // the window background on dark and light themes alike.
    d.drawer_dis_border = blend_toward(c.at("ui_panel_border"), c.at("bg_main"), 0.5);
    d.drawer_dis_text = blend_toward(c.at("text_primary"), c.at("bg_main"), 0.6);
    d.checkbox_hover_accent = blend_toward(c.at("accent"), "#ffffff", 0.1);
    d.accent_hover = blend_toward(c.at("accent"), "#ffffff", 0.15);
    // The pressed accent goes towards black where its hover tone goes towards white, so the two
    // part from the resting colour in opposite directions.
    d.accent_pressed = blend_toward(c.at("accent"), "#000000", 0.1);
    d.caution_pressed = blend_toward(c.at("accent_warning"), "#000000", 0.15);
    d.destructive_pressed = blend_toward(c.at("accent_danger"), "#000000", 0.15);
    d.role_disabled_text = blend_toward(c.at("text_secondary"), c.at("bg_main"), 0.5);
    // Alpha runs from 0 to 255, so 30 leaves the warning colour about 12 % opaque: a tint that
    // lets the background under it show through.
    QColor warning(QString::fromStdString(c.at("accent_warning")));
    warning.setAlpha(30);
    d.futures_pill_tint = qss_color(warning);
    d.header_settings_rest = blend_toward(c.at("button_hover"), c.at("text_secondary"), 0.15);
    return d;
}

std::string generate_app_stylesheet(const TokenMap& colors) {
    auto c = [&](std::string_view token) -> std::string { return colors.at(token); };
    // Gives a full border value: a token holding #404040 becomes "1px solid #404040". Rules that
    // change only the colour of an existing border use border-color with the bare token instead.
    auto solid = [&](std::string_view token) { return "1px solid " + colors.at(token); };
    const SheetColours d = sheet_colours(colors);
    // The leading space matters, because this is appended straight to a finished value: "#404040"
    // becomes "#404040 !important".
    const std::string imp = " !important";
    QssWriter w;

    // 1. Global reset and focus outline.
    w.rule("QApplication, QMainWindow, QDialog, QWidget",
           {{"background-color", c("bg_main")}, {"color", c("text_primary")}, {"outline", "none"}});
    // The QWidget selector above matches every widget class derived from it and weighs no more
    // than QLabel or QMenu, so the reset must stay ahead of the control rules; moved below them,
    // it would take back their backgrounds and text colours.
    w.rule("*", {{"outline", "none"}});
    w.rule("QPushButton", {{"outline", "none"}});
    w.rule("QPushButton:focus", {{"outline", "none"}});

    // 2. Tooltips.
    w.rule("QToolTip", {{"background-color", c("bg_overlay")},
                        {"color", c("text_primary")},
                        {"border", solid("ui_panel_border")},
                        {"border-radius", "3px"},
                        {"padding", "6px 10px"}});

    // 3. Group box, label, spin box.
    w.rule("QGroupBox", {{"font-weight", "bold"},
                         {"border", solid("ui_panel_border")},
                         {"border-radius", "4px"},
                         {"margin-top", "6px"},
                         {"padding-top", "10px"}});
    // The title is placed in the margin area, which is why the box reserves a 6px top margin; the
    // 10px top padding keeps the contents clear of it.
    w.rule("QGroupBox::title", {{"subcontrol-origin", "margin"}, {"left", "10px"}, {"padding", "0 3px"}});
    w.rule("QLabel", {{"color", c("text_primary")}, {"font-size", "13px"}});
    w.rule("QSpinBox", {{"background-color", c("bg_overlay")},
                        {"color", c("text_primary")},
                        {"border", solid("button_hover")},
                        {"border-radius", "3px"},
                        {"padding", "4px 24px 4px 4px"}});
    w.rule("QSpinBox:hover, QSpinBox:focus", {{"border", solid("button_hover")}, {"outline", "none"}});
    // Both step buttons are placed from the border edge and are 22px wide; the 24px right padding
    // of the box keeps the number from running under them. Only the outer corner is rounded, by
    // the same 3px as the frame it sits in.
    w.rule("QSpinBox::up-button", {{"subcontrol-origin", "border"},
                                   {"subcontrol-position", "top right"},
                                   {"width", "22px"},
                                   {"border", solid("button_hover")},
                                   {"border-top-right-radius", "3px"},
                                   {"background-color", c("bg_overlay")}});
    w.rule("QSpinBox::down-button", {{"subcontrol-origin", "border"},
                                     {"subcontrol-position", "bottom right"},
                                     {"width", "22px"},
                                     {"border", solid("button_hover")},
                                     {"border-bottom-right-radius", "3px"},
                                     {"background-color", c("bg_overlay")}});
    w.rule("QSpinBox::up-button:hover", {{"background-color", c("button_hover")}, {"border", solid("text_primary")}});
    w.rule("QSpinBox::down-button:hover", {{"background-color", c("button_hover")}, {"border", solid("text_primary")}});
    // A styled step button loses the platform's arrow: each shows a shipped triangle in the
    // theme's text tone (white on the dark themes, black on the light one), grey where the value
    // cannot step that way.
    const bool light_text = QColor(QString::fromStdString(c("text_primary"))).lightness() >= 128;
    // Builds the file name from direction and tone, so "up" and "white" give
    // assets/icons/ui-spin-up-white.svg; every combination used below needs its file. The path is
    // quoted for the sake of spaces, and generic_string keeps forward slashes, since a backslash
    // starts an escape in a style sheet.
    const auto arrow = [&](std::string_view selectors, const char* direction, const char* tone) {
        const std::string file = std::string("assets/icons/ui-spin-") + direction + "-" + tone + ".svg";
        w.rule(selectors, {{"image", "url(\"" + get_resource_path(file).generic_string() + "\")"},
                           {"width", "8px"},
                           {"height", "5px"}});
    };
    // The tone follows the text colour, whose lightness runs from 0 to 255 and is split at 128:
    // #ffffff gives 255 and the white arrow, #202020 gives 32 and the black one.
    arrow("QSpinBox::up-arrow", "up", light_text ? "white" : "black");
    arrow("QSpinBox::down-arrow", "down", light_text ? "white" : "black");
    arrow("QSpinBox::up-arrow:disabled, QSpinBox::up-arrow:off", "up", "grey");
    arrow("QSpinBox::down-arrow:disabled, QSpinBox::down-arrow:off", "down", "grey");

    // 4. Combo box.
    w.rule("QComboBox", {{"background-color", c("bg_overlay")},
                         {"color", c("text_primary")},
                         {"border", solid("ui_panel_border")},
                         {"border-radius", "3px"},
                         {"padding", "3px 6px"}});
    // Only the colour changes; width and line style still come from the resting rule, so the box
    // does not shift under the pointer.
    w.rule("QComboBox:hover", {{"border-color", c("button_hover")}});
    // The drop-down area and its arrow are reduced to nothing, which is why the box can do with
    // the same 6px padding on both sides.
    w.rule("QComboBox::drop-down", {{"width", "0px"}, {"border", "none"}});
    w.rule("QComboBox::down-arrow", {{"image", "none"}, {"width", "0px"}});
    w.rule("QComboBox QAbstractItemView", {{"background-color", c("bg_overlay")},
                                           {"color", c("text_primary")},
                                           {"border", solid("text_secondary")},
                                           {"border-radius", "3px"},
                                           {"outline", "0"},
                                           {"selection-background-color", c("button_hover")}});
    w.rule("QComboBox QAbstractItemView::item", {{"background-color", "transparent"},
                                                 {"color", c("text_primary")},
                                                 {"height", "18px"},
                                                 {"padding-left", "6px"},
                                                 {"border-radius", "2px"}});
    // Selection and hover share one look, so a row reached by keyboard looks like one under the
    // mouse.
    w.rule("QComboBox QAbstractItemView::item:selected, QComboBox QAbstractItemView::item:hover",
           {{"background-color", c("button_hover")}, {"color", c("text_primary")}});

    // 5. Text inputs.
    w.rule("QLineEdit", {{"background-color", c("bg_overlay")},
                         {"color", c("text_primary")},
                         {"border", solid("ui_panel_border")},
                         {"border-radius", "3px"},
                         {"padding", "3px 6px"},
                         {"selection-background-color", c("accent")},
                         {"selection-color", c("on_accent")}});
    w.rule("QLineEdit:focus", {{"border-color", c("accent")}});
    w.rule("QLineEdit:disabled", {{"background-color", c("disabled_item")}, {"color", c("text_secondary")}});

    // 6. List views.
    w.rule("QListWidget", {{"background-color", c("bg_overlay")},
                           {"color", c("text_primary")},
                           {"border", solid("ui_panel_border")},
                           {"border-radius", "3px"},
                           {"outline", "none"}});
    w.rule("QListWidget::item", {{"padding", "3px 6px"}});
    w.rule("QListWidget::item:hover", {{"background-color", c("button_hover")}});
    // Hovered and selected rows have the same fill; the 2px accent bar on the left is what tells
    // the selected one apart.
    w.rule("QListWidget::item:selected", {{"background-color", c("button_hover")},
                                          {"color", c("text_primary")},
                                          {"border-left", "2px solid " + c("accent")}});

    // 7. Toolbars.
    w.rule("QToolBar", {{"background", c("bg_main")}, {"border", "none"}});
    w.rule("QToolBar::handle", {{"background", "transparent"}, {"width", "0px"}});
    w.rule("QToolBar::separator", {{"background", c("ui_panel_border")}, {"width", "1px"}});

    // 8. Menus.
    w.rule("QMenu", {{"background-color", c("bg_overlay")},
                     {"color", c("text_primary")},
                     {"border", solid("ui_panel_border")},
                     {"border-radius", "3px"},
                     {"padding", "4px 0px"}});
    w.rule("QMenu::item", {{"padding", "6px 20px 6px 10px"}, {"border-radius", "0px"}});
    w.rule("QMenu::item:selected", {{"background-color", c("button_hover")}});
    // Sets the text colour only, so a disabled entry that is highlighted still takes its fill from
    // the selected rule above.
    w.rule("QMenu::item:disabled", {{"color", c("text_secondary")}});
    w.rule("QMenu::separator", {{"height", "1px"}, {"background-color", c("ui_panel_border")}, {"margin", "4px 8px"}});

    // 9. Dialogs and message boxes: message boxes first.
    for (const char* scope : {"QMessageBox", "QDialog"}) {
        const std::string s = scope;
        // A message box is a QDialog by inheritance, so the rules of the second pass match it too.
        w.rule(s, {{"background-color", c("bg_main")}, {"color", c("text_primary")}});
        if (s == "QMessageBox") w.rule("QMessageBox QLabel", {{"color", c("text_primary")}, {"font-size", "13px"}});
        // Naming the scope makes this outweigh a plain QPushButton rule, but not the role rules of
        // section 13, whose attribute selector weighs more. A role button in a dialog therefore
        // has the role's 3px 12px padding, while the 60px minimum width, which no role rule in
        // that section sets, still applies.
        w.rule(s + " QPushButton", {{"background-color", c("bg_overlay")},
                                    {"color", c("text_primary")},
                                    {"border", solid("ui_panel_border")},
                                    {"border-radius", "3px"},
                                    {"padding", "6px 20px"},
                                    {"min-width", "60px"}});
        w.rule(s + " QPushButton:hover",
               {{"background-color", c("button_hover")},
                {"border", solid(s == "QMessageBox" ? "ui_panel_border" : "button_hover")},
                {"outline", "none"}});
        w.rule(s + " QPushButton:pressed", {{"background-color", c("accent")}, {"color", c("on_accent")}});
        // A button that cannot act now must look so (Export while an export runs).
        w.rule(s + " QPushButton:disabled", {{"background-color", c("disabled_item")}, {"color", c("text_secondary")}});
    }

    // 10. Check boxes.
    w.rule("QCheckBox", {{"spacing", "10px"}, {"font-size", "13px"}, {"color", c("text_primary")}});
    // No tick image is set in these rules; a checked box is told by its accent fill and border.
    w.rule("QCheckBox::indicator", {{"width", "12px"},
                                    {"height", "12px"},
                                    {"border-radius", "2px"},
                                    {"border", solid("ui_panel_border")},
                                    {"background-color", c("bg_overlay")}});
    w.rule("QCheckBox::indicator:hover", {{"border-color", c("accent")}});
    w.rule("QCheckBox::indicator:checked", {{"border", solid("accent")}, {"background-color", c("accent")}});
    // Two states in one selector outweigh either alone, so a checked box under the pointer gets
    // this tone for border and fill together.
    w.rule("QCheckBox::indicator:checked:hover",
           {{"border-color", d.checkbox_hover_accent}, {"background-color", d.checkbox_hover_accent}});

    // 11. Sliders: the shared look, then the disabled greys.
    w.append(slider_qss(colors.at("accent"), &colors, false));
    // Groove, filled part and handle all take the same grey, so a disabled slider shows no accent
    // colour. These follow the shared look and cover horizontal sliders only.
    w.rule("QSlider::groove:horizontal:disabled", {{"background", c("disabled_item")}});
    w.rule("QSlider::sub-page:horizontal:disabled", {{"background", c("disabled_item")}});
    w.rule("QSlider::handle:horizontal:disabled",
           {{"border", "2px solid " + c("disabled_item")}, {"background", c("disabled_item")}});

    // 12. Scroll bars.
    for (const char* o : {"vertical", "horizontal"}) {
        const std::string s = o;
        // Picks the property for each direction: a vertical bar gets width 8px, a handle of
        // min-height 20px and step buttons of height 0px; a horizontal one gets height, min-width
        // and width in their place.
        const bool v = s == "vertical";
        w.rule("QScrollBar:" + s, {{"background", c("bg_main")},
                                   {v ? "width" : "height", "8px"},
                                   {"margin", "0px"},
                                   {"border-radius", "3px"}});
        // The 20px minimum keeps the handle large enough to grab when the content is very long.
        w.rule("QScrollBar::handle:" + s,
               {{"background", c("button_hover")}, {v ? "min-height" : "min-width", "20px"}, {"border-radius", "3px"}});
        w.rule("QScrollBar::handle:" + s + ":hover", {{"background", c("text_secondary")}});
        w.rule("QScrollBar::add-line:" + s + ", QScrollBar::sub-line:" + s, {{v ? "height" : "width", "0px"}});
        w.rule("QScrollBar::add-page:" + s + ", QScrollBar::sub-page:" + s, {{"background", "none"}});
    }

    // 13. Push-button roles.
    w.rule("QPushButton[role]",
           {{"padding", "3px 12px"}, {"border-radius", "3px"}, {"font-size", "13px"}, {"border", "1px solid transparent"}});
    // The role hover rules further down have the same weight as this one and come later, so
    // without !important they would win wherever both match.
    w.rule("QPushButton[role]:disabled", {{"background-color", c("disabled_item") + imp},
                                          {"color", d.role_disabled_text + imp},
                                          {"border", solid("ui_panel_border") + imp}});
    // Repeats the disabled colours, so the pointer changes nothing on a button that cannot act.
    w.rule("QPushButton[role]:disabled:hover", {{"background-color", c("disabled_item") + imp},
                                                {"border-color", c("ui_panel_border") + imp},
                                                {"color", d.role_disabled_text + imp}});
    // The role is a dynamic property that Qt matches when it polishes the widget, so a role
    // changed afterwards shows only once the widget is polished again. The transparent 1px border
    // of the common rule already holds the frame's space; a value not listed below keeps that
    // border.
    w.rule("QPushButton[role=\"primary\"], QPushButton[role=\"neutral\"]",
           {{"background-color", c("bg_overlay")}, {"color", c("text_primary")}, {"border", solid("ui_panel_border")}});
    w.rule("QPushButton[role=\"primary\"]:hover, QPushButton[role=\"neutral\"]:hover",
           {{"background-color", c("button_hover")}, {"border", solid("button_hover")}, {"outline", "none"}});
    w.rule("QPushButton[role=\"accent\"]",
           {{"background-color", c("accent")}, {"color", c("on_accent")}, {"border", solid("accent")}});
    w.rule("QPushButton[role=\"accent\"]:hover", {{"background-color", d.accent_hover}, {"border-color", d.accent_hover}});
    w.rule("QPushButton[role=\"caution\"]",
           {{"background-color", c("bg_overlay")}, {"color", c("text_primary")}, {"border", solid("ui_panel_border")}});
    // At rest a caution button looks like a neutral one; the warning colour appears only under the
    // pointer, and the text changes with it to stay readable on the new fill.
    w.rule("QPushButton[role=\"caution\"]:hover", {{"background-color", c("accent_warning")},
                                                   {"color", c("on_warning")},
                                                   {"border-color", c("accent_warning")}});
    // Must stay after the hover rule: a button pressed under the pointer matches both at equal
    // weight, and the later one decides. The text colour is not set here and still comes from
    // hover.
    w.rule("QPushButton[role=\"caution\"]:pressed",
           {{"background-color", d.caution_pressed}, {"border-color", d.caution_pressed}});
    w.rule("QPushButton[role=\"destructive\"]",
           {{"background-color", c("bg_overlay")}, {"color", c("accent_danger")}, {"border", solid("accent_danger")}});
    // Unlike caution, this role shows its colour at rest too, as text and border; hover turns that
    // around into a filled button.
    w.rule("QPushButton[role=\"destructive\"]:hover", {{"background-color", c("accent_danger")},
                                                       {"color", c("on_danger")},
                                                       {"border-color", c("accent_danger")}});
    w.rule("QPushButton[role=\"destructive\"]:pressed",
           {{"background-color", d.destructive_pressed}, {"border-color", d.destructive_pressed}});

    // Both parts come after the general rules, so at equal weight theirs win. The component
    // sections receive the tones already mixed above, while the docking part starts from the
    // tokens alone.
    detail::write_component_sections(w, colors, d);
    w.append(docking_stylesheet(colors));
    return w.take();
}

}  // namespace pelko
