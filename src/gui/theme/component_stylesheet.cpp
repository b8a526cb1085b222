// Sections 14 to 19 of the application sheet: the looks of the program's own widgets, scoped by a
// role value, an object name or one of the program's widget classes.
#include <algorithm>

#include "gui/fonts.h"
#include "gui/theme/app_stylesheet.h"
#include "gui/ui_constants.h"

namespace pelko::detail {

// Appends one block of Qt style sheet rules to the writer and returns nothing; the text in `w` is
// the whole result. Plain colours are looked up by token name in `colors`, blended or state
// colours come ready-made from `d`, and sizes are literals or layout constants passed through
// `px`. Order matters: where two matching rules are equally specific, the later one wins, so a
// base rule comes first and its state rules follow. A state rule lists just what changes, because
// the remaining properties still come from the base rule.
void write_component_sections(QssWriter& w, const TokenMap& colors, const SheetColours& d) {
    // Returns an owned string, so the result can be joined with other text, as in
    // `c("disabled_item") + imp`, and put straight into a property list. The argument must be a
    // token name that exists in the map, not a colour value.
    auto c = [&](std::string_view token) -> std::string { return colors.at(token); };
    // Builds a complete border value of fixed 1px width from a token. Borders that need another
    // width, or a colour that is not a token, are put together by hand further down.
    auto solid = [&](std::string_view token) { return "1px solid " + colors.at(token); };
    const std::string font(FONT_FAMILY_CSS);
    // The leading space belongs to the value: it is appended directly after a colour, giving
    // "<colour> !important".
    const std::string imp = " !important";
    // These selectors are prefixes. Text appended with a leading space, such as "
    // QLabel#empty_title", matches descendants of the component; without the space it would run
    // into the prefix and form a different selector. Each prefix has to be a single selector,
    // since text added after a comma list would bind to its last entry alone.
    const std::string empty = component_selector("EmptyStateOverlay");
    const std::string about = component_selector("AboutDialog");
    const std::string update = component_selector("UpdateDialog");
    const std::string badge = component_selector("SourceBadge");
    const std::string card = component_selector("InstrumentCard");
    const std::string slider = component_selector("TimeSlider");
    const std::string settings = component_selector("SettingsDialog");
    const std::string topbar = component_selector("TopControlBar");

    // 14. Shared widget roles.
    w.rule("QFrame[role=\"divider\"]", {{"background-color", c("ui_panel_border")}, {"border", "none"}, {"font-size", "1px"}});
    // Role rules compare a dynamic property of the widget with an exact text. Qt evaluates such
    // selectors when it styles the widget, so a role assigned later shows up after the style has
    // been applied again.
    w.rule("QLabel[role=\"condensed-name\"]", {{"color", c("text_secondary")},
                                               {"font-size", "9px"},
                                               {"font-weight", "600"},
                                               {"letter-spacing", "0.5px"},
                                               {"background", "transparent"}});
    // The role comparison is exact, so "condensed-name-inline" takes nothing from the
    // "condensed-name" rule. That is why the colour and the transparent background are repeated
    // here.
    w.rule("QLabel[role=\"condensed-name-inline\"]",
           {{"color", c("text_secondary")}, {"font-size", "14px"}, {"font-weight", "400"}, {"background", "transparent"}});
    w.rule("QFrame[role=\"legend-card\"]",
           {{"background-color", c("bg_overlay")}, {"border", solid("ui_panel_border")}, {"border-radius", "3px"}});
    w.rule("QLabel[role=\"legend-label\"]", {{"color", c("text_primary")},
                                             {"font-size", "11px"},
                                             {"font-family", font},
                                             {"background", "transparent"},
                                             {"border", "none"}});
    w.rule("QLabel[role=\"sidebar-header\"]", {{"color", c("accent")},
                                               {"font-size", "9px"},
                                               {"font-weight", "700"},
                                               {"letter-spacing", "1.5px"},
                                               {"background", "transparent"},
                                               {"padding", "2px 0px 0px 0px"}});
    w.rule("QLabel[role=\"sidebar-row-name\"]",
           {{"color", c("text_secondary")}, {"font-size", "12px"}, {"font-family", font}, {"background", "transparent"}});
    // Only the colour is set. The thickness of the handle is left to the splitter, so changing its
    // width needs no edit here.
    w.rule("QSplitter[role=\"chart-splitter\"]::handle", {{"background-color", c("ui_panel_border")}});

    // 15. Welcome card.
    w.rule(empty, {{"background", "transparent"}});
    // The overlay and this wrapper both stay transparent, which leaves `empty_state_card` as the
    // one filled surface. Giving either of them a fill would cover what lies behind the card.
    w.rule(empty + " QWidget#empty_vwrap", {{"background", "transparent"}});
    w.rule(empty + " QWidget#empty_state_card",
           {{"background-color", c("bg_overlay")}, {"border", solid("ui_panel_border")}, {"border-radius", "6px"}});
    w.rule(empty + " QLabel#empty_title", {{"font-family", font},
                                           {"font-size", "14px"},
                                           {"font-weight", "600"},
                                           {"color", c("text_primary")},
                                           {"background", "transparent"},
                                           {"border", "none"}});
    w.rule(empty + " QLabel#empty_desc", {{"font-family", font},
                                          {"font-size", "11px"},
                                          {"color", c("text_secondary")},
                                          {"background", "transparent"},
                                          {"border", "none"}});
    w.rule(empty + " QLabel#empty_status", {{"font-family", font},
                                            {"font-size", "10px"},
                                            {"color", c("text_secondary")},
                                            {"background", "transparent"},
                                            {"border", "none"}});
    w.rule(empty + " QPushButton#empty_close_btn", {{"background-color", c("bg_overlay")},
                                                    {"color", c("text_primary")},
                                                    {"border", solid("ui_panel_border")},
                                                    {"border-radius", "3px"},
                                                    {"padding", "6px 16px"},
                                                    {"font-family", font},
                                                    {"font-size", "11px"}});
    // Changes the fill alone; text, border, radius and padding carry over from the base rule, so
    // the button keeps its size under the pointer.
    w.rule(empty + " QPushButton#empty_close_btn:hover", {{"background-color", c("button_hover")}});
    w.rule(empty + " QPushButton#empty_download_btn", {{"background-color", c("accent")},
                                                       {"color", c("on_accent")},
                                                       {"border", "none"},
                                                       {"border-radius", "3px"},
                                                       {"padding", "6px 16px"},
                                                       {"font-family", font},
                                                       {"font-size", "11px"},
                                                       {"font-weight", "600"}});
    // An accent-filled button needs a hover shade of its own accent. The precomputed
    // `d.accent_hover` is used here in place of the `button_hover` token that the neutral buttons
    // share.
    w.rule(empty + " QPushButton#empty_download_btn:hover", {{"background-color", d.accent_hover}});
    // Has to stay below the hover rule. A button held down with the mouse is normally hovered as
    // well, both rules weigh the same, and the later one decides; in the reverse order the pressed
    // shade would not show.
    w.rule(empty + " QPushButton#empty_download_btn:pressed", {{"background-color", d.accent_pressed}});
    // Fill and text change together. The resting text colour is paired with the accent fill, so a
    // grey fill on its own would leave `on_accent` text on a ground it was not paired with.
    w.rule(empty + " QPushButton#empty_download_btn:disabled",
           {{"background-color", c("text_secondary")}, {"color", c("bg_main")}});
    w.rule(empty + " QProgressBar", {{"border", solid("ui_panel_border")},
                                     {"border-radius", "2px"},
                                     {"background-color", c("bg_overlay")},
                                     {"text-align", "center"},
                                     {"color", c("text_primary")},
                                     {"font-size", "9px"}});
    // The chunk is the filled part of the bar. Its corners are styled separately from those of the
    // bar, so without a radius here the fill would end square inside the rounded frame.
    w.rule(empty + " QProgressBar::chunk", {{"background-color", c("accent")}, {"border-radius", "2px"}});

    // About box.
    w.rule(about + " QLabel#about_copyright", {{"font-size", "11px"}, {"color", c("text_secondary")}});
    w.rule(about + " QToolButton#about_rollback_btn", {{"background-color", c("bg_overlay")},
                                                       {"border", solid("ui_panel_border")},
                                                       {"border-radius", "3px"},
                                                       {"outline", "none"}});
    // Removes the arrow that Qt draws on a tool button with a menu. Dropping the image alone could
    // still leave its space reserved, so the width goes to zero too. The `about_rb_arrow` label
    // has its own rule below.
    w.rule(about + " QToolButton#about_rollback_btn::menu-indicator", {{"image", "none"}, {"width", "0px"}});
    // The border is recoloured to match the hover fill and not removed. It stays 1px wide, so the
    // content does not shift by a pixel when the pointer enters.
    w.rule(about + " QToolButton#about_rollback_btn:hover",
           {{"background-color", c("button_hover")}, {"border", solid("button_hover")}});
    w.rule(about + " QLabel#about_rb_label", {{"color", c("text_primary")}, {"background", "transparent"}});
    w.rule(about + " QLabel#about_rb_arrow",
           {{"color", c("text_secondary")}, {"font-size", "11px"}, {"background", "transparent"}});
    w.rule(about + " QFrame#about_rb_sep", {{"background-color", c("text_secondary")}, {"border", "none"}});
    w.rule(about + " QWidget#about_bottom_row", {{"background", "transparent"}, {"border", "none"}});
    w.rule(about + " QPushButton#about_close_btn", {{"padding", "6px 20px"}});

    // Update dialog.
    w.rule(update + " QProgressBar", {{"border", solid("ui_panel_border")},
                                      {"border-radius", "3px"},
                                      {"background-color", c("bg_overlay")},
                                      {"text-align", "center"},
                                      {"color", c("text_primary")},
                                      {"height", "20px"}});
    // The radius follows from the bar's frame: a 3px outer corner less the 1px border leaves a 2px
    // inner corner, so the fill follows the curve. Change the two radii together.
    w.rule(update + " QProgressBar::chunk", {{"background-color", c("accent")}, {"border-radius", "2px"}});

    // Data-source badge.
    w.rule(badge, {{"color", c("text_secondary")}, {"font-family", font}, {"font-size", "10px"}, {"background", "transparent"}});

    // Instrument card.
    const std::string toggle = card + " QWidget#instr_toggle_container";
    // Corner radius for a child that sits inside the card's 1px border: a card radius of 6 would
    // give 5. The lower limit of 1 covers small constants, so a card radius of 1 or 0 still gives
    // 1 and not 0 or a negative length. `std::max` deduces a single type from both arguments, so
    // the constant has to remain an int.
    const std::string inner_radius = px(std::max(1, HERO_CARD_RADIUS - 1));
    w.rule(card, {{"background-color", c("bg_overlay")},
                  {"border", solid("ui_panel_border")},
                  {"border-radius", px(HERO_CARD_RADIUS)}});
    // This container paints its own fill over the left end of the card, so its left corners must
    // be rounded too; square ones would cover the card's curve. The right corners are not at the
    // card's edge and get no radius.
    w.rule(toggle, {{"background-color", c("bg_overlay")},
                    {"border-top-left-radius", inner_radius},
                    {"border-bottom-left-radius", inner_radius}});
    w.rule(card + " QWidget#instr_divider", {{"background-color", c("ui_panel_border")}, {"border", "none"}});
    w.rule(card + " QWidget#instr_gauge_container", {{"background", "transparent"}});
    // `toggle` already includes the card prefix, so this reaches each push button below the toggle
    // container and no other button of the card. A push button added to that container picks up
    // this look without an object name.
    w.rule(toggle + " QPushButton", {{"background-color", c("bg_overlay_secondary")},
                                     {"color", c("text_primary")},
                                     {"border", "none"},
                                     {"font-family", font},
                                     {"font-weight", "bold"},
                                     {"font-size", "11px"},
                                     {"padding", "0px"},
                                     {"outline", "none"},
                                     {"border-radius", px(CONTROL_BORDER_RADIUS)}});
    w.rule(toggle + " QPushButton:hover", {{"background-color", c("button_hover")}});
    // Placed after the hover rule on purpose. `:hover` and `:checked` weigh the same, so the order
    // keeps a selected button in the accent colour while the pointer is over it.
    w.rule(toggle + " QPushButton:checked", {{"background-color", c("accent")}, {"color", c("on_accent")}});
    // Names both states and is therefore more specific than either rule alone, which keeps the
    // accent look under the pointer even if the single-state rules are reordered.
    w.rule(toggle + " QPushButton:checked:hover", {{"background-color", c("accent")}, {"color", c("on_accent")}});
    // Follows the checked rule with equal weight, so a button that is both checked and disabled
    // loses the accent fill and shows the greyed look.
    w.rule(toggle + " QPushButton:disabled",
           {{"background-color", c("bg_overlay_secondary")}, {"color", c("disabled_item")}});
    w.rule(toggle + " QPushButton:focus", {{"outline", "none"}});
    // Sizes in points follow the logical resolution of the screen, while the pixel sizes used
    // elsewhere do not. At 96 dots per inch 8pt is 8 * 96 / 72, about 10.7px; at a higher logical
    // resolution this label grows relative to its pixel-sized neighbours.
    w.rule(card + " QLabel#instr_drift_label", {{"color", c("text_primary")},
                                                {"background", "transparent"},
                                                {"border", "none"},
                                                {"padding", "0px"},
                                                {"margin", "0px"},
                                                {"font-family", font},
                                                {"font-size", "8pt"}});
    w.rule(card + " QPushButton#instr_resync_btn", {{"background-color", c("bg_overlay_secondary")},
                                                    {"border", solid("ui_panel_border")},
                                                    {"border-radius", px(CONTROL_BORDER_RADIUS)},
                                                    {"color", c("text_primary")},
                                                    {"font-family", font},
                                                    {"font-size", "8pt"},
                                                    {"padding", "0px 4px"}});
    // `border-color` replaces the colour alone; the width and the solid style still come from the
    // base rule. That base border must stay, or there would be no line to recolour.
    w.rule(card + " QPushButton#instr_resync_btn:hover",
           {{"background-color", c("button_hover")}, {"border-color", c("text_primary")}});
    // Comes after the hover rule and puts the border back to its resting colour, so the
    // highlighted edge does not remain on a button that is disabled. The fill is not mentioned and
    // keeps the value of the rules above.
    w.rule(card + " QPushButton#instr_resync_btn:disabled",
           {{"color", c("text_secondary")}, {"border-color", c("ui_panel_border")}});

    // 16. Time slider.
    const std::string grey_disabled_bg = c("disabled_item") + imp;
    // One of three values shared by the disabled rules of the slider's buttons. The `!important`
    // mark lifts them above ordinary declarations, whatever the specificity or order of the rule
    // those come from, so a hover colour cannot replace the grey.
    const std::string grey_disabled_fg = c("text_primary") + imp;
    // The mark goes after the complete shorthand, giving "1px solid <colour> !important", and so
    // covers width, style and colour together. A hover rule that sets only `border-color`
    // therefore loses as well.
    const std::string grey_disabled_border = solid("disabled_item") + imp;
    w.rule(slider, {{"background-color", c("bg_main")},
                    {"border", solid("ui_panel_border")},
                    {"border-radius", px(COMPONENT_BORDER_RADIUS)}});
    w.rule(slider + " QPushButton#play_button", {{"background-color", c("bg_overlay")},
                                                 {"color", c("text_primary")},
                                                 {"border", solid("ui_panel_border")},
                                                 {"border-radius", "3px"},
                                                 {"padding", "3px 8px"}});
    // The slider's buttons use the panel border colour as their hover fill, unlike the neutral
    // buttons above, which use `button_hover`. The edge moves to the text colour at the same time,
    // because its resting colour is the same as the new fill and would vanish into it.
    w.rule(slider + " QPushButton#play_button:hover",
           {{"background-color", c("ui_panel_border")}, {"border-color", c("text_primary")}});
    w.rule(slider + " QPushButton#play_button:disabled",
           {{"background-color", grey_disabled_bg}, {"color", grey_disabled_fg}, {"border", grey_disabled_border}});
    // Despite the object name this is a push button, and the type in the selector has to say so;
    // `QLabel#speed_label` would not match it. Its padding is zero where the play button has 3px
    // 8px, so its text can use the full width.
    w.rule(slider + " QPushButton#speed_label", {{"background-color", c("bg_overlay")},
                                                 {"color", c("text_primary")},
                                                 {"border", solid("ui_panel_border")},
                                                 {"border-radius", "3px"},
                                                 {"font-family", font},
                                                 {"font-size", "11px"},
                                                 {"font-weight", "bold"},
                                                 {"padding", "0px"}});
    w.rule(slider + " QPushButton#speed_label:hover",
           {{"background-color", c("ui_panel_border")}, {"border-color", c("text_primary")}});
    w.rule(slider + " QPushButton#speed_label:disabled",
           {{"background-color", grey_disabled_bg}, {"color", grey_disabled_fg}, {"border", grey_disabled_border}});
    w.rule(slider + " QPushButton#go_live_button", {{"background-color", c("bg_overlay")},
                                                    {"color", c("text_primary")},
                                                    {"border", solid("ui_panel_border")},
                                                    {"border-radius", "3px"},
                                                    {"padding", "3px 8px"}});
    w.rule(slider + " QPushButton#go_live_button:hover",
           {{"background-color", c("ui_panel_border")}, {"border-color", c("text_primary")}});
    // Naming both states makes this more specific than the plain hover rule above, so the grey
    // look holds under the pointer by specificity as well as by the `!important` marks. The values
    // are the same as in the plain disabled rule that follows; keep the two alike.
    w.rule(slider + " QPushButton#go_live_button:disabled:hover",
           {{"background-color", grey_disabled_bg}, {"color", grey_disabled_fg}, {"border", grey_disabled_border}});
    w.rule(slider + " QPushButton#go_live_button:disabled",
           {{"background-color", grey_disabled_bg}, {"color", grey_disabled_fg}, {"border", grey_disabled_border}});

    // 17. Control roles.
    w.rule("QLabel[role=\"control-label\"]",
           {{"color", c("text_primary")}, {"font-weight", "normal"}, {"background", "transparent"}});
    w.rule("QLabel[role=\"control-value\"]",
           {{"color", c("accent")}, {"font-weight", "normal"}, {"background", "transparent"}});
    w.rule("QLabel[role=\"hint-warning\"]",
           {{"font-size", "10px"}, {"font-style", "italic"}, {"color", c("accent_warning")}});
    w.rule("QLabel[role=\"dim-label\"]", {{"font-size", "10px"}, {"color", c("text_secondary")}});
    w.rule("QFrame[role=\"section-band\"]", {{"background-color", c("ui_panel_border")}, {"border-radius", "2px"}});
    // The transparent background lets whatever lies behind the label show, such as a section band.
    // The capitals come from the sheet, so the text held by the label keeps its original case for
    // code that reads it back.
    w.rule("QLabel[role=\"section-header\"]", {{"font-weight", "700"},
                                               {"font-size", "11px"},
                                               {"text-transform", "uppercase"},
                                               {"letter-spacing", "1px"},
                                               {"color", c("text_secondary")},
                                               {"background", "transparent"}});

    // Main window separators and tab bars.
    w.rule("QMainWindow::separator",
           {{"background", "transparent"}, {"border", "none"}, {"margin", "0px"}, {"padding", "0px"}});
    // The margin shrinks the painted area, so the accent appears as a line inside the gap and does
    // not fill it. For example, a 6px separator with a 2px margin would show 6 - 2 * 2 = 2px. The
    // margin is computed from `COMPONENT_GAP`, so it follows a change of that constant.
    w.rule("QMainWindow::separator:hover",
           {{"background", c("accent")}, {"margin", px(hover_line_margin(COMPONENT_GAP))}, {"border-radius", "1px"}});
    w.rule("QTabBar", {{"background", "transparent"}, {"border", "none"}});
    // Applies to tab bars across the application. The settings dialog replaces this padding
    // further down through a more specific selector.
    w.rule("QTabBar::tab", {{"padding", "4px 10px"}});

    // Status bar.
    w.rule("QStatusBar", {{"background-color", c("bg_main")},
                          {"color", c("text_secondary")},
                          {"border-top", solid("ui_panel_border")},
                          {"padding-left", px(COMPONENT_GAP)}});
    // Removes the frame that a style may draw around each widget in the status bar, leaving the
    // top edge of the bar as its only line.
    w.rule("QStatusBar::item", {{"border", "none"}});
    w.rule("QLabel#status_text_label", {{"color", c("text_secondary")}, {"background", "transparent"}});
    w.rule("QLabel#version_label", {{"font-size", "11px"}, {"padding", "0px 4px"}, {"background", "transparent"}});
    // From here on many rules are tied to an object name without a component prefix. They match
    // wherever a widget of that type and name sits, so the names must be unique, and renaming one
    // in the widget code drops its style without an error.
    w.rule("QPushButton#status_icon_btn", {{"background-color", c("bg_overlay")},
                                           {"color", c("text_primary")},
                                           {"border", solid("ui_panel_border")},
                                           {"border-radius", "3px"},
                                           {"outline", "none"}});
    w.rule("QPushButton#status_icon_btn:hover",
           {{"background-color", c("button_hover")}, {"border", solid("button_hover")}, {"outline", "none"}});
    // Being later than the hover rule with equal weight, this decides the border when the button
    // is both focused and hovered: the fill is the hover colour while the edge stays in the panel
    // border colour.
    w.rule("QPushButton#status_icon_btn:focus", {{"outline", "none"}, {"border", solid("ui_panel_border")}});

    // Instrument selector.
    w.rule("QToolButton#instrument_selector", {{"background-color", c("bg_overlay")},
                                               {"border", solid("ui_panel_border")},
                                               {"border-radius", "3px"},
                                               {"outline", "none"}});
    w.rule("QToolButton#instrument_selector::menu-indicator", {{"image", "none"}, {"width", "0px"}});
    w.rule("QToolButton#instrument_selector:hover",
           {{"background-color", c("button_hover")}, {"border", solid("button_hover")}});
    w.rule("QLabel#inst_label",
           {{"color", c("text_primary")}, {"font-size", "12px"}, {"font-weight", "bold"}, {"background", "transparent"}});
    w.rule("QLabel#inst_arrow", {{"color", c("text_secondary")}, {"font-size", "11px"}, {"background", "transparent"}});
    w.rule("QFrame#inst_sep", {{"background-color", c("text_secondary")}, {"border", "none"}});
    // The border is written out because `solid` expects a token name, while `d.menu_border_blend`
    // already is a colour value; handing it to `solid` would look up the colour as if it were a
    // token.
    w.rule("QMenu#instrument_menu", {{"background-color", c("bg_overlay_secondary")},
                                     {"border", "1px solid " + d.menu_border_blend},
                                     {"border-radius", "3px"},
                                     {"padding", "6px 0px"}});
    w.rule("QMenu#instrument_menu::item", {{"padding", "4px 16px"}, {"color", c("text_primary")}, {"font-size", "12px"}});
    w.rule("QMenu#instrument_menu::item:selected", {{"background-color", d.menu_hover_blend}});
    // Disabled entries are set as headings: bold, a size smaller, and with a left padding of 10px
    // against 16px for normal entries, so they stand 6px further left. The 6px above and 2px below
    // draw them towards the entries that follow.
    w.rule("QMenu#instrument_menu::item:disabled", {{"color", c("text_secondary")},
                                                    {"font-weight", "bold"},
                                                    {"font-size", "11px"},
                                                    {"padding", "6px 10px 2px 10px"}});
    // Sets the text colour alone, so a checked entry that is also highlighted keeps the highlight
    // fill from the selected rule.
    w.rule("QMenu#instrument_menu::item:checked", {{"color", c("accent")}});
    // The line itself is 1px high, and the 4px margins above and below bring the space it takes in
    // the menu to 9px. The 8px side margins keep it clear of the menu's edges.
    w.rule("QMenu#instrument_menu::separator",
           {{"height", "1px"}, {"background-color", c("ui_panel_border")}, {"margin", "4px 8px"}});
    w.rule("QLabel#inst_coming_soon", {{"color", c("text_secondary")},
                                       {"font-size", "12px"},
                                       {"font-style", "italic"},
                                       {"font-weight", "normal"},
                                       {"background", "transparent"}});

    // Settings dialog.
    w.rule(settings + " QTabWidget::pane", {{"border", "none"}, {"background", "transparent"}, {"top", "-1px"}});
    w.rule(settings + " QTabBar", {{"background", "transparent"}, {"border", "none"}});
    // The sheet makes the tab's text, fill and border invisible, yet the tab still takes up its
    // room: its size comes from the text plus 18px on each side and 5px above and below. Changing
    // the padding or the font therefore moves the clickable areas, even though nothing is painted
    // by this rule.
    w.rule(settings + " QTabBar::tab", {{"padding", "5px 18px"},
                                        {"margin-right", "1px"},
                                        {"border", "none"},
                                        {"background", "transparent"},
                                        {"color", "transparent"}});
    // `border-top` must stay after `border`. The shorthand sets all four sides, so in the reverse
    // order it would bring the top line back. The page is left open at the top, with square
    // corners there, and rounded at the bottom.
    w.rule(settings + " QFrame#settings_page", {{"background", c("bg_main")},
                                                {"border", solid("ui_panel_border")},
                                                {"border-top", "none"},
                                                {"border-bottom-left-radius", "6px"},
                                                {"border-bottom-right-radius", "6px"}});
    w.rule("QComboBox#theme_combo QAbstractItemView", {{"border", solid("ui_panel_border")}, {"border-radius", "3px"}});

    // Feed drop-down of the settings dialog.
    w.rule("QToolButton#feed_button", {{"background-color", c("bg_overlay")},
                                       {"border", solid("ui_panel_border")},
                                       {"border-radius", "3px"},
                                       {"padding", "3px 2px"}});
    // Only the edge reacts to the pointer here; the fill stays as it is, unlike the instrument
    // selector, which changes both.
    w.rule("QToolButton#feed_button:hover", {{"border-color", c("button_hover")}});
    w.rule("QToolButton#feed_button::menu-indicator", {{"image", "none"}, {"width", "0px"}});
    w.rule("QLabel#feed_btn_label", {{"color", c("text_primary")}, {"font-size", "12px"}, {"background", "transparent"}});
    w.rule("QLabel#feed_arrow", {{"color", c("text_secondary")}, {"font-size", "11px"}, {"background", "transparent"}});
    w.rule("QFrame#feed_sep", {{"background-color", c("text_secondary")}, {"border", "none"}});

    // Top control bar.
    w.rule(topbar, {{"background", "transparent"}, {"border", "none"}});
    // These two groups paint nothing of their own, whereas the two groups in the next rule are
    // drawn as bordered cards.
    w.rule("QFrame#intraday_group, QFrame#big_picture_group", {{"background", "transparent"}, {"border", "none"}});
    w.rule("QFrame#controls_group, QFrame#pins_group", {{"background-color", c("bg_main")},
                                                        {"border", solid("ui_panel_border")},
                                                        {"border-radius", px(COMPONENT_BORDER_RADIUS)}});
    w.rule("QToolButton#pelko_home_btn", {{"background-color", c("bg_overlay")},
                                          {"border", "none"},
                                          {"border-radius", px(COMPONENT_BORDER_RADIUS)},
                                          {"padding", "0px"}});
    w.rule("QToolButton#pelko_home_btn:hover", {{"background-color", c("button_hover")}});
    w.rule("QToolButton[role=\"toolbar-chip\"]", {{"background-color", c("bg_overlay")},
                                                  {"color", c("text_primary")},
                                                  {"border", "none"},
                                                  {"border-radius", px(COMPONENT_BORDER_RADIUS)},
                                                  {"padding", "0px"},
                                                  {"font-size", "12px"},
                                                  {"font-weight", "900"}});
    w.rule("QToolButton[role=\"toolbar-chip\"]:hover", {{"background-color", c("button_hover")}});
    // Kept after the hover rule for the usual reason: a chip pressed with the mouse is hovered
    // too, and with equal weight the later rule supplies the fill.
    w.rule("QToolButton[role=\"toolbar-chip\"]:pressed", {{"background-color", d.chip_pressed}});
    w.rule("QToolButton#link_range_btn, QToolButton#crosshair_sync_btn", {{"background-color", c("bg_overlay")},
                                                                          {"border", solid("ui_panel_border")},
                                                                          {"border-radius", "3px"},
                                                                          {"padding", "0px"},
                                                                          {"outline", "none"}});
    // The state has to be written after each name in the list. In "a, b:hover" the state would
    // belong to `b` alone, and `a` would take the hover look permanently.
    w.rule("QToolButton#link_range_btn:hover, QToolButton#crosshair_sync_btn:hover",
           {{"background-color", c("button_hover")}, {"border", solid("button_hover")}, {"outline", "none"}});
    // Comes after hover with equal weight, so an active button stays in the accent colour. The
    // border takes the accent too, at the same 1px width, so toggling does not change the size of
    // the button.
    w.rule("QToolButton#link_range_btn:checked, QToolButton#crosshair_sync_btn:checked",
           {{"background-color", c("accent")}, {"border", solid("accent")}});
    w.rule("QToolButton#link_range_btn:checked:hover, QToolButton#crosshair_sync_btn:checked:hover",
           {{"background-color", c("accent")}, {"border", solid("accent")}});

    // Pinned metric pill labels.
    w.rule("QLabel[role=\"pinned-pill-name\"]", {{"color", c("text_secondary")},
                                                 {"font-family", font},
                                                 {"font-size", "8pt"},
                                                 {"background", "transparent"},
                                                 {"border", "none"},
                                                 {"padding", "0px"},
                                                 {"margin", "0px"}});
    // Points again, so name and value scale together with the screen's logical resolution. At 96
    // dots per inch this is 9 * 96 / 72 = 12px, against about 10.7px for the name.
    w.rule("QLabel[role=\"pinned-pill-value\"]", {{"color", c("text_secondary")},
                                                  {"font-family", font},
                                                  {"font-size", "9pt"},
                                                  {"font-weight", "bold"},
                                                  {"background", "transparent"},
                                                  {"border", "none"},
                                                  {"padding", "0px"},
                                                  {"margin", "0px"}});

    // 18. Settings drawer.
    w.rule("QFrame#settings_drawer", {{"background", d.drawer_bg},
                                      {"border", solid("ui_panel_border")},
                                      {"border-radius", px(COMPONENT_BORDER_RADIUS)}});
    w.rule("QScrollArea#settings_drawer_scroll", {{"background", "transparent"}, {"border", "none"}});
    // A scroll area shows its content through a viewport, which is a direct child widget with a
    // background of its own. This rule clears the direct children, the rule above clears the area
    // itself and the next one the content widget. All three are needed for the drawer's ground to
    // show through.
    w.rule("#settings_drawer_scroll > QWidget", {{"background", "transparent"}});
    w.rule("QWidget#settings_drawer_content", {{"background", "transparent"}});
    w.rule("#settings_drawer_scroll QScrollBar:vertical",
           {{"background", "transparent"}, {"width", "6px"}, {"margin", "0px"}});
    // The 3px radius is half of the 6px bar width, which gives the handle fully round ends; change
    // both together. The minimum height keeps the handle large enough to grab when the content is
    // much longer than the view.
    w.rule("#settings_drawer_scroll QScrollBar::handle:vertical",
           {{"background", c("ui_panel_border")}, {"border-radius", "3px"}, {"min-height", "24px"}});
    // Collapses the two arrow buttons at the ends of the scroll bar, so the handle can use the
    // full length.
    w.rule("#settings_drawer_scroll QScrollBar::add-line:vertical, #settings_drawer_scroll QScrollBar::sub-line:vertical",
           {{"height", "0px"}});
    // Clears the track above and below the handle, leaving the handle as the only visible part of
    // the bar.
    w.rule("#settings_drawer_scroll QScrollBar::add-page:vertical, #settings_drawer_scroll QScrollBar::sub-page:vertical",
           {{"background", "transparent"}});
    w.rule("QWidget#drawer_choice_row", {{"background", "transparent"}});
    w.rule("QLabel#drawer_section_label", {{"color", c("text_secondary")},
                                           {"font-size", "10px"},
                                           {"font-weight", "600"},
                                           {"letter-spacing", "1px"},
                                           {"background", "transparent"},
                                           {"font-family", font}});
    w.rule("QFrame#drawer_section_line", {{"background-color", c("ui_panel_border")}, {"border", "none"}});
    w.rule("QLabel#drawer_row_label", {{"color", c("text_secondary")},
                                       {"font-size", "10px"},
                                       {"font-weight", "600"},
                                       {"background", "transparent"},
                                       {"font-family", font}});
    // Captions are set one step below the row labels: 9px against 10px, weight 500 against 600,
    // and a colour derived for the drawer in place of a plain token.
    w.rule("QLabel#drawer_row_caption", {{"color", d.drawer_caption},
                                         {"font-size", "9px"},
                                         {"font-weight", "500"},
                                         {"background", "transparent"},
                                         {"font-family", font}});
    w.rule("QLabel#drawer_slider_value", {{"color", c("text_primary")},
                                          {"font-size", "10px"},
                                          {"background", "transparent"},
                                          {"border", "none"},
                                          {"font-family", font}});
    w.rule("QSlider#drawer_slider", {{"background", "transparent"}});
    w.rule("QSlider#drawer_slider::groove:horizontal",
           {{"background", c("bg_overlay")}, {"height", "2px"}, {"border-radius", "1px"}});
    // The sub-page is the stretch of groove before the handle, painted in the accent to show the
    // current value. Its height and radius repeat those of the groove, so both parts read as one
    // continuous line.
    w.rule("QSlider#drawer_slider::sub-page:horizontal",
           {{"background", c("accent")}, {"height", "2px"}, {"border-radius", "1px"}});
    w.rule("QComboBox#drawer_dropdown, QComboBox#drawer_legend_mode", {{"background", "transparent"},
                                                                       {"color", c("text_primary")},
                                                                       {"border", solid("ui_panel_border")},
                                                                       {"border-radius", "2px"},
                                                                       {"padding", "1px 6px"},
                                                                       {"font-size", "10px"},
                                                                       {"font-family", font}});
    w.rule("QComboBox#drawer_dropdown:hover, QComboBox#drawer_legend_mode:hover", {{"border-color", c("accent")}});
    // After the hover rule with equal weight, so the muted edge wins over the accent edge where
    // both states apply. Both colours are derived for the drawer and come from `d`.
    w.rule("QComboBox#drawer_dropdown:disabled, QComboBox#drawer_legend_mode:disabled",
           {{"color", d.drawer_dis_text}, {"border-color", d.drawer_dis_border}});
    w.rule("QComboBox#drawer_dropdown::drop-down, QComboBox#drawer_legend_mode::drop-down",
           {{"border", "none"}, {"width", "14px"}});
    // The closed combo box is transparent and shows the drawer behind it, but its list opens as a
    // popup with no drawer underneath. It therefore needs the drawer's colour as a fill of its
    // own.
    w.rule("QComboBox#drawer_dropdown QAbstractItemView, QComboBox#drawer_legend_mode QAbstractItemView",
           {{"background", d.drawer_bg},
            {"color", c("text_primary")},
            {"border", solid("ui_panel_border")},
            {"selection-background-color", c("accent")},
            {"outline", "none"},
            {"font-size", "10px"},
            {"font-family", font}});
    w.rule("QFrame#drawer_legend_box", {{"border", solid("ui_panel_border")},
                                        {"border-radius", px(COMPONENT_BORDER_RADIUS)},
                                        {"background", "transparent"}});
    w.rule("QWidget#drawer_legend_row", {{"background", "transparent"}});
    w.rule("QLabel#drawer_legend_sym", {{"background", "transparent"}, {"border", "none"}});
    w.rule("QLabel#drawer_legend_title", {{"color", c("text_primary")},
                                          {"font-size", "10px"},
                                          {"font-family", font},
                                          {"background", "transparent"},
                                          {"border", "none"}});

    // Panels. A panel paints its own card; the sheet keeps Qt's frame and the window's ground off
    // it. The rules live here rather than on each widget: a widget's own sheet is parsed and
    // matched again over its whole subtree on every re-parent (a dock move) and theme switch.
    w.rule(component_selector("BasePanel"), {{"background", "transparent"}, {"border", "none"}});
    // A panel's header bar, in the dock area's title bar: its category and dock state are dynamic
    // properties of the bar.
    const std::string header = "#panel_header_bar";
    // The condition is added to the header selector without a space, so it tests the bar itself
    // and not a child. Rules built on `big` are more specific than those built on `header` and
    // override them in either order. After the property changes, the bar and its title need their
    // style applied again.
    const std::string big = header + "[big_picture=\"true\"]";
    // An unfinished border value that ends in a space and waits for a colour. It takes the panel's
    // own border width, so the header's edge is not tied to the fixed 1px of `solid`.
    const std::string edge = px(PANEL_BORDER_WIDTH) + " solid ";
    // The bottom side is cleared after the shorthand so that no line separates the bar from what
    // lies below it. All four corners are set to zero as the resting state, and the docked rule
    // then rounds the top pair alone.
    w.rule(header, {{"background-color", c("bg_overlay")},
                    {"border", edge + c("ui_panel_border")},
                    {"border-bottom", "none"},
                    {"border-top-left-radius", "0px"},
                    {"border-top-right-radius", "0px"},
                    {"border-bottom-left-radius", "0px"},
                    {"border-bottom-right-radius", "0px"}});
    w.rule(header + "[docked=\"true\"]", {{"border-top-left-radius", px(COMPONENT_BORDER_RADIUS)},
                                            {"border-top-right-radius", px(COMPONENT_BORDER_RADIUS)}});
    // `border-bottom` has to be cleared again here. The `border` shorthand in this rule sets all
    // four sides, and because the rule is the more specific one, it would otherwise bring back the
    // line that the base rule removed.
    w.rule(big, {{"background-color", c("text_secondary")},
                 {"border", edge + c("text_secondary")},
                 {"border-bottom", "none"}});
    w.rule(header + " QLabel#panel_header_title", {{"color", c("text_secondary")},
                                                   {"font-size", "10px"},
                                                   {"font-weight", "600"},
                                                   {"letter-spacing", "1.2px"},
                                                   {"background", "transparent"}});
    // Needed because the bar's fill is now `text_secondary`, the same colour as the normal title.
    // Without this rule the title would be drawn in the colour of its own background. The
    // remaining title settings still come from the rule above.
    w.rule(big + " QLabel#panel_header_title", {{"color", c("bg_main")}});
    w.rule(header + " QLabel#futures_mode_pill", {{"border", solid("accent_warning")},
                                                  {"font-size", "10px"},
                                                  {"font-weight", "600"},
                                                  {"color", c("accent_warning")},
                                                  {"background", d.futures_pill_tint},
                                                  {"border-radius", px(HERO_CARD_RADIUS)},
                                                  {"padding", "0px 5px"},
                                                  {"font-family", font}});
    // The padding is joined from a fixed vertical zero and the constant, so a constant of 8 would
    // give "0px 8px". With no vertical padding, the height of the button is left to the widget.
    w.rule(header + " QPushButton#panel_settings_btn", {{"background-color", d.header_settings_rest},
                                                        {"color", c("text_primary")},
                                                        {"border", "none"},
                                                        {"border-radius", px(COMPONENT_BORDER_RADIUS)},
                                                        {"padding", "0px " + px(HEADER_PILL_PADDING_H)},
                                                        {"font-size", "10px"},
                                                        {"font-weight", "400"},
                                                        {"letter-spacing", "0.5px"},
                                                        {"text-align", "center"},
                                                        {"outline", "none"}});
    // Text and fill change together: the accent fill goes with `bg_main` text, in place of the
    // `text_primary` used at rest.
    w.rule(header + " QPushButton#panel_settings_btn:hover", {{"background-color", c("accent")}, {"color", c("bg_main")}});
    w.rule(header + " QFrame#panel_header_divider", {{"background-color", c("accent")}, {"border", "none"}});
    // The header prefix is repeated after the comma because each entry of the list is a complete
    // selector. Left out, the second half would match a `panel_close_btn` outside a header bar as
    // well.
    w.rule(header + " QPushButton#panel_maximize_btn, " + header + " QPushButton#panel_close_btn",
           {{"border", "none"}, {"background", "transparent"}, {"border-radius", "2px"}, {"padding", "0px"}});
    // Sets `background`, the same property that the base rule makes transparent, so the fill
    // appears under the pointer and goes away with it. The prefix and the state are again written
    // out for both buttons.
    w.rule(header + " QPushButton#panel_maximize_btn:hover, " + header + " QPushButton#panel_close_btn:hover",
           {{"background", c("button_hover")}});

    // 19. The pinned-pill frame closes the sheet's own text.
    w.rule("QFrame[role=\"pinned-pill\"]",
           {{"background-color", c("bg_overlay")}, {"border", solid("ui_panel_border")}, {"border-radius", "3px"}});
}

}  // namespace pelko::detail
